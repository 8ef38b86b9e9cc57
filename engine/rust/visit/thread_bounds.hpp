#pragma once
// Whether an `unsafe impl Send/Sync` keeps its type parameters thread-bound.
#include <string>
#include <vector>

#include "rust/syntax/node.hpp"

namespace jeq_rust::visit {

// The impl's type parameters (not lifetimes, not consts), in declaration
// order, whose names occur as words in the printed self type.
std::vector<std::string> params_in_self_type(const syntax::Node& impl);

// True when every name is bound by Send or Sync, inline (`T: Send`) or in a
// where predicate whose bounded type is exactly the name (`Foo<T>: Send`
// does not count for T). `impl` is the impl_item holding the generics.
bool thread_bound_on_all(const syntax::Node& impl, const std::vector<std::string>& names);

// A trait_bounds list naming Send or Sync (by the last segment of the path,
// so `std::marker::Send` counts); lifetimes are skipped.
bool is_thread_bound(const syntax::Node& bounds);

}  // namespace jeq_rust::visit
