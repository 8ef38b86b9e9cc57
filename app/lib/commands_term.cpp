// Terminal sessions. Every command acts only on sessions of the calling
// window (in.window); all but term_resize do their work on the blocking pool.
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {

void wiring::manage_term(States&) {}

void wiring::close_terminals(States&, const std::string*) {}

namespace commands {

Answer term_open(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(rows, args::count16(in, "rows"));
  JEQ_ARG(cols, args::count16(in, "cols"));
  JEQ_ARG(output, args::channel(in, "output"));
  return not_available(in);
}

Answer term_write(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(bytes, args::bytes(in, "bytes"));
  return not_available(in);
}

Answer term_resize(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(rows, args::count16(in, "rows"));
  JEQ_ARG(cols, args::count16(in, "cols"));
  return not_available(in);
}

Answer term_close(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  return not_available(in);
}

Answer term_usage(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  return not_available(in);
}

}  // namespace commands
}  // namespace app_lib
