#pragma once
// How a called path is named and what kind of call it is.
#include <optional>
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

}  // namespace jeq_rust::visit
