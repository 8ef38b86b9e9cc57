#pragma once
// Why an extraction failed.
#include <string>

namespace jeq_rust::extract {

struct ExtractError {
  enum class Kind { Metadata, Io };
  Kind kind;
  std::string text;  // the manifest reader's or the output's own error text

  static ExtractError metadata(std::string text) { return {Kind::Metadata, std::move(text)}; }
  static ExtractError io(std::string text) { return {Kind::Io, std::move(text)}; }

  // "cargo metadata: {}" for a manifest failure, the output's text for an output failure.
  std::string display() const { return kind == Kind::Metadata ? "cargo metadata: " + text : text; }
};

}  // namespace jeq_rust::extract
