/*
 * Works out branch and short head from the text of .git/HEAD, which either names a ref or holds an
 * id itself. The branch is set before the ref is resolved, so a branch without commits is still
 * reported, with no head.
 */
#include "app/tree/head.hpp"

#include <jeq_host/files.hpp>

#include "app/text/utf8.hpp"
#include "app/tree/git.hpp"

namespace app_lib::tree {
namespace {

std::optional<std::string> read_trimmed(const std::filesystem::path& path) {
  auto text = jeq_host::read_file(path.string(), jeq_host::Follow::links);
  if (!text || !text::is_utf8(*text)) return std::nullopt;
  return std::string(text::trim(*text));
}

std::string first_bytes(const std::string& text, std::size_t n) {
  // The cut can fall inside a character; decoding again keeps the result valid UTF-8.
  return text.size() <= n ? text : text::utf8_lossy(text.substr(0, n));
}

}  // namespace

bool safe_ref(std::string_view ref) {
  if (!ref.starts_with("refs/")) return false;
  std::size_t i = 0;
  // Runs once more when `i` equals the size, so that a trailing slash is seen as an empty part:
  // "refs/" is refused.
  while (i <= ref.size()) {
    std::size_t j = ref.find('/', i);
    if (j == std::string_view::npos) j = ref.size();
    std::string_view part = ref.substr(i, j - i);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string_view::npos) return false;
    i = j + 1;
  }
  return true;
}

Head read_head(const std::filesystem::path& root) {
  Head out;
  std::filesystem::path git_dir = root / ".git";
  auto text = read_trimmed(git_dir / "HEAD");
  if (!text) return out;
  if (text->starts_with("ref: ")) {
    std::string ref = text->substr(5);
    // Drops the 11 characters of "refs/heads/"; other refs, such as tags, keep their full name.
    out.branch = ref.starts_with("refs/heads/") ? ref.substr(11) : ref;
    // A ref that leaves .git/refs is never opened; git resolves it instead.
    std::optional<std::string> loose;
    if (safe_ref(ref)) loose = read_trimmed(git_dir / ref);
    if (loose) out.head = first_bytes(*loose, 8);
    else out.head = git(root, "rev-parse", "--short=8", "HEAD");
  } else if (text->size() >= 8) {
    out.head = first_bytes(*text, 8);
  }
  return out;
}

}  // namespace app_lib::tree
