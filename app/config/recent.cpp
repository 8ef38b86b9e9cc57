/*
 * Keeps the list of recently opened projects in recent.json. Each change loads the whole list
 * through recent(), edits it in memory and writes it back through save(), which returns the list
 * as stored. Reading is strict: one bad entry makes the whole list count as empty. The public
 * writers check for a home first, because recent() answers an empty list without one.
 */
#include "app/config/recent.hpp"

#include <array>
#include <chrono>
#include <string_view>

#include "app/config/errors.hpp"
#include "app/config/home.hpp"
#include "app/config/store.hpp"

namespace app_lib::config {
namespace {

constexpr std::array<std::string_view, 5> kKeys{"path", "at", "name", "scores", "scored_at"};

bool is_u64(const json& v) { return v.is_number_unsigned(); }

// The bound is tested on the 64-bit value before narrowing: 4294967295 passes, while 4294967296
// would wrap to 0 and is refused.
bool is_u32(const json& v) { return v.is_number_unsigned() && v.get<std::uint64_t>() <= 0xffffffffu; }

std::optional<Recent> entry_from(const json& v, const Document& doc, std::size_t index) {
  if (!v.is_object()) return std::nullopt;
  // Duplicates are looked up by JSON pointer, "/0" for the first entry, so `index` must follow the
  // array position exactly.
  std::string pointer = "/" + std::to_string(index);
  for (auto key : kKeys) {
    if (doc.has_duplicate(pointer, key)) return std::nullopt;
  }
  Recent r;
  auto path = v.find("path");
  auto at = v.find("at");
  auto name = v.find("name");
  if (path == v.end() || !path->is_string()) return std::nullopt;
  if (at == v.end() || !is_u64(*at)) return std::nullopt;
  if (name == v.end() || !name->is_string()) return std::nullopt;
  r.path = path->get<std::string>();
  r.at = at->get<std::uint64_t>();
  r.name = name->get<std::string>();
  // A null counts as absent, here and for "scored_at"; any other wrong type rejects the entry.
  if (auto s = v.find("scores"); s != v.end() && !s->is_null()) {
    if (!s->is_object()) return std::nullopt;
    Scores scores;
    for (const auto& [k, n] : s->items()) {
      if (!is_u32(n)) return std::nullopt;
      scores[k] = static_cast<std::uint32_t>(n.get<std::uint64_t>());
    }
    r.scores = std::move(scores);
  }
  if (auto s = v.find("scored_at"); s != v.end() && !s->is_null()) {
    if (!is_u64(*s)) return std::nullopt;
    r.scored_at = s->get<std::uint64_t>();
  }
  return r;
}

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

[[nodiscard]] std::expected<RecentList, std::string> save(RecentList list) {
  auto written = put_home_file("recent.json", pretty(to_json(list)));
  if (!written) return std::unexpected(written.error());
  return list;
}

void drop(RecentList& list, const std::string& path) {
  std::erase_if(list, [&](const Recent& r) { return r.path == path; });
}

}  // namespace

ordered_json to_json(const Recent& r) {
  ordered_json out = ordered_json::object();
  out["path"] = r.path;
  out["at"] = r.at;
  out["name"] = r.name;
  if (r.scores) {
    ordered_json scores = ordered_json::object();
    for (const auto& [k, n] : *r.scores) scores[k] = n;
    out["scores"] = std::move(scores);
  }
  if (r.scored_at) out["scored_at"] = *r.scored_at;
  return out;
}

ordered_json to_json(const RecentList& list) {
  ordered_json out = ordered_json::array();
  for (const auto& r : list) out.push_back(to_json(r));
  return out;
}

// Walks the components and remembers the last one that is neither empty nor ".": "/a/./b" gives
// "b" and "rel/x//" gives "x". With no such component, or with ".." last, the path itself is the
// name.
std::string project_name(std::string_view path) {
  std::string_view last;
  bool any = false;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") {
      last = part;
      any = true;
    }
    i = j + 1;
  }
  if (!any || last == "..") return std::string(path);
  return std::string(last);
}

RecentList recent() {
  auto doc = read_home_document("recent.json");
  if (!doc || !doc->value.is_array()) return {};
  RecentList list;
  std::size_t index = 0;
  for (const auto& v : doc->value) {
    auto entry = entry_from(v, *doc, index++);
    if (!entry) return {};
    list.push_back(std::move(*entry));
  }
  return list;
}

std::expected<RecentList, std::string> remember(const std::string& path) {
  if (!home()) return errors::no_home();
  Recent entry{path, now_seconds(), project_name(path), std::nullopt, std::nullopt};
  RecentList list = recent();
  // Scores must be copied before drop() removes the old entries. If the path occurs twice, the
  // first entry's scores win and both entries go.
  for (const auto& r : list) {
    if (r.path == path) {
      entry.scores = r.scores;
      entry.scored_at = r.scored_at;
      break;
    }
  }
  drop(list, path);
  list.insert(list.begin(), std::move(entry));
  // Newest entries are in front, so cutting the tail loses the ones remembered longest ago.
  if (list.size() > kMaxRecent) list.resize(kMaxRecent);
  return save(std::move(list));
}

// Replaces the scores as a whole, without merging, and leaves the entry's place and `at` alone.
// For an unknown path nothing is written and the list is returned as it stands.
std::expected<RecentList, std::string> remember_score(const std::string& path, const Scores& scores) {
  // Without this check, a missing home would look like an unknown path and be answered as success.
  if (!home()) return errors::no_home();
  std::uint64_t now = now_seconds();
  RecentList list = recent();
  for (auto& r : list) {
    if (r.path == path) {
      r.scores = scores;
      r.scored_at = now;
      return save(std::move(list));
    }
  }
  return list;
}

std::expected<RecentList, std::string> forget(const std::string& path) {
  if (!home()) return errors::no_home();
  RecentList list = recent();
  drop(list, path);
  return save(std::move(list));
}

}  // namespace app_lib::config
