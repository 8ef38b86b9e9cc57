#pragma once
// A value per node kind, looked up by symbol: for walks that ask every node
// which of many kinds it is, one look-up in place of a comparison per kind.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "rust/syntax/kinds.hpp"
#include "rust/syntax/language.hpp"

namespace jeq_rust::syntax {

template <class T>
class KindMap {
 public:
  // The first pair naming a symbol's kind gives its value; other symbols get T{}.
  KindMap(std::initializer_list<std::pair<const Kind*, T>> kinds) : values_(grammar_symbol_names().size(), T{}) {
    for (std::size_t s = 0; s < values_.size(); ++s)
      for (const auto& [k, value] : kinds)
        if (Symbol{static_cast<std::uint16_t>(s)} == *k) {
          values_[s] = value;
          break;
        }
  }

  T operator[](Symbol s) const { return s.id < values_.size() ? values_[s.id] : T{}; }

 private:
  std::vector<T> values_;
};

}  // namespace jeq_rust::syntax
