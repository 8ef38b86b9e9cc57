#pragma once
// Editing the project file one rule field at a time. A proposal carries the
// edited document and the ratchet's judgement of the change; writing it back
// is a separate step the caller decides on.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_score/config.hpp"
#include "jeq_score/ratchet.hpp"

namespace jeq_score::edit {

struct Proposal {
  std::string path;                      // the project file the document belongs to
  nlohmann::json document;               // the whole project document with the edit applied
  std::string rule;                      // as the caller passed it
  std::string field;                     // as the caller passed it
  nlohmann::json value;                  // the value written: boolean, integer or real
  std::vector<ratchet::Change> changes;  // in force → after the edit, in the ratchet's order
  bool tightens = false;                 // changes not empty and every one tighter

  // The changes that are looser or unclear, in order.
  std::vector<std::reference_wrapper<const ratchet::Change>> objections() const;

  // Writes the document (two-space indent, sorted keys, final newline) through
  // a sibling file renamed over path, so a failed write leaves the old file.
  [[nodiscard]] std::expected<void, std::string> write() const;
};

// path: the project file to edit (the repository's jeq.json); start: where the
// standard in force is searched for when path does not give it. Without a file
// at path the document starts from the file the standard in force came from,
// else from {"rules": {}, "version": 1}.
[[nodiscard]] std::expected<Proposal, std::string> propose(const std::string& path, const std::string& start,
                                             std::string_view rule, std::string_view field, std::string_view value,
                                             std::optional<std::string_view> why);

// The same over a document and the standard in force that the caller holds.
[[nodiscard]] std::expected<Proposal, std::string> propose_from(std::string path, nlohmann::json document, config::Config before,
                                                  std::string_view rule, std::string_view field,
                                                  std::string_view value, std::optional<std::string_view> why);

// Sets one field of a rule from a JSON value: a number for weight, free, full
// or a parameter of any other name, a boolean for enabled; anything else is ignored.
void apply(config::Rule& rule, std::string_view field, const nlohmann::json& value);

}  // namespace jeq_score::edit
