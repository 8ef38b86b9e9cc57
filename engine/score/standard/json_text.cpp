/*
 * Turns JSON values into the engine's text and back. Both write overloads hand their value to the
 * recursive put, which lays out containers itself, sends reals to numbers::json_real and strings
 * and keys to append_string, and leaves the remaining kinds to the library's dump. In the other
 * direction, read runs DomParser over the text; it builds the document, counts nesting and keeps
 * the message that read returns on failure.
 */
#include "jeq_score/json_text.hpp"

#include "files.hpp"
#include "jeq_schema/line.hpp"
#include "jeq_schema/text.hpp"
#include "jeq_score/numbers.hpp"

namespace jeq_score::json_text {
namespace {

using nlohmann::json;

// nlohmann's DOM parser, keeping the reader's message and refusing deep
// nesting before it can exhaust the stack of a later walk.
class DomParser : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  // The false turns off the base parser's exceptions, so a syntax error ends in a false return and
  // a stored message.
  explicit DomParser(json& out) : json_sax_dom_parser(out, false) {}
  std::string message;

  // sax_parse is a template over the handler's type, so these methods replace the base ones
  // without being virtual. The depth check runs first, and its false stops the parse.
  bool start_object(std::size_t n) { return deeper() && json_sax_dom_parser::start_object(n); }
  bool end_object() {
    --depth_;
    return json_sax_dom_parser::end_object();
  }
  bool start_array(std::size_t n) { return deeper() && json_sax_dom_parser::start_array(n); }
  bool end_array() {
    --depth_;
    return json_sax_dom_parser::end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
    std::string_view what = error.what();
    // Cuts the library's tag: "[json.exception.parse_error.101] parse error at ..." is kept from
    // "parse error" on.
    if (what.starts_with("[json.exception.")) what.remove_prefix(what.find("] ") + 2);
    message = what;
    return json_sax_dom_parser::parse_error(position, token, error);
  }

 private:
  std::size_t depth_ = 0;
  bool deeper() {
    // Counts the level being entered, so nesting equal to the limit passes and one more is
    // refused.
    if (++depth_ <= jeq_schema::json_depth_limit) return true;
    message = "recursion limit exceeded";
    return false;
  }
};

template <class Json>
void put(std::string& out, const Json& value, int indent, int depth) {
  // With indent 2, an item at level 2 gets a line break and four spaces; indent 0 still breaks
  // lines.
  const auto newline = [&](int level) {
    if (indent < 0) return;
    out += '\n';
    out.append(std::size_t(indent * level), ' ');
  };
  switch (value.type()) {
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        append_string(out, it.key());
        out += indent < 0 ? ":" : ": ";
        put(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        put(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      out += numbers::json_real(value.template get<double>());
      return;
    case Json::value_t::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  // Well-formed text escapes alike either way; the library's own escaping
  // only for the replacement of ill-formed bytes.
  if (files::is_utf8(text))
    jeq_schema::append_json_string(out, text);
  else
    out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string write(const nlohmann::json& value, int indent) {
  std::string out;
  put(out, value, indent, 0);
  return out;
}

std::string write(const nlohmann::ordered_json& value, int indent) {
  std::string out;
  put(out, value, indent, 0);
  return out;
}

std::expected<nlohmann::json, std::string> read(std::string_view text) {
  json document;
  DomParser parser(document);
  if (!json::sax_parse(text, &parser) || document.is_discarded()) return std::unexpected(parser.message);
  // The parser takes a NUL byte for the end of the text.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("a NUL byte after the value"));
  return document;
}

}  // namespace jeq_score::json_text
