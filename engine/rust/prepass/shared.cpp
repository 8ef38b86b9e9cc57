/*
 * Turns what one reader gathered into a summary that can travel as JSON text, reads such text
 * back, and combines several summaries into one. A reader's PackageFacts gives up its content
 * through into_shared, the summaries are merged in reader order, resolve runs over the total, and
 * adopt puts the result back into the facts. Equal summaries give equal text whatever the hash
 * order, because maps are written sorted by name. Reading takes two passes over the text: one for
 * syntax and repeated members, one for the values and their types.
 */
#include "jeq_rust/shared.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "jeq_schema/line.hpp"
#include "rust/prepass/package_facts.hpp"
#include "rust/prepass/propagate.hpp"

namespace jeq_rust::prepass {
namespace {

using json = nlohmann::json;
using Texts = std::unordered_map<std::string, std::string>;
using Lists = std::unordered_map<std::string, std::vector<std::string>>;

// Appends the incoming values a list lacks, in the order they first come: ["g"] with ["h","g","h"]
// gives ["g","h"]. The set starts from the list and grows with it, so repeats inside the incoming
// list are dropped too, even when the name is new to the map.
void merge_lists(Lists& into, Lists from) {
  for (auto& [name, incoming] : from) {
    auto& list = into[name];
    std::unordered_set<std::string> present(list.begin(), list.end());
    for (auto& value : incoming)
      if (present.insert(value).second) list.push_back(std::move(value));
  }
}

// Sorts pointers to the map's own entries instead of copying them. They are valid only while those
// entries live, so nothing may be erased from the map while they are in use.
template <class Map>
std::vector<const typename Map::value_type*> by_name(const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::ranges::sort(entries, {}, [](const auto* e) -> const std::string& { return e->first; });
  return entries;
}

// A list in its order, a set ascending.
template <class Texts>
void append_texts(std::string& out, const Texts& texts) {
  out += '[';
  bool first = true;
  for (const std::string& text : texts) {
    if (!first) out += ',';
    first = false;
    jeq_schema::append_json_string(out, text);
  }
  out += ']';
}

// Overloaded on the mapped type, so that append_map serves both the text maps and the list maps.
void append_value(std::string& out, const std::string& text) { jeq_schema::append_json_string(out, text); }
void append_value(std::string& out, const std::vector<std::string>& texts) { append_texts(out, texts); }

template <class Map>
void append_map(std::string& out, const Map& map) {
  out += '{';
  bool first = true;
  for (const auto* entry : by_name(map)) {
    if (!first) out += ',';
    first = false;
    jeq_schema::append_json_string(out, entry->first);
    out += ':';
    append_value(out, entry->second);
  }
  out += '}';
}

// The members in the order they are written, which is also the order in which
// a missing one is reported.
constexpr std::string_view member_names[] = {"constants", "literal_fns", "calls", "reads_env", "truncated", "defined"};

bool known_member(std::string_view name) { return std::ranges::find(member_names, name) != std::end(member_names); }

// Checks the text's syntax and refuses a known member given twice, both in
// text order, before any value is read.
class Scan {
 public:
  // Keeps only a view: the text must outlive the scan, since parse_error goes back to it for line
  // and column.
  explicit Scan(std::string_view text) : text_(text) {}
  // Set before a callback returns false, which stops the parse; from_json then hands it out.
  std::string error;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(json::number_integer_t) { return value(); }
  bool number_unsigned(json::number_unsigned_t) { return value(); }
  bool number_float(json::number_float_t, const json::string_t&) { return value(); }
  bool string(json::string_t&) { return value(); }
  bool binary(json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  // Only keys directly in the outermost object count. In {"extra":{"calls":1},"calls":{}} the
  // inner key is met at depth 2 and does not clash with the outer one. Unknown names may repeat.
  bool key(json::string_t& name) {
    if (depth_ != 1 || !known_member(name)) return true;
    if (!seen_.insert(name).second) {
      error = "duplicate field `" + name + "`";
      return false;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    if (done_) {
      // position counts the offending byte itself
      const std::string_view before = text_.substr(0, std::min(position, text_.size()));
      const auto line_start = before.rfind('\n');
      const std::size_t line = 1 + static_cast<std::size_t>(std::ranges::count(before, '\n'));
      const std::size_t column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
      error = "trailing characters at line " + std::to_string(line) + " column " + std::to_string(column);
    } else {
      std::string_view what = e.what();
      // Drops the library's bracketed tag in front of the message; a text without the tag is kept
      // whole.
      if (const auto pos = what.find("] "); what.starts_with("[json.exception") && pos != std::string_view::npos)
        what.remove_prefix(pos + 2);
      error = std::string(what);
    }
    return false;
  }

 private:
  std::string_view text_;
  int depth_ = 0;
  bool done_ = false;
  std::set<std::string, std::less<>> seen_;

  // A scalar met at depth 0 is the whole document, and so is a container that closes back to depth
  // 0. close() lowers the depth before it calls this, so both cases set done_ here.
  bool value() {
    if (depth_ == 0) done_ = true;
    return true;
  }
  bool open() {
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return value();
  }
};

std::string type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    // Integer, unsigned and float values share one word in the messages.
    default: return "number";
  }
}

std::string invalid_type(const json& value, std::string_view expected) {
  return "invalid type: " + type_name(value) + ", expected " + std::string(expected);
}

// Stops at the first item that is not a string. A nested container is only asked for its type and
// never entered, so its depth does not matter here.
std::expected<std::vector<std::string>, std::string> read_texts(const json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const json& item : value) {
    if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
    texts.push_back(item.get_ref<const std::string&>());
  }
  return texts;
}

// A name repeated inside the map is not refused: the scan checks member names only, and the parsed
// document keeps the last value given.
std::expected<void, std::string> read_into(const json& value, Texts& map) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  for (const auto& [name, item] : value.items()) {
    if (!item.is_string()) return std::unexpected(invalid_type(item, "a string"));
    map.insert_or_assign(name, item.get_ref<const std::string&>());
  }
  return {};
}

std::expected<void, std::string> read_into(const json& value, Lists& map) {
  if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
  for (const auto& [name, item] : value.items()) {
    auto texts = read_texts(item);
    if (!texts) return std::unexpected(std::move(texts.error()));
    map.insert_or_assign(name, std::move(*texts));
  }
  return {};
}

template <class Less>
std::expected<void, std::string> read_into(const json& value, std::set<std::string, Less>& set) {
  auto texts = read_texts(value);
  if (!texts) return std::unexpected(std::move(texts.error()));
  // Repeats collapse here without an error, whereas the lists keep theirs.
  set.insert(std::make_move_iterator(texts->begin()), std::make_move_iterator(texts->end()));
  return {};
}

}  // namespace

// When two summaries give the same name a literal, the later one wins, so the order of merging
// matters. The lists and sets only grow.
void Shared::merge(Shared other) {
  for (auto& [name, literal] : other.constants) constants.insert_or_assign(name, std::move(literal));
  for (auto& [name, literal] : other.literal_fns) literal_fns.insert_or_assign(name, std::move(literal));
  merge_lists(calls, std::move(other.calls));
  merge_lists(reads_env, std::move(other.reads_env));
  truncated.merge(other.truncated);
  defined.merge(other.defined);
}

// Changes reads_env and truncated in place and only reads calls. A callee whose reads are still in
// an unmerged summary contributes nothing, so the merges come first.
void Shared::resolve() { propagate_env(calls, reads_env, truncated); }

// The names spelled out here must agree with member_names, which from_json looks up.
std::string Shared::to_json() const {
  std::string out = R"({"constants":)";
  append_map(out, constants);
  out += R"(,"literal_fns":)";
  append_map(out, literal_fns);
  out += R"(,"calls":)";
  append_map(out, calls);
  out += R"(,"reads_env":)";
  append_map(out, reads_env);
  out += R"(,"truncated":)";
  append_texts(out, truncated);
  out += R"(,"defined":)";
  append_texts(out, defined);
  out += '}';
  return out;
}

std::expected<Shared, std::string> Shared::from_json(std::string_view text) {
  Scan scan(text);
  // The scan comes first because the plain parse would settle a repeated member silently by
  // keeping the last. The first flag after the format demands that the whole text is used up,
  // which is how trailing text reaches parse_error; the second refuses comments.
  if (!json::sax_parse(text, &scan, json::input_format_t::json, true, false)) return std::unexpected(scan.error);
  const json document = json::parse(text, nullptr, false);
  if (!document.is_object()) return std::unexpected(invalid_type(document, "struct Shared"));

  Shared shared;
  // Entry i reads the member named member_names[i], so the two arrays change together. The
  // required members must stay in front, because `required` counts from the start.
  std::expected<void, std::string> (*const readers[])(const json&, Shared&) = {
      [](const json& v, Shared& s) { return read_into(v, s.constants); },
      [](const json& v, Shared& s) { return read_into(v, s.literal_fns); },
      [](const json& v, Shared& s) { return read_into(v, s.calls); },
      [](const json& v, Shared& s) { return read_into(v, s.reads_env); },
      [](const json& v, Shared& s) { return read_into(v, s.truncated); },
      [](const json& v, Shared& s) { return read_into(v, s.defined); },
  };
  constexpr std::size_t required = 4;  // truncated and defined may be left out
  for (std::size_t i = 0; i < std::size(member_names); ++i) {
    const auto it = document.find(member_names[i]);
    if (it == document.end()) {
      if (i < required) return std::unexpected("missing field `" + std::string(member_names[i]) + "`");
      continue;
    }
    if (auto r = readers[i](*it, shared); !r) return std::unexpected(std::move(r.error()));
  }
  return shared;
}

// Leaves these facts emptied. The aliases are not carried over, so a caller that still needs them
// keeps a copy or gathers again.
Shared PackageFacts::into_shared() && {
  Shared shared;
  shared.constants = std::move(constants);
  shared.literal_fns = std::move(literal_fns);
  shared.calls = std::move(calls);
  shared.reads_env = std::move(reads_env);
  shared.truncated = std::move(truncated);
  shared.defined.insert(defined.begin(), defined.end());
  defined.clear();
  aliases.clear();
  return shared;
}

// Replaces instead of merging: a name gathered here survives only if the summary holds it too. The
// aliases are the exception and stay as they were.
void PackageFacts::adopt(Shared shared) {
  constants = std::move(shared.constants);
  literal_fns = std::move(shared.literal_fns);
  calls = std::move(shared.calls);
  reads_env = std::move(shared.reads_env);
  truncated = std::move(shared.truncated);
  defined = NameSet(shared.defined.begin(), shared.defined.end());
}

}  // namespace jeq_rust::prepass
