#pragma once
// The extraction's parsing spread over this machine's cores.
#include "jeq_rust/parallel.hpp"

namespace app_lib::parallel {

// One worker per hardware thread, at least one; the threads live for one run,
// the calling thread being worker 0.
const jeq_rust::extract::Parallel& threads();

}  // namespace app_lib::parallel
