#pragma once
// The extraction's parsing spread over this machine's cores.
#include "jeq_rust/parallel.hpp"

namespace app_lib::parallel {

// One worker per hardware thread, at least one, the calling thread being
// worker 0. The threads start on first use and stay until the process ends;
// a call made while another holds them gets threads of its own.
const jeq_rust::extract::Parallel& threads();

}  // namespace app_lib::parallel
