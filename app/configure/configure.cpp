/*
 * Registers an HTTP MCP endpoint with coding agents by running each agent's own command-line tool.
 * For one agent, one() looks up the installed tool, picks its fixed arguments from a table, runs
 * it under a time limit and turns the outcome into a short message. The text helpers reduce the
 * tool's output to one trimmed line of bounded length, and work on UTF-8 that has already been
 * repaired. configure_mcp runs the agents one after another and then records the successful ones
 * in the settings.
 */
#include "app/configure/configure.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/agents/agents.hpp"
#include "app/config/settings.hpp"
#include "app/mcp/mcp.hpp"
#include "app/os/process/process.hpp"
#include "app/text/utf8.hpp"

namespace app_lib::configure {
namespace {

constexpr std::size_t KEEP = std::size_t{1} << 20;  // of each output stream
constexpr std::size_t SUMMARY_SCALARS = 200;

// The arguments before the endpoint address, which always comes last.
struct Registration {
  std::string_view command;
  std::array<std::string_view, 7> before;
  std::size_t count;
};
// The last number is how many slots are in use. Codex fills 4 of 7; the other three are empty
// views that must not reach the tool as empty arguments, so a changed row needs its count changed
// too.
constexpr std::array<Registration, 3> REGISTRATIONS{{
    {"claude", {"mcp", "add", "-s", "user", "--transport", "http", "jeq"}, 7},
    {"grok", {"mcp", "add", "-s", "user", "jeq", "--transport", "http"}, 7},
    {"codex", {"mcp", "add", "jeq", "--url"}, 4},
}};

// Length of the scalar that starts at `at` in well-formed UTF-8.
std::size_t scalar_length(std::string_view s, std::size_t at) {
  auto lead = static_cast<unsigned char>(s[at]);
  // The lead byte alone decides, so `at` must be on a scalar boundary: 0xC3 is below 0xE0 and
  // gives 2.
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t scalar_at(std::string_view s, std::size_t at, std::size_t length) {
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[at + i])); };
  // Each byte after the first adds six bits. For C3 A9 that is 0x03 << 6 | 0x29, which makes 0xE9.
  switch (length) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

// Unicode's White_Space property.
bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `s` without Unicode white space at either end; `s` is well-formed UTF-8.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t n = scalar_length(s, begin);
    if (!white(scalar_at(s, begin, n))) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, so that E3 80 80 is tested as the one
    // scalar U+3000 and not as three stray bytes.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!white(scalar_at(s, start, end - start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// The repair has to come before trim, which reads lengths from lead bytes without checking them
// against the end of the text.
std::string trimmed_text(const std::string& bytes) { return std::string(trim(text::utf8_lossy(bytes))); }

std::string_view first_line(std::string_view text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    // Without a further line feed lf is npos, and substr then takes all that is left.
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!trim(line).empty()) return trim(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return trim(text);
}

// The limit is tested only while text remains, so a line of exactly 200 scalars is returned whole
// and one of 201 loses its last and gains an ellipsis.
std::string cut(std::string_view line) {
  std::size_t at = 0;
  for (std::size_t scalars = 0; at < line.size(); ++scalars) {
    if (scalars == SUMMARY_SCALARS) return std::string(line.substr(0, at)) + "\u2026";
    at += scalar_length(line, at);
  }
  return std::string(line);
}

// Standard error wins over standard output, and the exit status stands in when both are blank, so
// a failure always has something to show.
std::string summary(const process::Finished& finished) {
  std::string text = trimmed_text(finished.err);
  if (text.empty()) text = trimmed_text(finished.out);
  if (text.empty()) text = "exited " + process::describe(finished);
  return cut(first_line(text));
}

// Whole seconds are shown as seconds and the rest in milliseconds: 30000 gives "30 seconds", 1500
// gives "1500 milliseconds".
std::string stopped(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  std::string amount = ms % 1000 != 0 ? std::to_string(ms) + " milliseconds"
                       : ms == 1000   ? std::string("1 second")
                                      : std::to_string(ms / 1000) + " seconds";
  return "did not finish within " + amount + ", so jeq stopped it.";
}

}  // namespace

Configured one(const std::string& command, const std::string& url, std::chrono::milliseconds limit) {
  auto agents = agents::detect();
  // The comparison is exact, so "Codex" does not find codex.
  auto agent = std::find_if(agents.begin(), agents.end(), [&](const agents::Agent& a) { return a.command == command; });
  if (agent == agents.end() || !agent->path) return {command, false, command + " is not on this machine any more.", ""};

  auto registration = std::find_if(REGISTRATIONS.begin(), REGISTRATIONS.end(),
                                   [&](const Registration& r) { return r.command == command; });
  if (registration == REGISTRATIONS.end()) {
    return {command, false,
            command + " has no `mcp add` command, so jeq will not edit its configuration by hand. Add an HTTP MCP "
                      "server named jeq at " + url + ".",
            ""};
  }
  std::vector<std::string> args(registration->before.begin(), registration->before.begin() + registration->count);
  args.push_back(url);
  // This is the text to show, with the bare command name; the process itself gets the detected
  // path and a separate argument list.
  std::string ran = command;
  for (const auto& a : args) ran += " " + a;

  process::Options options;
  options.limit = limit;
  options.keep = KEEP;
  auto finished = process::run(*agent->path, args, options);
  if (!finished) return {command, false, "could not run it: " + finished.error(), ran};
  // A timeout is tested before the exit status, so a stopped tool is reported by its limit and not
  // by how it ended.
  if (finished->timed_out) return {command, false, stopped(limit), ran};
  if (finished->ok()) return {command, true, "configured", ran};
  return {command, false, summary(*finished), ran};
}

nlohmann::ordered_json to_json(const Configured& configured) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["command"] = configured.command;
  out["ok"] = configured.ok;
  out["said"] = configured.said;
  out["ran"] = configured.ran;
  return out;
}

}  // namespace app_lib::configure

namespace app_lib {

std::vector<configure::Configured> configure_mcp(const std::vector<std::string>& commands) {
  std::string url = mcp::address();
  std::vector<configure::Configured> results;
  results.reserve(commands.size());
  for (const auto& command : commands) results.push_back(configure::one(command, url));

  // Without a single success the settings file is neither read nor written.
  if (std::none_of(results.begin(), results.end(), [](const auto& r) { return r.ok; })) return results;
  // Loaded only after the tools have run, so settings saved while they were running are included
  // in what is written back.
  config::Settings settings = config::settings();
  for (const auto& r : results) {
    // The search also sees names appended earlier in this loop, so a command given twice is stored
    // once.
    if (r.ok && std::find(settings.mcp.begin(), settings.mcp.end(), r.command) == settings.mcp.end()) {
      settings.mcp.push_back(r.command);
    }
  }
  // A lost record is not worth failing for: the agents are registered either way.
  (void)config::save_settings(settings);
  return results;
}

}  // namespace app_lib
