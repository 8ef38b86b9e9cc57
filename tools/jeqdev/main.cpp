/*
 * Passes the arguments after the subcommand's name to its registered function; with no known name
 * it prints the usage and returns 2.
 */
#include <string_view>
#include <vector>

#include "registry.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    jeqdev::print_usage();
    return 2;
  }
  const auto* command = jeqdev::find(args[0]);
  if (!command) {
    jeqdev::print_usage();
    return 2;
  }
  return command->run(std::span(args).subspan(1));
}
