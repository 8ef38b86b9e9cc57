#include "jeq_view/quote.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace jeq_view {
namespace {

// Where each line starts: four bytes a line, where a view of each would
// take sixteen and, for a large file, more than its text. Lines end at "\n",
// a "\r" before it belonging to the end; a last line without "\n" counts, a
// final "\n" opens none.
struct Lines {
  std::string_view text;
  std::vector<std::uint32_t> starts;
  std::size_t size() const { return starts.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t from = starts[i];
    const std::size_t end = text.find('\n', from);
    std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }
};

// A text past four GiB was never parsed, so nothing in it is quoted.
Lines split(std::string_view text) {
  Lines lines{text, {}};
  if (text.size() > UINT32_MAX) return lines;
  for (std::size_t at = 0; at < text.size();) {
    lines.starts.push_back(std::uint32_t(at));
    const auto end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return lines;
}

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point that ends text and its length in bytes; length 0 when the
// end is not a well-formed sequence.
std::pair<std::uint32_t, std::size_t> last_code_point(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t n = text.size();
  if (byte(n - 1) < 0x80) return {byte(n - 1), 1};
  std::size_t length = 1;
  while (length < 4 && length < n && (byte(n - length) & 0xc0) == 0x80) ++length;
  const unsigned char lead = byte(n - length);
  std::uint32_t c;
  if (length == 2 && (lead & 0xe0) == 0xc0) {
    c = lead & 0x1f;
  } else if (length == 3 && (lead & 0xf0) == 0xe0) {
    c = lead & 0x0f;
  } else if (length == 4 && (lead & 0xf8) == 0xf0) {
    c = lead & 0x07;
  } else {
    return {0, 0};
  }
  for (std::size_t i = n - length + 1; i < n; ++i) c = (c << 6) | (byte(i) & 0x3f);
  return {c, length};
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = last_code_point(text);
    if (length == 0 || !is_space(c)) break;
    text.remove_suffix(length);
  }
  return text;
}

bool quotable(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return false;
  while (true) {
    const auto end = path.find_first_of("/\\");
    if (path.substr(0, end) == "..") return false;
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

void quote(nlohmann::json& report, const Reader& reader) {
  if (!report.is_object()) return;
  const auto rules = report.find("rules");
  if (rules == report.end() || !rules->is_array()) return;
  std::map<std::string, std::optional<Lines>, std::less<>> files;
  for (auto& rule : *rules) {
    if (!rule.is_object()) continue;
    const auto findings = rule.find("findings");
    if (findings == rule.end() || !findings->is_array()) continue;
    for (auto& finding : *findings) {
      const auto* file = member(finding, "file");
      const auto* line = member(finding, "line");
      if (!file || !file->is_string() || !line || !line->is_number_integer()) continue;
      if (!line->is_number_unsigned() && line->get<std::int64_t>() < 0) continue;
      const auto number = line->get<std::uint64_t>();
      const auto& path = file->get_ref<const std::string&>();
      if (number == 0 || !quotable(path)) continue;
      auto cached = files.find(path);
      if (cached == files.end()) {
        const auto text = reader(path);
        cached = files.emplace(path, text ? std::optional<Lines>(split(*text)) : std::nullopt).first;
      }
      if (!cached->second || number > cached->second->size()) continue;
      finding["text"] = std::string(trim_end((*cached->second)[number - 1]));
    }
  }
}

}  // namespace jeq_view
