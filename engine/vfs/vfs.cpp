/*
 * Paths are brought to one spelling here before they reach the map, so an insert of "./a\b.rs" and
 * a read of "a/b.rs" meet at one entry.
 */
#include "jeq_vfs/vfs.hpp"

namespace jeq_vfs {

std::string normalise(std::string_view path) {
  std::string out(path);
  for (auto& c : out)
    if (c == '\\') c = '/';
  // The two loops run once each, in this order: ".//x" becomes "x", but "/./x" stops at "./x".
  std::string_view rest(out);
  while (rest.starts_with("./")) rest.remove_prefix(2);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return std::string(rest);
}

bool is_interesting(std::string_view path) {
  if (path.ends_with(".rs")) return true;
  if (path == "Cargo.toml" || path == "Cargo.lock") return true;
  return path.size() > 10 && (path.ends_with("/Cargo.toml") || path.ends_with("/Cargo.lock"));
}

std::string under_prefix(std::string_view dir) {
  std::string d = normalise(dir);
  while (d.ends_with('/')) d.pop_back();
  if (!d.empty()) d += '/';
  return d;
}

FileEntry& Vfs::insert(std::string_view path, std::string text, std::optional<jeq_host::Stamp> stamp) {
  // The whole entry is replaced, so taken_over returns to false and a caller sets it afterwards
  // through the returned reference.
  return files.insert_or_assign(normalise(path), FileEntry{std::move(text), stamp}).first->second;
}

std::optional<std::string_view> Vfs::read(std::string_view path) const {
  if (const FileEntry* file = entry(path)) return std::string_view(file->text);
  return std::nullopt;
}

const FileEntry* Vfs::entry(std::string_view path) const {
  const auto it = files.find(normalise(path));
  return it == files.end() ? nullptr : &it->second;
}

bool Vfs::contains(std::string_view path) const { return files.contains(normalise(path)); }

}  // namespace jeq_vfs
