/*
 * Runs git as a child process under the caller's own environment, extended with configuration that
 * outranks the repository's. The entries of environ are copied, passed through safe_environment
 * and handed to the process runner, whose result is folded into a status and the output.
 */
#include "app/os/git/run.hpp"

#include <array>
#include <charconv>
#include <utility>

#include "app/os/process/process.hpp"

extern char** environ;

namespace app_lib::git {
namespace {

// Values git reads from GIT_CONFIG_KEY_n/VALUE_n; they beat the repository's
// own .git/config, so a cloned repository cannot make git run its commands.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kSafe{{
    {"core.fsmonitor", "false"},
    {"core.hooksPath", "/dev/null"},
}};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::vector<std::string> safe_environment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  out.reserve(env.size() + 1 + 2 * kSafe.size());
  unsigned count = 0;
  for (const auto& entry : env) {
    // The old count is left out of the copy, since a new one is written at the end. A value that
    // is not wholly a number, or does not fit, leaves count as it was.
    if (starts_with(entry, "GIT_CONFIG_COUNT=")) {
      std::string_view value = std::string_view(entry).substr(17);
      unsigned parsed = 0;
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      if (ec == std::errc() && ptr == value.data() + value.size()) count = parsed;
      continue;
    }
    out.push_back(entry);
  }
  // Numbering goes on from the entries already there: with a count of 1, the new pairs take 1 and
  // 2 and the count becomes 3.
  for (const auto& [key, value] : kSafe) {
    out.push_back("GIT_CONFIG_KEY_" + std::to_string(count) + "=" + std::string(key));
    out.push_back("GIT_CONFIG_VALUE_" + std::to_string(count) + "=" + std::string(value));
    ++count;
  }
  out.push_back("GIT_CONFIG_COUNT=" + std::to_string(count));
  return out;
}

Ran run(const std::filesystem::path& root, const std::vector<std::string>& args) {
  std::vector<std::string> full{"-C", root.string()};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<std::string> current;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) current.emplace_back(*e);
  process::Options options;
  options.search_path = true;
  options.env = safe_environment(current);
  Ran ran;
  auto done = process::run("git", full, options);
  // Without an exit code the status keeps its -1, so ok() is false, yet output already read is
  // still handed over.
  if (done && done->code) ran.status = *done->code;
  if (done) ran.out = std::move(done->out);
  return ran;
}

}  // namespace app_lib::git
