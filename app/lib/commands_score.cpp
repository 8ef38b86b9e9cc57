// Scoring: the desktop scoring command, whose work runs on the blocking pool
// (in.runtime.blocking); a failed run answers "the scorer did not finish: {}".
#include "app/score/score_tree.hpp"
#include "commands.hpp"

namespace app_lib::commands {

Answer score_tree(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(id, args::text(in, "id"));
  return app_lib::score_tree(in.runtime, path, id);
}

}  // namespace app_lib::commands
