/*
 * Stores the parts of fact records compactly and builds ids, evidence and edges from them. Text
 * keeps its characters in one block with a holder count, Value packs small values into a tagged
 * word, Attrs holds its items in one exactly sized block, and EvidenceList keeps a single item
 * inline and more on the heap. Much of this memory is raw, so construction, destruction and
 * release are done by hand and their order matters. The hash at the end has to agree with Value's
 * equality.
 */
#include "jeq_schema/fact.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace jeq_schema {
// Joins both parts in one allocation, the header first and the characters after it: "cap:" and "x"
// give five characters with no terminator. An empty result allocates nothing. The size is stored
// in 32 bits, which bounds the joined length.
Text::Text(std::string_view head, std::string_view tail) {
  const std::size_t size = head.size() + tail.size();
  if (size == 0) return;
  block_ = static_cast<Block*>(::operator new(sizeof(Block) + size));
  new (&block_->holders) std::atomic<std::uint32_t>(1);
  block_->size = std::uint32_t(size);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!head.empty()) std::memcpy(block_->chars(), head.data(), head.size());
  if (!tail.empty()) std::memcpy(block_->chars() + head.size(), tail.data(), tail.size());
}

// fetch_sub returns the count before the subtraction, so 1 means this was the last holder. With
// two holders, the first drop sees 2 and returns, and the second sees 1 and frees. The
// acquire-release order makes the other holders' use of the block finish before it is freed.
void Text::drop() noexcept {
  if (!block_ || block_->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  block_->holders.~atomic();
  ::operator delete(block_);
  block_ = nullptr;
}

// Booleans, integers and strings take the constructors for their own type; the rest, such as null,
// floats, arrays and objects, is held as a JSON copy.
Value::Value(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean: *this = Value(json.get<bool>()); return;
    case Json::value_t::number_unsigned: *this = Value(json.get<std::uint64_t>()); return;
    case Json::value_t::number_integer: *this = Value(json.get<std::int64_t>()); return;
    case Json::value_t::string: *this = Value(std::string_view(json.get_ref<const std::string&>())); return;
    default: set_json(json);
  }
}

// JSON and big numbers get a heap object of their own, because clear() deletes it for each Value
// separately. The default case holds its value in the bits themselves, so copying the word is
// enough.
Value::Value(const Value& other) {
  switch (other.tag()) {
    case text_tag: bits_ = 0; new (&text_) Text(other.text_); break;
    case json_tag: bits_ = std::uint64_t(std::uintptr_t(new Json(*other.json_ptr()))) | json_tag; break;
    case big_tag: set_number(other.number()); break;
    default: bits_ = other.bits(); break;
  }
}

// Overwrites the word without releasing what it held, so it must not be called on a Value that
// still owns something.
void Value::set_number(std::uint64_t n) {
  if (n < small_limit) {
    bits_ = (n << tag_bits) | number_tag;
    return;
  }
  // The heap address is aligned, which leaves its low bits free for the tag.
  bits_ = std::uint64_t(std::uintptr_t(new std::uint64_t(n))) | big_tag;
}

// The JSON is taken by value, so it is already a separate object when clear() deletes the old one.
void Value::set_json(Json json) {
  clear();
  bits_ = std::uint64_t(std::uintptr_t(new Json(std::move(json)))) | json_tag;
}

// Ends on the null bits, so a second clear finds nothing to release.
void Value::clear() noexcept {
  switch (tag()) {
    case text_tag: text_.~Text(); break;
    case json_tag: delete json_ptr(); break;
    case big_tag: delete big_ptr(); break;
    default: break;
  }
  bits_ = null_bits;
}

Value::Json::value_t Value::type() const {
  switch (tag()) {
    case boolean_tag: return Json::value_t::boolean;
    case number_tag:
    case big_tag: return Json::value_t::number_unsigned;
    case text_tag: return Json::value_t::string;
    case json_tag: return json_ptr()->type();
    default: break;
  }
  return Json::value_t::null;
}

Value::Json Value::to_json() const {
  switch (tag()) {
    case boolean_tag: return Json(boolean());
    case number_tag:
    case big_tag: return Json(number());
    case text_tag: return Json(std::string(text_.view()));
    case json_tag: return *json_ptr();
    default: break;
  }
  return Json();
}

// Numbers are compared first, whichever way they are stored. Different tags, or JSON on both
// sides, are compared as JSON: a null held as a JSON object thus equals the plain null. What
// reaches the default has equal tags and no content left to compare.
bool operator==(const Value& a, const Value& b) {
  if (a.is_number_unsigned() && b.is_number_unsigned()) return a.number() == b.number();
  if (a.tag() != b.tag() || a.json_kind()) return a.to_json() == b.to_json();
  switch (a.tag()) {
    case Value::boolean_tag: return a.boolean() == b.boolean();
    case Value::text_tag: return a.text_ == b.text_;
    default: return true;
  }
}

Attrs::Attrs(const Attrs& other) {
  if (!other.block_) return;
  const std::size_t n = other.size();
  block_ = static_cast<Block*>(::operator new(sizeof(Block) + n * sizeof(value_type)));
  block_->size = n;
  std::uninitialized_copy_n(other.block_->items(), n, block_->items());
}

// Allocates a new block for each insertion and leaves no spare room. With three items and at 1,
// item 0 keeps its place, items 1 and 2 move to 2 and 3, and the new one goes to 1. at must not
// exceed size(), and iterators into the old block end here.
Attrs::iterator Attrs::insert_at(std::size_t at, std::string_view name, Value value) {
  const std::size_t n = size();
  auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + (n + 1) * sizeof(value_type)));
  grown->size = n + 1;
  value_type* to = grown->items();
  if (block_) {
    std::uninitialized_move_n(block_->items(), at, to);
    std::uninitialized_move_n(block_->items() + at, n - at, to + at + 1);
  }
  new (to + at) value_type(attr_name(name), std::move(value));
  // The moved-from items still need their destructors, which free runs before it releases the
  // memory.
  free(std::exchange(block_, grown));
  return to + at;
}

void Attrs::free(Block* block) noexcept {
  if (!block) return;
  std::destroy_n(block->items(), block->size);
  ::operator delete(block);
}

EvidenceList::EvidenceList(const EvidenceList& other) {
  if (other.size_ <= 1) {
    for (const Evidence& e : other) push_back(e);
    return;
  }
  // Room is rounded up to a power of two because push_back works out the capacity from the size:
  // five items need eight slots, or the sixth would be written past the end.
  many_ = static_cast<Evidence*>(::operator new(std::bit_ceil(other.size_) * sizeof(Evidence)));
  std::uninitialized_copy_n(other.many_, other.size_, many_);
  size_ = other.size_;
}

// Releases nothing of its own, so this list must be empty beforehand. A heap array changes hands
// by pointer, while an inline item has to be moved and then destroyed in other.
void EvidenceList::take(EvidenceList& other) noexcept {
  if (other.size_ > 1) {
    many_ = other.many_;
  } else if (other.size_ == 1) {
    new (&one_) Evidence(std::move(other.one_));
    other.one_.~Evidence();
  }
  size_ = std::exchange(other.size_, 0);
}

// size_ is reset last, since it tells whether the items are inline or on the heap.
void EvidenceList::clear() noexcept {
  std::destroy_n(begin(), size_);
  if (size_ > 1) ::operator delete(many_);
  size_ = 0;
}

void EvidenceList::push_back(Evidence e) {
  if (size_ == 0) {
    new (&one_) Evidence(std::move(e));
    size_ = 1;
    return;
  }
  // At 1 and at every power of two above, the list is full.
  if (std::has_single_bit(size_)) {
    // Growing from 1 gives two slots, from 2 four, from 4 eight; a push at size 3 finds room.
    // many_ is set only after the old items are destroyed and freed, as those steps still read the
    // old storage.
    auto* to = static_cast<Evidence*>(::operator new(2 * std::size_t(size_) * sizeof(Evidence)));
    std::uninitialized_move_n(begin(), size_, to);
    std::destroy_n(begin(), size_);
    if (size_ > 1) ::operator delete(many_);
    many_ = to;
  }
  new (many_ + size_) Evidence(std::move(e));
  ++size_;
}

// The prefix keeps kinds apart: a file and a directory named "a" become "file:a" and "dir:a".
Id Id::capability(std::string_view name) { return Id("cap:", name); }
Id Id::file(std::string_view path) { return Id("file:", path); }
Id Id::symbol(std::string_view path) { return Id("sym:", path); }
Id Id::env_var(std::string_view name) { return Id("env:", name); }
Id Id::package(std::string_view name) { return Id("pkg:", name); }
Id Id::process(std::string_view target) { return Id("proc:", target); }
Id Id::external(std::string_view name) { return Id("ext:", name); }
Id Id::type_ref(std::string_view text) { return Id("type:", text); }
Id Id::directory(std::string_view path) { return Id("dir:", path); }

// Columns of {0, 0} go with evidence given by lines alone.
Evidence Evidence::at(SharedText file, std::uint32_t start_line, std::uint32_t end_line) {
  return spanning(std::move(file), {start_line, end_line}, {0, 0});
}

SharedText attr_name(std::string_view name) {
  // Every name the extraction writes, looked up by length and first byte:
  // this runs for every attribute of every record.
  static const std::array<std::string, 28> known = {
      "arms",  "base",  "body",     "bounded", "breadth", "documented", "empty", "env_var", "error",     "form",
      "generic", "generics", "kind", "lang:kind", "lines", "lint",     "name",  "op",      "path",      "position",
      "role",  "scope", "source_fn", "text",   "trait",   "value",      "version", "via"};
  // Built once, on first use. A new name must be shorter than 16 characters to have a bucket, and
  // the count in known's type must cover it.
  static const auto by_size = [] {
    std::array<std::vector<const std::string*>, 16> sizes;
    for (const std::string& k : known) sizes[k.size()].push_back(&k);
    return sizes;
  }();
  // The checks keep name[0] and the bucket index in range; a name not in the table gets a
  // SharedText from its own characters.
  if (!name.empty() && name.size() < by_size.size())
    for (const std::string* k : by_size[name.size()])
      if ((*k)[0] == name[0] && *k == name) return SharedText::lasting(*k);
  return SharedText(name);
}

SharedText Evidence::extractor_named(std::string_view name) {
  static const std::string rust = "rust";
  return name == rust ? SharedText::lasting(rust) : SharedText(name);
}

Evidence Evidence::spanning(SharedText file, Span lines, Span cols) {
  return Evidence{std::move(file), lines, cols, extractor_named("rust"), Source::Static};
}

// Called on a temporary, it changes that edge and moves it on, so chained calls need no copies.
// The const& form works on a copy and leaves the named edge as it was.
Edge Edge::evidence(Evidence e) && {
  ev.push_back(std::move(e));
  return std::move(*this);
}
Edge Edge::evidence(Evidence e) const& { return Edge(*this).evidence(std::move(e)); }

Edge Edge::inferred(std::string_view via) && {
  confidence = Confidence::Inferred;
  return std::move(*this).attr("via", via);
}
Edge Edge::inferred(std::string_view via) const& { return Edge(*this).inferred(via); }

Fact Fact::header(std::string_view extractor, std::string_view root) {
  return Header{std::string(schema_version), std::string(extractor), std::string(root)};
}

}  // namespace jeq_schema

std::size_t std::hash<jeq_schema::Value>::operator()(const jeq_schema::Value& value) const noexcept {
  // Of the JSON type and the value, as nlohmann's own hash of the same JSON
  // would take them, without making the JSON.
  const auto type = std::size_t(value.type());
  // The type is mixed in, so false, 0 and a null do not rest on their value's hash alone.
  const auto mix = [type](std::size_t h) { return type ^ (h + 0x9e3779b9 + (type << 6) + (type >> 2)); };
  if (value.is_boolean()) return mix(std::hash<bool>{}(value.boolean()));
  if (value.is_number_unsigned()) return mix(std::hash<std::uint64_t>{}(value.number()));
  // The standard gives a string_view the same hash as a string of equal characters, which keeps
  // this in line with the JSON hash.
  if (value.is_string()) return mix(std::hash<std::string_view>{}(value.text()));
  if (const auto* json = value.json()) return std::hash<nlohmann::json>{}(*json);
  return mix(0);
}
