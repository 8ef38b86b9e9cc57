/*
 * Runs small hand-written fact streams through the whole measurement and checks which messages a
 * security rule gives. Most tests pass a table to expect_cases, which measures each case afresh
 * and compares the messages in order, then the value at 20 a finding. An empty expected list
 * therefore also demands a value of 0. The edges built by edge() share one default file and line,
 * so findings at the same place must stay separate to pass.
 */
#include <gtest/gtest.h>

#include "test_streams.hpp"

namespace jeq_score::metrics {
namespace {

using namespace testing;

// Passed as the attributes of an edge to mark it as coming from test code. Edges that need further
// attributes write the role into their own JSON instead.
const std::string test_role = R"({"role":"test"})";

// The rule goes by "via" alone, compared with its case: "Env" gives nothing. A missing env_var
// does not drop the finding; the name is empty and the message ends at the dollar sign. The
// reads_env edge carries the same "via", which shows that the edge kind counts too.
TEST(SecurityRules, EnvControlledSpawn) {
  expect_cases("env-controlled-spawn",
               {
                   {"via env names its variable",
                    {edge("spawns", "sym:a::f", "proc:<dynamic>", R"({"env_var":"TOOL","via":"env"})")},
                    {"spawn target from $TOOL"}},
                   {"no env_var leaves the name empty",
                    {edge("spawns", "sym:a::f", "proc:<dynamic>", R"({"via":"env"})")},
                    {"spawn target from $"}},
                   {"other provenance",
                    {edge("spawns", "sym:a::f", "proc:git", R"({"via":"literal"})"),
                     edge("spawns", "sym:a::f", "proc:x", R"({"via":"Env"})"),
                     edge("reads_env", "sym:a::f", "env:TOOL", R"({"via":"env"})")},
                    {}},
                   {"test code", {edge("spawns", "sym:a::f", "proc:x", R"({"role":"test","via":"env"})")}, {}},
               });
}

// Pins the search for marks anywhere in the id. cmdtool and zsh-wrapper are reported although they
// are not in the exact list of shells, and /bin/sh is found through its slash, so a bare sh is
// not. The message drops the proc: prefix, even a doubled one, but keeps the path.
TEST(SecurityRules, ShellInvocation) {
  expect_cases("shell-invocation",
               {
                   {"the id holds a shell's name anywhere",
                    {edge("spawns", "sym:a::f", "proc:bash"), edge("spawns", "sym:a::f", "proc:/bin/sh"),
                     edge("spawns", "sym:a::f", "proc:/usr/local/bin/zsh-wrapper"),
                     edge("spawns", "sym:a::f", "proc:cmdtool"), edge("spawns", "sym:a::f", "proc:cmd.exe"),
                     edge("spawns", "sym:a::f", "proc:proc:powershell")},
                    {"spawns bash", "spawns /bin/sh", "spawns /usr/local/bin/zsh-wrapper", "spawns cmdtool",
                     "spawns cmd.exe", "spawns powershell"}},
                   {"shells whose names hold no mark",
                    {edge("spawns", "sym:a::f", "proc:ksh"), edge("spawns", "sym:a::f", "proc:dash"),
                     edge("spawns", "sym:a::f", "proc:sh"), edge("spawns", "sym:a::f", "proc:fish")},
                    {}},
                   {"test code", {edge("spawns", "sym:a::f", "proc:bash", test_role)}, {}},
                   {"a spawn argument is not a spawn", {edge("spawn_arg", "sym:a::f", "proc:bash")}, {}},
               });
}

// One edge has to feed two lists in read_spawns. If its conditions became an if/else chain, one of
// the two expectations would fail.
TEST(SecurityRules, SpawnOfAShellFromTheEnvironmentCountsForBothRules) {
  const auto m = measure({edge("spawns", "sym:a::f", "proc:bash", R"({"env_var":"SHELL","via":"env"})")});
  EXPECT_EQ(whats(rule(m, "env-controlled-spawn")), std::vector<std::string>{"spawn target from $SHELL"});
  EXPECT_EQ(whats(rule(m, "shell-invocation")), std::vector<std::string>{"spawns bash"});
}

// A finding needs two facts about the same function: an unresolved argument and a spawn whose
// program is exactly a shell. The cases vary one fact at a time and also put the argument before
// the spawn, so the answer may not depend on the order of the stream.
TEST(SecurityRules, ShellArgumentUnchecked) {
  // Its target names no program, so the shell has to come from a separate spawns edge of
  // sym:a::run.
  const std::string unresolved = edge("spawn_arg", "sym:a::run", "proc:<dynamic>", R"({"via":"unresolved"})");
  const std::string text = "a shell, handed an argument that was not resolved";
  // In the cmd case three functions hand over unresolved arguments. a::run spawns plain cmd, which
  // is not an exact shell name, so its argument is dropped; a::b and a::c spawn cmd.exe and
  // powershell and give the two messages. The same plain cmd would count for shell-invocation,
  // whose marks include it.
  expect_cases("shell-argument-unchecked",
               {
                   {"spawns only git", {edge("spawns", "sym:a::run", "proc:git"), unresolved}, {}},
                   {"also spawns sh", {edge("spawns", "sym:a::run", "proc:git"), edge("spawns", "sym:a::run", "proc:sh"),
                                       unresolved}, {text}},
                   {"the program after the last slash",
                    {unresolved, edge("spawns", "sym:a::run", "proc:/bin/sh")}, {text}},
                   {"cmd.exe and powershell are shells, cmd is not",
                    {edge("spawns", "sym:a::run", "proc:cmd"), unresolved, edge("spawns", "sym:a::b", "proc:cmd.exe"),
                     edge("spawn_arg", "sym:a::b", "proc:x", R"({"via":"unresolved"})"),
                     edge("spawns", "sym:a::c", "proc:proc:powershell"),
                     edge("spawn_arg", "sym:a::c", "proc:x", R"({"via":"unresolved"})")},
                    {text, text}},
                   {"exact names only", {edge("spawns", "sym:a::run", "proc:bash5"), unresolved}, {}},
                   {"a spawn from test code makes no shell spawner",
                    {edge("spawns", "sym:a::run", "proc:sh", test_role), unresolved}, {}},
                   {"a test argument, or one resolved otherwise",
                    {edge("spawns", "sym:a::run", "proc:sh"),
                     edge("spawn_arg", "sym:a::run", "proc:x", R"({"role":"test","via":"unresolved"})"),
                     edge("spawn_arg", "sym:a::run", "proc:x", R"({"via":"binding"})"),
                     edge("spawn_arg", "sym:a::run", "proc:x")},
                    {}},
               });
}

// Names match by prefix after ext: is stripped, once or repeatedly, and a bare authorize passes as
// well. authority shares its first seven letters with authorize but not the eighth. The sym:
// target fails because its prefix stays on, although authorize is its last part.
TEST(SecurityRules, DiscardedCheck) {
  expect_cases("discarded-check",
               {
                   {"check names by prefix",
                    {edge("discards", "sym:a::f", "ext:enforce_read"), edge("discards", "sym:a::f", "ext:permit"),
                     edge("discards", "sym:a::f", "ext:check_capability"),
                     edge("discards", "sym:a::f", "ext:ext:authorise_user"),
                     edge("discards", "sym:a::f", "authorize")},
                    {"enforce_read(..) called, answer discarded", "permit(..) called, answer discarded",
                     "check_capability(..) called, answer discarded", "authorise_user(..) called, answer discarded",
                     "authorize(..) called, answer discarded"}},
                   {"not check names",
                    {edge("discards", "sym:a::f", "ext:permission"), edge("discards", "sym:a::f", "ext:authority"),
                     edge("discards", "sym:a::f", "sym:app::auth::authorize")},
                    {}},
                   {"test code", {edge("discards", "sym:a::f", "ext:enforce", test_role)}, {}},
                   {"a call is not a discard", {edge("calls", "sym:a::f", "ext:enforce")}, {}},
               });
}

// An empty catch-all is reported only when the same symbol also calls a check. The cases take away
// one condition at a time: the check, the shared symbol, the boolean "empty", or the production
// role of the arm.
TEST(SecurityRules, DefaultAllowDispatch) {
  // Has no evidence, which does not matter here: the rule uses the caller of this edge and makes
  // no finding from it.
  const std::string checks = bare_edge("calls", "sym:a::dispatch", "ext:check_access");
  // In the second case the arm count is missing, then -2, then the text "3". All three are shown
  // as 0, and the findings stay three although their messages are equal. The test role sits on the
  // call, not on the arms, so it does not silence them.
  expect_cases("default-allow-dispatch",
               {
                   {"an empty catch-all where the arms check",
                    {checks, edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":4,"empty":true})")},
                    {"4 arms check; the catch-all does nothing"}},
                   {"the check call from test code still counts, arms unreadable",
                    {bare_edge("calls", "sym:a::dispatch", "ext:enforce", test_role),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"empty":true})"),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":-2,"empty":true})"),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":"3","empty":true})")},
                    {"0 arms check; the catch-all does nothing", "0 arms check; the catch-all does nothing",
                     "0 arms check; the catch-all does nothing"}},
                   {"the catch-all does something, or says nothing",
                    {checks, edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":2,"empty":false})"),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":2})"),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":2,"empty":"true"})")},
                    {}},
                   {"no caller checks",
                    {bare_edge("calls", "sym:a::dispatch", "ext:log"),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":2,"empty":true})")},
                    {}},
                   {"another symbol checks",
                    {bare_edge("calls", "sym:a::other", "ext:enforce"),
                     edge("default_arm", "sym:a::dispatch", "cap:dispatch", R"({"arms":2,"empty":true})")},
                    {}},
                   {"test code",
                    {checks, edge("default_arm", "sym:a::dispatch", "cap:dispatch",
                                  R"({"arms":2,"empty":true,"role":"test"})")},
                    {}},
               });
}

TEST(SecurityRules, PermissionGrantingArgument) {
  // The doubled braces become single ones in the JSON. The value goes in unescaped, so a flag
  // holding a quote or a backslash would spoil the line.
  const auto arg = [](std::string_view value) {
    return edge("spawn_arg", "sym:a::f", "proc:claude", fmt::format(R"({{"value":"{}","via":"literal"}})", value));
  };
  // The near misses mark the edges of both lists: --insecure-mode only begins like an exact flag,
  // and --disable lacks the last hyphen of its prefix. The numeric value 1 and the missing value
  // must be passed over quietly.
  expect_cases("permission-granting-argument",
               {
                   {"flags that relax",
                    {arg("--dangerously-skip-permissions"), arg("--disable-web-security"), arg("--allow-all-tools"),
                     arg("--insecure"), arg("--no-check-certificate"), arg("--no-verify"), arg("--trust-all")},
                    {"passes --dangerously-skip-permissions", "passes --disable-web-security",
                     "passes --allow-all-tools", "passes --insecure", "passes --no-check-certificate",
                     "passes --no-verify", "passes --trust-all"}},
                   {"near misses",
                    {arg("--insecure-mode"), arg("--no-verify-ssl"), arg("--trust-all-certs"), arg("-k"),
                     arg("--disable"), edge("spawn_arg", "sym:a::f", "proc:x", R"({"value":1})"),
                     edge("spawn_arg", "sym:a::f", "proc:x")},
                    {}},
                   {"test code",
                    {edge("spawn_arg", "sym:a::f", "proc:x", R"({"role":"test","value":"--no-verify"})")},
                    {}},
               });
}

// The starting config has this rule switched off, yet its measure is present: switching off
// affects the scoring, not the measuring.
TEST(SecurityRules, UnboundedSendSync) {
  const auto at = [](std::string_view attrs) { return edge("unsafe_at", "sym:a::Holder", "cap:unsafe", attrs); };
  // Each near miss changes one attribute of a reported edge. "bounded" may be true, absent or 0,
  // and none of them equals the boolean false; the other two change the form and the trait.
  expect_cases("unbounded-send-sync",
               {
                   {"unbounded Send and Sync",
                    {at(R"({"bounded":false,"form":"unsafe impl","trait":"Sync"})"),
                     at(R"({"bounded":false,"form":"unsafe impl","trait":"Send"})")},
                    {"unsafe impl Sync with no Send or Sync bound", "unsafe impl Send with no Send or Sync bound"}},
                   {"bounded, unknown or another form",
                    {at(R"({"bounded":true,"form":"unsafe impl","trait":"Send"})"),
                     at(R"({"form":"unsafe impl","trait":"Send"})"),
                     at(R"({"bounded":0,"form":"unsafe impl","trait":"Send"})"),
                     at(R"({"bounded":false,"form":"unsafe fn","trait":"Send"})"),
                     at(R"({"bounded":false,"form":"unsafe impl","trait":"Unpin"})")},
                    {}},
                   {"test code", {at(R"({"bounded":false,"form":"unsafe impl","role":"test","trait":"Send"})")}, {}},
               });
}

}  // namespace
}  // namespace jeq_score::metrics
