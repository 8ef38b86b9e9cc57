#pragma once
// The syntax layer every visitor of a Rust file builds on.
//
//   tree.hpp    Parser::parse(text) -> Tree or the reason the file is not
//               clean Rust. Trees are at most max_depth deep.
//   node.hpp    Node: kind, text, positions, children, fields, siblings.
//   lines.hpp   Point/Span: lines from 1, columns from 0 in characters.
//   walk.hpp    walk(root, Visitor&): depth first, source order, named nodes,
//               enter/leave hooks, iterative.
//   attrs.hpp   outer attributes and doc comments attached to their item,
//               item spans, attribute paths and arguments as nested paths.
//   tokens.hpp  a node's tokens and their printed text.
//   exprs.hpp   path segments, method calls, call arguments.
//   strings.hpp string literal values with Rust's escape rules.
//   macro_body.hpp  a macro's body parsed again as comma-separated
//               expressions, positions pointing into the file.
//
// Shapes of tree-sitter-rust worth knowing when writing a visitor: a method
// call is a call_expression whose "function" is a field_expression; `m!();`
// among items is an expression_statement holding a macro_invocation; a
// macro's body is a raw token_tree; `unsafe`, `mut` and similar keywords are
// anonymous children (Node::has_token).
#include "rust/syntax/attrs.hpp"
#include "rust/syntax/exprs.hpp"
#include "rust/syntax/lines.hpp"
#include "rust/syntax/macro_body.hpp"
#include "rust/syntax/node.hpp"
#include "rust/syntax/strings.hpp"
#include "rust/syntax/tokens.hpp"
#include "rust/syntax/tree.hpp"
#include "rust/syntax/walk.hpp"
