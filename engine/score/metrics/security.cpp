// The security rules: spawns, the arguments handed to them, checks whose
// answer is dropped or never reached, and unsafe Send/Sync promises.
#include <array>

#include <fmt/format.h>

#include "frame.hpp"

namespace jeq_score::metrics {
namespace {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;

// The program a spawns edge runs, by its exact name after the last "/".
bool spawns_shell(const Edge& edge) {
  static constexpr std::array<std::string_view, 8> shells{"sh",   "zsh",  "ksh",     "bash",
                                                          "dash", "fish", "cmd.exe", "powershell"};
  auto program = strip_all(edge.to.text(), "proc:");
  if (const auto slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return is_one_of(program, shells);
}

std::string_view callee_name(const Edge& edge) { return strip_all(edge.to.text(), "ext:"); }

bool is_check_name(std::string_view callee) {
  static constexpr std::array<std::string_view, 8> checks{"enforce", "authorize",        "authorise",    "permit",
                                                          "require_cap", "check_permission", "check_access",
                                                          "check_cap"};
  return starts_with_any(callee, checks);
}

bool relaxes(const Edge& edge) {
  const auto value = edge.attrs.find("value");
  if (value == edge.attrs.end() || !value->second.is_string()) return false;
  const std::string_view text = value->second.text();
  static constexpr std::array<std::string_view, 3> prefixes{"--allow-all", "--dangerously", "--disable-"};
  static constexpr std::array<std::string_view, 4> exact{"--insecure", "--no-check-certificate", "--no-verify",
                                                         "--trust-all"};
  return starts_with_any(text, prefixes) || is_one_of(text, exact);
}

void spawn_family(const Frame& frame, Measures& out) {
  static constexpr std::array<std::string_view, 5> shell_marks{"zsh", "bash", "/sh", "cmd", "powershell"};
  std::vector<Finding> env, shell;
  std::unordered_set<std::string_view> shell_spawners;
  each_edge(frame, EdgeKind::Spawns, true, [&](const Edge& edge) {
    if (attr(edge, "via") == "env") env.push_back(finding(fmt::format("spawn target from ${}", attr(edge, "env_var")), edge));
    if (contains_any(edge.to.text(), shell_marks))
      shell.push_back(finding(fmt::format("spawns {}", strip_all(edge.to.text(), "proc:")), edge));
    if (spawns_shell(edge)) shell_spawners.insert(edge.from.text());
  });
  out.insert_or_assign("env-controlled-spawn", density(frame, std::move(env)));
  out.insert_or_assign("shell-invocation", density(frame, std::move(shell)));

  std::vector<Finding> unchecked, granting;
  each_edge(frame, EdgeKind::SpawnArg, true, [&](const Edge& edge) {
    if (attr(edge, "via") == "unresolved" && shell_spawners.contains(edge.from.text()))
      unchecked.push_back(finding(std::string_view("a shell, handed an argument that was not resolved"), edge));
    if (relaxes(edge)) granting.push_back(finding(fmt::format("passes {}", attr(edge, "value")), edge));
  });
  out.insert_or_assign("shell-argument-unchecked", density(frame, std::move(unchecked)));
  out.insert_or_assign("permission-granting-argument", density(frame, std::move(granting)));
}

void check_family(const Frame& frame, Measures& out) {
  std::vector<Finding> discarded;
  each_edge(frame, EdgeKind::Discards, true, [&](const Edge& edge) {
    const auto callee = callee_name(edge);
    if (is_check_name(callee)) discarded.push_back(finding(fmt::format("{}(..) called, answer discarded", callee), edge));
  });
  out.insert_or_assign("discarded-check", density(frame, std::move(discarded)));

  // A call from test code still makes its caller one that checks.
  std::unordered_set<std::string_view> check_callers;
  each_edge(frame, EdgeKind::Calls, false, [&](const Edge& edge) {
    if (is_check_name(callee_name(edge))) check_callers.insert(edge.from.text());
  });
  std::vector<Finding> dispatch;
  each_edge(frame, EdgeKind::DefaultArm, true, [&](const Edge& edge) {
    if (is_bool(edge.attrs, "empty", true) && check_callers.contains(edge.from.text()))
      dispatch.push_back(finding(
          fmt::format("{} arms check; the catch-all does nothing", count_attr(edge.attrs, "arms")), edge));
  });
  out.insert_or_assign("default-allow-dispatch", density(frame, std::move(dispatch)));
}

void unsafe_impls(const Frame& frame, Measures& out) {
  std::vector<Finding> unbounded;
  each_edge(frame, EdgeKind::UnsafeAt, true, [&](const Edge& edge) {
    const auto trait = attr(edge, "trait");
    if (attr(edge, "form") == "unsafe impl" && (trait == "Send" || trait == "Sync") &&
        is_bool(edge.attrs, "bounded", false))
      unbounded.push_back(finding(fmt::format("unsafe impl {} with no Send or Sync bound", trait), edge));
  });
  out.insert_or_assign("unbounded-send-sync", density(frame, std::move(unbounded)));
}

}  // namespace

std::span<const Part> security_parts() {
  static constexpr std::array<Part, 3> parts{spawn_family, check_family, unsafe_impls};
  return parts;
}

}  // namespace jeq_score::metrics
