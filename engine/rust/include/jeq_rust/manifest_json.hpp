#pragma once
// The metadata as JSON, for what must print it or pass it between engine
// instances; the extraction itself reads the record. Objects key-ordered:
//   {"lock": {name: version},
//    "packages": [{"dependencies": [{"kind": "normal"|"dev"|"build", "name"}],
//                  "manifest_path", "name",
//                  "targets": [{"kind": [kind], "name", "src_path"}],
//                  "version"}]}
#include <nlohmann/json.hpp>

#include "jeq_rust/manifest.hpp"

namespace jeq_rust::manifest {

nlohmann::json to_json(const Metadata& metadata);

// The record of such a value, read without trusting it: a missing or
// ill-typed key reads as nothing. A package's name or a target's source path
// then stays absent; a dependency without a text name, an unknown target kind
// and an ill-typed lock entry are dropped; a missing target name is the
// package's, a missing or unknown dependency kind is "normal", a missing
// manifest path or version is empty.
Metadata from_json(const nlohmann::json& value);

}  // namespace jeq_rust::manifest
