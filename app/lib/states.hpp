#pragma once
// Managed shared states: one value per type, registered at start-up before
// the application runs and only looked up afterwards, so lookups take no
// lock. Each subsystem registers its own state (see wiring.hpp) and its
// commands find it by type.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeindex>

namespace app_lib {

class States {
 public:
  // False (and nothing changes) when a value of the type is already managed.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The shared handle of the type's value. Asking for a type that start-up
  // never registered is a programming error and stops the process.
  template <typename T>
  std::shared_ptr<T> handle() const {
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) {
      std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
      std::abort();
    }
    return std::static_pointer_cast<T>(it->second);
  }

  template <typename T>
  T& get() const {
    return *handle<T>();
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace app_lib
