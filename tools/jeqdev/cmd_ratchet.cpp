// jeqdev ratchet BEFORE_DIR AFTER_DIR: the changes from the standard in force
// for BEFORE_DIR to the one for AFTER_DIR, as a JSON array.
#include <cstdio>
#include <string>

#include "jeq_score/config.hpp"
#include "jeq_score/json_text.hpp"
#include "jeq_score/ratchet.hpp"
#include "registry.hpp"

namespace {

int run(std::span<const std::string_view> args) {
  if (args.size() != 2) {
    std::fputs("usage: jeqdev ratchet BEFORE_DIR AFTER_DIR\n", stderr);
    return 1;
  }
  using jeq_score::config::Config;
  auto before = Config::resolve(std::nullopt, std::string(args[0]));
  if (!before) {
    jeqdev::print_error(before.error());
    return 1;
  }
  auto after = Config::resolve(std::nullopt, std::string(args[1]));
  if (!after) {
    jeqdev::print_error(after.error());
    return 1;
  }
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const auto& change : jeq_score::ratchet::compare(*before, *after))
    changes.push_back(jeq_score::ratchet::to_ordered_json(change));
  std::printf("%s\n", jeq_score::json_text::write(changes, 2).c_str());
  return 0;
}

const bool registered = jeqdev::add({"ratchet", "BEFORE_DIR AFTER_DIR", run});

}  // namespace
