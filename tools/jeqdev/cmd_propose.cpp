// jeqdev propose FILE ROOT RULE FIELD VALUE [--why TEXT] [--write]: the
// proposal for one rule field, and with --write the project file written.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "jeq_host/files.hpp"
#include "jeq_score/edit.hpp"
#include "jeq_score/json_text.hpp"
#include "registry.hpp"

namespace {

constexpr const char* usage = "usage: jeqdev propose FILE ROOT RULE FIELD VALUE [--why TEXT] [--write]\n";

int run(std::span<const std::string_view> args) {
  std::vector<std::string_view> positional;
  std::optional<std::string_view> why;
  bool write = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--why" && i + 1 < args.size()) why = args[++i];
    else if (args[i] == "--write") write = true;
    else positional.push_back(args[i]);
  }
  if (positional.size() != 5) {
    std::fputs(usage, stderr);
    return 1;
  }
  // Held from reading the file to writing it, so that a concurrent writer's
  // change is read and kept rather than overwritten.
  std::optional<jeq_host::Lock> held;
  if (write) {
    auto locked = jeq_host::lock(std::string(positional[0]));
    if (!locked) {
      jeqdev::print_error(locked.error());
      return 1;
    }
    held = std::move(*locked);
  }
  auto proposal = jeq_score::edit::propose(std::string(positional[0]), std::string(positional[1]), positional[2],
                                           positional[3], positional[4], why);
  if (!proposal) {
    jeqdev::print_error(proposal.error());
    return 1;
  }
  using nlohmann::json;
  json changes = json::array(), objections = json::array();
  for (const auto& change : proposal->changes) changes.push_back(jeq_score::ratchet::to_json(change));
  for (const auto& change : proposal->objections()) objections.push_back(jeq_score::ratchet::to_json(change));
  const json shown = {{"value", proposal->value},
                      {"tightens", proposal->tightens},
                      {"changes", changes},
                      {"objections", objections},
                      {"document", proposal->document}};
  std::printf("%s\n", jeq_score::json_text::write(shown, 2).c_str());
  if (write) {
    if (auto written = proposal->write(); !written) {
      jeqdev::print_error(written.error());
      return 1;
    }
  }
  return 0;
}

const bool registered = jeqdev::add({"propose", "FILE ROOT RULE FIELD VALUE [--why TEXT] [--write]", run});

}  // namespace
