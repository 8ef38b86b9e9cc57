// MCP server and agent registration.
#include "app/mcp/mcp.hpp"
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {

void wiring::start_mcp(States& states) { start_mcp_on(states, mcp::PORT); }

void wiring::start_mcp_on(States&, std::uint16_t port) { mcp::start(port); }

namespace commands {

Answer mcp_state(const Invocation&) {
  return Json::parse(mcp::to_json(mcp::state()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                     nullptr, false);
}

Answer local_agents(const Invocation& in) { return not_available(in); }

Answer configure_mcp(const Invocation& in) {
  JEQ_ARG(names, args::texts(in, "commands"));
  return not_available(in);
}

}  // namespace commands
}  // namespace app_lib
