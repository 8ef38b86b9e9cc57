#pragma once
// JSON text that is well-formed because of how it was made, so whoever
// passes it into a page's script need not read it again: outside text goes
// through `checked`, our own messages through the object writer, whose keys
// and texts are escaped by the JSON library and whose numbers are digits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app_lib::text {

class JsonText {
 public:
  // None unless `text` is exactly one well-formed JSON value nested no
  // deeper than jeq_schema::json_depth_limit.
  [[nodiscard]] static std::optional<JsonText> checked(std::string text);

  // A compact object, members in the order written.
  class Object {
   public:
    Object& text(std::string_view key, std::string_view value);  // invalid UTF-8 becomes U+FFFD
    Object& bytes(std::string_view key, std::span<const std::uint8_t> value);  // [104,105]
    // Closes the object and hands the text over; the writer is left empty.
    [[nodiscard]] JsonText done();

   private:
    void key(std::string_view key);
    std::string out_ = "{";
  };
  static Object object() { return Object(); }

  const std::string& str() const& { return text_; }
  std::string str() && { return std::move(text_); }

 private:
  explicit JsonText(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace app_lib::text
