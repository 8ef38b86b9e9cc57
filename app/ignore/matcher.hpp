#pragma once
// One gitignore-style file: its patterns, rooted at the directory whose
// paths they describe. The last pattern that matches decides.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::ignore {

enum class Verdict { none, ignore, whitelist };

class Matcher {
 public:
  Matcher() = default;
  Matcher(std::filesystem::path root, std::string_view text);

  // The file's patterns. A missing or unreadable file gives an empty matcher
  // and no error; `error` tells of patterns that could not be used.
  struct Loaded;
  static Loaded from_file(std::filesystem::path root, const std::filesystem::path& file);

  void add(std::string_view text);
  bool empty() const { return patterns_.empty(); }
  const std::filesystem::path& root() const { return root_; }
  const std::vector<std::string>& errors() const { return errors_; }

  // `relative`: a path below root with "/" between components.
  Verdict match(std::string_view relative, bool is_dir) const;
  // An absolute path; one outside root gives none.
  Verdict match_path(const std::filesystem::path& path, bool is_dir) const;

 private:
  struct Pattern {
    std::vector<std::string> segments;  // "**" stands for any number of components
    bool negated = false;
    bool dir_only = false;
  };
  void add_line(std::string_view line);

  std::filesystem::path root_;
  std::vector<Pattern> patterns_;
  std::vector<std::string> errors_;
};

struct Matcher::Loaded {
  Matcher matcher;
  std::optional<std::string> error;  // not for input/output errors
};

// `path` with the components of `root` removed from its front, joined by "/";
// nothing when `path` is not below (or at) `root`.
std::optional<std::string> relative_to(const std::filesystem::path& root, const std::filesystem::path& path);

}  // namespace app_lib::ignore
