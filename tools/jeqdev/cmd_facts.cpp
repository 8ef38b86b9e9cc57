// jeqdev facts DIR [--stats]: the fact stream of a directory on stdout.
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "app/os/parallel/parallel.hpp"
#include "jeq_vfs/vfs.hpp"
#include "registry.hpp"
#include "jeq_rust/run.hpp"

namespace {

// Turns a directory into a snapshot, extracts its facts into one string and writes that to stdout;
// errors and the optional counts go to stderr, so the stream can be piped alone. Failures listed
// in a successful result leave the exit code 0.
int run(std::span<const std::string_view> args) {
  std::string_view dir;
  bool stats = false;
  for (const auto a : args) {
    if (a == "--stats")
      stats = true;
    else if (dir.empty())
      dir = a;
    else
      dir = {};
  }
  // A second directory empties dir again and a third would refill it, so "a b" fails the first
  // test and "a b c" the second.
  if (dir.empty() || args.size() > 2) {
    std::fputs("usage: jeqdev facts DIR [--stats]\n", stderr);
    return 1;
  }
  const auto snapshot = jeq_vfs::read_dir(dir);
  if (!snapshot) {
    jeqdev::print_error(snapshot.error());
    return 1;
  }
  std::string out;
  const auto result = jeq_rust::extract::run(*snapshot, out, app_lib::parallel::threads());
  // Written before the result is checked, so text gathered ahead of a failure still reaches
  // stdout.
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!result) {
    fmt::print(stderr, "{}\n", result.error().display());
    return 1;
  }
  if (stats) {
    for (const auto& f : result->failures) fmt::print(stderr, "{}\n", f);
    for (const auto& d : result->damaged) {
      std::string lines;
      // Ranges 3 to 5 and 9 to 9 read "3-5, 9-9".
      for (const auto& [from, to] : d.lines) lines += fmt::format("{}{}-{}", lines.empty() ? "" : ", ", from, to);
      fmt::print(stderr, "{}: measured with unreadable parts skipped (lines {})\n", d.path, lines);
    }
    fmt::print(stderr, "packages {} files {} nodes {} edges {} failures {}\n", result->packages, result->files,
               result->nodes, result->edges, result->failures.size());
  }
  return 0;
}

const bool registered = jeqdev::add({"facts", "DIR [--stats]", run});

}  // namespace
