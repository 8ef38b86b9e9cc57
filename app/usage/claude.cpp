// Claude Code's plan usage: the status-line snapshot or the usage cache in
// its configuration file, whichever is newer.
#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>

#include "app/text/words.hpp"
#include "file.hpp"
#include "strict_json.hpp"
#include "usage.hpp"

namespace app_lib::usage {
namespace {

using nlohmann::json;

// Shapes name the members the strict parser keeps; the others are skipped, though their nesting
// still counts towards its limit.
constexpr strict::Member kStatusMembers[] = {{"rate_limits"}};
constexpr strict::Shape kStatus{kStatusMembers};
constexpr strict::Member kCacheMembers[] = {{"fetchedAtMs"}, {"utilization"}};
constexpr strict::Shape kCache{kCacheMembers};
constexpr strict::Member kConfigMembers[] = {{"cachedUsageUtilization", &kCache}};
constexpr strict::Shape kConfig{kConfigMembers};

constexpr std::string_view kDot = "Weekly \xc2\xb7 ";

std::optional<double> percent(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Both ends count: 0 and 100 pass, while 100.01 and -0.5 give no percentage but leave the window
  // itself in place.
  if (!std::isfinite(v) || v < 0 || v > 100) return std::nullopt;
  return v;
}

std::optional<std::int64_t> reset(const json& object) {
  auto it = object.find("resets_at");
  return it == object.end() ? std::nullopt : timestamp(*it);
}

std::optional<std::string> map_label(std::string_view key) {
  if (key == "five_hour") return "5-hour";
  if (key == "seven_day") return "Weekly";
  if (key.starts_with("seven_day_") && key != "seven_day_breakdown") {
    // 10 is the length of "seven_day_": "seven_day_sonnet_4" leaves "sonnet 4" after the
    // replacement, and the bare prefix leaves an empty tail.
    std::string rest(key.substr(10));
    std::replace(rest.begin(), rest.end(), '_', ' ');
    return std::string(kDot) + rest;
  }
  return std::nullopt;
}

// The label of a qualifying element of "limits".
std::optional<std::string> scoped_label(const json& e) {
  // value() throws on anything but an object, hence the first test. A missing member comes back as
  // null and equals neither string.
  if (!e.is_object() || e.value("kind", json()) != "weekly_scoped" || e.value("group", json()) != "weekly")
    return std::nullopt;
  auto scope = e.find("scope");
  if (scope == e.end() || !scope->is_object()) return std::nullopt;
  auto model = scope->find("model");
  if (model == scope->end() || !model->is_object()) return std::nullopt;
  auto name = model->find("display_name");
  if (name == model->end() || !name->is_string()) return std::nullopt;
  const std::string_view cut = text::trim_unicode(name->get_ref<const std::string&>());
  if (cut.empty()) return std::nullopt;
  return std::string(kDot) + std::string(cut);
}

// Lets "opus" from a key meet "Opus" from a display name; only ASCII letters are folded.
bool same_label(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::optional<json> parse_file(const fs::path& path, const Stamp& stamp, const strict::Shape& shape) {
  Fd fd = open_stamped(path, stamp);
  if (!fd) return std::nullopt;
  FdBuf buffer(fd.get());
  std::istream in(&buffer);
  auto doc = strict::parse(in, shape);
  // Asked after parsing, since a failed read can look like the end of the input and leave a
  // document that seems whole.
  if (buffer.failed()) return std::nullopt;
  return doc;
}

// The snapshot is dated by its file's modification time, which the caller passes in; the cache
// carries its time inside.
std::optional<Reading> status_reading(const fs::path& path, const Stamp& stamp, std::int64_t observed_ms) {
  auto doc = parse_file(path, stamp, kStatus);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto limits = doc->find("rate_limits");
  if (limits == doc->end() || !limits->is_object()) return std::nullopt;
  return Reading{claude_windows(*limits, "used_percentage"), observed_ms};
}

std::optional<Reading> cache_reading(const fs::path& path, const Stamp& stamp) {
  auto doc = parse_file(path, stamp, kConfig);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto cache = doc->find("cachedUsageUtilization");
  if (cache == doc->end() || !cache->is_object()) return std::nullopt;
  auto fetched = cache->find("fetchedAtMs");
  auto utilization = cache->find("utilization");
  if (fetched == cache->end() || !strict::is_i64(*fetched) || utilization == cache->end() ||
      !utilization->is_object())
    return std::nullopt;
  const auto ms = fetched->get<std::int64_t>();
  if (ms <= 0) return std::nullopt;
  return Reading{claude_windows(*utilization, "utilization"), ms};
}

}  // namespace

// Builds windows from the map's keys, then lays the scoped limits over them, so a scoped limit
// wins over a key with the same label.
std::vector<Window> claude_windows(const json& map, std::string_view percent_key) {
  if (!map.is_object()) return {};
  std::vector<Window> scoped;
  if (auto limits = map.find("limits"); limits != map.end() && limits->is_array()) {
    for (const auto& e : *limits)
      if (auto label = scoped_label(e)) scoped.push_back({*label, percent(e, "percent"), reset(e)});
  }
  std::vector<Window> out;
  // json iterates in key order, so "five_hour" precedes "seven_day" and the model keys follow it.
  // "limits" has no label and drops out here.
  for (const auto& [key, value] : map.items()) {
    auto label = map_label(key);
    if (!label || !value.is_object()) continue;
    out.push_back({*label, percent(value, percent_key), reset(value)});
  }
  for (auto& w : scoped) {
    auto same = std::find_if(out.begin(), out.end(), [&w](const Window& o) { return same_label(o.label, w.label); });
    // Replaces the whole window in place, label and absent values included; a later scoped limit
    // also replaces an earlier namesake.
    if (same != out.end()) *same = std::move(w);
    else out.push_back(std::move(w));
  }
  return out;
}

// Takes each file's reading from the reader's memory when it knows the file's stamp, else parses
// the file, then picks the newer reading. A file that cannot be used counts as absent.
std::optional<Sourced> claude(Reader& reader, const fs::path& home) {
  const fs::path status_path = home / ".config" / "jeq" / "usage" / "claude.json";
  const fs::path config_path = home / ".claude.json";
  reader.prune({status_path, config_path});

  std::optional<Reading> status;
  // Keeps the multiplication by 1000 from overflowing; the - 1 leaves room for the milliseconds
  // added to it.
  if (auto stamp = stamp_of(status_path); stamp && stamp->seconds >= 0 &&
                                         stamp->seconds <= std::numeric_limits<std::int64_t>::max() / 1000 - 1) {
    // 1750000000 s and 900000123 ns give 1750000000900 ms; the division cuts what is below a
    // millisecond.
    const std::int64_t observed = stamp->seconds * 1000 + stamp->nanoseconds / 1000000;
    if (auto remembered = reader.look_up(status_path, *stamp)) {
      status = *remembered;
    } else {
      status = status_reading(status_path, *stamp, observed);
      reader.record(status_path, *stamp, status);
    }
  }

  std::optional<Reading> cache;
  // No range check here: the reading's time comes from the file's content, and the stamp only
  // serves the reader's memory.
  if (auto stamp = stamp_of(config_path)) {
    if (auto remembered = reader.look_up(config_path, *stamp)) {
      cache = *remembered;
    } else {
      cache = cache_reading(config_path, *stamp);
      reader.record(config_path, *stamp, cache);
    }
  }

  // Strictly newer: at the same millisecond the status line wins.
  if (status && cache && cache->observed_ms > status->observed_ms) return Sourced{*cache, UsageSource::cache};
  if (status) return Sourced{*status, UsageSource::status_line};
  if (cache) return Sourced{*cache, UsageSource::cache};
  return std::nullopt;
}

}  // namespace app_lib::usage
