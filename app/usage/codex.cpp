// Codex's plan usage: the last rate-limit event in the tails of its newest
// session logs.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "file.hpp"
#include "strict_json.hpp"
#include "usage.hpp"

namespace app_lib::usage {
namespace {

using nlohmann::json;

// Caps both the work and the memory: codex() hands the same shortened list to prune(), so the
// Reader keeps no more than this many Codex logs.
constexpr std::size_t kFiles = 16;
// Only the first tail has this size; read_session doubles it while a pass finds no event.
constexpr std::uint64_t kTail = 65536;
constexpr std::size_t kBuffer = 8192;
// A longer line is no token-count event; it is passed over without being held.
constexpr std::size_t kLongestLine = 1 << 20;

// The shapes nest from the inside out, window to event, and name only the members that are read. A
// repeat of a named key voids the line, while a repeat of an unnamed one does not.
constexpr strict::Member kWindowMembers[] = {{"used_percent"}, {"window_minutes"}, {"resets_at"}};
constexpr strict::Shape kWindow{kWindowMembers};
constexpr strict::Member kLimitsMembers[] = {{"primary", &kWindow}, {"secondary", &kWindow}};
constexpr strict::Shape kLimits{kLimitsMembers};
constexpr strict::Member kPayloadMembers[] = {{"type"}, {"rate_limits", &kLimits}};
constexpr strict::Shape kPayload{kPayloadMembers};
constexpr strict::Member kEventMembers[] = {{"timestamp"}, {"type"}, {"payload", &kPayload}};
constexpr strict::Shape kEvent{kEventMembers};

bool is_object(const json& v) { return v.is_object(); }
bool is_string(const json& v) { return v.is_string(); }

// A missing or null member passes; a present one must have the exact kind, so 300.0 for
// window_minutes fails although its value is whole.
bool window_ok(const json& w) {
  return strict::optional_of(w, "used_percent", [](const json& v) { return v.is_number(); }) &&
         strict::optional_of(w, "window_minutes", strict::is_u64) &&
         strict::optional_of(w, "resets_at", strict::is_i64);
}

// The line read as the record, every read member of the right kind.
bool event_ok(const json& e) {
  // Only the presence of the timestamp is asked here; event_reading checks that it is a string in
  // the expected form.
  if (!e.is_object() || !e.contains("timestamp")) return false;
  auto type = e.find("type");
  auto payload = e.find("payload");
  if (type == e.end() || !type->is_string() || payload == e.end() || !payload->is_object()) return false;
  if (!strict::optional_of(*payload, "type", is_string) || !strict::optional_of(*payload, "rate_limits", is_object))
    return false;
  auto limits = payload->find("rate_limits");
  // Absent or null limits do not make the record malformed; event_reading turns such a line down
  // later because it needs an object.
  if (limits == payload->end() || limits->is_null()) return true;
  for (const char* key : {"primary", "secondary"}) {
    if (!strict::optional_of(*limits, key, is_object)) return false;
    auto w = limits->find(key);
    if (w != limits->end() && w->is_object() && !window_ok(*w)) return false;
  }
  return true;
}

std::string label(const json& window, std::string_view unnamed) {
  auto m = window.find("window_minutes");
  // Zero has to leave here, since 0 divides evenly by 1440 and would otherwise be labelled
  // "0-day".
  if (m == window.end() || m->is_null() || m->get<std::uint64_t>() == 0) return std::string(unnamed);
  const auto minutes = m->get<std::uint64_t>();
  // A week is also a whole number of days, so this test must precede the division below or the
  // label would be "7-day".
  if (minutes == 10080) return "Weekly";
  if (minutes == 300) return "5-hour";
  // The largest unit that divides evenly wins: 2880 gives "2-day", 60 gives "1-hour" and 90 stays
  // "90-minute".
  if (minutes % 1440 == 0) return std::to_string(minutes / 1440) + "-day";
  if (minutes % 60 == 0) return std::to_string(minutes / 60) + "-hour";
  return std::to_string(minutes) + "-minute";
}

Window window_of(const json& w, std::string_view unnamed) {
  Window out{label(w, unnamed), std::nullopt, std::nullopt};
  if (auto p = w.find("used_percent"); p != w.end() && p->is_number()) {
    const double v = p->get<double>();
    // A percent outside 0 to 100 is left empty, not clamped: 100.5 loses its value while the
    // window itself is kept.
    if (std::isfinite(v) && v >= 0 && v <= 100) out.used_percent = v;
  }
  if (auto r = w.find("resets_at"); r != w.end() && r->is_number_integer()) {
    const auto v = r->get<std::int64_t>();
    if (v > 0) out.resets_at = v;
  }
  return out;
}

// A line's reading when it is a counting token-count event.
std::optional<Reading> event_reading(std::string_view line) {
  auto event = strict::parse(line, kEvent);
  if (!event || !event_ok(*event)) return std::nullopt;
  // event_ok has proved that payload, type and timestamp exist; on a missing key this operator[]
  // would insert a null member.
  const json& payload = (*event)["payload"];
  if ((*event)["type"] != "event_msg") return std::nullopt;
  auto ptype = payload.find("type");
  auto limits = payload.find("rate_limits");
  if (ptype == payload.end() || *ptype != "token_count" || limits == payload.end() || !limits->is_object())
    return std::nullopt;
  const json& stamp = (*event)["timestamp"];
  if (!stamp.is_string()) return std::nullopt;
  auto ms = rfc3339_millis(stamp.get_ref<const std::string&>());
  if (!ms) return std::nullopt;
  // An empty limits object still makes a reading with no windows, which can replace an older
  // reading that has some. Primary is pushed before secondary, and callers see the windows in that
  // order.
  Reading reading{{}, *ms};
  if (auto p = limits->find("primary"); p != limits->end() && p->is_object())
    reading.windows.push_back(window_of(*p, "Primary"));
  if (auto s = limits->find("secondary"); s != limits->end() && s->is_object())
    reading.windows.push_back(window_of(*s, "Secondary"));
  return reading;
}

// The last two differ for read_session: it widens the tail after nothing, but gives up on the file
// after failed.
enum class Pass { failed, found, nothing };

// One pass over the file from `start` to its end: complete lines only, the
// first one dropped when the start may have cut it.
Pass tail_pass(int fd, std::uint64_t start, std::optional<Reading>& best) {
  if (::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0) return Pass::failed;
  char buffer[kBuffer];
  std::string line;
  // Either flag discards input up to the next line feed. A start that happens to fall exactly on a
  // line boundary loses that line too, as the pass cannot tell.
  bool cut = start != 0, overlong = false;
  while (true) {
    const ssize_t n = ::read(fd, buffer, kBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Pass::failed;
    if (n == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto lf = chunk.find('\n');
      // Without a line feed lf is npos and the piece is the rest of the chunk; line carries it
      // over to the next read.
      const std::string_view piece = chunk.substr(0, lf);
      if (!cut && !overlong) {
        // Tested before appending, so the held text never exceeds 1 MiB however long the log's
        // line is.
        if (line.size() + piece.size() > kLongestLine) {
          overlong = true;
          line = std::string();
        } else {
          line.append(piece);
        }
      }
      // A last line without its line feed stays in line and is never parsed, which keeps a
      // half-written record out.
      if (lf == std::string_view::npos) break;
      chunk.remove_prefix(lf + 1);
      if (!cut && !overlong) {
        // With >= the later of two lines with equal times wins, while an older event further down
        // does not displace a newer one.
        if (auto reading = event_reading(line); reading && (!best || reading->observed_ms >= best->observed_ms))
          best = std::move(reading);
      }
      cut = overlong = false;
      line.clear();
    }
  }
  return best ? Pass::found : Pass::nothing;
}

std::optional<Reading> read_session(const fs::path& path, const Stamp& stamp) {
  Fd fd = open_stamped(path, stamp);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  // The size is taken once, so every pass measures its start from the same end; lines appended
  // since are still read, as a pass runs to the end of the file.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t tail = kTail;
  while (true) {
    std::optional<Reading> best;
    // For 200,000 bytes the first pass starts at 134,464 and the second at 68,928. A file no
    // longer than the tail starts at 0 and keeps its first line.
    const std::uint64_t start = size > tail ? size - tail : 0;
    switch (tail_pass(fd.get(), start, best)) {
      case Pass::failed: return std::nullopt;
      case Pass::found: return best;
      case Pass::nothing: break;
    }
    if (size <= tail) return std::nullopt;
    // Saturates at the maximum, because plain doubling would in the end wrap to 0.
    tail = tail > std::numeric_limits<std::uint64_t>::max() / 2 ? std::numeric_limits<std::uint64_t>::max() : tail * 2;
  }
}

// The empty string needs its own test, since all_of is true for an empty range.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace session_files {

// Appends to list in directory order. The starting folder is depth 0, so a log in
// sessions/2025/06/01 is met at depth 3; a folder that cannot be opened adds nothing.
void walk(const fs::path& folder, int depth, std::vector<std::pair<fs::path, Stamp>>& list) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return;
  // On success the stream owns dfd and closedir closes it; on failure it is still ours, hence the
  // explicit close.
  DIR* dir = ::fdopendir(dfd);
  if (dir == nullptr) {
    ::close(dfd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems do not report a type. The link itself is then examined, and whatever is
    // neither folder nor regular file becomes DT_LNK, which matches no branch below.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR && depth < 3 && all_digits(name)) {
      walk(folder / name, depth + 1, list);
    } else if (type == DT_REG && depth == 3 && name.starts_with("rollout-") && name.ends_with(".jsonl")) {
      fs::path path = folder / name;
      if (auto stamp = stamp_of(path)) list.emplace_back(std::move(path), *stamp);
    }
  }
  ::closedir(dir);
}

}  // namespace session_files

std::optional<Reading> Reader::cached(const fs::path& path, const Stamp& stamp) {
  // The outer optional says whether the log is remembered, the inner one whether it held a
  // reading, so a remembered "nothing" also saves a reread.
  if (auto remembered = look_up(path, stamp)) return *remembered;
  std::optional<Reading> outcome = read_session(path, stamp);
  record(path, stamp, outcome);
  return outcome;
}

std::optional<Reading> codex(Reader& reader, const fs::path& home) {
  std::vector<std::pair<fs::path, Stamp>> files;
  session_files::walk(home / ".codex" / "sessions", 0, files);
  // Newest first. The path breaks equal times, which makes the order total and the cut at kFiles
  // repeatable.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    const auto& [pa, sa] = a;
    const auto& [pb, sb] = b;
    if (sa.seconds != sb.seconds) return sa.seconds > sb.seconds;
    if (sa.nanoseconds != sb.nanoseconds) return sa.nanoseconds > sb.nanoseconds;
    return pa > pb;
  });
  if (files.size() > kFiles) files.resize(kFiles);
  std::vector<fs::path> kept;
  for (const auto& [path, stamp] : files) kept.push_back(path);
  reader.prune(kept);
  std::optional<Reading> best;
  // The event's own time decides, not the file's; at equal times the log consulted later wins.
  for (const auto& [path, stamp] : files) {
    auto reading = reader.cached(path, stamp);
    if (reading && (!best || reading->observed_ms >= best->observed_ms)) best = std::move(reading);
  }
  return best;
}

}  // namespace app_lib::usage
