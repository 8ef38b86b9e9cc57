/*
 * Decides which rules apply to a repository and whether its jeq.json is shared or kept private.
 * Privacy works through one line in .git/info/exclude, which keep_private() adds and share()
 * removes; the user's decision is stored separately in the project record. set_tracked() changes
 * the exclude file first and the record second, then reports the state afresh through tracking().
 * rules() prefers the project file, then the global rules, then a default without a value.
 */
#include "app/config/repo_rules.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <jeq_host/files.hpp>

#include "app/config/errors.hpp"
#include "app/config/project.hpp"
#include "app/config/put.hpp"
#include "app/os/files/io.hpp"
#include "app/os/git/run.hpp"
#include "app/text/utf8.hpp"

namespace app_lib::config {
namespace {

namespace fs = std::filesystem;

fs::path project_path(const fs::path& root) { return root / "jeq.json"; }

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Lines split at line feeds, a carriage return before one belonging to the end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find('\n', i);
    std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
    // The carriage return goes only when a line feed follows; an unterminated last line keeps it.
    // A final line feed adds no empty line: "a\nb\n" gives two.
    if (j != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

// The exclude file is written in place, but never through a link planted
// where it should be.
[[nodiscard]] std::expected<void, std::string> write_in_place(const fs::path& path, std::string_view text) {
  // O_NOFOLLOW makes open() fail when the exclude file itself is a symbolic link, so O_TRUNC
  // cannot empty the link's target.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errors::at(path, errno);
  auto written = files::write_fd(fd, text);
  ::close(fd);
  // The error code was taken inside write_fd(), so the close() before this line cannot overwrite
  // it as it could errno.
  if (!written) return errors::at(path, written.error());
  return {};
}

[[nodiscard]] std::expected<void, std::string> keep_private(const fs::path& root) {
  fs::path info = root / ".git" / "info";
  std::error_code ec;
  fs::create_directories(info, ec);
  if (ec) return errors::at(info, ec);
  fs::path file = exclude_file(root);
  std::string text = read_text(file).value_or("");
  // Without this line feed, an unterminated last line "target" would merge with the comment and
  // stop being a pattern of its own.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  text += kExcludeComment;
  text += "\njeq.json\n";
  return write_in_place(file, text);
}

// Rebuilds the text without the file name and the comment line, wherever they stand and whoever
// wrote them. Lines are joined with plain line feeds, so CRLF endings are converted.
[[nodiscard]] std::expected<void, std::string> share(const fs::path& root) {
  fs::path file = exclude_file(root);
  std::string text = read_text(file).value_or("");
  std::string kept;
  bool first = true;
  for (std::string_view line : lines_of(text)) {
    std::string_view bare = text::trim(line);
    if (bare == "jeq.json" || bare == kExcludeComment) continue;
    // `first` is used instead of kept.empty() so that a blank first line survives: "\na" stays
    // "\na".
    if (!first) kept.push_back('\n');
    kept += line;
    first = false;
  }
  // Trailing blank lines are cut and one line feed is put back: "a\nb\n\n\n" becomes "a\nb\n", and
  // a file that held just our two lines becomes "\n".
  kept.erase(kept.find_last_not_of(" \t\n\r\f\v") + 1);  // npos + 1: all blank, all gone
  kept.push_back('\n');
  return write_in_place(file, kept);
}

}  // namespace

// The kind of entry does not matter, so the .git file of a linked worktree counts as well as a
// directory.
bool is_repo(const fs::path& path) {
  struct stat st {};
  return ::stat((path / ".git").c_str(), &st) == 0;
}

ordered_json to_json(const Tracking& t) {
  ordered_json out = ordered_json::object();
  out["present"] = t.present;
  out["tracked"] = t.tracked;
  out["excluded"] = t.excluded;
  out["decided"] = t.decided;
  return out;
}

ordered_json to_json(const Rules& r) {
  ordered_json out = ordered_json::object();
  out["path"] = r.path;
  out["present"] = r.present;
  out["source"] = r.source;
  out["value"] = r.value ? to_ordered(*r.value) : ordered_json(nullptr);
  out["trouble"] = r.trouble ? ordered_json(*r.trouble) : ordered_json(nullptr);
  return out;
}

fs::path exclude_file(const fs::path& root) { return root / ".git" / "info" / "exclude"; }

// With --error-unmatch, git fails when jeq.json is not in the index. A file that is staged but not
// yet committed therefore counts as tracked.
bool tracked(const fs::path& root) {
  return git::run(root, {"ls-files", "--error-unmatch", "jeq.json"}).ok();
}

// Looks for the exact name after trimming. Other patterns that git would match, such as
// "/jeq.json", do not count, and share() leaves them alone.
bool excluded(const fs::path& root) {
  auto text = read_text(exclude_file(root));
  if (!text) return false;
  for (std::string_view line : lines_of(*text)) {
    if (text::trim(line) == "jeq.json") return true;
  }
  return false;
}

Tracking tracking(const std::string& root) {
  return {is_regular(project_path(root)), tracked(root), excluded(root), project(root).rules_decided};
}

std::expected<Tracking, std::string> set_tracked(const std::string& root, bool want_tracked) {
  if (!want_tracked) {
    // Checked before anything is written, because an exclude line has no effect on a file git
    // already tracks.
    if (tracked(root)) return std::unexpected(std::string(kCommittedRefusal));
    // Skipping this when the line exists keeps repeated calls from adding the comment and name
    // again.
    if (!excluded(root)) {
      if (auto done = keep_private(root); !done) return std::unexpected(done.error());
    }
  } else if (excluded(root)) {
    if (auto done = share(root); !done) return std::unexpected(done.error());
  }
  Project p = project(root);
  // save_project() picks its file from this field, and a stored record may lack it.
  p.path = root;
  p.rules_decided = true;
  p.rules_tracked = want_tracked;
  if (auto saved = save_project(p); !saved) return std::unexpected(saved.error());
  return tracking(root);
}

Rules rules(const fs::path& root) {
  Rules r;
  fs::path file = project_path(root);
  r.path = file.string();
  // A project file that is present but unusable ends the search with `trouble` set; the global
  // rules do not step in for it.
  if (is_regular(file)) {
    r.present = true;
    r.source = "project";
    if (auto inside = jeq_host::link_stays_inside(file.string()); !inside) {
      r.trouble = inside.error();
      return r;
    }
    auto text = read_text(file);
    if (!text) {
      r.trouble = text.error();
      return r;
    }
    auto doc = parse_document(*text);
    if (!doc) {
      r.trouble = doc.error();
      return r;
    }
    r.value = std::move(doc->value);
    return r;
  }
  if (auto global = global_rules()) {
    r.source = "global";
    r.value = std::move(*global);
  } else {
    r.source = "default";
  }
  return r;
}

std::expected<Rules, std::string> create_project_rules(const fs::path& root) {
  fs::path file = project_path(root);
  // Another writer (an agent's proposal) may create it meanwhile: decided under its lock.
  auto held = jeq_host::lock(file.string());
  if (!held) return std::unexpected(held.error());
  if (!is_regular(file)) {
    // Without readable global rules, the new file holds an empty object.
    json value = global_rules().value_or(json::object());
    if (auto written = put(file, pretty(value) + "\n"); !written) return std::unexpected(written.error());
  }
  return rules(root);
}

}  // namespace app_lib::config
