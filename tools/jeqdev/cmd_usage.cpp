// jeqdev usage provider EXE [ARG...]: the agent an executable with that
//   command line is (ARG... is the whole command line, the program first),
//   or "none".
// jeqdev usage foreground PID: the agent a running process is, or "none".
// jeqdev usage read HOME PROVIDER [--repeat N]: the plan usage record as
//   JSON, N times (1 unless given) through one reader, so that files left
//   unchanged are not read again.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "app/usage/usage.hpp"
#include "registry.hpp"

namespace {

namespace usage = app_lib::usage;

int fail(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return 2;
}

void print(const std::optional<usage::Provider>& p) {
  std::printf("%s\n", p ? std::string(usage::word(*p)).c_str() : "none");
}

template <typename N>
std::optional<N> number(std::string_view text) {
  N n{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

int run(std::span<const std::string_view> args) {
  constexpr const char* kUsage =
      "usage: jeqdev usage provider EXE [ARG...] | foreground PID | read HOME PROVIDER [--repeat N]";
  if (args.empty()) return fail(kUsage);
  const std::string_view what = args[0];
  if (what == "provider" && args.size() >= 2) {
    std::vector<std::string> words(args.begin() + 2, args.end());
    print(usage::provider_for(args[1], words));
    return 0;
  }
  if (what == "foreground" && args.size() == 2) {
    auto pid = number<pid_t>(args[1]);
    if (!pid) return fail("PID is not a number");
    print(usage::foreground(*pid));
    return 0;
  }
  if (what == "read" && (args.size() == 3 || (args.size() == 5 && args[3] == "--repeat"))) {
    auto provider = usage::provider_named(args[2]);
    if (!provider) return fail("PROVIDER is one of claude, codex, grok, kimi, gemini");
    unsigned repeat = 1;
    if (args.size() == 5) {
      auto n = number<unsigned>(args[4]);
      if (!n || *n == 0) return fail("N is a positive number");
      repeat = *n;
    }
    usage::Reader reader;
    for (unsigned i = 0; i < repeat; ++i)
      std::printf("%s\n", usage::to_json(reader.read(std::string(args[1]), *provider)).dump().c_str());
    return 0;
  }
  return fail(kUsage);
}

const bool registered =
    jeqdev::add({"usage", "provider EXE [ARG...] | foreground PID | read HOME PROVIDER [--repeat N]", run});

}  // namespace
