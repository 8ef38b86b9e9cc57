#pragma once
// A value behind a mutex that remembers when a holder left by an exception:
// the value may then be half-changed, so later holders are told and choose
// whether to go on.
#include <exception>
#include <mutex>

namespace app_lib::term {

template <typename T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& g) : g_(&g), held_(g.mutex_), unwinding_(std::uncaught_exceptions()) {}
    Lock(Lock&& o) noexcept : g_(o.g_), held_(std::move(o.held_)), unwinding_(o.unwinding_) {}
    ~Lock() {
      if (held_.owns_lock() && std::uncaught_exceptions() > unwinding_) g_->poisoned_ = true;
    }
    // Whether an earlier holder failed inside.
    bool poisoned() const { return g_->poisoned_; }
    T& operator*() const { return g_->value_; }
    T* operator->() const { return &g_->value_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> held_;
    int unwinding_;
  };

  Lock lock() { return Lock(*this); }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace app_lib::term
