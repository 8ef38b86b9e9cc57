// The usage record, the reader's memory and the reading of times.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "usage.hpp"

namespace app_lib::usage {

std::string_view word(Provider provider) {
  switch (provider) {
    case Provider::claude: return "claude";
    case Provider::codex: return "codex";
    case Provider::grok: return "grok";
    case Provider::kimi: return "kimi";
    case Provider::gemini: return "gemini";
  }
  // Reached only by a value that is none of the enumerators, since the switch returns for each of
  // them.
  return "";
}

std::string_view word(UsageSource source) {
  switch (source) {
    case UsageSource::session: return "session";
    case UsageSource::status_line: return "status_line";
    case UsageSource::cache: return "cache";
    case UsageSource::unavailable: return "unavailable";
  }
  return "";
}

std::optional<Provider> provider_named(std::string_view w) {
  // A new provider must be added to this list as well as to word(), or its name will not be found
  // here.
  for (Provider p : {Provider::claude, Provider::codex, Provider::grok, Provider::kimi, Provider::gemini})
    if (word(p) == w) return p;
  return std::nullopt;
}

nlohmann::ordered_json to_json(const Window& window) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["label"] = window.label;
  // One arm is made a JSON value explicitly so that both arms have a common type; the nullptr then
  // becomes JSON null.
  out["used_percent"] = window.used_percent ? nlohmann::ordered_json(*window.used_percent) : nullptr;
  out["resets_at"] = window.resets_at ? nlohmann::ordered_json(*window.resets_at) : nullptr;
  return out;
}

nlohmann::ordered_json to_json(const Usage& usage) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["provider"] = word(usage.provider);
  out["source"] = word(usage.source);
  out["observed_at"] = usage.observed_at ? nlohmann::ordered_json(*usage.observed_at) : nullptr;
  out["windows"] = nlohmann::ordered_json::array();
  for (const auto& w : usage.windows) out["windows"].push_back(to_json(w));
  return out;
}

std::optional<Stamp> stamp_of(const fs::path& path) {
  struct stat st {};
  // lstat reports on a link itself, so a link to a regular file fails the S_ISREG test and gets no
  // stamp.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_dev, st.st_ino};
}

// --- The reader ------------------------------------------------------------

Usage Reader::read(const fs::path& home, Provider provider) {
  Usage usage{provider, UsageSource::unavailable, std::nullopt, {}};
  std::optional<Reading> reading;
  switch (provider) {
    case Provider::codex:
      reading = codex(*this, home);
      usage.source = UsageSource::session;
      break;
    case Provider::claude:
      if (auto got = claude(*this, home)) {
        reading = std::move(got->reading);
        usage.source = got->source;
      }
      break;
    default:
      break;
  }
  // The codex arm sets its source before knowing whether there is a reading, so the source is put
  // back here. This keeps observed_at empty exactly when the source is unavailable.
  if (!reading) {
    usage.source = UsageSource::unavailable;
    return usage;
  }
  usage.observed_at = reading->observed_ms / 1000;  // toward zero
  usage.windows = std::move(reading->windows);
  return usage;
}

// The two levels of optional differ in meaning: an empty outer one says the file must be read,
// while an empty inner one says this same file was read before and gave nothing usable.
std::optional<std::optional<Reading>> Reader::look_up(const fs::path& path, const Stamp& stamp) const {
  auto it = memory_.find(path);
  if (it == memory_.end() || !(it->second.first == stamp)) return std::nullopt;
  return it->second.second;
}

void Reader::record(const fs::path& path, const Stamp& stamp, std::optional<Reading> outcome) {
  memory_.insert_or_assign(path, std::make_pair(stamp, std::move(outcome)));
}

void Reader::prune(const std::vector<fs::path>& keep) {
  // An entry goes when its path is not in the list, whatever its stamp or outcome; an empty list
  // clears the memory.
  std::erase_if(memory_, [&keep](const auto& entry) {
    return std::find(keep.begin(), keep.end(), entry.first) == keep.end();
  });
}

std::vector<fs::path> Reader::remembered() const {
  std::vector<fs::path> out;
  for (const auto& [path, entry] : memory_) out.push_back(path);
  return out;
}

// --- Times -----------------------------------------------------------------

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. For 2025-06-01 the era is 5, yoe 25, doy 92 and doe 9223, which gives
  // 730485 + 9223 - 719468 = 20240 days.
  y -= m <= 2;
  // Division cuts toward zero, so a negative year is first moved down to round toward the lower
  // era. January of year 0 arrives as -1 and gives era -1 with yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Exactly `n` digits at `at`, as a number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // The length is checked before any character is touched, so callers may pass a position past the
  // end. On failure `out` may hold a partial number.
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

// YYYY-MM-DD{T|t| }hh:mm:ss[.frac]{Z|z|+hh:mm|-hh:mm}; the fraction is cut
// to milliseconds.
std::optional<std::int64_t> rfc3339_millis(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The size test must stand before the first direct index; from there on positions up to 18
  // exist.
  if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
    return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return std::nullopt;
  // Second 60 is let through for leap seconds and simply counts on, so 23:59:60 equals 00:00:00 of
  // the next day.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    // The scale falls 100, 10, 1 and then stays 0, so further digits are consumed without effect:
    // .9999 adds 900 + 90 + 9 + 0 = 999.
    int scale = 100;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      millis += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == start) return std::nullopt;
  }
  if (at >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    int oh, om;
    // The first digits call vouches only for the two hour digits, so the colon's position needs
    // its own bounds test. An offset written +0200 fails at the colon.
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    // The offset is subtracted from the local time below: 12:00 at +02:00 loses 7200 seconds and
    // becomes 10:00 UTC, while a negative offset adds.
    offset = (oh * 60 + om) * 60;
    if (s[at] == '-') offset = -offset;
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  const std::int64_t seconds =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
      minute * 60 + second - offset;
  return seconds * 1000 + millis;
}

std::optional<std::int64_t> timestamp(const nlohmann::json& value) {
  // Unsigned numbers also count as integers for the JSON library, so they are taken first.
  // Otherwise a value above the signed maximum would be converted to a wrong signed one.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > 0 && n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(n);
    return std::nullopt;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n > 0 ? std::optional(n) : std::nullopt;
  }
  if (value.is_string()) {
    auto ms = rfc3339_millis(value.get_ref<const std::string&>());
    if (!ms) return std::nullopt;
    // Whole seconds, rounded down.
    const std::int64_t secs = *ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000);
    // A text inside the first second after the epoch gives 0 and is refused, as is anything
    // earlier: -500 ms rounds to -1. Floating-point numbers match none of the branches and end at
    // the last return, even with a zero fraction.
    return secs > 0 ? std::optional(secs) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace app_lib::usage
