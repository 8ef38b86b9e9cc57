// jeqdev invoke [OPTIONS] COMMAND [JSON-ARGS]: one page command through the
// real dispatcher of a headless application (window "main"): the answer's
// JSON on stdout (exit 0) or the rejection on stderr (exit 1).
//
// jeqdev invoke [OPTIONS] --script: one command per stdin line,
//   [@LABEL] COMMAND [JSON-ARGS]   (LABEL: the calling window, else "main")
//   sleep MS
//   wait EVENT   (returns once an event of that name has printed that no
//                 earlier wait took)
// each run to its answer: "answer N JSON" or "error N TEXT" (N: the line's
// number), with the application's events ("event NAME JSON") and channel
// messages ("channel NAME JSON", for an argument {"channel": "NAME"}) in
// the order they happen. The exit hook runs after the last line.
//
// The account's seams: --identity URL and --web URL replace the service
// bases, --opener PROGRAM opens the sign-in page (it gets the address as one
// line on stdin; exit 0 means opened), --sign-in-limit SECONDS replaces the
// time the sign-in waits for the browser.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/account/account.hpp"
#include "app/lib/headless.hpp"
#include "app/lib/wiring.hpp"
#include "app/mcp/mcp.hpp"
#include "jeq_schema/text.hpp"
#include "options.hpp"
#include "registry.hpp"

namespace {

using app_lib::Json;
namespace headless = app_lib::headless;

struct Invoke {
  headless::Options app;
  bool script = false;
  bool mcp = false;
  std::uint16_t port = app_lib::mcp::PORT;
  app_lib::account::Options account;
  bool account_set = false;
};

using jeqdev::Applied;

// Options come before the command.
constexpr jeqdev::Option<Invoke> kOptions[] = {
    {"--mcp", "", [](Invoke& i, std::string_view) -> Applied { return i.mcp = true, Applied{}; }},
    {"--port", "N", jeqdev::port_into<Invoke, &Invoke::port>},
    {"--script", "", [](Invoke& i, std::string_view) -> Applied { return i.script = true, Applied{}; }},
    {"--identity", "URL",
     [](Invoke& i, std::string_view value) -> Applied {
       i.account.identity_base = value;
       return i.account_set = true, Applied{};
     }},
    {"--web", "URL",
     [](Invoke& i, std::string_view value) -> Applied {
       i.account.web_base = value;
       return i.account_set = true, Applied{};
     }},
    {"--opener", "PROGRAM",
     [](Invoke& i, std::string_view value) -> Applied {
       i.account.opener = app_lib::account::program_opener(std::string(value));
       return i.account_set = true, Applied{};
     }},
    {"--sign-in-limit", "SECONDS",
     [](Invoke& i, std::string_view value) -> Applied {
       const std::string digits(value);
       if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
         return std::unexpected("--sign-in-limit expects whole seconds, got " + digits);
       i.account.sign_in_limit = std::chrono::seconds(std::stoul(digits));
       return i.account_set = true, Applied{};
     }},
};

// The events a script has seen, by name, and how many its waits took.
struct Events {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::size_t, std::less<>> seen, taken;

  void saw(const std::string& line) {
    if (!line.starts_with("event ")) return;
    const std::string name = line.substr(6, line.find(' ', 6) - 6);
    std::lock_guard lock(mutex);
    ++seen[name];
    changed.notify_all();
  }
  void wait(std::string_view name) {
    std::unique_lock lock(mutex);
    const std::string key(name);
    changed.wait(lock, [&] { return seen[key] > taken[key]; });
    ++taken[key];
  }
};

Events events;

std::mutex printing;

void print(FILE* to, const std::string& line) {
  std::lock_guard lock(printing);
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

// A rejection is shown as its text when it is one, else as its JSON.
std::string rejection(const std::string& json) {
  const Json value = Json::parse(json, nullptr, false);
  return value.is_string() ? value.get<std::string>() : json;
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::pair<std::string_view, std::string_view> word(std::string_view s) {
  s = trim(s);
  const auto end = s.find_first_of(" \t");
  if (end == std::string_view::npos) return {s, {}};
  return {s.substr(0, end), trim(s.substr(end))};
}

std::expected<Json, std::string> arguments(std::string_view text) {
  if (text.empty()) return Json::object();
  Json value = jeq_schema::json_too_deep(text) ? Json(Json::value_t::discarded) : Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::unexpected("JSON-ARGS is not JSON: " + std::string(text));
  return value;
}

int script(headless::Application& app) {
  std::string line;
  for (std::size_t n = 1; std::getline(std::cin, line); ++n) {
    auto [first, rest] = word(line);
    if (first.empty()) continue;
    const std::string number = std::to_string(n);
    if (first == "sleep") {
      const auto ms = std::strtoull(std::string(rest).c_str(), nullptr, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      continue;
    }
    if (first == "wait") {
      events.wait(rest);
      continue;
    }
    std::string window = "main";
    if (first.starts_with('@')) {
      window = first.substr(1);
      std::tie(first, rest) = word(rest);
    }
    auto args = arguments(rest);
    if (!args) {
      print(stdout, "error " + number + " " + args.error());
      continue;
    }
    const auto outcome = app.call(window, std::string(first), *args);
    print(stdout, outcome.ok ? "answer " + number + " " + outcome.json
                             : "error " + number + " " + rejection(outcome.json));
  }
  app.exit();
  return 0;
}

int usage() {
  print(stderr, "usage: jeqdev invoke" + jeqdev::option_usage(kOptions) +
                    " COMMAND [JSON-ARGS]   (or --script, reading commands from stdin)");
  return 2;
}

int run(std::span<const std::string_view> args) {
  Invoke invoke;
  const auto parsed = jeqdev::parse_options(args, kOptions, invoke);
  if (!parsed) return print(stderr, parsed.error()), usage();
  const std::size_t i = *parsed;
  const auto rest = args.subspan(i);
  if (invoke.script ? !rest.empty() : (rest.empty() || rest.size() > 2)) return usage();
  if (invoke.mcp)
    invoke.app.startup.start_mcp = [port = invoke.port](app_lib::States& states) {
      app_lib::wiring::start_mcp_on(states, port);
    };

  Json body = Json::object();
  if (!invoke.script && rest.size() == 2) {
    auto parsed = arguments(rest[1]);
    if (!parsed) return print(stderr, parsed.error()), 2;
    body = std::move(*parsed);
  }

  // Only a script shows what the application sends besides the answer.
  headless::Print lines = [](const std::string&) {};
  if (invoke.script)
    lines = [](const std::string& line) {
      print(stdout, line);
      events.saw(line);
    };
  if (invoke.account_set)
    invoke.app.startup.manage_account = [account = invoke.account](app_lib::States& states) {
      return app_lib::wiring::manage_account_with(states, account);
    };
  auto app = headless::Application::start(std::move(invoke.app), lines);
  if (!app) return print(stderr, app.error()), 101;
  if (invoke.script) return script(**app);

  const auto outcome = (*app)->call("main", std::string(rest[0]), body);
  (*app)->exit();
  if (!outcome.ok) return print(stderr, rejection(outcome.json)), 1;
  print(stdout, outcome.json);
  return 0;
}

const bool registered =
    jeqdev::add({"invoke",
                 "[--mcp] [--port N] [--identity URL] [--web URL] [--opener PROGRAM] [--sign-in-limit SECONDS] "
                 "(COMMAND [JSON-ARGS] | --script)",
                 run});

}  // namespace
