#pragma once
// The page's 40 commands. The table (commands.cpp) fixes each name and where
// it runs; each subsystem defines its own handlers in its own file:
//
//   commands_workspace.cpp  settings, projects, rules, tree, files, watching
//   commands_score.cpp      score_tree
//   commands_mcp.cpp        mcp_state, local_agents, configure_mcp
//   commands_term.cpp       term_open, term_write, term_ack, term_resize, term_close, term_usage
//   commands_account.cpp    account_*
//
// A handler reads its arguments in the listed order with the readers of
// args.hpp (JEQ_ARG returns the first failure as the rejection), takes its
// managed state from `in.states`, calls its subsystem's function and answers
// a JSON value (null for nothing) or an error text, which reaches the page
// unchanged as the rejection.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "args.hpp"
#include "runtime.hpp"
#include "app/shell/shell.hpp"
#include "states.hpp"

namespace app_lib {

struct Invocation {
  std::string_view command;
  const app_shell::Body& body;
  std::string window;                // the calling window's label
  std::optional<app_shell::App> app;  // absent only where no shell runs (unit tests)
  const States& states;
  Runtime& runtime;
};

using Answer = std::expected<Json, std::string>;
using Handler = Answer (*)(const Invocation&);

#define JEQ_ARG(var, ...)                                                        \
  auto var##_arg = (__VA_ARGS__);                                                \
  if (!var##_arg) return std::unexpected(std::move(var##_arg).error());          \
  [[maybe_unused]] auto& var = *var##_arg

enum class Runs {
  dispatcher,  // one after another, on the dispatcher's own thread
  task,        // a task on the runtime's workers (long work goes to its blocking pool)
  in_order,    // a task that starts once the earlier in-order tasks have ended
};

struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
};

// The command of exactly this name (case-sensitive), or none.
const Command* find(std::string_view name);

// Every command, grouped by name length.
std::span<const Command> table();

namespace commands {
// Project workspace.
[[nodiscard]] Answer is_repo(const Invocation&);
[[nodiscard]] Answer settings(const Invocation&);
[[nodiscard]] Answer save_settings(const Invocation&);
[[nodiscard]] Answer config_home(const Invocation&);
[[nodiscard]] Answer recent_projects(const Invocation&);
[[nodiscard]] Answer remember_project(const Invocation&);
[[nodiscard]] Answer remember_score(const Invocation&);
[[nodiscard]] Answer forget_project(const Invocation&);
[[nodiscard]] Answer project_settings(const Invocation&);
[[nodiscard]] Answer save_project_settings(const Invocation&);
[[nodiscard]] Answer global_rules(const Invocation&);
[[nodiscard]] Answer save_global_rules(const Invocation&);
[[nodiscard]] Answer rules_tracking(const Invocation&);
[[nodiscard]] Answer set_rules_tracked(const Invocation&);
[[nodiscard]] Answer defer_rules_tracking(const Invocation&);
[[nodiscard]] Answer create_project_rules(const Invocation&);
[[nodiscard]] Answer repo_rules(const Invocation&);
[[nodiscard]] Answer scan_tree(const Invocation&);
[[nodiscard]] Answer read_file(const Invocation&);
[[nodiscard]] Answer watch_tree(const Invocation&);
[[nodiscard]] Answer unwatch_tree(const Invocation&);
[[nodiscard]] Answer rules_in_force(const Invocation&);
[[nodiscard]] Answer set_rule(const Invocation&);
[[nodiscard]] Answer editor_settings(const Invocation&);
// Scoring.
[[nodiscard]] Answer score_tree(const Invocation&);
// MCP server and agent registration.
[[nodiscard]] Answer mcp_state(const Invocation&);
[[nodiscard]] Answer local_agents(const Invocation&);
[[nodiscard]] Answer configure_mcp(const Invocation&);
// Terminal sessions.
[[nodiscard]] Answer term_open(const Invocation&);
[[nodiscard]] Answer term_write(const Invocation&);
[[nodiscard]] Answer term_ack(const Invocation&);
[[nodiscard]] Answer term_resize(const Invocation&);
[[nodiscard]] Answer term_close(const Invocation&);
[[nodiscard]] Answer term_usage(const Invocation&);
// Account sign-in.
[[nodiscard]] Answer account_state(const Invocation&);
[[nodiscard]] Answer account_poll(const Invocation&);
[[nodiscard]] Answer account_start(const Invocation&);
[[nodiscard]] Answer account_cancel(const Invocation&);
[[nodiscard]] Answer account_open_browser(const Invocation&);
[[nodiscard]] Answer account_signout(const Invocation&);
}  // namespace commands

}  // namespace app_lib
