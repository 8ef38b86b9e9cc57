/*
 * Takes a call from its name to exactly one reply: the command is looked up, its handler is
 * wrapped in a job, and the job goes to the queue its table entry names. Handler exceptions become
 * rejections, so a failing command still answers.
 */
#include "dispatch.hpp"

namespace app_lib {

Answer invoke(const Command& command, const Invocation& in) {
  try {
    return command.handler(in);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string(in.command) + " failed");
  }
}

bool dispatch(app_shell::Call& call, const States& states, Runtime& runtime) {
  const Command* command = find(call.command);
  // Returns before the call is moved from, so the caller can still use its reply to reject the
  // unknown name.
  if (command == nullptr) return false;
  // The job owns the call but only refers to the states and the runtime, so both must outlive
  // every queued job.
  auto job = [command, call = std::move(call), &states, &runtime] {
    const Invocation in{command->name, call.body, call.window, call.app, states, runtime};
    Answer answer = invoke(*command, in);
    if (answer) {
      call.reply.resolve(*answer);
    } else {
      call.reply.reject(answer.error());
    }
  };
  switch (command->runs) {
    case Runs::dispatcher:
      runtime.serial(std::move(job));
      break;
    case Runs::task:
      runtime.spawn(std::move(job));
      break;
    case Runs::in_order:
      runtime.spawn_ordered(std::move(job));
      break;
  }
  return true;
}

}  // namespace app_lib
