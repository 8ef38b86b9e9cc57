#pragma once
// Plan usage of the coding agent in a terminal's foreground: which agent it
// is (from its command line and executable), and how much of its plan is
// used, read from the files the agents keep under the home folder.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app_lib::usage {

namespace fs = std::filesystem;

enum class Provider { claude, codex, grok, kimi, gemini };
enum class UsageSource { session, status_line, cache, unavailable };

std::string_view word(Provider provider);
std::string_view word(UsageSource source);
std::optional<Provider> provider_named(std::string_view word);

struct Window {
  std::string label;
  std::optional<double> used_percent = std::nullopt;     // finite, 0 to 100
  std::optional<std::int64_t> resets_at = std::nullopt;  // Unix seconds, above 0
  bool operator==(const Window&) const = default;
};

struct Usage {
  Provider provider = Provider::claude;
  UsageSource source = UsageSource::unavailable;
  std::optional<std::int64_t> observed_at;  // Unix seconds; none exactly when unavailable
  std::vector<Window> windows;
  bool operator==(const Usage&) const = default;
};

// Every key is written, in this order, null where there is no value.
nlohmann::ordered_json to_json(const Window& window);
nlohmann::ordered_json to_json(const Usage& usage);

// What one usage file gave. An empty window list is still a reading.
struct Reading {
  std::vector<Window> windows;
  std::int64_t observed_ms = 0;  // since the Unix epoch
  bool operator==(const Reading&) const = default;
};

// A file's change stamp, from its metadata without following links. Two
// stamps are equal when size and modification time agree; `device` and
// `inode` only let an opened file be checked against the metadata taken
// before, so that a file swapped in between is not read.
struct Stamp {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Stamp& o) const {
    return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
  }
};

// The stamp of a regular file (no link followed), or none.
std::optional<Stamp> stamp_of(const fs::path& path);

// The memory of one terminal session: per usage file its stamp when last
// read and what that read gave (none: nothing usable), so that an unchanged
// file is never opened again.
class Reader {
 public:
  // Never fails: without a reading the usage is "unavailable".
  Usage read(const fs::path& home, Provider provider);

  // One Codex session file's reading through the memory.
  std::optional<Reading> cached(const fs::path& path, const Stamp& stamp);

  // The remembered outcome for this path and an equal stamp, if any.
  std::optional<std::optional<Reading>> look_up(const fs::path& path, const Stamp& stamp) const;
  void record(const fs::path& path, const Stamp& stamp, std::optional<Reading> outcome);
  void prune(const std::vector<fs::path>& keep);
  std::vector<fs::path> remembered() const;

 private:
  std::map<fs::path, std::pair<Stamp, std::optional<Reading>>> memory_;
};

// --- Detection -------------------------------------------------------------

// The provider one program or script path names.
std::optional<Provider> named(std::string_view path);
// The provider of an executable with its whole command line as words, the
// program itself first.
std::optional<Provider> provider_for(std::string_view executable, const std::vector<std::string>& arguments);
// The provider of a running process (the leader of a terminal's foreground
// group); every problem gives none.
std::optional<Provider> foreground(pid_t pid);
// The decision of `foreground` once its process has been looked at: the
// command line as printed (valid UTF-8) and the executable path, if known.
std::optional<Provider> provider_of_process(std::string_view command_line, std::optional<std::string> executable);

// --- The arms --------------------------------------------------------------

std::optional<Reading> codex(Reader& reader, const fs::path& home);
struct Sourced {
  Reading reading;
  UsageSource source;
};
std::optional<Sourced> claude(Reader& reader, const fs::path& home);

namespace session_files {
// Appends the session files found below `folder`, which is at `depth` (0 for
// .codex/sessions itself), with their stamps.
void walk(const fs::path& folder, int depth, std::vector<std::pair<fs::path, Stamp>>& list);
}  // namespace session_files

// The windows of a Claude rate-limit map, the percent under `percent_key`.
std::vector<Window> claude_windows(const nlohmann::json& map, std::string_view percent_key);
// A reset time: a positive integer as Unix seconds, or an RFC 3339 text
// after the epoch.
std::optional<std::int64_t> timestamp(const nlohmann::json& value);
// Milliseconds since the epoch of an RFC 3339 date-time text.
std::optional<std::int64_t> rfc3339_millis(std::string_view text);

}  // namespace app_lib::usage
