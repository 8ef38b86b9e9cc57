#pragma once
// Ending every job of a shell: each process whose session is the shell's,
// by its process group where the job has one of its own.
#include <sys/types.h>

#include <expected>
#include <string>

namespace app_lib::term {

// Signals nothing a listing named that has left the shell's session or
// group since; a process gone meanwhile is no failure.
[[nodiscard]] std::expected<void, std::string> sweep_jobs(pid_t shell);

}  // namespace app_lib::term
