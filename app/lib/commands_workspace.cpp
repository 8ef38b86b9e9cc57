// Project workspace: settings, recent projects, project records, rules, the
// tree scan, file reading and the tree watcher.
#include <fmt/format.h>

#include "app/config/home.hpp"
#include "app/config/project.hpp"
#include "app/config/recent.hpp"
#include "app/config/repo_rules.hpp"
#include "app/config/settings.hpp"
#include "app/editor/editor.hpp"
#include "app/read/file.hpp"
#include "app/rules/rules.hpp"
#include "app/score/score.hpp"
#include "app/tree/tree.hpp"
#include "app/watch/watch.hpp"
#include "commands.hpp"
#include "wiring.hpp"

namespace app_lib {
namespace {

// Records are built in their declared key order, which the answer keeps.
Json answer(Json value) { return value; }

// Serves the config calls that return a value or an error text: the text becomes the rejection
// unchanged, and a value is turned into its record by the matching to_json overload.
template <typename T>
[[nodiscard]] Answer answer_or_error(const std::expected<T, std::string>& got) {
  if (!got) return std::unexpected(got.error());
  return answer(config::to_json(*got));
}

// Success carries no value here, so the page receives JSON null. A null from these commands
// therefore means done, not that something was absent.
[[nodiscard]] Answer nothing_or_error(const std::expected<void, std::string>& got) {
  if (!got) return std::unexpected(got.error());
  return Json(nullptr);
}

// A record argument that its reader refuses is rejected like any other argument.
std::string refused(const Invocation& in, std::string_view key, const std::string& why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, in.command, why);
}

}  // namespace

// Registers the one WatchState that watch_tree and unwatch_tree later fetch by type. manage_states
// calls this during start-up, before the setup step.
void wiring::manage_watch(States& states) { states.manage(std::make_shared<watch::WatchState>()); }

namespace commands {

Answer is_repo(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return Json(config::is_repo(path));
}

Answer settings(const Invocation&) { return answer(config::to_json(config::settings())); }

Answer save_settings(const Invocation& in) {
  JEQ_ARG(settings, args::record(in, "settings", "Settings"));
  // The JSON must convert to a typed record before anything is written. A refusal is worded like a
  // missing argument, "invalid args `settings` for command `save_settings`: " plus the reader's
  // reason, and the stored settings stay untouched.
  auto record = config::settings_from(settings);
  if (!record) return std::unexpected(refused(in, "settings", record.error()));
  return nothing_or_error(config::save_settings(*record));
}

Answer config_home(const Invocation&) {
  // A home directory that cannot be determined is an answer, not an error: the page gets null and
  // must handle it.
  auto dir = config::home();
  return dir ? Json(dir->string()) : Json(nullptr);
}

Answer recent_projects(const Invocation&) { return answer(config::to_json(config::recent())); }

Answer remember_project(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return answer_or_error(config::remember(path));
}

Answer remember_score(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  // Both arguments are read before the call, so a bad score map rejects the command without
  // touching the recent projects.
  JEQ_ARG(scores, args::score_map(in, "scores"));
  return answer_or_error(config::remember_score(path, scores));
}

Answer forget_project(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return answer_or_error(config::forget(path));
}

Answer project_settings(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  // The lookup yields a plain value with no error branch, so apart from an exception caught by
  // invoke, only a bad argument rejects this command.
  return answer(config::to_json(config::project(path)));
}

Answer save_project_settings(const Invocation& in) {
  JEQ_ARG(project, args::record(in, "project", "Project"));
  auto record = config::project_from(project);
  // The same rule as in save_settings: a project record that does not convert is rejected under
  // the argument's name and is never saved.
  if (!record) return std::unexpected(refused(in, "project", record.error()));
  return nothing_or_error(config::save_project(*record));
}

Answer global_rules(const Invocation&) {
  // Null tells the page that there is no global rules value, which differs from a value that is
  // present but empty.
  auto value = config::global_rules();
  return value ? Json(*value) : Json(nullptr);
}

// Once the write succeeds, the score cache is emptied too.
Answer save_global_rules(const Invocation& in) {
  // The rules are passed on as raw JSON, without the conversion to a typed record that
  // save_settings makes first.
  JEQ_ARG(rules, args::any(in, "rules"));
  auto saved = config::save_global_rules(rules);
  // Cached scores were worked out under the earlier rules and would be served stale after a
  // change. A failed save changes nothing, so the cache is kept.
  if (saved) score::forget();
  return nothing_or_error(saved);
}

Answer rules_tracking(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return answer(config::to_json(config::tracking(path)));
}

Answer set_rules_tracked(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(tracked, args::flag(in, "tracked"));
  return answer_or_error(config::set_tracked(path, tracked));
}

Answer defer_rules_tracking(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  // Nothing comes back from this change, so the page gets null and has to ask rules_tracking for
  // the resulting state.
  return nothing_or_error(config::undecide(path));
}

// Once the file is there (made now or already), the score cache is emptied too.
Answer create_project_rules(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  auto made = config::create_project_rules(path);
  if (made) score::forget();
  return answer_or_error(made);
}

Answer repo_rules(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return answer(config::to_json(config::rules(path)));
}

// When "fresh" is true the scan's caches are emptied first.
Answer scan_tree(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(fresh, args::optional_flag(in, "fresh"));
  // Leaving "fresh" out counts as false, so an ordinary scan may use the caches.
  auto tree = tree::scan_tree(path, fresh.value_or(false));
  if (!tree) return std::unexpected(tree.error());
  return answer(tree::to_json(*tree));
}

Answer read_file(const Invocation& in) {
  JEQ_ARG(root, args::text(in, "root"));
  JEQ_ARG(path, args::text(in, "path"));
  auto file = read::file(root, path);
  if (!file) return std::unexpected(file.error());
  return answer(read::to_json(*file));
}

// Takes the application handle (in.app) and the WatchState.
Answer watch_tree(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  // The handle is copied because the emitter can be called after this command has answered, when
  // the invocation and the call behind it are gone.
  std::optional<app_shell::App> app = in.app;
  // Turns both ways of failing to deliver into error text for the watcher: no application handle
  // at all, or a handle whose emit returns false. An empty expected means the event was handed
  // over.
  watch::Emit emit = [app](std::string_view event, const nlohmann::json& payload) -> std::expected<void, std::string> {
    if (!app) return std::unexpected(std::string("no application to emit to"));
    if (!app->emit(std::string(event), payload)) return std::unexpected(std::string("the application has ended"));
    return {};
  };
  return nothing_or_error(watch::watch_tree(path, std::move(emit), in.states.get<watch::WatchState>()));
}

Answer unwatch_tree(const Invocation& in) {
  // Takes no path: the shared WatchState alone identifies what is to stop, and it is the same
  // object that watch_tree was given.
  return nothing_or_error(watch::unwatch_tree(in.states.get<watch::WatchState>()));
}

Answer rules_in_force(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  auto listed = rules::rules_in_force(path);
  if (!listed) return std::unexpected(listed.error());
  return answer(rules::to_json(*listed));
}

Answer set_rule(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  JEQ_ARG(rule, args::text(in, "rule"));
  JEQ_ARG(field, args::text(in, "field"));
  // The value may be JSON of different kinds, since what fits depends on the field; a "weight"
  // takes a number such as 12. The "why" below may be left out.
  JEQ_ARG(value, args::any(in, "value"));
  JEQ_ARG(why, args::optional_text(in, "why"));
  auto moved = rules::set_rule(path, rule, field, value, why);
  if (!moved) return std::unexpected(moved.error());
  // Reached only when the edit succeeded, because a failure has returned above. Setting a weight
  // to 12 twice empties the cache both times; an unknown rule leaves it alone.
  score::forget();
  return answer(rules::to_json(*moved));
}

Answer editor_settings(const Invocation& in) {
  JEQ_ARG(path, args::text(in, "path"));
  return answer(editor::to_json(editor::of(path)));
}

}  // namespace commands
}  // namespace app_lib
