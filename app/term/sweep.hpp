#pragma once
// Ending every job of a shell: each process whose session is the shell's,
// by its process group where the job has one of its own.
#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace app_lib::term {

// One live process of a session, as /proc shows it.
struct Member {
  pid_t pid;
  pid_t group;
};

// The processes of session `sid` but its leader, ended ones left out.
[[nodiscard]] std::expected<std::vector<Member>, std::string> session_members(pid_t sid);

// Kills the shell's jobs until none is left: a job that forks while it is
// being killed leaves children the next look finds. Signals nothing that has
// left the shell's session or group since it was seen; a process gone
// meanwhile is no failure.
[[nodiscard]] std::expected<void, std::string> sweep_jobs(pid_t shell);

}  // namespace app_lib::term
