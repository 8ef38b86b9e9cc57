// The page's terminal commands over the shared session map.
#include <cstdlib>

#include "term.hpp"

namespace app_lib::term {
namespace {

// A map is poisoned once an exception has unwound through a holder of its lock. The commands then
// refuse it, and only close_all still goes on. The writer's own lock answers with the same words
// in session.cpp, so keep the two texts alike.
const std::string kPoisoned = "poisoned lock: another task failed inside";
// An unknown id and another window's session get this same answer.
const std::string kClosed = "terminal session has closed";
const std::string kDimensions = "terminal dimensions must be positive";

// The caller's session of that id, if any.
Session* find(Sessions& map, const std::string& window, const std::string& id) {
  // The pointer belongs to the map, so it is good only while the caller holds the map's lock.
  auto it = map.find(id);
  if (it == map.end() || it->second->window() != window) return nullptr;
  return it->second.get();
}

}  // namespace

// The tests pin the order of the checks: poisoned map, session already open, SHELL, dimensions,
// then the folder inside Session::open. The lock is held through the spawn, so two opens cannot
// both find the map empty.
std::expected<void, std::string> term_open(const std::string& window, TermState& state, const std::string& id,
                                           const std::string& path, std::uint16_t rows, std::uint16_t cols,
                                           Deliver output, bool paced) {
  auto map = state.map().lock();
  if (map.poisoned()) return std::unexpected(kPoisoned);
  if (!map->empty()) return std::unexpected(std::string("a terminal session is already open"));
  auto command = shell(path);
  if (!command) return std::unexpected(command.error());
  if (rows == 0 || cols == 0) return std::unexpected(kDimensions);
  auto session = Session::open(window, path, *command, rows, cols, std::move(output), paced);
  if (!session) return std::unexpected(session.error());
  // The map was found empty under this same lock, so the id cannot be taken.
  map->emplace(id, std::move(*session));
  return {};
}

namespace {

// The caller's session's writer, the map unlocked again.
std::expected<std::shared_ptr<Guarded<Writer>>, std::string> writer_of(const std::string& window, TermState& state,
                                                                       const std::string& id) {
  // The shared pointer keeps the writer alive if the session closes after this lock is let go.
  auto map = state.map().lock();
  if (map.poisoned()) return std::unexpected(kPoisoned);
  Session* session = find(*map, window, id);
  if (session == nullptr) return std::unexpected(kClosed);
  return session->writer();
}

}  // namespace

// Success means queued, not written: the reader thread does the writing. An earlier write's
// failure is answered here once, and this call's bytes are then not queued.
std::expected<void, std::string> term_write(const std::string& window, TermState& state, const std::string& id,
                                            std::span<const std::uint8_t> bytes) {
  auto writer = writer_of(window, state, id);
  if (!writer) return std::unexpected(writer.error());
  return write_bytes(**writer, bytes);
}

// Lowers the unacknowledged count, at most to zero, and nudges the reader, which may have paused
// at the limit.
std::expected<void, std::string> term_ack(const std::string& window, TermState& state, const std::string& id,
                                          std::size_t bytes) {
  auto writer = writer_of(window, state, id);
  if (!writer) return std::unexpected(writer.error());
  return acknowledge(**writer, bytes);
}

std::expected<void, std::string> term_resize(const std::string& window, TermState& state, const std::string& id,
                                             std::uint16_t rows, std::uint16_t cols) {
  auto map = state.map().lock();
  if (map.poisoned()) return std::unexpected(kPoisoned);
  Session* session = find(*map, window, id);
  if (session == nullptr) return std::unexpected(kClosed);
  // Checked after the lookup, so zero rows on an unknown id still answers that the session has
  // closed.
  if (rows == 0 || cols == 0) return std::unexpected(kDimensions);
  return session->resize(rows, cols);
}

std::expected<void, std::string> term_close(const std::string& window, TermState& state, const std::string& id) {
  auto map = state.map().lock();
  if (map.poisoned()) return std::unexpected(kPoisoned);
  if (find(*map, window, id) == nullptr) return {};
  // The session leaves the map before it is closed, so a failed close still lets the next open
  // through. The map stays locked until the reader thread is joined: a deliver callback that took
  // the map's lock would deadlock here.
  auto node = map->extract(id);
  auto closed = node.mapped()->close();
  node.mapped().reset();  // releasing closes once more: after success, nothing is left to do
  return closed;
}

std::expected<std::optional<usage::Usage>, std::string> term_usage(const std::string& window, TermState& state,
                                                                   const std::string& id) {
  const std::string unavailable = "terminal unavailable";
  pid_t group;
  std::shared_ptr<Guarded<UsageReader>> reader;
  {
    auto map = state.map().lock();
    if (map.poisoned()) return std::unexpected(unavailable);
    Session* session = find(*map, window, id);
    if (session == nullptr) return std::unexpected(kClosed);
    auto foreground = session->foreground();
    if (!foreground) return std::nullopt;
    group = *foreground;
    // Shared, so a close during the read does not free the reader.
    reader = session->usage();
  }
  // The map stays unlocked while the agent is looked at and its files read.
  auto provider = usage::foreground(group);
  if (!provider) return std::nullopt;
  const char* home = std::getenv("HOME");
  // An empty HOME would mean the files of whatever the working folder is.
  if (home == nullptr || *home == '\0') return std::nullopt;
  usage::Usage read;
  {
    // Queries of one session take turns here. An exception in the read poisons this session's
    // reader, not the map.
    auto held = reader->lock();
    if (held.poisoned()) return std::unexpected(std::string("usage reader unavailable"));
    read = state.read_usage()(held->reader, home, *provider);
  }
  // The session may have closed or changed programs during the read. If group 500 was looked at
  // and 400 is now in front, the figures are dropped for null.
  auto map = state.map().lock();
  if (map.poisoned()) return std::unexpected(unavailable);
  Session* session = find(*map, window, id);
  if (session == nullptr || session->foreground() != group) return std::nullopt;
  return read;
}

}  // namespace app_lib::term
