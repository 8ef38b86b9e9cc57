// MCP server and agent registration.
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {

void wiring::start_mcp(States&) {}

namespace commands {

Answer mcp_state(const Invocation& in) { return not_available(in); }

Answer local_agents(const Invocation& in) { return not_available(in); }

Answer configure_mcp(const Invocation& in) {
  JEQ_ARG(names, args::texts(in, "commands"));
  return not_available(in);
}

}  // namespace commands
}  // namespace app_lib
