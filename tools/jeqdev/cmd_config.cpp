// jeqdev config DIR [--config FILE]: the standard in force for DIR, printed as
// the report's "config" section.
#include <cstdio>
#include <optional>
#include <string>

#include "jeq_score/config.hpp"
#include "jeq_score/config_json.hpp"
#include "jeq_score/json_text.hpp"
#include "registry.hpp"

namespace {

// Takes one DIR and an optional --config in either order. A second DIR, an unknown option or a
// --config with nothing after it ends in the usage line; when --config is repeated, the last one
// counts.
int run(std::span<const std::string_view> args) {
  std::optional<std::string> dir, file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      file = std::string(args[++i]);
    } else if (!dir && !args[i].starts_with("--")) {
      dir = std::string(args[i]);
    } else {
      std::fputs("usage: jeqdev config DIR [--config FILE]\n", stderr);
      return 1;
    }
  }
  if (!dir) {
    std::fputs("usage: jeqdev config DIR [--config FILE]\n", stderr);
    return 1;
  }
  auto config = jeq_score::config::Config::resolve(file, *dir);
  if (!config) {
    jeqdev::print_error(config.error());
    return 1;
  }
  std::printf("%s\n", jeq_score::json_text::write(jeq_score::config_json(*config), 2).c_str());
  return 0;
}

// Initialising this constant is what adds the command, as the program starts; its value is not
// used here.
const bool registered = jeqdev::add({"config", "DIR [--config FILE]", run});

}  // namespace
