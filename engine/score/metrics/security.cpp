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
  // Compared as whole names, so bash5 is no shell here, and neither is plain cmd. read_spawns uses
  // the answer to note whose unresolved arguments matter.
  static constexpr std::array<std::string_view, 8> shells{"sh",   "zsh",  "ksh",     "bash",
                                                          "dash", "fish", "cmd.exe", "powershell"};
  // Repeated prefixes go too: proc:proc:powershell leaves powershell.
  auto program = strip_all(edge.to.text(), "proc:");
  // /bin/sh is cut to sh; a program without a slash is compared as it stands.
  if (const auto slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
  return is_one_of(program, shells);
}

// An id without the ext: prefix comes back unchanged, so sym:app::auth::authorize keeps its sym:
// and cannot pass is_check_name.
std::string_view callee_name(const Edge& edge) { return strip_all(edge.to.text(), "ext:"); }

// Looks at the start of the name alone: enforce_read and check_capability count as checks, while
// permission parts from permit at its sixth letter and does not.
bool is_check_name(std::string_view callee) {
  static constexpr std::array<std::string_view, 8> checks{"enforce", "authorize",        "authorise",    "permit",
                                                          "require_cap", "check_permission", "check_access",
                                                          "check_cap"};
  return starts_with_any(callee, checks);
}

// An argument with no value, or with one that is not a string, relaxes nothing. The prefixes take
// in whole families, such as --disable-web-security; the exact list leaves --no-verify-ssl out.
bool relaxes(const Edge& edge) {
  const auto value = edge.attrs.find("value");
  if (value == edge.attrs.end() || !value->second.is_string()) return false;
  const std::string_view text = value->second.text();
  static constexpr std::array<std::string_view, 3> prefixes{"--allow-all", "--dangerously", "--disable-"};
  static constexpr std::array<std::string_view, 4> exact{"--insecure", "--no-check-certificate", "--no-verify",
                                                         "--trust-all"};
  return starts_with_any(text, prefixes) || is_one_of(text, exact);
}

// Lists: env spawns, shell spawns, unresolved arguments (texts[1] their
// spawners), relaxing arguments; texts[0] the shells' spawners.
void read_spawns(const Frame& frame, std::size_t block, Share& out) {
  // Looked for anywhere in the id, unlike the whole names in spawns_shell. So proc:cmdtool is
  // reported, while proc:ksh and proc:sh hold no mark.
  static constexpr std::array<std::string_view, 5> shell_marks{"zsh", "bash", "/sh", "cmd", "powershell"};
  // The true leaves out edges from test code. The three conditions are independent: a bash taken
  // from an environment variable lands in both finding lists and marks its spawner as well.
  each_edge_in(frame, block, EdgeKind::Spawns, true, [&](const Edge& edge) {
    if (attr(edge, "via") == "env")
      out.found[0].push_back(found(fmt::format("spawn target from ${}", attr(edge, "env_var")), edge));
    if (contains_any(edge.to.text(), shell_marks))
      out.found[1].push_back(found(fmt::format("spawns {}", strip_all(edge.to.text(), "proc:")), edge));
    if (spawns_shell(edge)) out.texts[0].push_back(edge.from.text());
  });
  each_edge_in(frame, block, EdgeKind::SpawnArg, true, [&](const Edge& edge) {
    // The finding and its spawner are pushed together, because join_spawns filters list 2 through
    // texts[1]. A push to one without the other would break the pairing.
    if (attr(edge, "via") == "unresolved") {
      out.found[2].push_back(found(std::string_view("a shell, handed an argument that was not resolved"), edge));
      out.texts[1].push_back(edge.from.text());
    }
    if (relaxes(edge)) out.found[3].push_back(found(fmt::format("passes {}", attr(edge, "value")), edge));
  });
}

void join_spawns(const Frame& frame, Shares shares, Measures& out) {
  out.insert_or_assign("env-controlled-spawn", density(frame, joined(frame, shares, 0)));
  out.insert_or_assign("shell-invocation", density(frame, joined(frame, shares, 1)));
  // Settled here and not while reading, since a spawn may come after its argument or in another
  // block. The spawners of all shares have to be gathered before the filter runs.
  const auto shell_spawners = texts_in(shares, 0);
  const auto by_shell = [&](std::string_view function) { return shell_spawners.contains(function); };
  // Takes list 2, the names in texts[1] and the filter on them. The link is the function, not the
  // single spawn: one that spawns both git and sh keeps its unresolved arguments.
  out.insert_or_assign("shell-argument-unchecked", density(frame, joined(frame, shares, 2, 1, by_shell)));
  out.insert_or_assign("permission-granting-argument", density(frame, joined(frame, shares, 3)));
}

// Lists: discarded checks, empty catch-alls (texts[1] their functions);
// texts[0] the callers of checks.
void read_checks(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, EdgeKind::Discards, true, [&](const Edge& edge) {
    const auto callee = callee_name(edge);
    if (is_check_name(callee))
      out.found[0].push_back(found(fmt::format("{}(..) called, answer discarded", callee), edge));
  });
  // A call from test code still makes its caller one that checks.
  each_edge_in(frame, block, EdgeKind::Calls, false, [&](const Edge& edge) {
    if (is_check_name(callee_name(edge))) out.texts[0].push_back(edge.from.text());
  });
  each_edge_in(frame, block, EdgeKind::DefaultArm, true, [&](const Edge& edge) {
    // Needs the boolean true; a missing "empty" or the text "true" ends here.
    if (!is_bool(edge.attrs, "empty", true)) return;
    // An arm count that is missing, negative or text is shown as 0, and the finding is kept.
    out.found[1].push_back(
        found(fmt::format("{} arms check; the catch-all does nothing", count_attr(edge.attrs, "arms")), edge));
    out.texts[1].push_back(edge.from.text());
  });
}

void join_checks(const Frame& frame, Shares shares, Measures& out) {
  out.insert_or_assign("discarded-check", density(frame, joined(frame, shares, 0)));
  const auto check_callers = texts_in(shares, 0);
  // Keeps an empty catch-all if its own function calls a check; a check in another function does
  // not help.
  const auto checking = [&](std::string_view function) { return check_callers.contains(function); };
  out.insert_or_assign("default-allow-dispatch", density(frame, joined(frame, shares, 1, 1, checking)));
}

void read_unsafe_impls(const Frame& frame, std::size_t block, Share& out) {
  each_edge_in(frame, block, EdgeKind::UnsafeAt, true, [&](const Edge& edge) {
    const auto trait = attr(edge, "trait");
    // "bounded" has to be the boolean false. If it is absent or 0, the bounds are unknown and
    // nothing is reported.
    if (attr(edge, "form") == "unsafe impl" && (trait == "Send" || trait == "Sync") &&
        is_bool(edge.attrs, "bounded", false))
      out.found[0].push_back(found(fmt::format("unsafe impl {} with no Send or Sync bound", trait), edge));
  });
}

void join_unsafe_impls(const Frame& frame, Shares shares, Measures& out) {
  out.insert_or_assign("unbounded-send-sync", density(frame, joined(frame, shares, 0)));
}

}  // namespace

std::span<const Part> security_parts() {
  // The returned span points into this array, so it must be static. A reader and its join agree on
  // list numbers by position; change the two together.
  static constexpr std::array<Part, 3> parts{
      Part{read_spawns, join_spawns}, Part{read_checks, join_checks}, Part{read_unsafe_impls, join_unsafe_impls}};
  return parts;
}

}  // namespace jeq_score::metrics
