/*
 * Turns reply bodies into typed records in two stages. Parser first builds a tree of Value nodes
 * from the whole body, checking JSON grammar, and the read functions then pick named fields from
 * that tree and check their kinds. Grammar errors and wrong kinds end in an empty optional, not an
 * exception or a partial list. Unlisted keys are ignored, while a listed key given twice is
 * refused. Pointers passed between the field helpers point into the tree, so the tree must outlive
 * them.
 */
#include "app/account/reply.hpp"

#include <memory>

#include "app/text/utf8.hpp"
#include "jeq_schema/text.hpp"

namespace app_lib::account {
namespace {

// Only the member that matches kind has meaning, so check kind before reading. Numbers stay as
// text because a double could not hold each 64-bit integer: 9007199254740993 would come back as
// 9007199254740992.
struct Value {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  bool boolean = false;
  std::string number;  // the lexeme as written
  Secret text;
  std::vector<Value> items;
  std::vector<std::pair<Secret, Value>> members;  // in order, repeats kept
};

// Levels of arrays and objects, the document's own included.
constexpr int kMaxDepth = static_cast<int>(jeq_schema::json_depth_limit);

// A recursive descent parser over one cursor, i_. Each reader starts on the first character of its
// construct and, on success, leaves the cursor just past it. A failure leaves cursor and output
// half done, without backtracking, so callers must give up at once. The text is only viewed and
// must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::optional<Value> document() {
    Value v;
    space();
    if (!value(v, 0)) return std::nullopt;
    space();
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool literal(std::string_view word) {
    // substr cuts the count at the end of the text, so a truncated word compares unequal instead
    // of reading past it.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool value(Value& v, int depth) {
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    // depth is the number of containers already open, which bounds the recursion and so the stack.
    // If the limit were 2, [[1]] would pass, with its arrays at depths 0 and 1, and [[[1]]] would
    // fail at the third bracket.
    if ((c == '{' || c == '[') && depth >= kMaxDepth) return false;
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v.kind = Value::Kind::string;
      return string(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = Value::Kind::boolean;
      v.boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    // Sets no kind because callers pass a fresh Value, whose kind is already null.
    if (c == 'n') return literal("null");
    return number(v);
  }
  bool object(Value& v, int depth) {
    v.kind = Value::Kind::object;
    ++i_;
    space();
    // The empty object is handled before the loop, because the loop demands a key each time round.
    // That is also how a comma before the closing brace gets refused.
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    for (;;) {
      space();
      Secret key;
      // The quote must be checked first: string() skips one character without looking at it.
      if (i_ >= s_.size() || s_[i_] != '"' || !string(key)) return false;
      space();
      if (i_ >= s_.size() || s_[i_] != ':') return false;
      ++i_;
      space();
      Value member;
      if (!value(member, depth + 1)) return false;
      // Repeated keys are stored as they come; member() refuses them later, and only for names
      // that are asked for.
      v.members.emplace_back(std::move(key), std::move(member));
      space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') return ++i_, true;
      return false;
    }
  }
  bool array(Value& v, int depth) {
    v.kind = Value::Kind::array;
    ++i_;
    space();
    // After a comma the loop needs another value, so in [1,] the closing bracket reaches number()
    // and fails there.
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    for (;;) {
      space();
      Value item;
      if (!value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      space();
      if (i_ >= s_.size()) return false;
      if (s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (s_[i_] == ']') return ++i_, true;
      return false;
    }
  }
  bool hex4(unsigned& out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      // Each digit moves the earlier ones up four bits: 00e9 goes 0, 0, 0xe, 0xe9.
      out <<= 4;
      if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool string(Secret& out) {
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      // Raw control characters are not allowed in JSON strings. The cast is needed where char is
      // signed, or UTF-8 bytes from 0x80 up would be negative and refused too.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      if (const auto plain = jeq_schema::json_short_escape(e)) {
        out.push_back(*plain);
        continue;
      }
      if (e != 'u') return false;
      unsigned cp = 0;
      if (!hex4(cp)) return false;
      if (cp >= 0xd800 && cp <= 0xdbff) {
        unsigned low = 0;
        if (s_.substr(i_, 2) != "\\u") return false;
        i_ += 2;
        if (!hex4(low) || low < 0xdc00 || low > 0xdfff) return false;
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
      } else if (cp >= 0xdc00 && cp <= 0xdfff) {
        return false;
      }
      char buf[4];
      out += jeq_schema::utf8_bytes(cp, buf);
    }
    return false;
  }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  bool number(Value& v) {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    // Characters that start no other kind of value also end up here and are refused.
    if (!digit()) return false;
    // A leading zero ends the integer part. In 01 the number is 0, and the 1 left over makes the
    // caller fail.
    if (s_[i_] == '0') {
      ++i_;
    } else {
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digit()) return false;
      while (digit()) ++i_;
    }
    v.kind = Value::Kind::number;
    v.number = std::string(s_.substr(start, i_ - start));
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

std::optional<Value> parse(std::string_view body) {
  // Checked up front because string() copies bytes from 0x80 up without looking at them.
  if (!app_lib::text::is_utf8(body)) return std::nullopt;
  return Parser(body).document();
}

// The member of that name: none when absent, an error when given twice.
std::expected<const Value*, bool> member(const Value& object, std::string_view name) {
  const Value* found = nullptr;
  for (const auto& [key, value] : object.members) {
    if (key.view() != name) continue;
    if (found != nullptr) return std::unexpected(false);
    found = &value;
  }
  return found;
}

// Only a plain non-negative integer up to 2^64 - 1.
std::optional<std::uint64_t> u64(const Value& v) {
  if (v.kind != Value::Kind::number || v.number.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : v.number) {
    // Refuses signs, fractions and exponents, so -0, 1.0 and 1e3 fail although they are valid JSON
    // numbers.
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so out can't wrap. At 1844674407370955161 a next digit of 5 still
    // fits, giving 2^64 - 1, while a 6 lowers the bound to 1844674407370955160 and is refused.
    if (out > (UINT64_MAX - d) / 10) return std::nullopt;
    out = out * 10 + d;
  }
  return out;
}

// The copy is an ordinary string outside the wiped storage, so this is not for secrets; read_token
// takes its text straight into a Secret.
std::optional<std::string> text(const Value& v) {
  if (v.kind != Value::Kind::string) return std::nullopt;
  return std::string(v.text.view());
}

// The values of a record's listed fields, from an object (each at most
// once) or from an array in the listed order; nullptr where absent.
template <std::size_t N>
std::optional<std::array<const Value*, N>> fields(const Value& v, const std::array<std::string_view, N>& names,
                                                  bool array_form) {
  std::array<const Value*, N> out{};
  if (v.kind == Value::Kind::object) {
    for (std::size_t k = 0; k < N; ++k) {
      auto m = member(v, names[k]);
      if (!m) return std::nullopt;
      // An absent name is stored as nullptr and is no failure here; each caller decides which
      // fields it requires.
      out[k] = *m;
    }
    return out;
  }
  // The array must have exactly N entries, since position is all that identifies a field. The
  // order of names is therefore part of the accepted format.
  if (array_form && v.kind == Value::Kind::array && v.items.size() == N) {
    for (std::size_t k = 0; k < N; ++k) out[k] = &v.items[k];
    return out;
  }
  return std::nullopt;
}

std::optional<Repo> repo(const Value& v) {
  const auto f = fields<5>(v, {"owner", "name", "host", "installation", "selection"}, true);
  if (!f) return std::nullopt;
  // All five fields are required, and this check must precede the dereferences below.
  for (const Value* p : *f)
    if (p == nullptr) return std::nullopt;
  auto owner = text(*(*f)[0]), name = text(*(*f)[1]), host = text(*(*f)[2]), selection = text(*(*f)[4]);
  auto installation = u64(*(*f)[3]);
  if (!owner || !name || !host || !installation || !selection) return std::nullopt;
  return Repo{*owner, *name, *host, *installation, *selection};
}

// An optional text of the identity: absent or null gives none.
bool optional_text(const Value* v, std::optional<std::string>& out) {
  if (v == nullptr || v->kind == Value::Kind::null) return true;
  // A value of another kind gives false, so a wrong type is not mistaken for an absent text. When
  // it is absent, out is left alone and the caller must pass it empty.
  out = text(*v);
  return out.has_value();
}

std::optional<Identity> identity(const Value& me) {
  const auto f = fields<4>(me, {"account", "login", "name", "avatar"}, false);
  // Only account is required. The array form is off, so an identity is read from an object alone.
  if (!f || (*f)[0] == nullptr) return std::nullopt;
  auto account = u64(*(*f)[0]);
  if (!account) return std::nullopt;
  Identity id;
  id.account = *account;
  if (!optional_text((*f)[1], id.login) || !optional_text((*f)[2], id.name) || !optional_text((*f)[3], id.avatar))
    return std::nullopt;
  return id;
}

}  // namespace

std::optional<Secret> read_token(std::string_view body) {
  const auto v = parse(body);
  if (!v) return std::nullopt;
  const auto f = fields<1>(*v, {"token"}, true);
  // Accepts {"token":"x"} and ["x"] alike. An empty string passes too, so its length is left to
  // the caller.
  if (!f || (*f)[0] == nullptr || (*f)[0]->kind != Value::Kind::string) return std::nullopt;
  return Secret((*f)[0]->text.view());
}

std::optional<Me> read_me(std::string_view body) {
  const auto v = parse(body);
  if (!v || v->kind != Value::Kind::object) return std::nullopt;
  const auto signed_in = member(*v, "signedIn");
  if (!signed_in || *signed_in == nullptr || (*signed_in)->kind != Value::Kind::boolean) return std::nullopt;
  // A missing or malformed identity does not fail the reply: {"signedIn":true} gives signed_in
  // true with identity empty. Callers must check identity separately.
  return Me{(*signed_in)->boolean, identity(*v)};
}

std::optional<std::vector<Repo>> read_repos(std::string_view body) {
  const auto v = parse(body);
  if (!v) return std::nullopt;
  // The array form wraps the list once more: [[]] is an empty list, while [] has no entry for
  // repos and is refused.
  const auto f = fields<1>(*v, {"repos"}, true);
  if (!f || (*f)[0] == nullptr || (*f)[0]->kind != Value::Kind::array) return std::nullopt;
  std::vector<Repo> out;
  for (const Value& item : (*f)[0]->items) {
    auto r = repo(item);
    // One bad entry refuses the whole reply, so a caller never gets a silently shortened list.
    if (!r) return std::nullopt;
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace app_lib::account
