// The strict reader of project documents. It reads the text once, front to
// back, straight into a ConfigFile, so every fault is reported where it is met
// in the text. nlohmann's parser would merge a key given twice, which the
// project file must refuse. It is not built on jeq_store's JSON tree: a tree
// is read whole first, so a syntax fault late in the text would hide a type
// fault or a repeated key met before it.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "jeq_schema/text.hpp"
#include "jeq_score/config.hpp"

namespace jeq_score::config {
namespace {

// json_depth_limit nested levels read; the next one fails.
constexpr int max_depth = static_cast<int>(jeq_schema::json_depth_limit) + 1;

// Every reading method works on one shared cursor and returns false once a fault is recorded, so
// callers chain with && or return at once and nothing is read after the first fault. A method that
// succeeds leaves the cursor just past what it read; the methods that read a value expect blanks
// to be skipped already, which members() and container() do for them.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Meant to be called once per Reader, since the cursor, depth and error are not reset. After the
  // object only blanks may follow. The stray byte is consumed before failing so that the column
  // counts it: "{} x" fails at column 4.
  [[nodiscard]] std::expected<ConfigFile, std::string> document() {
    ConfigFile file;
    if (!config_file(file)) return std::unexpected(error_);
    skip_blanks();
    if (!at_end()) {
      advance();
      return fail_value<ConfigFile>("trailing characters");
    }
    return file;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1, column_ = 0;
  int depth_left_ = max_depth;
  std::size_t key_line_ = 0, key_column_ = 0;  // just after the last key read
  std::string error_;

  // -- characters -----------------------------------------------------------
  bool at_end() const { return at_ >= text_.size(); }
  // The end of the text reads as '\0', and so does a real NUL byte. Code that must tell the two
  // apart asks at_end() first.
  char peek() const { return at_end() ? '\0' : text_[at_]; }
  // The one place where the cursor moves, which keeps line_ and column_ in step with at_. At the
  // end of the text it does nothing, so callers may step over an offending byte without checking
  // that there is one.
  void advance() {
    if (at_end()) return;
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++at_;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }

  // Keeps the first message only, so a later failure on the way out cannot replace it. The
  // position is that of the cursor at the call, which is why callers advance past the offending
  // byte first. It returns false so that a caller can fail and return in one statement.
  bool fail(std::string_view message) {
    if (error_.empty()) error_ = fmt::format("{} at line {} column {}", message, line_, column_);
    return false;
  }
  template <class T>
  [[nodiscard]] std::expected<T, std::string> fail_value(std::string_view message) {
    fail(message);
    return std::unexpected(error_);
  }

  // The counter is lowered before it is tested, so the start value must be one above the levels
  // allowed. With a limit of 2 it starts at 3: the first two levels leave 2 and 1, and the third
  // reaches 0 and fails.
  bool enter() {
    if (--depth_left_ == 0) return fail("recursion limit exceeded");
    return true;
  }
  void leave() { ++depth_left_; }

  // -- scalars --------------------------------------------------------------
  struct Number {
    bool integral = false;
    bool negative = false;
    std::uint64_t magnitude = 0;  // when integral
    double real = 0;
  };

  // Consumes the mismatching byte before failing, so {"a": tru} is reported at column 10, on the
  // closing brace.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (peek() != c) {
        advance();
        return fail("expected ident");
      }
      advance();
    }
    return true;
  }

  // Follows the JSON number grammar and stops at the first byte that cannot continue it. After a
  // leading 0 no more digits are taken, so in 01 the value is 0 and the container then fails on
  // the 1. Pass a fresh Number: the flags are only ever set here, not cleared.
  bool number(Number& out) {
    const std::size_t start = at_;
    if (peek() == '-') {
      out.negative = true;
      advance();
    }
    auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
    if (!digit()) {
      advance();
      return fail("invalid number");
    }
    if (peek() == '0') {
      advance();
    } else {
      while (digit()) advance();
    }
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      advance();
      if (!digit()) {
        advance();
        return fail("invalid number");
      }
      while (digit()) advance();
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (!digit()) {
        advance();
        return fail("invalid number");
      }
      while (digit()) advance();
    }
    // strtoull and strtod need a terminated string, which a slice of the view is not, hence the
    // copy.
    const std::string token(text_.substr(start, at_ - start));
    if (integral) {
      // Integers beyond 64 bits read as reals, as JSON numbers do.
      const char* digits = token.c_str() + (out.negative ? 1 : 0);
      // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
      // make a small integer look too big.
      errno = 0;
      const unsigned long long magnitude = std::strtoull(digits, nullptr, 10);
      // The magnitude is parsed without its sign, so a negative one may reach 2^63 and no further.
      // -9223372036854775808 stays integral; one lower, or 18446744073709551616, falls through to
      // strtod.
      const bool fits = errno != ERANGE && (!out.negative || magnitude <= (1ull << 63));
      if (fits) {
        out.integral = true;
        out.magnitude = magnitude;
        out.real = out.negative ? -double(magnitude) : double(magnitude);
        return true;
      }
    }
    out.real = std::strtod(token.c_str(), nullptr);
    // strtod turns 1e999 into infinity, which is refused here. A value too small for a double
    // still passes, as it comes back finite.
    if (!std::isfinite(out.real)) return fail("number out of range");
    return true;
  }

  // A real with no fraction prints without its point, so 1.0 is named floating point `1`. The sign
  // is dropped for -0, which prints as integer `0`.
  static std::string describe(const Number& n) {
    if (!n.integral) return fmt::format("floating point `{}`", n.real);
    return fmt::format("integer `{}{}`", n.negative && n.magnitude ? "-" : "", n.magnitude);
  }

  // Starts just after the 'u' and takes exactly four digits, each shifting the result by 16: 00e9
  // gives 233. It clears the output itself, so callers may pass an uninitialised variable.
  bool hex4(unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      advance();
      unsigned v;
      if (c >= '0' && c <= '9') v = unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v = unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v = unsigned(c - 'A' + 10);
      else return fail("invalid escape");
      out = out * 16 + v;
    }
    return true;
  }

  // At the opening quote.
  bool string(std::string& out) {
    // Steps over the opening quote. Text is appended to the output, so the caller passes an empty
    // string; on failure it holds whatever was read so far.
    advance();
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      advance();
      if (c == '"') return true;
      // Without the cast, bytes of 0x80 and up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return fail("EOF while parsing a string");
      const char e = peek();
      advance();
      if (const auto plain = jeq_schema::json_short_escape(e)) {
        out += *plain;
        continue;
      }
      if (e != 'u') return fail("invalid escape");
      unsigned cp;
      if (!hex4(cp)) return false;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (peek() != '\\') return fail("lone leading surrogate in hex escape");
        advance();
        if (peek() != 'u') return fail("unexpected end of hex escape");
        advance();
        unsigned low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      // Surrogates never get this far alone and a pair tops out at 0x10FFFF, so four bytes hold
      // any code point.
      char buf[4];
      out += jeq_schema::utf8_bytes(cp, buf);
    }
  }

  // -- kinds ---------------------------------------------------------------
  // Reads the value at the cursor only to name it in a type message.
  bool wrong_type(std::string_view expected) {
    // Always ends in failure. A scalar is read to its end, so the column lies after it, and a
    // syntax fault inside it is reported in place of the type fault. For a map or sequence only
    // the opening bracket is consumed, so "[]" fails at column 1.
    std::string found;
    switch (peek()) {
      case '{': advance(); found = "map"; break;
      case '[': advance(); found = "sequence"; break;
      case '"': {
        std::string s;
        if (!string(s)) return false;
        found = fmt::format("string \"{}\"", s);
        break;
      }
      case 't': if (!literal("true")) return false; found = "boolean `true`"; break;
      case 'f': if (!literal("false")) return false; found = "boolean `false`"; break;
      case 'n': if (!literal("null")) return false; found = "null"; break;
      default: {
        if (at_end()) return fail("EOF while parsing a value");
        if (peek() != '-' && (peek() < '0' || peek() > '9')) {
          advance();
          return fail("expected value");
        }
        Number n;
        if (!number(n)) return false;
        found = describe(n);
      }
    }
    return fail(fmt::format("invalid type: {}, expected {}", found, expected));
  }

  bool is_number_start() const { return peek() == '-' || (peek() >= '0' && peek() <= '9'); }

  // Integers are accepted too, since number() fills in the real value for both forms.
  bool real(double& out) {
    if (!is_number_start()) return wrong_type("f64");
    Number n;
    if (!number(n)) return false;
    out = n.real;
    return true;
  }

  // The value must be written as an integer: 1.0 is a wrong type even though it is whole, while -1
  // and 4294967296 are the right type but out of range. -0 passes as 0.
  bool u32(std::uint32_t& out) {
    if (!is_number_start()) return wrong_type("u32");
    Number n;
    if (!number(n)) return false;
    if (!n.integral) return fail(fmt::format("invalid type: {}, expected u32", describe(n)));
    if ((n.negative && n.magnitude) || n.magnitude > std::numeric_limits<std::uint32_t>::max())
      return fail(fmt::format("invalid value: {}, expected u32", describe(n)));
    out = std::uint32_t(n.magnitude);
    return true;
  }

  bool boolean(bool& out) {
    if (peek() == 't') {
      if (!literal("true")) return false;
      out = true;
      return true;
    }
    if (peek() == 'f') {
      if (!literal("false")) return false;
      out = false;
      return true;
    }
    return wrong_type("a boolean");
  }

  bool text(std::string& out) {
    if (peek() != '"') return wrong_type("a string");
    return string(out);
  }

  template <class T, class Read>
  bool optional(std::optional<T>& out, Read read) {
    // An 'n' is enough to decide, because no number, boolean or string starts with one. Other
    // values go through a temporary, so a failed read leaves the output as it was.
    if (peek() == 'n') {
      out.reset();
      return literal("null");
    }
    T value{};
    if (!(this->*read)(value)) return false;
    out = std::move(value);
    return true;
  }

  // -- containers ----------------------------------------------------------
  // At the opening bracket of an object or an array; on_item reads one
  // member or element.
  template <class OnItem>
  bool container(char close, std::string_view eof, std::string_view no_separator, OnItem on_item) {
    // Depth is given back only when the closing bracket is met. The failing paths skip leave(),
    // which does no harm because a failure ends the whole read.
    advance();
    if (!enter()) return false;
    skip_blanks();
    if (peek() == close) {
      advance();
      leave();
      return true;
    }
    for (;;) {
      skip_blanks();
      if (at_end()) return fail(eof);
      if (!on_item()) return false;
      skip_blanks();
      if (at_end()) return fail(eof);
      if (peek() == ',') {
        advance();
        // A closing bracket right after a comma is caught here; otherwise the item reader would
        // meet it and give a less exact message. {"a": 1,} fails at column 9.
        skip_blanks();
        if (peek() == close) {
          advance();
          return fail("trailing comma");
        }
        continue;
      }
      if (peek() == close) {
        advance();
        leave();
        return true;
      }
      advance();
      return fail(no_separator);
    }
  }

  // At '{'. on_member(key) reads the member's value; the cursor then sits at it.
  template <class OnMember>
  bool members(OnMember on_member) {
    return container('}', "EOF while parsing an object", "expected `,` or `}`", [&] {
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      std::string key;
      if (!string(key)) return false;
      // Taken before the blanks and the colon, so a repeated key is reported at its own end. A
      // nested object overwrites both fields, so they are valid only until the member's value is
      // read.
      key_line_ = line_;
      key_column_ = column_;
      skip_blanks();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') {
        advance();
        return fail("expected `:`");
      }
      advance();
      skip_blanks();
      return on_member(key);
    });
  }

  // At '['.
  template <class OnElement>
  bool elements(OnElement on_element) {
    return container(']', "EOF while parsing a list", "expected `,` or `]`", on_element);
  }

  // Values of unknown keys are still parsed in full, so a syntax fault or too deep a nesting
  // inside them fails the read. Repeated keys inside them pass. The recursion is bounded by
  // enter().
  bool skip_value() {
    switch (peek()) {
      case '{': return members([&](const std::string&) { return skip_value(); });
      case '[': return elements([&] { return skip_value(); });
      case '"': {
        std::string ignored;
        return string(ignored);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: {
        if (at_end()) return fail("EOF while parsing a value");
        if (!is_number_start()) {
          advance();
          return fail("expected value");
        }
        Number ignored;
        return number(ignored);
      }
    }
  }

  // A key of a record may come once; `seen` marks the ones read so far.
  bool once(bool& seen, std::string_view key) {
    // Writes the message directly, since fail() would use the cursor, which already sits at the
    // value.
    if (seen && error_.empty())
      error_ = fmt::format("duplicate field `{}` at line {} column {}", key, key_line_, key_column_);
    if (seen) return false;
    seen = true;
    return true;
  }

  // Names are free here, so a repeated one is no fault and the last value wins. Unlike the
  // optional fields, null is refused, both for the map and for a value.
  bool params(std::map<std::string, double>& out) {
    if (peek() != '{') return wrong_type("a map");
    return members([&](const std::string& name) {
      double value = 0;
      if (!real(value)) return false;
      out[name] = value;
      return true;
    });
  }

  bool rule_patch(RulePatch& out) {
    if (peek() != '{') return wrong_type("struct RulePatch");
    // The flags belong to one object, so two rules may each have a weight. In each line once()
    // must come before the read: it stops a repeated key from overwriting the first value and uses
    // the key position while it is still valid.
    bool weight = false, free = false, full = false, enabled = false, category = false, params_seen = false;
    return members([&](const std::string& key) {
      if (key == "weight") return once(weight, key) && optional(out.weight, &Reader::real);
      if (key == "free") return once(free, key) && optional(out.free, &Reader::real);
      if (key == "full") return once(full, key) && optional(out.full, &Reader::real);
      if (key == "enabled") return once(enabled, key) && optional(out.enabled, &Reader::boolean);
      if (key == "category") return once(category, key) && optional(out.category, &Reader::text);
      if (key == "params") return once(params_seen, key) && params(out.params);
      return skip_value();
    });
  }

  // A repeated id replaces the whole patch instead of merging: a weight in the first is lost when
  // the second sets only free.
  bool rules(std::map<std::string, RulePatch>& out) {
    if (peek() != '{') return wrong_type("a map");
    return members([&](const std::string& id) {
      RulePatch patch;
      if (!rule_patch(patch)) return false;
      out[id] = std::move(patch);
      return true;
    });
  }

  bool exclude(std::vector<std::string>& out) {
    if (peek() != '[') return wrong_type("a sequence");
    return elements([&] {
      std::string entry;
      if (!text(entry)) return false;
      out.push_back(std::move(entry));
      return true;
    });
  }

  // Keys that are absent leave the output's defaults alone. min_score may be null, but version
  // goes straight to u32() and may not.
  bool config_file(ConfigFile& out) {
    skip_blanks();
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() != '{') return wrong_type("struct ConfigFile");
    bool version = false, rules_seen = false, min_score = false, exclude_seen = false;
    return members([&](const std::string& key) {
      if (key == "version") return once(version, key) && u32(out.version);
      if (key == "rules") return once(rules_seen, key) && rules(out.rules);
      if (key == "min_score") return once(min_score, key) && optional(out.min_score, &Reader::u32);
      if (key == "exclude") return once(exclude_seen, key) && exclude(out.exclude);
      return skip_value();
    });
  }
};

}  // namespace

// The Reader only views the text, which need not outlive this call, as the result owns its
// strings.
std::expected<ConfigFile, std::string> read_config_file(std::string_view text) { return Reader(text).document(); }

}  // namespace jeq_score::config
