/*
 * Builds the compact JSON text of records by appending to the caller's string, which is never
 * cleared. Each append_line overload opens the object with its "t" key; every later field brings
 * its own leading comma, so an optional one can be left out without upsetting the punctuation.
 * Attributes, evidence and nested values go through shared helpers that end in the same string and
 * number writers. Equal bytes are what Writer takes for a repeated line, so a change of form here
 * also changes what counts as a repeat.
 */
#include "jeq_schema/line.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace jeq_schema {
namespace {

template <class Int>
void append_int(std::string& out, Int value) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code is not looked at.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

void append_real(std::string& out, double value) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  out += text;
  // Shortest form drops the fraction of a whole number: 30.0 comes out as "30" and gets ".0" back,
  // so that it reads as a real again. "1e+300" already shows it is one.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out += ':';
}

// The leading comma means this can never write the first field of an object.
void append_text_field(std::string& out, std::string_view key, std::string_view value) {
  out += ',';
  append_key(out, key);
  append_json_string(out, value);
}

void append_span(std::string& out, std::string_view key, Span span) {
  out += ',';
  append_key(out, key);
  out += '[';
  append_int(out, span.first);
  out += ',';
  append_int(out, span.second);
  out += ']';
}

void append_attrs(std::string& out, const Attrs& attrs) {
  if (attrs.empty()) return;
  out += ",\"attrs\":{";
  bool first = true;
  for (const auto& [name, value] : attrs) {
    if (!first) out += ',';
    first = false;
    append_key(out, name.view());
    append_json_value(out, value);
  }
  out += '}';
}

// "file" is written by hand because it comes first and must have no comma before it.
void append_evidence(std::string& out, const Evidence& ev) {
  out += "{\"file\":";
  append_json_string(out, ev.file.view());
  append_span(out, "line", ev.line);
  // {0, 0} stands for no columns; {0, 7} and {3, 0} are both written.
  if (ev.col.first != 0 || ev.col.second != 0) append_span(out, "col", ev.col);
  append_text_field(out, "extractor", ev.extractor().view());
  if (ev.source() != Source::Static) append_text_field(out, "source", wire_name(ev.source()));
  out += '}';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending stretch of plain bytes
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since where char is signed the bytes from 0x80 up would be negative and pass for
    // control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Plain bytes are copied a stretch at a time. For a"b the quote at index 1 flushes "a", run
    // moves to 2, and the append after the loop writes "b".
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Only control characters below 0x20 get here, so two hex digits are enough: 0x1f gives 1
        // and f.
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

void append_json_value(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    // Kept apart from the signed case so that values above the int64 maximum, up to
    // 18446744073709551615, come out intact.
    case nlohmann::json::value_t::number_unsigned:
      append_int(out, value.get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_integer:
      append_int(out, value.get<std::int64_t>());
      return;
    case nlohmann::json::value_t::number_float:
      append_real(out, value.get<double>());
      return;
    case nlohmann::json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value.get_ref<const nlohmann::json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        // Recurses once per nesting level, so stack use grows with the depth of the value;
        // json_depth_limit is what bounds it for JSON read from outside.
        append_json_value(out, item);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.get_ref<const nlohmann::json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        append_key(out, key);
        append_json_value(out, item);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return;
  }
  // Reached only if type() holds none of the listed enumerators.
  out += "null";
}

// Tries the scalar forms first and falls back to the general JSON writer; a value that offers no
// json() either becomes null.
void append_json_value(std::string& out, const Value& value) {
  if (value.is_boolean())
    out += value.boolean() ? "true" : "false";
  else if (value.is_number_unsigned())
    append_int(out, value.number());
  else if (value.is_string())
    append_json_string(out, value.text());
  else if (const auto* json = value.json())
    append_json_value(out, *json);
  else
    out += "null";
}

void append_line(std::string& out, const Header& header) {
  out += "{\"t\":\"header\"";
  append_text_field(out, "schema", header.schema);
  append_text_field(out, "extractor", header.extractor);
  append_text_field(out, "root", header.root);
  out += '}';
}

void append_line(std::string& out, const Node& node) {
  out += "{\"t\":\"node\"";
  append_text_field(out, "id", node.id.text());
  append_text_field(out, "kind", wire_name(node.kind));
  append_attrs(out, node.attrs);
  out += '}';
}

void append_line(std::string& out, const Edge& edge) {
  out += "{\"t\":\"edge\"";
  append_text_field(out, "kind", wire_name(edge.kind));
  append_text_field(out, "from", edge.from.text());
  append_text_field(out, "to", edge.to.text());
  if (!edge.ev.empty()) {
    out += ",\"ev\":[";
    bool first = true;
    for (const auto& ev : edge.ev) {
      if (!first) out += ',';
      first = false;
      append_evidence(out, ev);
    }
    out += ']';
  }
  // Proven is the default a reader must assume when the key is absent.
  if (edge.confidence != Confidence::Proven) append_text_field(out, "confidence", wire_name(edge.confidence));
  append_attrs(out, edge.attrs);
  out += '}';
}

void append_line(std::string& out, const Fact& fact) {
  // The type of the record held picks the overload, so each record type needs its own append_line.
  std::visit([&out](const auto& record) { append_line(out, record); }, fact.record);
}

std::string to_line(const Fact& fact) {
  std::string out;
  append_line(out, fact);
  return out;
}

}  // namespace jeq_schema
