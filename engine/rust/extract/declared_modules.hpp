#pragma once
// Modules a file declares with `mod name;` whose file the snapshot does not
// hold: each said to be left out, and why.
#include <string>
#include <vector>

#include "jeq_rust/stats.hpp"
#include "jeq_vfs/vfs.hpp"
#include "rust/prepass/parsed_file.hpp"

namespace jeq_rust::extract {

// Each `mod name;` of a file: the paths its file may have, the likeliest
// first. Kept apart from the snapshot, so that a file's parse can be kept
// while other files come and go.
using Declared = std::vector<std::vector<std::string>>;

// crate_root: the file is a target's root, whose modules sit beside it as a
// mod.rs file's do.
Declared declared_modules(const prepass::ParsedFile& file, bool crate_root);
std::vector<LeftOut> missing_modules(const jeq_vfs::Vfs& snapshot, const Declared& declared);

}  // namespace jeq_rust::extract
