// jeqdev snapshot DIR: the keys of the repository snapshot, one per line.
#include <cstdio>
#include <filesystem>
#include <string>

#include "jeq_vfs/vfs.hpp"
#include "registry.hpp"

namespace {

int run(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: jeqdev snapshot DIR\n", stderr);
    return 1;
  }
  const std::string dir(args[0]);
  std::error_code ec;
  // The snapshot itself forgives a missing root; a person at the prompt wants to hear of it.
  if (!std::filesystem::is_directory(dir, ec)) {
    std::fprintf(stderr, "jeqdev snapshot: not a directory: %s\n", dir.c_str());
    return 1;
  }
  const auto vfs = jeq_vfs::from_dir(dir);
  for (const auto& [path, _] : vfs.files) {
    const std::string shown = jeqdev::terminal_text(path);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const bool registered = jeqdev::add({"snapshot", "DIR", run});

}  // namespace
