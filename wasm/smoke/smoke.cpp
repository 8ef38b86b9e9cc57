// Scores a small crate held in memory, the way the browser hands the engine
// its files. Built for wasm32-wasi against every engine library and the stub
// host, and run under node's WASI, so that a platform call creeping into the
// engine breaks the build or this run.
#include <cstdio>

#include "jeq_scan/scan.hpp"
#include "jeq_vfs/vfs.hpp"

int main() {
  jeq_vfs::Vfs snapshot("/repo");
  snapshot.insert("Cargo.toml", "[package]\nname = \"smoke\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
  snapshot.insert("src/lib.rs", "pub fn add(a: u32, b: u32) -> u32 {\n    a + b\n}\n");
  auto scanned = jeq_scan::from_snapshot(snapshot, "/repo", std::nullopt, jeq_scan::Quote::lines);
  if (!scanned) {
    std::fprintf(stderr, "wasm smoke: %s\n", scanned.error().c_str());
    return 1;
  }
  std::printf("wasm smoke: %zu files, %llu lines, scores %s\n", static_cast<std::size_t>(scanned->files),
              static_cast<unsigned long long>(scanned->lines), scanned->report["scores"].dump().c_str());
  return 0;
}
