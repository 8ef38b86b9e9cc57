#pragma once
// Running an outside program directly (no shell) and collecting what it did.
//
// The child gets standard input from /dev/null, only descriptors 0-2, a process
// group of its own and default signal handling. Both outputs are read together,
// so a program that fills one pipe while the other is waited on cannot stall.
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace app_lib::process {

struct Options {
  // Look `program` up in PATH (from `env` when given) unless it holds a slash.
  bool search_path = false;
  // Working directory of the child; the caller's own when unset.
  std::optional<std::filesystem::path> cwd;
  // Whole environment as NAME=value entries; the caller's own when unset.
  std::optional<std::vector<std::string>> env;
  // After this long the child's whole process group is killed; no limit when unset.
  std::optional<std::chrono::milliseconds> limit;
  // Bytes kept of each output stream; the rest is read and dropped.
  std::size_t keep = std::numeric_limits<std::size_t>::max();
};

struct Finished {
  std::string out;          // standard output, raw bytes, at most `keep`
  std::string err;          // standard error, raw bytes, at most `keep`
  std::optional<int> code;  // exit code when the program exited by itself
  int signal = 0;           // the signal that ended it, 0 when it exited
  bool core = false;        // a core was dumped
  bool timed_out = false;   // killed because it outlived the limit
  bool ok() const { return code == 0; }
};

// Starts `program` with `args` (argv[0] is `program` as given) and waits until
// it exits. The wait ends with the child itself, even when something it left
// behind still holds its output open. Fails only when the program could not be
// started (not found, not executable, bad interpreter, bad working directory),
// with the system's error text.
[[nodiscard]] std::expected<Finished, std::string> run(const std::string& program,
                                                       const std::vector<std::string>& args,
                                                       const Options& options = {});

// How the program ended, in words: "exit status: 3", "signal: 9 (SIGKILL)",
// "signal: 6 (SIGABRT) (core dumped)".
std::string describe(const Finished& finished);

}  // namespace app_lib::process
