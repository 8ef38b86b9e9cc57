// jeqdev commands: the names of the page commands the desktop accepts, one a
// line, in the order of the command table.
#include <cstdio>

#include "app/lib/commands.hpp"
#include "registry.hpp"

namespace {

int run(std::span<const std::string_view> args) {
  if (!args.empty()) {
    std::fputs("usage: jeqdev commands\n", stderr);
    return 1;
  }
  for (const auto& command : app_lib::table())
    std::printf("%.*s\n", static_cast<int>(command.name.size()), command.name.data());
  return 0;
}

const bool registered = jeqdev::add({"commands", "", run});

}  // namespace
