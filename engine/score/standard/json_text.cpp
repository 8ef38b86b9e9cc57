#include "jeq_score/json_text.hpp"

#include "jeq_score/numbers.hpp"

namespace jeq_score::json_text {
namespace {

template <class Json>
void put_string(std::string& out, const std::string& text) {
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Json>
void put(std::string& out, const Json& value, int indent, int depth) {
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
        put_string<Json>(out, it.key());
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
      put_string<Json>(out, value.template get_ref<const std::string&>());
      return;
    default:
      out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

}  // namespace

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

}  // namespace jeq_score::json_text
