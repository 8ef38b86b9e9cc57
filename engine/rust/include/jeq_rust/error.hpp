#pragma once
// Why an extraction failed: only the manifests can make it fail.
#include <string>

namespace jeq_rust::extract {

struct ExtractError {
  std::string text;  // the manifest reader's own error text

  static ExtractError metadata(std::string text) { return {std::move(text)}; }

  // "cargo metadata: {}".
  std::string display() const { return "cargo metadata: " + text; }
};

}  // namespace jeq_rust::extract
