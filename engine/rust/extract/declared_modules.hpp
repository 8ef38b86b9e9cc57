#pragma once
// Modules a file declares with `mod name;` whose file the snapshot does not
// hold: each said to be left out, and why.
#include <vector>

#include "jeq_rust/stats.hpp"
#include "jeq_vfs/vfs.hpp"
#include "rust/prepass/parsed_file.hpp"

namespace jeq_rust::extract {

// crate_root: the file is a target's root, whose modules sit beside it as a
// mod.rs file's do.
std::vector<LeftOut> missing_modules(const jeq_vfs::Vfs& snapshot, const prepass::ParsedFile& file, bool crate_root);

}  // namespace jeq_rust::extract
