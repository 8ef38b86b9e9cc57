/*
 * Walks one file's syntax tree and writes what its functions call and read, with its names,
 * aliases and string constants, into the facts and maps it was lent. enter() chooses by node kind
 * what to record and whether to go down; functions and impls push onto paired stacks, which
 * leave() pops when the same node is left. record_call() reads the tops of those stacks, so a call
 * lands under the innermost recorded function around it. Items found in macro bodies go through
 * the same walk with the same stacks.
 */
#include "rust/prepass/collector.hpp"

#include "rust/syntax/exprs.hpp"
#include "rust/syntax/kind_map.hpp"
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/strings.hpp"

namespace jeq_rust::prepass {

using syntax::Node;
using syntax::Step;

namespace {

std::string joined(const std::vector<std::string_view>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out += "::";
    out += s;
  }
  return out;
}

// Where an item stands decides what it is: a const in an impl is an
// associated const, a function in a trait a default method, a static in an
// extern block a foreign item.
std::string_view container_of(const Node& item) {
  // Only a declaration_list parent can give anything but "module": an item in a function body has
  // a block as parent and counts as a module item.
  const Node list = item.parent();
  if (!list.is(kind::declaration_list)) return "module";
  const auto k = list.parent().symbol();
  if (k == kind::impl_item) return "impl";
  if (k == kind::trait_item) return "trait";
  if (k == kind::foreign_mod_item) return "foreign";
  return "module";
}

// `Result<T, String>`: the last type argument is String.
bool string_error(const Node& generic) {
  // Each argument that is neither a lifetime nor a comment overwrites last, so the final one
  // decides. The test is on the spelling: an alias of String under another name does not count.
  Node last;
  if (const Node args = generic.field("type_arguments"))
    for (const Node& a : args.named_children())
      if (!a.is(kind::lifetime) && !a.is_comment()) last = a;
  return last.text() == "String" || last.text() == "std::string::String";
}

bool is_string_literal(const Node& n) { return n.is(kind::string_literal) || n.is(kind::raw_string_literal); }

}  // namespace

bool is_process_module(std::string_view path) {
  return path == "std::process" || path == "tokio::process" || path == "async_process" || path == "async_std::process" ||
         path == "smol::process";
}

std::optional<std::string> string_literal(const Node& expr) {
  // The borrows come off first, then a conversion call is undone by recursing on its receiver:
  // `&"a".to_string().into()` goes from `.into()` to `.to_string()` to "a".
  Node e = expr;
  while (e.is(kind::reference_expression)) e = e.field("value");
  if (is_string_literal(e)) return syntax::string_value(e);
  if (const auto m = syntax::method_call(e); m && (m->method == "into" || m->method == "to_owned" || m->method == "to_string"))
    return string_literal(m->receiver);
  return std::nullopt;
}

std::string call_key(const std::vector<std::string_view>& segments, std::string_view self_type) {
  // {"std", "env", "var"} gives "var", since `env` is no type; {"Self", "new"} with self_type
  // "Cfg" gives "Cfg::new", and with an empty self_type stays "Self::new".
  if (segments.empty()) return {};
  const std::string_view name = segments.back();
  if (segments.size() < 2) return std::string(name);
  std::string_view type = segments[segments.size() - 2];
  if (type == "Self" && !self_type.empty()) type = self_type;
  // Types are written in upper camel case, modules and functions in snake case.
  if (type.empty() || type.front() < 'A' || type.front() > 'Z') return std::string(name);
  return std::string(type) + "::" + std::string(name);
}

void Collector::enter_fn(std::vector<std::string> keys, const Node& body) {
  // keys must not be empty and must start with the bare name: definitions and literal values are
  // filed under that alone, not under "Type::name".
  const std::string& name = keys.front();
  facts_.defined.insert(name);
  if (body) {
    const auto stmts = syntax::block_statements(body);
    // A tail expression is a bare child of the block; a statement ending in `;` is an expression_statement.
    if (stmts.size() == 1)
      if (auto value = string_literal(stmts[0])) facts_.literal_fns.insert_or_assign(name, std::move(*value));
  }
  // name refers into keys, so this move has to come after its last use.
  fn_stack_.push_back(std::move(keys));
}

void Collector::walk_use(const Node& tree, std::vector<std::string_view>& prefix) {
  const auto k = tree.symbol();
  if (k == kind::scoped_use_list) {
    const auto path = syntax::path_segments(tree.field("path"));
    // prefix is shared by the whole recursion, so each list cuts it back to its old depth for its
    // siblings. In `std::{env::{a as b}, io::c as d}` it grows to std, then std::env, and is std
    // again when `io::c` is read.
    const std::size_t depth = prefix.size();
    if (path) prefix.insert(prefix.end(), path->begin(), path->end());
    walk_use(tree.field("list"), prefix);
    prefix.resize(depth);
  } else if (k == kind::use_list) {
    for (const Node& member : tree.named_children())
      if (!member.is_comment()) walk_use(member, prefix);
  } else if (k == kind::use_as_clause) {
    const auto path = syntax::path_segments(tree.field("path"));
    const Node alias = tree.field("alias");
    if (!path || !alias) return;
    std::vector<std::string_view> full = prefix;
    full.insert(full.end(), path->begin(), path->end());
    aliases_.insert_or_assign(std::string(alias.text()), joined(full));
  } else if (imports_ && (k == kind::identifier || k == kind::scoped_identifier || k == kind::self)) {
    const auto path = syntax::path_segments(tree);
    if (!path || path->empty()) return;
    std::vector<std::string_view> full = prefix;
    // `a::{self}` names a.
    if (path->size() > 1 || path->front() != "self") full.insert(full.end(), path->begin(), path->end());
    // A lone `self` with no prefix leaves full empty, and back() needs an element.
    if (!full.empty()) imports_->insert_or_assign(std::string(full.back()), joined(full));
  } else if (imports_ && k == kind::use_wildcard) {
    // Other globs introduce no name the visitor looks for.
    std::vector<std::string_view> full = prefix;
    // The child is the path before `*`, which adds to the prefix: `use std::{process::*}` gives
    // "std::process".
    if (const Node path = tree.named_count() ? tree.named_child(0) : Node{})
      if (const auto segments = syntax::path_segments(path)) full.insert(full.end(), segments->begin(), segments->end());
    const std::string module = joined(full);
    if (is_process_module(module)) imports_->insert_or_assign("*", module);
  }
}

void Collector::record_call(const Node& call) {
  if (fn_stack_.empty()) return;
  const auto segments = syntax::path_segments(call.field("function"));
  if (!segments || segments->empty()) return;
  const std::string_view last = segments->back();
  const std::string called = call_key(*segments, impl_types_.empty() ? std::string_view{} : impl_types_.back());
  // A method's calls go under each of its keys, so they are found whether it is looked up as `m`,
  // `S::m` or by its trait.
  for (const std::string& caller : fn_stack_.back()) {
    // Only the last segment is compared, so `var(..)` and `std::env::var(..)` both count. The
    // argument has to be a literal itself: a constant's name adds the call below but no read.
    if (last == "var" || last == "var_os") {
      const auto args = syntax::call_arguments(call);
      if (!args.empty() && is_string_literal(args[0]))
        if (auto name = syntax::string_value(args[0])) facts_.reads_env[caller].push_back(std::move(*name));
    }
    facts_.calls[caller].push_back(called);
  }
}

Step Collector::enter(const Node& node) {
  const auto k = node.symbol();
  // Most nodes are none of the kinds below; one look-up tells.
  static const syntax::KindMap<bool> read = {
      {&kind::function_item, true}, {&kind::impl_item, true},      {&kind::use_declaration, true},
      {&kind::struct_item, true},   {&kind::enum_item, true},      {&kind::union_item, true},
      {&kind::type_item, true},     {&kind::const_item, true},     {&kind::static_item, true},
      {&kind::call_expression, true}, {&kind::macro_invocation, true}, {&kind::macro_definition, true},
      {&kind::attribute_item, true}, {&kind::inner_attribute_item, true},
  };
  if (!read[k]) return Step::into;
  if (k == kind::function_item) {
    const auto where = container_of(node);
    // Nothing is pushed for a trait function, so its calls fall to the function around the trait,
    // or to none.
    if (where == "trait") return Step::into;
    std::vector<std::string> keys{std::string(node.field("name").text())};
    if (where == "impl") {
      const Node impl = node.parent().parent();
      // `impl T for S { fn m() {} }` gives "m", "S::m" and "T::m"; an inherent impl adds just the
      // type's key.
      for (const Node& named : {impl.field("type"), impl.field("trait")})
        if (const auto segments = syntax::path_segments(named); segments && !segments->empty())
          keys.push_back(std::string(segments->back()) + "::" + keys.front());
    }
    enter_fn(std::move(keys), node.field("body"));
    fn_nodes_.push_back(node);
    return Step::into;
  }
  if (k == kind::impl_item) {
    const auto segments = syntax::path_segments(node.field("type"));
    // An impl whose type has no path still pushes an empty string, to keep impl_types_ and
    // impl_nodes_ the same length.
    impl_types_.push_back(segments && !segments->empty() ? std::string(segments->back()) : std::string());
    impl_nodes_.push_back(node);
    return Step::into;
  }
  if (k == kind::use_declaration) {
    std::vector<std::string_view> prefix;
    walk_use(node.field("argument"), prefix);
    return Step::over;
  }
  if (k == kind::struct_item || k == kind::enum_item || k == kind::union_item) {
    facts_.types.emplace(node.field("name").text());
    return Step::into;
  }
  if (k == kind::type_item) {
    if (container_of(node) != "module") return Step::into;
    facts_.types.emplace(node.field("name").text());
    const Node ty = node.field("type");
    const auto k2 = ty.symbol();
    const bool path_type = k2 == kind::type_identifier || k2 == kind::scoped_type_identifier || k2 == kind::generic_type ||
                           k2 == kind::primitive_type;
    if (path_type)
      if (const auto segments = syntax::path_segments(ty)) {
        aliases_.insert_or_assign(std::string(node.field("name").text()), joined(*segments));
        if (k2 == kind::generic_type && segments->back() == "Result" && string_error(ty))
          facts_.string_error_aliases.emplace(node.field("name").text());
      }
    return Step::over;
  }
  if (k == kind::const_item || k == kind::static_item) {
    const auto where = container_of(node);
    if (where == "impl" || where == "trait" || (k == kind::static_item && where == "foreign")) return Step::into;
    if (auto value = string_literal(node.field("value")))
      facts_.constants.insert_or_assign(std::string(node.field("name").text()), std::move(*value));
    return Step::over;
  }
  if (k == kind::call_expression) {
    record_call(node);
    return Step::into;
  }
  // Of macro bodies only items are read, as the file visitor reads them.
  if (k == kind::macro_invocation) {
    // What is recorded stands in items; a nested macro's body is part of this one's text.
    if (!syntax::body_mentions(node, syntax::item_words, "")) return Step::over;
    if (!macro_parser_) macro_parser_ = std::make_unique<syntax::Parser>();
    // Walking with *this keeps the current stacks, so a function found here nests as one in plain
    // code would, and has been popped again before the next item starts.
    for (const syntax::MacroItems* piece : syntax::items_in_macro(node, *macro_parser_, *macros_))
      for (const Node& item : piece->items) syntax::walk(item, *this);
    return Step::over;
  }
  if (k == kind::macro_definition || k == kind::attribute_item || k == kind::inner_attribute_item) return Step::over;
  return Step::into;
}

void Collector::leave(const Node& node) {
  // Nodes are left innermost first, so only the top can match. Comparing the node rather than its
  // kind keeps a trait function, which pushed nothing, from popping the function around it.
  if (!fn_nodes_.empty() && fn_nodes_.back() == node) {
    fn_nodes_.pop_back();
    fn_stack_.pop_back();
  }
  if (!impl_nodes_.empty() && impl_nodes_.back() == node) {
    impl_nodes_.pop_back();
    impl_types_.pop_back();
  }
}

}  // namespace jeq_rust::prepass
