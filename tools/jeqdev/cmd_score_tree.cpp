// jeqdev score-tree ROOT ID [ID...]: the desktop scoring of ROOT for each id
// in turn, in one process, so that the cache shows: one Score per line.
#include <cstdio>
#include <string>

#include "app/score/score.hpp"
#include "jeq_score/json_text.hpp"
#include "registry.hpp"

namespace {

int run(std::span<const std::string_view> args) {
  if (args.size() < 2) {
    std::fputs("usage: jeqdev score-tree ROOT ID [ID...]\n", stderr);
    return 1;
  }
  const std::string root(args[0]);
  int code = 0;
  for (const auto id : args.subspan(1)) {
    const auto score = app_lib::score::of(root, std::string(id));
    if (!score) {
      jeqdev::print_error(score.error());
      code = 1;
      continue;
    }
    std::printf("%s\n", jeq_score::json_text::write(app_lib::score::to_json(*score)).c_str());
  }
  return code;
}

const bool registered = jeqdev::add({"score-tree", "ROOT ID [ID...]", run});

}  // namespace
