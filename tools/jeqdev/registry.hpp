#pragma once
// Subcommands of the development driver register themselves at start-up:
//   static const bool registered = jeqdev::add({"snapshot", "DIR", run});
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace jeqdev {

// Arguments after the subcommand name. Returns the process exit code.
using Run = int (*)(std::span<const std::string_view> args);

struct Command {
  std::string_view name;
  std::string_view usage;  // arguments, shown in the help text
  Run run;
};

bool add(Command command);
const Command* find(std::string_view name);
void print_usage();  // to stderr

// Text from a repository (paths, rule ids inside messages) made safe for a
// terminal: control characters become \xNN, so that a name cannot retitle or
// clear the user's terminal.
std::string terminal_text(std::string_view text);

// One line of terminal_text(text) on stderr.
void print_error(std::string_view text);

// A file named on the command line, read whole; nothing when it cannot be
// opened or read. Not through the host's reader: that one takes regular files
// only, and a pipe here is fine.
std::optional<std::string> read_input(const std::string& path);

}  // namespace jeqdev
