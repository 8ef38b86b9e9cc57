// jeqdev metadata DIR: the Cargo metadata of a directory as compact JSON.
#include <cstdio>

#include <fmt/format.h>

#include "jeq_vfs/vfs.hpp"
#include "registry.hpp"
#include "jeq_rust/manifest.hpp"
#include "jeq_rust/manifest_json.hpp"

namespace {

// Reads the manifests of one directory and prints them as a single JSON line, or the error on
// stderr with exit code 1.
int run(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: jeqdev metadata DIR\n", stderr);
    return 1;
  }
  const auto meta = jeq_rust::manifest::read(jeq_vfs::from_dir(args[0]));
  if (!meta) {
    fmt::print(stderr, "cargo metadata: {}\n", meta.error());
    return 1;
  }
  // With replace, invalid UTF-8 in a string becomes U+FFFD; the default handler would throw.
  fmt::print("{}\n", jeq_rust::manifest::to_json(*meta).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return 0;
}

const bool registered = jeqdev::add({"metadata", "DIR", run});

}  // namespace
