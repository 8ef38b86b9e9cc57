#pragma once
// The records of the fact stream: identifiers, evidence, nodes, edges and the
// tagged record that carries one of them per line. Plain values throughout.
//
// The one layout of a record in memory, whoever made it (the extraction, or
// a reader of the text form):
//   Node   id, kind, attrs;  Edge  from, to, ev, kind, confidence, attrs
//   id     a handle to a counted block of its text, shared by equal ids of a file
//   attrs  one block of (name handle, value of one word) sorted by name, or none; the
//          extraction writes only unsigned integers, booleans and texts, held flat
//   ev     one entry in place, more in a block: handles to the file's text
//          (shared by all evidence of one file) and extractor, lines, columns, source
// A stream keeps them in blocks, one per file's batch (jeq_store::facts);
// the text form is made only where a caller asks for text.
#include <algorithm>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_schema/kinds.hpp"
#include "jeq_schema/seen.hpp"

namespace jeq_schema {

// Schema version named by every header this system writes.
inline constexpr std::string_view schema_version = "0.1.0";

// A text held in one block with a count of its holders: a copy is a handle
// to the same block, 8 bytes in the record that holds it.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view text) : Text(text, {}) {}
  // The two joined.
  Text(std::string_view head, std::string_view tail);
  Text(const Text& other) noexcept : block_(other.block_) {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  Text(Text&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Text& operator=(const Text& other) noexcept {
    Text(other).swap(*this);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    Text(std::move(other)).swap(*this);
    return *this;
  }
  ~Text() { drop(); }
  void swap(Text& other) noexcept { std::swap(block_, other.block_); }

  std::string_view view() const { return block_ ? std::string_view(block_->chars(), block_->size) : std::string_view(); }
  // Whether both hold the one block: equal without reading the texts.
  bool shares(const Text& other) const { return block_ == other.block_; }

  friend bool operator==(const Text& a, const Text& b) { return a.block_ == b.block_ || a.view() == b.view(); }

 private:
  struct Block {
    std::atomic<std::uint32_t> holders;
    std::uint32_t size;
    char* chars() { return reinterpret_cast<char*>(this + 1); }
  };
  void drop() noexcept;
  Block* block_ = nullptr;
};

// A node identifier: a kind prefix ("file:", "sym:", ...) and the name
// verbatim. Compared and hashed as its text. Copies share the text, so the
// many edges that name one node hold it once (Interned makes separately
// built ids share).
class Id {
 public:
  Id() = default;
  explicit Id(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_.view(); }
  bool shares(const Id& other) const { return text_.shares(other.text_); }

  static Id capability(std::string_view name);
  static Id file(std::string_view path);
  static Id symbol(std::string_view path);
  static Id env_var(std::string_view name);
  static Id package(std::string_view name);
  static Id process(std::string_view target);
  static Id external(std::string_view name);
  static Id type_ref(std::string_view text);
  static Id directory(std::string_view path);

  friend bool operator==(const Id& a, const Id& b) { return a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(const Id& a, const Id& b) { return a.text() <=> b.text(); }

 private:
  Id(std::string_view prefix, std::string_view name) : text_(prefix, name) {}
  Text text_;
};

// Ids made one after another, each handed back as the earlier one of equal
// text if there was one: a file's records name the same few nodes over and
// over, and this way hold each text once. The caller keeps the ids where
// they stay, so that only their positions are held here: `position` names
// this one, and id_at(p) gives back the one an earlier call named p.
class Interned {
 public:
  template <class IdAt>
  void share(Id& id, std::uint32_t position, const IdAt& id_at) {
    if (id.text().empty()) return;
    const Id* earlier = nullptr;
    const auto same = [&](std::uint32_t at) {
      const Id& other = id_at(at);
      if (!(other == id)) return false;
      earlier = &other;
      return true;
    };
    if (seen_.repeat(std::hash<std::string_view>{}(id.text()), position, same)) id = *earlier;
  }

 private:
  Seen seen_{0};
};

// A text that many records hold at once, such as the file of every piece of
// evidence from one source file: one copy, each holder a handle to it of one
// word, counting its holders, or of a lasting text, not counting them.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) : bits_(text.empty() ? 0 : std::uintptr_t(new Counted{{1}, std::move(text)})) {}
  SharedText(std::string_view text) : SharedText(std::string(text)) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  // A text that outlives every holder, held without a count: copies of it
  // touch no counter shared between threads.
  static SharedText lasting(const std::string& text) {
    SharedText out;
    out.bits_ = std::uintptr_t(&text) | lasting_bit;
    return out;
  }
  SharedText(const SharedText& other) noexcept : bits_(other.bits_) {
    if (const auto* c = counted()) c->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    SharedText(other).swap(*this);
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    SharedText(std::move(other)).swap(*this);
    return *this;
  }
  ~SharedText() {
    if (const auto* c = counted(); c && c->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete c;
  }
  void swap(SharedText& other) noexcept { std::swap(bits_, other.bits_); }

  const std::string& str() const {
    if ((bits_ & ~mark_bit) == 0) return none();
    if (bits_ & lasting_bit) return *reinterpret_cast<const std::string*>(bits_ & ~(lasting_bit | mark_bit));
    return counted()->text;
  }
  // One bit a holder keeps in the handle, which points to 8-byte aligned
  // memory: copies carry it, the text and comparisons ignore it.
  bool mark() const { return (bits_ & mark_bit) != 0; }
  void set_mark(bool on) { bits_ = on ? bits_ | mark_bit : bits_ & ~mark_bit; }
  operator const std::string&() const { return str(); }
  std::string_view view() const { return str(); }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.bits_ == b.bits_ || a.str() == b.str(); }

 private:
  struct Counted {
    mutable std::atomic<std::uint32_t> holders;
    std::string text;
  };
  static constexpr std::uintptr_t lasting_bit = 1, mark_bit = 2;
  static_assert(alignof(Counted) > mark_bit && alignof(std::string) > mark_bit);
  const Counted* counted() const {
    const std::uintptr_t at = bits_ & ~mark_bit;
    return at != 0 && !(at & lasting_bit) ? reinterpret_cast<const Counted*>(at) : nullptr;
  }
  static const std::string& none() {
    static const std::string empty;
    return empty;
  }
  std::uintptr_t bits_ = 0;
};

// An attribute's name as a record holds it: a name of the fixed set the
// extraction writes is one lasting text for all; any other is its own.
SharedText attr_name(std::string_view name);

// An attribute's value. The builders store unsigned integers, booleans and
// texts, and those are held flat; anything else JSON allows (a stream read
// back may hold it) is held as JSON. Compared as JSON values are.
//
// One word, so that an attribute (name and value) takes two: its low three
// bits say what the rest is. A text is the Text itself (its block's address,
// whose low bits are clear); an integer below 2^61 is shifted in; a larger
// one, and JSON, are held by address.
class Value {
 public:
  using Json = nlohmann::json;

  Value() noexcept {}
  Value(bool b) noexcept { bits_ = (std::uint64_t(b) << tag_bits) | boolean_tag; }
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I n) {
    if constexpr (std::is_signed_v<I>) {
      if (n < 0) {
        set_json(Json(std::int64_t(n)));
        return;
      }
    }
    set_number(std::uint64_t(n));
  }
  Value(std::string_view text) {
    bits_ = 0;
    new (&text_) Text(text);
  }
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(const std::string& text) : Value(std::string_view(text)) {}
  // Unsigned integers, booleans and texts (and integers from 0 up) flat.
  Value(const Json& json);
  Value(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(Value));
    other.bits_ = null_bits;
  }
  Value& operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    clear();
    return *new (this) Value(std::move(other));
  }
  ~Value() { clear(); }

  bool is_null() const { return tag() == null_tag || (json_kind() && json_ptr()->is_null()); }
  bool is_boolean() const { return tag() == boolean_tag; }
  bool is_string() const { return tag() == text_tag; }
  bool is_number_unsigned() const { return tag() == number_tag || tag() == big_tag; }
  // As JSON says it: unsigned ones included.
  bool is_number_integer() const { return is_number_unsigned() || (json_kind() && json_ptr()->is_number_integer()); }
  Json::value_t type() const;

  // Of a value of that kind; anything else is a fault of the caller.
  bool boolean() const { return (bits() >> tag_bits) != 0; }
  std::uint64_t number() const {
    return tag() == big_tag ? *big_ptr() : bits() >> tag_bits;
  }
  std::string_view text() const { return is_string() ? text_.view() : std::string_view(); }
  // As nlohmann's get: a kind held flat, or what the JSON converts to.
  template <class T>
  T get() const {
    if constexpr (std::same_as<T, bool>) {
      if (is_boolean()) return boolean();
    } else if constexpr (std::integral<T>) {
      if (is_number_unsigned()) return T(number());
    } else if constexpr (std::constructible_from<T, std::string_view>) {
      if (is_string()) return T(text_.view());
    }
    return to_json().get<T>();
  }
  // The text held, for a text value, so that it may share an equal one's.
  Text* held_text() { return is_string() ? &text_ : nullptr; }
  // The JSON held, for a value of none of the flat kinds; null otherwise.
  const Json* json() const { return json_kind() ? json_ptr() : nullptr; }
  Json to_json() const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  static constexpr unsigned tag_bits = 3;
  static constexpr std::uint64_t tag_mask = (1u << tag_bits) - 1;
  // Blocks and JSON come from operator new, aligned to at least 8.
  enum : std::uint64_t { text_tag = 0, json_tag = 1, number_tag = 2, big_tag = 3, null_tag = 4, boolean_tag = 5 };
  static constexpr std::uint64_t null_bits = null_tag;
  static constexpr std::uint64_t small_limit = std::uint64_t(1) << (64 - tag_bits);

  // The word as it stands, whichever member holds it.
  std::uint64_t bits() const {
    std::uint64_t b;
    std::memcpy(&b, static_cast<const void*>(this), sizeof b);
    return b;
  }
  std::uint64_t tag() const { return bits() & tag_mask; }
  bool json_kind() const { return tag() == json_tag; }
  const Json* json_ptr() const { return reinterpret_cast<const Json*>(std::uintptr_t(bits() & ~tag_mask)); }
  const std::uint64_t* big_ptr() const {
    return reinterpret_cast<const std::uint64_t*>(std::uintptr_t(bits() & ~tag_mask));
  }
  void set_number(std::uint64_t n);
  void set_json(Json json);
  void clear() noexcept;

  union {
    std::uint64_t bits_ = null_bits;
    Text text_;  // while the tag says text; on 32-bit targets the word's high half stays clear
  };
};
static_assert(sizeof(Value) == 8, "an attribute's value is one word");
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 8, "a value's tag sits in the low bits of addresses");

// A record's attributes, ordered by name in ascending byte order; a name
// occurs once. A record has a handful at most and keeps them as long as the
// stream lives, so they sit in one block of exactly their number, the record
// holding only its address (nothing for none); names are handles
// (attr_name), not copies.
class Attrs {
 public:
  using value_type = std::pair<SharedText, Value>;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  Attrs() = default;
  // Of a name given twice the first stays, as in a map.
  Attrs(std::initializer_list<value_type> items) {
    for (const auto& [name, value] : items) emplace(name.view(), value);
  }
  Attrs(const Attrs& other);
  Attrs(Attrs&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Attrs& operator=(const Attrs& other) {
    if (this != &other) *this = Attrs(other);
    return *this;
  }
  Attrs& operator=(Attrs&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~Attrs() { free(block_); }

  iterator begin() { return block_ ? block_->items() : nullptr; }
  iterator end() { return begin() + size(); }
  const_iterator begin() const { return const_cast<Attrs*>(this)->begin(); }
  const_iterator end() const { return const_cast<Attrs*>(this)->end(); }
  std::size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }

  iterator find(std::string_view name) {
    const auto it = lower(name);
    return it != end() && it->first.view() == name ? it : end();
  }
  const_iterator find(std::string_view name) const { return const_cast<Attrs*>(this)->find(name); }
  bool contains(std::string_view name) const { return find(name) != end(); }
  // The value of a name that is there; anything else is a fault of the caller.
  const Value& at(std::string_view name) const { return find(name)->second; }
  Value& at(std::string_view name) { return find(name)->second; }
  Value& operator[](std::string_view name) { return emplace(name, Value()).first->second; }

  // Adds the attribute unless its name is there; answers where it is and
  // whether it was added.
  template <class V>
  std::pair<iterator, bool> emplace(std::string_view name, V&& value) {
    const auto it = lower(name);
    if (it != end() && it->first.view() == name) return {it, false};
    return {insert_at(std::size_t(it - begin()), name, Value(std::forward<V>(value))), true};
  }
  // Adds the attribute or replaces the value of the one with its name.
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view name, V&& value) {
    const auto [it, added] = emplace(name, Value());
    it->second = Value(std::forward<V>(value));
    return {it, added};
  }

  // The same, told that the name most likely goes at `hint`: a reader of
  // names in order adds each at the end.
  template <class V>
  std::pair<iterator, bool> insert_or_assign(const_iterator hint, std::string_view name, V&& value) {
    if (hint == end() && (empty() || end()[-1].first.view() < name))
      return {insert_at(size(), name, Value(std::forward<V>(value))), true};
    return insert_or_assign(name, std::forward<V>(value));
  }

  friend bool operator==(const Attrs& a, const Attrs& b) { return std::ranges::equal(a, b); }

 private:
  struct alignas(value_type) Block {
    std::size_t size;
    value_type* items() { return reinterpret_cast<value_type*>(this + 1); }
  };
  // A block one larger with the new item at `at`, in place of the old.
  iterator insert_at(std::size_t at, std::string_view name, Value value);
  static void free(Block* block) noexcept;
  iterator lower(std::string_view name) {
    return std::lower_bound(begin(), end(), name,
                            [](const value_type& item, std::string_view n) { return item.first.view() < n; });
  }
  Block* block_ = nullptr;
};

// [start, end] of lines or columns.
using Span = std::pair<std::uint32_t, std::uint32_t>;

// Of a fixed size: the file is a handle to the text the visitor of that file
// shares among all its evidence. The source is kept in the extractor's
// handle, so that evidence takes 32 bytes.
struct Evidence {
  SharedText file;
  Span line{0, 0};
  Span col{0, 0};  // both 0 when no column is known

  Evidence() = default;
  Evidence(SharedText file, Span line, Span col, SharedText extractor, Source source = Source::Static)
      : file(std::move(file)), line(line), col(col), extractor_(std::move(extractor)) {
    set_source(source);
  }

  const SharedText& extractor() const { return extractor_; }
  void set_extractor(SharedText name) {
    name.set_mark(extractor_.mark());
    extractor_ = std::move(name);
  }
  // There are two sources: one bit holds which.
  Source source() const { return extractor_.mark() ? Source::Runtime : Source::Static; }
  void set_source(Source source) { extractor_.set_mark(source == Source::Runtime); }

  // An extractor's name as evidence holds it: this system's own is one
  // lasting text for all.
  static SharedText extractor_named(std::string_view name);
  static Evidence at(SharedText file, std::uint32_t start_line, std::uint32_t end_line);
  static Evidence spanning(SharedText file, Span lines, Span cols);

  friend bool operator==(const Evidence& a, const Evidence& b) {
    return a.file == b.file && a.line == b.line && a.col == b.col && a.extractor_ == b.extractor_ &&
           a.source() == b.source();
  }

 private:
  SharedText extractor_;
};

// An edge's evidence, in the order added. Most edges have none or one, so
// one is held in place and only more take a block of their own.
class EvidenceList {
 public:
  using value_type = Evidence;
  using iterator = Evidence*;
  using const_iterator = const Evidence*;

  EvidenceList() noexcept {}
  EvidenceList(const EvidenceList& other);
  EvidenceList(EvidenceList&& other) noexcept { take(other); }
  EvidenceList& operator=(const EvidenceList& other) {
    if (this != &other) *this = EvidenceList(other);
    return *this;
  }
  EvidenceList& operator=(EvidenceList&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  ~EvidenceList() { clear(); }

  iterator begin() { return size_ > 1 ? many_ : &one_; }
  iterator end() { return begin() + size_; }
  const_iterator begin() const { return const_cast<EvidenceList*>(this)->begin(); }
  const_iterator end() const { return const_cast<EvidenceList*>(this)->end(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Evidence& operator[](std::size_t i) const { return begin()[i]; }
  Evidence& operator[](std::size_t i) { return begin()[i]; }
  const Evidence& at(std::size_t i) const { return begin()[i]; }
  const Evidence& front() const { return *begin(); }
  const Evidence& back() const { return end()[-1]; }

  void push_back(Evidence e);

  friend bool operator==(const EvidenceList& a, const EvidenceList& b) { return std::ranges::equal(a, b); }

 private:
  // Other's evidence moved into this empty list, leaving other empty.
  void take(EvidenceList& other) noexcept;
  void clear() noexcept;
  // More than one are held in a block of the next power of two, so that the
  // room need not be kept: the edge's own fields fill what follows the size.
  union {
    Evidence one_;  // while size_ is 1
    Evidence* many_;
  };
  std::uint32_t size_ = 0;
};

namespace detail {
template <class V>
concept UnsignedValue =
    std::unsigned_integral<std::remove_cvref_t<V>> && !std::same_as<std::remove_cvref_t<V>, bool>;
template <class V>
concept BoolValue = std::same_as<std::remove_cvref_t<V>, bool>;
template <class V>
concept TextValue = std::convertible_to<V, std::string_view>;
template <class V>
concept NodeAttrValue = UnsignedValue<V> || TextValue<V>;
template <class V>
concept EdgeAttrValue = UnsignedValue<V> || TextValue<V> || BoolValue<V>;

template <class V>
Value to_value(V&& value) {
  if constexpr (BoolValue<V>)
    return Value(static_cast<bool>(value));
  else if constexpr (UnsignedValue<V>)
    return Value(static_cast<std::uint64_t>(value));
  else
    return Value(std::string_view(value));
}
}  // namespace detail

struct Node {
  Id id;
  NodeKind kind = NodeKind::System;
  Attrs attrs;

  Node() = default;
  Node(Id id, NodeKind kind) : id(std::move(id)), kind(kind) {}

  // Sets one attribute (replacing a present one) and returns the node.
  template <detail::NodeAttrValue V>
  Node attr(std::string_view name, V&& value) && {
    attrs.insert_or_assign(name, detail::to_value(std::forward<V>(value)));
    return std::move(*this);
  }
  template <detail::NodeAttrValue V>
  Node attr(std::string_view name, V&& value) const& {
    return Node(*this).attr(name, std::forward<V>(value));
  }

  friend bool operator==(const Node&, const Node&) = default;
};

struct Edge {
  Id from;
  Id to;
  [[no_unique_address]] EvidenceList ev;  // equal entries are kept
  // In the room the list leaves after its size, so that an edge takes 64 bytes.
  EdgeKind kind = EdgeKind::Contains;
  Confidence confidence = Confidence::Proven;
  Attrs attrs;

  Edge() = default;
  Edge(EdgeKind kind, Id from, Id to) : from(std::move(from)), to(std::move(to)), kind(kind) {}

  template <detail::EdgeAttrValue V>
  Edge attr(std::string_view name, V&& value) && {
    attrs.insert_or_assign(name, detail::to_value(std::forward<V>(value)));
    return std::move(*this);
  }
  template <detail::EdgeAttrValue V>
  Edge attr(std::string_view name, V&& value) const& {
    return Edge(*this).attr(name, std::forward<V>(value));
  }

  Edge evidence(Evidence e) &&;
  Edge evidence(Evidence e) const&;

  // Confidence "inferred", with the attribute "via" saying how.
  Edge inferred(std::string_view via) &&;
  Edge inferred(std::string_view via) const&;

  friend bool operator==(const Edge&, const Edge&) = default;
};
// On 64-bit targets, where the engine holds the most records.
static_assert(sizeof(void*) != 8 || sizeof(Edge) == 64, "the kind and confidence no longer share the list's word");

struct Header {
  std::string schema;
  std::string extractor;
  std::string root;

  friend bool operator==(const Header&, const Header&) = default;
};

// One record of the stream.
struct Fact {
  std::variant<Header, Node, Edge> record;

  Fact(Header header) : record(std::move(header)) {}
  Fact(Node node) : record(std::move(node)) {}
  Fact(Edge edge) : record(std::move(edge)) {}

  // The header with the current schema version.
  static Fact header(std::string_view extractor, std::string_view root);

  friend bool operator==(const Fact&, const Fact&) = default;
};

}  // namespace jeq_schema

template <>
struct std::hash<jeq_schema::Value> {
  std::size_t operator()(const jeq_schema::Value& value) const noexcept;
};

template <>
struct std::hash<jeq_schema::Id> {
  std::size_t operator()(const jeq_schema::Id& id) const noexcept { return std::hash<std::string_view>{}(id.text()); }
};
