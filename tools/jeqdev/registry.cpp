/*
 * Keeps the table of subcommands, which they fill at start-up and main searches by name, and holds
 * the helpers for escaping terminal text and reading input whole.
 */
#include "registry.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace jeqdev {
namespace {
std::vector<Command>& commands() {
  // Built on the first call, so add() works from another file's static initializer, whatever order
  // the files are initialized in.
  static std::vector<Command> all;
  return all;
}
}  // namespace

bool add(Command command) {
  commands().push_back(command);
  return true;
}

const Command* find(std::string_view name) {
  for (const auto& c : commands())
    if (c.name == name) return &c;
  return nullptr;
}

void print_usage() {
  auto sorted = commands();
  std::ranges::sort(sorted, {}, &Command::name);
  std::fputs("usage: jeqdev COMMAND ARGS...\n", stderr);
  for (const auto& c : sorted)
    std::fprintf(stderr, "  jeqdev %.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.usage.size()),
                 c.usage.data());
}

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Newlines and tabs are escaped too: a newline becomes \x0a. Bytes from 0x80 up pass
    // unchanged, which keeps UTF-8 names whole.
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

void print_error(std::string_view text) { std::fprintf(stderr, "%s\n", terminal_text(text).c_str()); }

std::optional<std::string> read_input(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string text;
  char buf[64 * 1024];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  // Asked before fclose, after which f may no longer be used.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return text;
}

}  // namespace jeqdev
