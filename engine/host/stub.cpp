// The host of the wasm build: the browser hands the engine its files, so
// there is no file system, no environment and no clock behind these, and
// pages of memory are malloc's.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "jeq_host/dir.hpp"
#include "jeq_host/env.hpp"
#include "jeq_host/files.hpp"
#include "jeq_host/pages.hpp"

namespace jeq_host {
namespace {

// ENOSYS stands for a function the system does not have; the text keeps the form of the native
// errors.
std::unexpected<std::string> absent(const std::string& path) {
  return std::unexpected(path + ": " + std::strerror(ENOSYS));
}

}  // namespace

Kind kind(const std::string&, Follow) { return Kind::missing; }
std::expected<std::string, std::string> read_file(const std::string& path, Follow, std::size_t) {
  return absent(path);
}
std::expected<std::string, std::string> read_open(int, const std::string& path, std::size_t) { return absent(path); }
// Passing is harmless, since read_file fails for the same path anyway.
std::expected<void, std::string> link_stays_inside(const std::string&) { return {}; }
std::expected<void, std::string> write_file(const std::string& path, std::string_view) { return absent(path); }

Lock::Lock(Lock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
// Nothing is released first, unlike in the native build: lock below returns only errors, so no
// Lock here holds a descriptor. The same goes for Dir, whose open also only fails.
Lock& Lock::operator=(Lock&& other) noexcept {
  fd_ = other.fd_;
  path_ = std::move(other.path_);
  other.fd_ = -1;
  return *this;
}
Lock::~Lock() = default;
void Lock::release() {}
// The suffix makes the error name the lock file, as the native one does.
std::expected<Lock, std::string> lock(const std::string& path) { return absent(path + ".lock"); }

std::expected<Dir, std::string> Dir::open(const std::string& path) { return absent(path); }
Dir& Dir::operator=(Dir&& other) noexcept {
  fd_ = other.fd_;
  other.fd_ = -1;
  return *this;
}
Dir::~Dir() = default;
// The same answer as for an unreadable directory.
std::vector<Dir::Entry> Dir::list() { return {}; }
std::optional<Dir> Dir::child(std::string_view) const { return std::nullopt; }
std::optional<Stamp> Dir::stamp(std::string_view) const { return std::nullopt; }
std::optional<std::string> Dir::read(std::string_view, std::size_t) const { return std::nullopt; }

std::optional<std::string> env(const std::string&) { return std::nullopt; }

void* take_pages(std::size_t bytes) { return std::malloc(bytes); }
// free needs no size, and takes null as well.
void give_back_pages(void* pages, std::size_t) { std::free(pages); }

// A time point made from {} is the clock's epoch, so the time between two calls is zero.
std::chrono::steady_clock::time_point now() { return {}; }
std::chrono::system_clock::time_point wall_clock() { return {}; }

}  // namespace jeq_host
