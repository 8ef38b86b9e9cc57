#pragma once
// How a called path is named and what kind of call it is.
#include <functional>
#include <optional>
#include <unordered_set>
#include <string>
#include <string_view>

#include "rust/prepass/package_facts.hpp"
#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// A path expression's segments joined with "::" (see syntax::path_segments);
// nothing for every other expression.
std::optional<std::string> callee_path(const syntax::Node& expr);

struct ResolvedPath {
  std::string path;  // with the file's aliases applied to its first segment
  std::string bare;  // the resolved path's last segment
};

ResolvedPath resolve_path(std::string_view callee, const prepass::AliasMap& aliases);

enum class CallClass { none, spawn, env, exit, fs, net };

// The first class whose test holds, tried in this order: spawn, env, exit,
// fs, net. The tests compare bytes, so `MyCommand::new` is a spawn.
CallClass classify(std::string_view resolved);

bool is_net_path(std::string_view path);

// Whether a resolved path of class spawn (`...Command::new`) can name a
// process command. It does when it leads to the `Command` of a process
// module (prepass::is_process_module), through a `use`, an alias, a glob of
// such a module or its own segments. It does not when a `use` brings the
// name from any other crate (clap's builder `Command`), or when it leads to a
// type the snapshot defines (a workspace's own `PreparedCommand`); a name that
// leads to nothing keeps the suffix rule and spawns.
//   aliased: an `as` alias of the file made `resolved` out of what was written
//   imports: the file's plain `use` leaves, by last name ("*" for a process glob)
//   is_crate: whether a first path segment names a package of the snapshot
bool names_process_command(std::string_view resolved, bool aliased, const prepass::AliasMap& imports,
                           const std::function<bool(std::string_view)>& is_crate,
                           const std::unordered_set<std::string>& snapshot_types);

}  // namespace jeq_rust::visit
