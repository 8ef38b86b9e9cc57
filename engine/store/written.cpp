#include "written.hpp"

#include <cstdint>
#include <utility>

#include "jeq_schema/text.hpp"

namespace jeq_store::facts {
namespace {

using namespace jeq_schema;

// A cursor over one line in the writer's own form. Every step answers false
// at the first byte it does not expect, and the caller then gives the line
// to the general reader, so this one only has to be right where it says yes.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool done() const { return p_ == end_; }

  bool literal(std::string_view text) {
    if (std::size_t(end_ - p_) < text.size() || std::string_view(p_, text.size()) != text) return false;
    p_ += text.size();
    return true;
  }

  bool peek(char c) const { return p_ != end_ && *p_ == c; }

  // A string the general reader would read the same: no \u escapes, no raw
  // control characters, well-formed UTF-8.
  bool string(std::string& out) {
    if (!literal("\"")) return false;
    out.clear();
    const char* run = p_;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        out.append(run, p_);
        if (++p_ == end_) return false;
        const auto plain = json_short_escape(*p_);
        if (!plain) return false;
        out += *plain;
        run = ++p_;
        continue;
      }
      if (c < 0x80) {
        ++p_;
        continue;
      }
      if (!utf8_sequence()) return false;
    }
    return false;
  }

  // An unsigned integer without sign, fraction or leading zero that fits in
  // 64 bits: a larger one the general reader takes for a real.
  bool unsigned_integer(std::uint64_t& out) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
      out = 0;
      return !digit_next();
    }
    out = 0;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
      if (__builtin_mul_overflow(out, 10u, &out) || __builtin_add_overflow(out, std::uint64_t(*p_ - '0'), &out))
        return false;
      ++p_;
    }
    return !(p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E'));
  }

  bool span(Span& out) {
    std::uint64_t a = 0, b = 0;
    if (!literal("[") || !unsigned_integer(a) || !literal(",") || !unsigned_integer(b) || !literal("]")) return false;
    if (a > UINT32_MAX || b > UINT32_MAX) return false;
    out = {std::uint32_t(a), std::uint32_t(b)};
    return true;
  }

  // A flat value: text, unsigned integer or boolean; anything else is left
  // to the general reader.
  bool value(Value& out) {
    if (p_ == end_) return false;
    if (*p_ == '"') {
      std::string text;
      if (!string(text)) return false;
      out = std::move(text);
      return true;
    }
    if (literal("true")) return out = true, true;
    if (literal("false")) return out = false, true;
    std::uint64_t n = 0;
    if (!unsigned_integer(n)) return false;
    out = n;
    return true;
  }

  bool attrs(Attrs& out) {
    if (!literal("{")) return false;
    if (literal("}")) return true;
    std::string key;
    do {
      Value v;
      if (!string(key) || !literal(":") || !value(v)) return false;
      // A name given twice: the later value stands, as in the general reader.
      out.insert_or_assign(out.end(), key, std::move(v));
    } while (literal(","));
    return literal("}");
  }

 private:
  bool digit_next() const { return p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E'); }

  // One multi-byte sequence as Unicode allows it: no overlong forms, no
  // surrogates, nothing past U+10FFFF.
  bool utf8_sequence() {
    const auto b = [this](std::size_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xbf) { return b(i) >= lo && b(i) <= hi; };
    const std::size_t left = std::size_t(end_ - p_);
    const unsigned c = b(0);
    std::size_t n = 0;
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c >= 0xe0 && c <= 0xef) n = 3;
    else if (c >= 0xf0 && c <= 0xf4) n = 4;
    else return false;
    if (left < n) return false;
    bool ok = false;
    if (n == 2) ok = cont(1);
    else if (n == 3) ok = (c == 0xe0 ? cont(1, 0xa0) : c == 0xed ? cont(1, 0x80, 0x9f) : cont(1)) && cont(2);
    else ok = (c == 0xf0 ? cont(1, 0x90) : c == 0xf4 ? cont(1, 0x80, 0x8f) : cont(1)) && cont(2) && cont(3);
    if (ok) p_ += n;
    return ok;
  }

  const char* p_;
  const char* end_;
};

template <class Kind>
bool kind_of(Cursor& in, std::optional<Kind> (*parse)(std::string_view), std::string& scratch, Kind& out) {
  if (!in.string(scratch)) return false;
  const auto kind = parse(scratch);
  if (!kind) return false;
  out = *kind;
  return true;
}

// The evidence of one edge mostly names one file: each piece shares the
// text of the piece before when it is the same.
bool evidence(Cursor& in, std::string& scratch, Evidence& ev, const Evidence* before) {
  if (!in.literal("{\"file\":") || !in.string(scratch)) return false;
  ev.file = before && before->file.str() == scratch ? before->file : SharedText(scratch);
  if (!in.literal(",\"line\":") || !in.span(ev.line)) return false;
  if (in.literal(",\"col\":") && !in.span(ev.col)) return false;
  if (!in.literal(",\"extractor\":") || !in.string(scratch)) return false;
  ev.set_extractor(before && before->extractor().str() == scratch ? before->extractor()
                                                                  : Evidence::extractor_named(scratch));
  if (in.literal(",\"source\":")) {
    Source source{};
    if (!kind_of(in, parse_source, scratch, source)) return false;
    ev.set_source(source);
  }
  return in.literal("}");
}

std::optional<Fact> node(Cursor& in) {
  Node n;
  std::string scratch;
  if (!in.literal(",\"id\":") || !in.string(scratch)) return std::nullopt;
  n.id = Id(scratch);
  if (!in.literal(",\"kind\":") || !kind_of(in, parse_node_kind, scratch, n.kind)) return std::nullopt;
  if (in.literal(",\"attrs\":") && !in.attrs(n.attrs)) return std::nullopt;
  if (!in.literal("}") || !in.done()) return std::nullopt;
  return Fact(std::move(n));
}

std::optional<Fact> edge(Cursor& in) {
  Edge e;
  std::string scratch;
  if (!in.literal(",\"kind\":") || !kind_of(in, parse_edge_kind, scratch, e.kind)) return std::nullopt;
  if (!in.literal(",\"from\":") || !in.string(scratch)) return std::nullopt;
  e.from = Id(scratch);
  if (!in.literal(",\"to\":") || !in.string(scratch)) return std::nullopt;
  e.to = Id(scratch);
  if (in.literal(",\"ev\":[")) {
    if (!in.peek(']')) {
      do {
        const Evidence* before = e.ev.empty() ? nullptr : &e.ev.back();
        Evidence ev;
        if (!evidence(in, scratch, ev, before)) return std::nullopt;
        e.ev.push_back(std::move(ev));
      } while (in.literal(","));
    }
    if (!in.literal("]")) return std::nullopt;
  }
  if (in.literal(",\"confidence\":") && !kind_of(in, parse_confidence, scratch, e.confidence)) return std::nullopt;
  if (in.literal(",\"attrs\":") && !in.attrs(e.attrs)) return std::nullopt;
  if (!in.literal("}") || !in.done()) return std::nullopt;
  return Fact(std::move(e));
}

std::optional<Fact> header(Cursor& in) {
  Header h;
  if (!in.literal(",\"schema\":") || !in.string(h.schema)) return std::nullopt;
  if (!in.literal(",\"extractor\":") || !in.string(h.extractor)) return std::nullopt;
  if (!in.literal(",\"root\":") || !in.string(h.root)) return std::nullopt;
  if (!in.literal("}") || !in.done()) return std::nullopt;
  return Fact(std::move(h));
}

}  // namespace

std::optional<Fact> read_written(std::string_view line) {
  Cursor in(line);
  if (in.literal("{\"t\":\"node\"")) return node(in);
  if (in.literal("{\"t\":\"edge\"")) return edge(in);
  if (in.literal("{\"t\":\"header\"")) return header(in);
  return std::nullopt;
}

}  // namespace jeq_store::facts
