/*
 * Spells a call's callee as a `::` path, rewrites its first segment through the file's aliases,
 * and sorts the result by plain text tests. The path from resolve_path is the form classify and
 * names_process_command expect. The spawn test looks only at the ending, so names_process_command
 * narrows it by tracing the first segment through the imports.
 */
#include "rust/visit/call_paths.hpp"

#include "rust/prepass/collector.hpp"
#include "rust/syntax/exprs.hpp"

namespace jeq_rust::visit {

std::optional<std::string> callee_path(const syntax::Node& expr) {
  const auto k = expr.symbol();
  if (k != kind::identifier && k != kind::scoped_identifier && k != kind::generic_function && k != kind::self && k != kind::super &&
      k != kind::crate && k != kind::metavariable)
    return std::nullopt;
  const auto segments = syntax::path_segments(expr);
  // A node of an accepted kind can still have no readable segments, which counts as no path.
  if (!segments || segments->empty()) return std::nullopt;
  std::string out;
  for (const auto& s : *segments) {
    if (!out.empty()) out += "::";
    out += s;
  }
  return out;
}

ResolvedPath resolve_path(std::string_view callee, const prepass::AliasMap& aliases) {
  // One lookup, not repeated on its result: with `P` aliased to `std::process`, `P::Command::new`
  // becomes `std::process::Command::new` and bare is `new`.
  ResolvedPath r{std::string(callee), {}};
  if (const auto cut = callee.find("::"); cut != std::string_view::npos) {
    if (const auto a = aliases.find(std::string(callee.substr(0, cut))); a != aliases.end())
      r.path = a->second + std::string(callee.substr(cut));
  } else if (const auto a = aliases.find(r.path); a != aliases.end()) {
    r.path = a->second;
  }
  const auto last = r.path.rfind("::");
  r.bare = last == std::string::npos ? r.path : r.path.substr(last + 2);
  return r;
}

CallClass classify(std::string_view p) {
  if (p.ends_with("Command::new")) return CallClass::spawn;
  if (p.ends_with("env::var") || p.ends_with("env::var_os") || p.ends_with("env::set_var") ||
      p.ends_with("env::remove_var"))
    return CallClass::env;
  if (p.ends_with("process::exit") || p.ends_with("process::abort")) return CallClass::exit;
  // Matches anywhere, so `my_fs::load` counts too, and a path that also holds a net word stays fs.
  if (p.find("fs::") != std::string_view::npos) return CallClass::fs;
  if (is_net_path(p)) return CallClass::net;
  return CallClass::none;
}

bool is_net_path(std::string_view p) {
  for (const std::string_view word : {"TcpStream", "TcpListener", "UdpSocket", "reqwest", "hyper", "ureq"})
    if (p.find(word) != std::string_view::npos) return true;
  return false;
}

namespace {

// Never returns an empty list: text without `::`, even empty text, comes back as one element, so
// the caller can pop the last one.
std::vector<std::string> split_path(std::string_view p) {
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    const auto cut = p.find("::", at);
    out.emplace_back(p.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
    if (cut == std::string_view::npos) return out;
    at = cut + 2;
  }
}

}  // namespace

bool names_process_command(std::string_view resolved, bool aliased, const prepass::AliasMap& imports,
                           const std::function<bool(std::string_view)>& is_crate,
                           const std::unordered_set<std::string>& snapshot_types) {
  std::vector<std::string> qual = split_path(resolved);
  qual.pop_back();  // "new"
  if (qual.empty()) return true;
  bool imported = aliased;
  // The path's first name, through the file's imports: `Command` after
  // `use clap::Command;`, `process::Command` after `use std::process;`.
  if (const auto it = imports.find(qual.front()); it != imports.end()) {
    std::vector<std::string> full = split_path(it->second);
    full.insert(full.end(), qual.begin() + 1, qual.end());
    qual = std::move(full);
    imported = true;
  } else if (qual.size() == 1 && qual.front() == "Command" && imports.contains("*")) {
    return true;
  }
  const std::string& type = qual.back();
  const std::string& first = qual.front();
  std::string module;
  for (std::size_t i = 0; i + 1 < qual.size(); ++i) module += (i ? "::" : "") + qual[i];
  // Has to come before the `std`/`tokio` rejection below, which would otherwise turn down
  // `std::process::Command`.
  if (type == "Command" && prepass::is_process_module(module)) return true;
  const bool own = first == "crate" || first == "self" || first == "super" || is_crate(first);
  // Another crate's type of that name is a builder, not a process.
  if (qual.size() >= 2 && (first == "std" || first == "tokio" || prepass::is_process_module(first))) return false;
  if (imported && qual.size() >= 2 && !own) return false;
  if (!snapshot_types.contains(type)) return true;
  // Snapshot types are matched by last name alone. If `PreparedCommand` is one, a bare
  // `PreparedCommand::new` is taken as that type and gives false, while an unimported
  // `other::PreparedCommand::new` still spawns when `other` is no snapshot package.
  return qual.size() >= 2 && !own;
}

}  // namespace jeq_rust::visit
