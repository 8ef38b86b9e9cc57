#pragma once
// The report's "config" section: version 1, the project file used, the
// minimum score, the exclusions and every rule's settings with its origin.
#include <nlohmann/json.hpp>

#include "jeq_score/config.hpp"

namespace jeq_score {

nlohmann::json config_json(const config::Config& config);

}  // namespace jeq_score
