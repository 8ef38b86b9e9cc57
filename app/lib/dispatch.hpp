#pragma once
// The command dispatcher: finds a page call's command by name and runs it
// where the table says — synchronous commands one after another on the
// dispatcher's thread, tasks on the runtime — answering exactly once.
#include "commands.hpp"

namespace app_lib {

// False when the name is none of the 40: the call is left to the shell,
// which rejects it with "Command {} not found".
bool dispatch(app_shell::Call& call, const States& states, Runtime& runtime);

// Runs a handler to its answer on this thread; an exception escaping it
// becomes the rejection text.
[[nodiscard]] Answer invoke(const Command& command, const Invocation& in);

}  // namespace app_lib
