/*
 * Checks which agent a process is taken for, first from an executable path with separate argument
 * words, then from one printed command line with an optional path. Both tests run a table whose
 * rows hold the inputs and the expected provider, an empty optional standing for no agent. The
 * second table is mainly about how the line is cut into words before the same kind of decision is
 * made.
 */
#include <gtest/gtest.h>

#include "app/usage/usage.hpp"

namespace {

using app_lib::usage::Provider;
using Args = std::vector<std::string>;

struct Case {
  std::string executable;
  Args arguments;
  std::optional<Provider> want;
};

TEST(ProviderFor, DecidesByNameInstallPlaceAndInterpreterWalk) {
  const std::string codex_js = "/home/u/.npm/lib/node_modules/@x/bin/codex.js";
  const std::string claude_cli = "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js";
  // A path without a usable last name gives none even when the first argument says claude, as the
  // rows for an empty path, "/" and "/usr/bin/.." pin. Names are matched by case, and endings such
  // as .js or .exe come off repeatedly. In the interpreter rows an option like --inspect ends the
  // walk without an answer, and so does a script that names no agent, even when a later word is
  // claude.
  const Case cases[] = {
      // Native programs: their own name, else the name they were started under.
      {"/usr/local/bin/claude", {"claude"}, Provider::claude},
      {"/opt/kimi-cli", {}, Provider::kimi},
      {"/usr/bin/cli", {"kimi", "--yolo"}, Provider::kimi},
      {"/usr/bin/cli", {}, std::nullopt},
      {"/usr/bin/bash", {"-bash"}, std::nullopt},
      {"/home/u/.local/share/claude/versions/1.0.51", {"whatever"}, Provider::claude},
      {"C:\\Tools\\codex.exe", {}, Provider::codex},
      {"/x/claude.js.js", {}, Provider::claude},
      {"/x/gemini.exe.exe", {}, Provider::gemini},
      {"/x/Claude", {}, std::nullopt},
      {"", {"claude"}, std::nullopt},
      {"/", {"claude"}, std::nullopt},
      {"/usr/bin/..", {"claude"}, std::nullopt},
      // node and friends: the first argument that is no known option decides.
      {"/usr/local/bin/node", {"node", codex_js}, Provider::codex},
      {"/usr/bin/node", {"node", claude_cli}, Provider::claude},
      {"/usr/bin/node", {"node", "--max-old-space-size=4096", "--no-warnings", "/opt/tools/claude"}, Provider::claude},
      {"/usr/bin/node", {"node", "-u", "-B", "--enable-source-maps", "/opt/tools/claude"}, Provider::claude},
      {"/usr/bin/node", {"node", "--inspect", "/opt/tools/claude"}, std::nullopt},
      {"/usr/bin/node", {"node", "-e", "require('claude')"}, std::nullopt},
      {"/usr/bin/node", {"node", "--eval", "x", "claude"}, std::nullopt},
      {"/usr/bin/python3", {"python3", "-c", "import claude"}, std::nullopt},
      {"/usr/bin/python3", {"python3", "-m", "kimi_cli"}, Provider::kimi},
      {"/usr/bin/python3.13", {"python3.13", "-m", "kimi_cli.cli"}, Provider::kimi},
      {"/usr/bin/python3", {"python3", "-m", "pip"}, std::nullopt},
      {"/usr/bin/python3", {"python3", "-m"}, std::nullopt},
      {"/usr/bin/python3.11", {"python3.11", "-m", "kimi_cli"}, std::nullopt},
      {"/usr/bin/bun", {"bun", "--", "/x/gemini.mjs"}, Provider::gemini},
      {"/usr/bin/bun", {"bun", "--"}, std::nullopt},
      {"/usr/bin/node", {"node", "./server.js", "claude"}, std::nullopt},
      {"/usr/bin/node", {"node", "", "claude"}, std::nullopt},
      {"/usr/bin/node", {"node"}, std::nullopt},
      {"/usr/bin/node", {"node", "--no-warnings"}, std::nullopt},
      {"/usr/bin/nodejs/", {"nodejs", "/x/grok"}, Provider::grok},
  };
  for (const auto& c : cases) {
    // Some rows have no arguments, and back() on an empty vector is undefined, so the message
    // tests for that first.
    EXPECT_EQ(app_lib::usage::provider_for(c.executable, c.arguments), c.want)
        << c.executable << " " << (c.arguments.empty() ? "" : c.arguments.back());
  }
}

TEST(ProviderOfProcess, KeepsAnExecutablePathWithSpacesWhole) {
  // When the line begins with the given path, "/opt/My Tools/node" stays one word and the script
  // after it decides. With a different path the line falls apart at its spaces, so the word after
  // /opt/My is Tools/node, which names no agent.
  struct {
    std::string line;
    std::optional<std::string> exe;
    std::optional<Provider> want;
  } cases[] = {
      {"/opt/My Tools/node /x/codex.js\n", "/opt/My Tools/node", Provider::codex},
      // The command line does not begin with the path: its words as printed.
      {"/opt/My Tools/node /x/codex.js", "/usr/bin/node", std::nullopt},
      {"node /x/codex.js", "/usr/bin/node", Provider::codex},
      {"  claude --resume \n", std::nullopt, Provider::claude},
      {"\n", std::nullopt, std::nullopt},
      {"", "/usr/bin/cli", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_lib::usage::provider_of_process(c.line, c.exe), c.want) << c.line;
}

}  // namespace
