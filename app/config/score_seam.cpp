/*
 * Holds one replaceable callback in an atomic pointer and calls it on request, if one is set.
 */
#include "app/config/score_seam.hpp"

#include <atomic>

namespace app_lib::config {
namespace {

std::atomic<ForgetScore> installed{nullptr};

}  // namespace

void set_forget_score(ForgetScore forget) { installed.store(forget); }

void forget_score() {
  if (ForgetScore f = installed.load()) f();
}

}  // namespace app_lib::config
