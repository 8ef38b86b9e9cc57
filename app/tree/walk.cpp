/*
 * Walks a folder depth first and gives a visitor the regular files that the ignore rules leave in.
 * A stack of frames holds the matchers from the outermost parent down to the directory being read,
 * and an entry is tested against them from the innermost outwards. Files that pass are queued with
 * a handle on their open directory; their metadata is read in batches, and the visitor is then
 * called on the walking thread in the order found. A directory that cannot be opened is passed
 * over without an error.
 */
#include "app/tree/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ignore/matcher.hpp"
#include "app/os/parallel/parallel.hpp"

namespace app_lib::tree {
namespace {

namespace fs = std::filesystem;
using ignore::Matcher;
using ignore::Verdict;

// The rules one directory contributes. Its matchers take paths relative to that directory, while
// the walk keeps them relative to its root: lead extends the path for the root's parents, skip
// shortens it for directories below the root.
struct Frame {
  Matcher ignore_file;
  Matcher gitignore;
  Matcher exclude;
  bool has_git = false;
  std::string lead;        // path from this directory down to the walk root, with "/"
  std::size_t skip = 0;    // characters of the root-relative path above this directory
};

// A directory held open until the metadata of its files is read.
struct OpenDir {
  int fd = -1;
  explicit OpenDir(int fd) : fd(fd) {}
  OpenDir(const OpenDir&) = delete;
  OpenDir& operator=(const OpenDir&) = delete;
  ~OpenDir() {
    if (fd >= 0) ::close(fd);
  }
};

// A file found, its metadata read later beside the others': read one by
// one, they are most of a walk.
struct Found {
  std::shared_ptr<const OpenDir> dir;
  std::string name, rel;
  struct stat st {};
  bool known = false;
};

bool present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Which of a directory's own ignore files and .git it holds.
struct Held {
  // The defaults suit the root and its parents, whose listings are not read before their frames
  // load: each file is simply tried.
  bool ignore_file = true, gitignore = true, git = true;
};

Frame load_frame(const fs::path& dir, std::string lead, std::size_t skip, Held held = {}) {
  Frame f;
  if (held.ignore_file) f.ignore_file = Matcher::from_file(dir, dir / ".ignore").matcher;
  if (held.gitignore) f.gitignore = Matcher::from_file(dir, dir / ".gitignore").matcher;
  f.has_git = held.git && present(dir / ".git");
  if (f.has_git) f.exclude = Matcher::from_file(dir, dir / ".git" / "info" / "exclude").matcher;
  f.lead = std::move(lead);
  f.skip = skip;
  return f;
}

std::string expand_home(std::string value) {
  if (value.starts_with("~/")) {
    if (const char* home = std::getenv("HOME")) return std::string(home) + value.substr(1);
  }
  return value;
}

// core.excludesFile from the user's Git configuration, read the simple way.
std::optional<std::string> configured_excludes(const fs::path& config) {
  std::ifstream in(config);
  if (!in) return std::nullopt;
  std::string line, section;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#' || line[b] == ';') continue;
    line = line.substr(b);
    if (line.front() == '[') {
      section = line.substr(1, line.find(']') - 1);
      for (auto& c : section) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      continue;
    }
    if (section != "core") continue;
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key != "excludesfile") continue;
    std::string value = line.substr(eq + 1);
    std::size_t vb = value.find_first_not_of(" \t");
    value = vb == std::string::npos ? "" : value.substr(vb);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // A later setting replaces an earlier one. An empty value still counts as found, so
    // global_excludes then looks no further and applies no rules.
    found = expand_home(value);
  }
  return found;
}

Matcher global_excludes(const fs::path& root) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::optional<fs::path> git_config_dir;
  if (xdg != nullptr && *xdg != '\0') git_config_dir = fs::path(xdg) / "git";
  else if (home != nullptr && *home != '\0') git_config_dir = fs::path(home) / ".config" / "git";
  std::optional<std::string> file;
  if (home != nullptr && *home != '\0') file = configured_excludes(fs::path(home) / ".gitconfig");
  if (!file && git_config_dir) file = configured_excludes(*git_config_dir / "config");
  if (!file && git_config_dir) file = (*git_config_dir / "ignore").string();
  if (!file || file->empty()) return Matcher(root, "");
  return Matcher::from_file(root, *file).matcher;
}

class Walker {
 public:
  Walker(const fs::path& root, const Visit& visit) : visit_(visit) {
    root_ = fs::absolute(root).lexically_normal();
    // A trailing slash leaves an empty last component; without this step the root would be taken
    // for its own parent.
    if (!root_.has_filename() && root_ != root_.root_path()) root_ = root_.parent_path();
    // The ignore files of every parent, outermost first.
    std::vector<fs::path> parents;
    for (fs::path p = root_; p.has_relative_path();) {
      p = p.parent_path();
      parents.push_back(p);
    }
    for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
      // For root /a/b the lead is "a/b/" in the frame of / and "b/" in that of /a.
      std::string lead = root_.lexically_relative(*it).generic_string() + "/";
      frames_.push_back(load_frame(*it, lead, 0));
    }
    frames_.push_back(load_frame(root_, "", 0));
    global_ = global_excludes(root_);
    given_root_ = root;
  }

  void run() {
    walk_dir(given_root_, "");
    flush();
  }

 private:
  bool ignored(const std::string& rel, bool is_dir) const {
    bool any_git = false;
    // Needed before the loop: a .gitignore in an inner directory is met before the frame whose
    // .git makes it count.
    for (const auto& f : frames_) any_git = any_git || f.has_git;
    // The innermost verdict of each kind stands, a whitelisting one included; outer frames fill
    // only the kinds still open.
    Verdict m_ignore = Verdict::none, m_git = Verdict::none, m_exclude = Verdict::none;
    bool saw_git = false;
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      const Frame& f = *it;
      bool need = m_ignore == Verdict::none || (any_git && !saw_git && (m_git == Verdict::none || m_exclude == Verdict::none));
      if (!need) break;
      if (!f.ignore_file.empty() || !f.gitignore.empty() || !f.exclude.empty()) {
        // In the frame of "src" skip is 4, so "src/a.rs" is matched as "a.rs"; in a parent's frame
        // with lead "b/" it becomes "b/src/a.rs".
        std::string local = f.lead + rel.substr(f.skip);
        if (m_ignore == Verdict::none) m_ignore = f.ignore_file.match(local, is_dir);
        if (any_git && !saw_git) {
          if (m_git == Verdict::none) m_git = f.gitignore.match(local, is_dir);
          if (m_exclude == Verdict::none) m_exclude = f.exclude.match(local, is_dir);
        }
      }
      // Set after the frame's own rules ran: the repository's top .gitignore still counts, those
      // of folders above it do not.
      saw_git = saw_git || f.has_git;
    }
    // An .ignore verdict outranks .gitignore, then comes the exclude file, then the global
    // excludes, which apply only if some frame has .git.
    Verdict v = m_ignore;
    if (v == Verdict::none) v = m_git;
    if (v == Verdict::none) v = m_exclude;
    if (v == Verdict::none && any_git) v = global_.match(rel, is_dir);
    return v == Verdict::ignore;
  }

  // The files found so far, their metadata read spread, visited in the order found.
  void flush() {
    const auto read = [this](std::size_t i) {
      Found& f = found_[i];
      // Each call writes only its own element, so the threads need no lock; found_ must not grow
      // meanwhile.
      f.known = ::fstatat(f.dir->fd, f.name.c_str(), &f.st, 0) == 0;
    };
    // A few are read here: waking the threads would cost more.
    if (found_.size() < 32)
      for (std::size_t i = 0; i < found_.size(); ++i) read(i);
    else
      parallel::threads().run(found_.size(), [&read](std::size_t i, std::size_t) { read(i); });
    for (const Found& f : found_) visit_(f.rel, f.known ? &f.st : nullptr);
    // Releases the queued handles; a descriptor closes once no directory still being walked shares
    // it.
    found_.clear();
    waiting_dirs_ = 0;
  }

  // A directory below the root brings its own frame, loaded once its
  // listing says which ignore files it holds: most hold none.
  void walk_dir(const fs::path& dir, const std::string& rel_dir, bool own_frame = false) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::pair<std::string, unsigned char>> entries;
    Held own{false, false, false};
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      own.ignore_file = own.ignore_file || name == ".ignore";
      own.gitignore = own.gitignore || name == ".gitignore";
      own.git = own.git || name == ".git";
      // Only the root's own .git is left out; a nested one is walked like other directories.
      if (rel_dir.empty() && name == ".git") continue;
      unsigned char type = e->d_type;
      // Some file systems give no type in the listing. The lookup does not follow links, so a link
      // is not taken for its target; whatever is neither file nor directory becomes DT_LNK and is
      // dropped below.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG || type == DT_DIR) entries.emplace_back(name, type);
    }
    // Pushed before any entry is tested, since a directory's rules cover its own entries. The
    // extra 1 is the slash: "src" gives 4.
    if (own_frame) frames_.push_back(load_frame(dir, "", rel_dir.size() + 1, own));
    std::shared_ptr<const OpenDir> held;
    std::vector<std::pair<std::string, bool>> subdirs;
    for (const auto& [name, type] : entries) {
      std::string rel = rel_dir.empty() ? std::string(name) : rel_dir + "/" + std::string(name);
      bool is_dir = type == DT_DIR;
      // An ignored directory is not entered, so a whitelist rule inside it cannot bring its files
      // back.
      if (ignored(rel, is_dir)) continue;
      if (is_dir) {
        subdirs.emplace_back(std::move(rel), true);
      } else {
        // Relative to the open directory: no walk down the whole path again.
        if (!held) {
          // A few hundred directories at a time keep well below the descriptor limit.
          if (waiting_dirs_ == 256) flush();
          ++waiting_dirs_;
          // The duplicate outlives the closedir below; it is made only once a directory has a file
          // to report.
          held = std::make_shared<const OpenDir>(::dup(::dirfd(d)));
        }
        found_.push_back({held, std::string(name), std::move(rel)});
      }
    }
    ::closedir(d);
    // Subdirectories follow once this directory is fully listed and tested, so its own files are
    // queued before theirs.
    for (const auto& [rel, unused] : subdirs) walk_dir(given_root_ / rel, rel, true);
    if (own_frame) frames_.pop_back();
  }

  const Visit& visit_;
  std::vector<Found> found_;
  std::size_t waiting_dirs_ = 0;
  fs::path root_;
  fs::path given_root_;
  std::vector<Frame> frames_;
  Matcher global_;
};

}  // namespace

void walk(const std::filesystem::path& root, const Visit& visit) {
  Walker walker(root, visit);
  walker.run();
}

}  // namespace app_lib::tree
