// Terminal sessions. Every command acts only on sessions of the calling
// window (in.window); open, close and usage do their work on the blocking
// pool, write and ack only queue and count, and resize runs in the dispatcher.
#include "app/term/term.hpp"
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {
namespace {

Answer nothing_or_error(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return Json(nullptr);
}

// The body on the blocking pool; a failure of the pool's task itself
// answers `failed`, or the task's own text.
template <typename F>
Answer on_pool(const Invocation& in, F&& body, std::optional<std::string> failed = std::nullopt) {
  auto ran = in.runtime.blocking(std::forward<F>(body));
  if (!ran) return std::unexpected(failed.value_or(ran.error()));
  return std::move(*ran);
}

std::shared_ptr<term::TermState> terminals(const Invocation& in) { return in.states.handle<term::TermState>(); }

}  // namespace

void wiring::manage_term(States& states) { states.manage(std::make_shared<term::TermState>()); }

void wiring::close_terminals(States& states, const std::string* label) {
  if (states.has<term::TermState>()) states.get<term::TermState>().close_all(label);
}

namespace commands {

Answer term_open(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(rows, args::count16(in, "rows"));
  JEQ_ARG(cols, args::count16(in, "cols"));
  JEQ_ARG(output, args::channel(in, "output"));
  term::Deliver deliver = [output](const term::Output& o) { return output.send(term::message(o)); };
  return on_pool(in, [window = in.window, state = terminals(in), id, path, rows, cols, deliver,
                      paced = output.paced()]() -> Answer {
    return nothing_or_error(term::term_open(window, *state, id, path, rows, cols, deliver, paced));
  });
}

// Only queues, so it answers on the worker and in the order called.
Answer term_write(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(bytes, args::bytes(in, "bytes"));
  return nothing_or_error(term::term_write(in.window, *terminals(in), id, bytes));
}

// Cheap enough to answer on the worker: the session's thread does the rest.
Answer term_ack(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(bytes, args::count32(in, "bytes"));
  return nothing_or_error(term::term_ack(in.window, *terminals(in), id, bytes));
}

Answer term_resize(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  JEQ_ARG(rows, args::count16(in, "rows"));
  JEQ_ARG(cols, args::count16(in, "cols"));
  return nothing_or_error(term::term_resize(in.window, *terminals(in), id, rows, cols));
}

Answer term_close(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  return on_pool(in, [window = in.window, state = terminals(in), id]() -> Answer {
    return nothing_or_error(term::term_close(window, *state, id));
  });
}

Answer term_usage(const Invocation& in) {
  JEQ_ARG(id, args::text(in, "id"));
  return on_pool(
      in,
      [window = in.window, state = terminals(in), id]() -> Answer {
        auto read = term::term_usage(window, *state, id);
        if (!read) return std::unexpected(read.error());
        if (!*read) return Json(nullptr);
        return Json::parse(usage::to_json(**read).dump());
      },
      "usage reader did not finish");
}

}  // namespace commands
}  // namespace app_lib
