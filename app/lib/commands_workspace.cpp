// Project workspace: settings, recent projects, project records, rules, the
// tree scan, file reading and the tree watcher.
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {

void wiring::manage_watch(States&) {}

namespace commands {

Answer is_repo(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer settings(const Invocation& in) { return not_available(in); }

Answer save_settings(const Invocation& in) {
  JEQ_ARG(settings, args::record(in, "settings", "Settings"));
  return not_available(in);
}

Answer config_home(const Invocation& in) { return not_available(in); }

Answer recent_projects(const Invocation& in) { return not_available(in); }

Answer remember_project(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer remember_score(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(scores, args::score_map(in, "scores"));
  return not_available(in);
}

Answer forget_project(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer project_settings(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer save_project_settings(const Invocation& in) {
  JEQ_ARG(project, args::record(in, "project", "Project"));
  return not_available(in);
}

Answer global_rules(const Invocation& in) { return not_available(in); }

// Once the write succeeds, the score cache is emptied too.
Answer save_global_rules(const Invocation& in) {
  JEQ_ARG(rules, args::any(in, "rules"));
  return not_available(in);
}

Answer rules_tracking(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer set_rules_tracked(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(tracked, args::flag(in, "tracked"));
  return not_available(in);
}

Answer defer_rules_tracking(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer create_project_rules(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer repo_rules(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

// When "fresh" is true the scan's caches are emptied first.
Answer scan_tree(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(fresh, args::optional_flag(in, "fresh"));
  return not_available(in);
}

Answer read_file(const Invocation& in) {
  JEQ_ARG(root, args::text(in, "root"));
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

// Takes the application handle (in.app) and the WatchState.
Answer watch_tree(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer unwatch_tree(const Invocation& in) { return not_available(in); }

Answer rules_in_force(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

Answer set_rule(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(rule, args::text(in, "rule"));
  JEQ_ARG(field, args::text(in, "field"));
  JEQ_ARG(value, args::any(in, "value"));
  JEQ_ARG(why, args::optional_text(in, "why"));
  return not_available(in);
}

Answer editor_settings(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return not_available(in);
}

}  // namespace commands
}  // namespace app_lib
