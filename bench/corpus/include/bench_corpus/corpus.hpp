#pragma once
// The repositories the whole-scan benchmarks run on.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench_corpus {

struct Corpus {
  std::string name;
  std::string root;
};

// A generated workspace of about `lines` lines of ordinary Rust (functions,
// errors, spawns, environment reads, matches, lint attributes), written
// under a fresh temporary directory.
Corpus generated(std::size_t lines);

// A package of one Rust file of about `bytes` bytes: the functions of
// generated() in modules of one lib.rs.
Corpus one_file(std::size_t bytes);

// The largest crates of the local Cargo registry (Debian's librust-*-dev
// packages) by source bytes; none when it is absent.
std::vector<Corpus> largest_local_crates(std::size_t count);

// Bytes of resident memory that work adds at its peak, measured in a child
// process: freed heap is handed back and the peak reset to what the child
// then holds, and read again after the work. 0 when work answers false.
double added_peak_bytes(const std::function<bool()>& work);

// The one-minute load average, or -1 when it cannot be read.
double load_average();

}  // namespace bench_corpus
