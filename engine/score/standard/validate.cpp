#include <fmt/format.h>

#include "jeq_score/config.hpp"
#include "jeq_score/numbers.hpp"

namespace jeq_score::config {

std::expected<void, std::string> Config::validate() const {
  for (const auto& [id, rule] : rules) {
    // Written so that a NaN on either side fails too.
    if (!(rule.free < rule.full))
      return std::unexpected(fmt::format("rule '{}': full ({}) must be greater than free ({})", id,
                                         numbers::message_real(rule.full), numbers::message_real(rule.free)));
  }
  return {};
}

}  // namespace jeq_score::config
