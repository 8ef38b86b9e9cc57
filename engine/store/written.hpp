#pragma once
// The record reader's quick path: a line exactly as the engine's own writer
// puts it (keys in its order, no white space, flat attribute values) read
// without building a JSON tree first. Nothing when the line is in any other
// form, and the general reader then decides; what it reads here is what the
// general reader would have read.
#include <optional>
#include <string_view>

#include "jeq_schema/fact.hpp"

namespace jeq_store::facts {

std::optional<jeq_schema::Fact> read_written(std::string_view line);

// The general reader alone, through a JSON tree: every form a record may take.
std::optional<jeq_schema::Fact> read_any_form(std::string_view line);

}  // namespace jeq_store::facts
