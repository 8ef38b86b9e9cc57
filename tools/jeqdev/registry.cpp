#include "registry.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace jeqdev {
namespace {
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}
}  // namespace

bool add(Command command) {
  commands().push_back(command);
  return true;
}

const Command* find(std::string_view name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

void print_usage() {
  auto sorted = commands();
  std::ranges::sort(sorted, {}, &Command::name);
  std::fputs("usage: jeqdev COMMAND ARGS...\n", stderr);
  for (const auto& c : sorted)
    std::fprintf(stderr, "  jeqdev %.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.usage.size()),
                 c.usage.data());
}

}  // namespace jeqdev
