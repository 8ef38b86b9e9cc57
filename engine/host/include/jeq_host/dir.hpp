#pragma once
// A directory held open, whose children are opened relative to it: a child
// swapped for a link between listing and opening is skipped, never followed,
// so a walk built on it stays below where it started.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jeq_host/files.hpp"

namespace jeq_host {

class Dir {
 public:
  struct Entry {
    std::string name;
    Kind kind;  // links are not followed: a link is Kind::link
  };

  // The directory at path, a link at path followed; else "{path}: {reason}".
  [[nodiscard]] static std::expected<Dir, std::string> open(const std::string& path);

  Dir(Dir&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir();

  // Entries other than "." and "..", sorted by bytes; none when unreadable.
  // Not const: it reads through the directory's own position.
  [[nodiscard]] std::vector<Entry> list();
  // The child directory, when name is one and not a link.
  [[nodiscard]] std::optional<Dir> child(std::string_view name) const;
  // The child regular file's stamp, when name is one and not a link.
  [[nodiscard]] std::optional<Stamp> stamp(std::string_view name) const;
  // The child regular file read whole, when name is one and not a link.
  [[nodiscard]] std::optional<std::string> read(std::string_view name, std::size_t limit = read_limit) const;

 private:
  explicit Dir(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace jeq_host
