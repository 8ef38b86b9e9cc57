// jeqdev scan DIR [--config FILE]: the report of DIR, findings quoted, as
// two-space JSON.
#include <cstdio>
#include <optional>
#include <string>

#include "app/os/parallel/parallel.hpp"
#include "jeq_scan/scan.hpp"
#include "jeq_score/json_text.hpp"
#include "registry.hpp"

namespace {

// Parses one directory and an optional config file, has the tree scanned in a single call, and
// prints the report as JSON only when that succeeds.
constexpr const char* usage = "usage: jeqdev scan DIR [--config FILE]\n";

int run(std::span<const std::string_view> args) {
  std::optional<std::string> dir, file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A repeated --config, or one with no value after it, falls through to the usage error, since
    // the directory branch refuses a leading "--".
    if (args[i] == "--config" && i + 1 < args.size() && !file) {
      file = std::string(args[++i]);
    } else if (!dir && !args[i].starts_with("--")) {
      dir = std::string(args[i]);
    } else {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  if (!dir) {
    std::fputs(usage, stderr);
    return 1;
  }
  const auto scanned = jeq_scan::tree(*dir, file, jeq_scan::Quote::lines, app_lib::parallel::threads());
  if (!scanned) {
    jeqdev::print_error(scanned.error());
    return 1;
  }
  std::printf("%s\n", jeq_score::json_text::write(scanned->report, 2).c_str());
  return 0;
}

// Initialized before main's work begins, which is how run becomes reachable by name.
const bool registered = jeqdev::add({"scan", "DIR [--config FILE]", run});

}  // namespace
