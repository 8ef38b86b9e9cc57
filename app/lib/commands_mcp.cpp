// MCP server and agent registration.
#include "app/agents/agents.hpp"
#include "app/configure/configure.hpp"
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

Answer local_agents(const Invocation&) {
  Json list = Json::array();
  for (const auto& agent : agents::detect()) list.push_back(Json(agents::to_json(agent)));
  return list;
}

// Each agent's CLI may take up to its time limit: a task, its work on the
// blocking pool, so that neither the synchronous commands nor the workers wait.
Answer configure_mcp(const Invocation& in) {
  JEQ_ARG(names, args::texts(in, "commands"));
  auto ran = in.runtime.blocking([names = std::move(names)] {
    Json list = Json::array();
    for (const auto& result : app_lib::configure_mcp(names)) list.push_back(Json(configure::to_json(result)));
    return list;
  });
  if (!ran) return std::unexpected(ran.error());
  return std::move(*ran);
}

}  // namespace commands
}  // namespace app_lib
