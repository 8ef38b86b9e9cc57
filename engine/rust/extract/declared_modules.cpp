/*
 * Lists the files that a parsed file's `mod name;` items may refer to, and says why those absent
 * from a snapshot are missing. declared_modules walks the syntax tree with a visitor that tracks
 * the inline modules around each declaration, since they add directories to the path.
 * missing_modules later takes that list and looks only at the snapshot, so no tree is needed then.
 */
#include "rust/extract/declared_modules.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "rust/base/paths.hpp"
#include "rust/syntax/attrs.hpp"
#include "rust/syntax/strings.hpp"
#include "rust/syntax/walk.hpp"

namespace jeq_rust::extract {
namespace {

using syntax::Node;
using syntax::Step;

constexpr std::string_view not_read = "declared module, not read: ";

// A raw identifier names its file without the prefix: `mod r#type;` is looked for as type.rs.
std::string_view unraw(std::string_view name) { return name.starts_with("r#") ? name.substr(2) : name; }

// The value of a `#[path = "..."]` attribute.
std::optional<std::string> path_attribute(const Node& item) {
  for (const Node& a : syntax::outer_attributes(item)) {
    if (!a.is(kind::attribute_item) || !syntax::attribute_path(a).is("path")) continue;
    if (const Node value = a.named_child(0).field("value")) return syntax::string_value(value);
  }
  return std::nullopt;
}

// A directory the snapshot never enters: the first such component of path.
std::optional<std::string_view> pruned_component(std::string_view path) {
  for (std::size_t at = 0; at < path.size();) {
    const std::size_t cut = path.find('/', at);
    if (cut == std::string_view::npos) break;  // the file's own name
    const std::string_view part = path.substr(at, cut - at);
    if (part == "target" || part == ".git" || part == "node_modules" || part.starts_with(".target")) return part;
    at = cut + 1;
  }
  return std::nullopt;
}

// The link on the way to path, the path itself included.
std::optional<std::string> link_on_the_way(const jeq_vfs::Vfs& snapshot, std::string_view path) {
  // When no '/' is left, cut is npos and head is the whole path, so the last round tests the path
  // itself before giving up.
  for (std::size_t cut = path.find('/'); ; cut = path.find('/', cut + 1)) {
    const std::string_view head = path.substr(0, cut);
    if (snapshot.links.contains(head)) return std::string(head);
    if (cut == std::string_view::npos) return std::nullopt;
  }
}

struct Declarations : syntax::Visitor {
  std::string dir;     // where the file's own modules live
  std::string parent;  // the file's directory
  std::vector<std::string> inline_;  // inline modules being walked
  // Grows and shrinks together with inline_, and lets leave recognise the module that is ending.
  std::vector<Node> inline_nodes;
  Declared out;

  Declarations(std::string d, std::string p) : dir(std::move(d)), parent(std::move(p)) {}

  std::string here() const {
    std::string at = dir;
    for (const auto& m : inline_) at = paths::join(at, m);
    return at;
  }

  void declared(const Node& item) {
    const std::string name(unraw(item.field("name").text()));
    auto& candidates = out.emplace_back();
    if (const auto path = path_attribute(item)) {
      // Beside the file, or below the inline modules around the declaration.
      candidates.push_back(paths::resolve(inline_.empty() ? parent : here(), *path));
    } else {
      candidates.push_back(paths::join(here(), name + ".rs"));
      candidates.push_back(paths::join(here(), name + "/mod.rs"));
    }
  }

  Step enter(const Node& node) override {
    // Only the file and declaration lists are entered, so a `mod` inside a function body is not
    // collected.
    if (!node.is(kind::mod_item)) return node.is(kind::source_file) || node.is(kind::declaration_list) ? Step::into : Step::over;
    if (!node.field("body")) {
      declared(node);
      return Step::over;
    }
    inline_.emplace_back(unraw(node.field("name").text()));
    inline_nodes.push_back(node);
    return Step::into;
  }
  void leave(const Node& node) override {
    // Nodes other than inline modules may be left too; only the innermost open module may pop, or
    // later paths would lose a directory.
    if (!inline_nodes.empty() && inline_nodes.back() == node) {
      inline_nodes.pop_back();
      inline_.pop_back();
    }
  }
};

}  // namespace

Declared declared_modules(const prepass::ParsedFile& file, bool crate_root) {
  const std::string_view path = file.path;
  const std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  const bool mod_rs = crate_root || name == "mod.rs" || name == "lib.rs" || name == "main.rs";
  // The modules of "src/net/mod.rs" live in "src/net", and so do those of "src/net.rs", whose last
  // three characters are cut off. The path is expected to end in ".rs".
  Declarations walk(mod_rs ? paths::parent_of(path) : std::string(path.substr(0, path.size() - 3)), paths::parent_of(path));
  syntax::walk(file.tree.root(), walk);
  return std::move(walk.out);
}

std::vector<LeftOut> missing_modules(const jeq_vfs::Vfs& snapshot, const Declared& declared) {
  std::vector<LeftOut> out;
  for (const auto& candidates : declared) {
    if (std::ranges::any_of(candidates, [&](const std::string& c) { return snapshot.contains(c); })) continue;
    // The reasons are tried in order over all candidates: a skipped directory first, then a link,
    // and "file not found" only when neither explains the absence. A link is reported by its own
    // path, which may be a directory above the candidate.
    const auto said = [&]() -> LeftOut {
      for (const auto& c : candidates)
        if (const auto part = pruned_component(c))
          return {c, std::string(not_read) + "directories named " + std::string(*part) + " are skipped"};
      for (const auto& c : candidates)
        if (const auto link = link_on_the_way(snapshot, c)) return {*link, std::string(not_read) + "is a symbolic link"};
      return {candidates.front(), std::string(not_read) + "file not found"};
    };
    out.push_back(said());
  }
  return out;
}

}  // namespace jeq_rust::extract
