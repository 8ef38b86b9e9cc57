// Which coding agent a process is, from its executable path and command line.
#include <algorithm>
#include <array>

#include "app/text/words.hpp"
#include "usage.hpp"

namespace app_lib::usage {
namespace {

// A row of either table below: kAgents compares the name with a whole file name, kInstallFragments
// looks for it anywhere in the path.
struct Name {
  std::string_view name;
  Provider provider;
};
constexpr Name kAgents[] = {
    {"claude", Provider::claude}, {"codex", Provider::codex}, {"grok", Provider::grok},
    {"kimi", Provider::kimi},     {"kimi-cli", Provider::kimi}, {"gemini", Provider::gemini},
};
// The slashes at both ends make a fragment match whole folder names only, so
// "/@openai/codex-extra/" does not count.
constexpr Name kInstallFragments[] = {
    {"/@anthropic-ai/claude-code/", Provider::claude},
    {"/.local/share/claude/versions/", Provider::claude},
    {"/@openai/codex/", Provider::codex},
    {"/@google/gemini-cli/", Provider::gemini},
};
// Compared exactly: a Python version that is not listed is treated as an ordinary program, and its
// script is not looked at.
constexpr std::string_view kInterpreters[] = {"bun",     "node",       "nodejs",     "python",
                                              "python3", "python3.12", "python3.13", "python3.14"};
// These take no separate value, so the argument after one of them can still be the script.
constexpr std::string_view kPassedOver[] = {"-u", "-B", "--no-warnings", "--enable-source-maps"};
// What follows is program text, not a script path, so the search ends without an answer.
constexpr std::string_view kInline[] = {"-e", "-p", "-c", "--eval", "--print"};

template <std::size_t N>
bool one_of(std::string_view s, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), s) != std::end(set);
}

void cut_all(std::string_view& s, std::string_view suffix) {
  while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
}

// The last component of a path as the path library names it: repeated and
// trailing separators and "." components do not count; none for an empty
// path, a root, or a path ending in "..".
std::optional<std::string_view> file_name(std::string_view path) {
  // Loops because each cut can expose another: "a/./" becomes "a/.", then "a".
  while (true) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path.ends_with("/.")) {
      path.remove_suffix(2);
      if (path.empty()) return std::nullopt;  // "/."
      continue;
    }
    break;
  }
  if (path.empty() || path == "/" || path == ".") return std::nullopt;
  const auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == ".." || last.empty()) return std::nullopt;
  return last;
}

}  // namespace

std::optional<Provider> named(std::string_view path_in) {
  std::string path(path_in);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::string_view segment = path;
  if (auto slash = segment.rfind('/'); slash != std::string_view::npos) segment = segment.substr(slash + 1);
  // Each ending is cut repeatedly but in this fixed order: "codex.js.exe" comes down to "codex",
  // while "codex.exe.js" stops at "codex.exe" and matches no agent name.
  cut_all(segment, ".exe");
  cut_all(segment, ".js");
  cut_all(segment, ".mjs");
  for (const auto& agent : kAgents)
    if (segment == agent.name) return agent.provider;
  // Reached when the file name says nothing, as in "/lib/@openai/codex/bin/cli.js", where the
  // install folder gives the answer.
  for (const auto& fragment : kInstallFragments)
    if (path.find(fragment.name) != std::string::npos) return fragment.provider;
  return std::nullopt;
}

std::optional<Provider> provider_for(std::string_view executable, const std::vector<std::string>& arguments) {
  if (auto p = named(executable)) return p;
  auto name = file_name(executable);
  if (!name) return std::nullopt;
  // A program that is no interpreter gets one more chance through argument 0, which may differ
  // from the executable's path.
  if (!one_of(*name, kInterpreters)) {
    if (arguments.empty()) return std::nullopt;
    return named(arguments[0]);
  }
  if (arguments.size() < 2) return std::nullopt;
  // Starts at 1, since argument 0 is the interpreter itself. The first argument that is not passed
  // over settles the result, even when that is no provider.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (one_of(a, kPassedOver) || a.starts_with("--max-old-space-size=")) continue;
    if (one_of(a, kInline)) return std::nullopt;
    if (a == "-m") {
      if (i + 1 < arguments.size() && (arguments[i + 1] == "kimi_cli" || arguments[i + 1] == "kimi_cli.cli"))
        return Provider::kimi;
      return std::nullopt;
    }
    if (a == "--") {
      if (i + 1 < arguments.size()) return named(arguments[i + 1]);
      return std::nullopt;
    }
    // An unknown option might take the next argument as its value, so guessing at a script stops
    // here.
    if (a.starts_with("-")) return std::nullopt;
    return named(a);
  }
  return std::nullopt;
}

std::optional<Provider> provider_of_process(std::string_view command_line, std::optional<std::string> executable) {
  const std::string_view line = text::trim_unicode(command_line);
  std::vector<std::string> words;
  if (!executable) {
    // With no executable path, the first word serves as both the executable and argument 0.
    for (auto w : text::words(line)) words.emplace_back(w);
    if (words.empty()) return std::nullopt;
    return provider_for(words[0], words);
  }
  // A path with spaces stays whole when the command line begins with it.
  if (line.starts_with(*executable)) {
    // For "/opt/my tools/node /x/codex.js" this keeps the path as argument 0 and the script as
    // argument 1; plain splitting would put "tools/node" where the script belongs.
    words.push_back(*executable);
    for (auto w : text::words(line.substr(executable->size()))) words.emplace_back(w);
  } else {
    for (auto w : text::words(line)) words.emplace_back(w);
  }
  return provider_for(*executable, words);
}

}  // namespace app_lib::usage
