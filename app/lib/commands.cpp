/*
 * Maps a command's name to its handler and to where it runs. find() turns the name's length into a
 * range of rows, through an index computed at compile time, and compares only those. Table, index
 * and length bounds depend on one another, so a new command must go among the names of its own
 * length.
 */
#include "commands.hpp"

#include <array>

namespace app_lib {
namespace {

using namespace commands;
constexpr Runs D = Runs::dispatcher;
constexpr Runs T = Runs::task;
// The terminal's input reaches it in the order typed.
constexpr Runs O = Runs::in_order;

// Grouped by name length, so that a lookup compares only names of the
// asked length.
constexpr std::array<Command, 40> kTable{{
    {"is_repo", D, is_repo},
    {"settings", D, settings},
    {"set_rule", D, set_rule},
    {"term_ack", O, term_ack},
    {"term_open", T, term_open},
    {"scan_tree", D, scan_tree},
    {"read_file", D, read_file},
    {"mcp_state", D, mcp_state},
    {"term_write", O, term_write},
    {"term_close", T, term_close},
    {"term_usage", T, term_usage},
    {"score_tree", T, score_tree},
    {"watch_tree", D, watch_tree},
    {"repo_rules", D, repo_rules},
    {"term_resize", D, term_resize},
    {"config_home", D, config_home},
    {"account_poll", D, account_poll},
    {"unwatch_tree", D, unwatch_tree},
    {"local_agents", D, local_agents},
    {"global_rules", D, global_rules},
    {"account_state", T, account_state},
    {"account_start", T, account_start},
    {"configure_mcp", T, configure_mcp},
    {"save_settings", D, save_settings},
    {"account_cancel", D, account_cancel},
    {"remember_score", D, remember_score},
    {"forget_project", D, forget_project},
    {"rules_tracking", D, rules_tracking},
    {"rules_in_force", D, rules_in_force},
    {"account_signout", T, account_signout},
    {"editor_settings", D, editor_settings},
    {"recent_projects", D, recent_projects},
    {"remember_project", D, remember_project},
    {"project_settings", D, project_settings},
    {"set_rules_tracked", D, set_rules_tracked},
    {"save_global_rules", D, save_global_rules},
    {"account_open_browser", D, account_open_browser},
    {"create_project_rules", D, create_project_rules},
    {"defer_rules_tracking", D, defer_rules_tracking},
    {"save_project_settings", D, save_project_settings},
}};

// The assertion below checks the order of the rows but not these bounds; a name outside them would
// never be found.
constexpr std::size_t kShortest = 7, kLongest = 21;

// first[n]..first[n+1] are the rows whose names have n characters.
constexpr auto kFirst = [] {
  // find() reads the entry after the name's length, so 21 characters need entry 22.
  std::array<std::size_t, kLongest + 2> first{};
  std::size_t row = 0;
  // The three 8-character names are rows 1 to 3, so first[8] is 1 and first[9] is 4. No name has
  // 18 characters: first[18] and first[19] are both 36, an empty range.
  for (std::size_t n = 0; n <= kLongest + 1; ++n) {
    while (row < kTable.size() && kTable[row].name.size() < n) ++row;
    first[n] = row;
  }
  return first;
}();

// A row out of order would lie outside its length's range and be missed by find().
static_assert([] {
  for (std::size_t i = 1; i < kTable.size(); ++i)
    if (kTable[i].name.size() < kTable[i - 1].name.size()) return false;
  return true;
}(), "the table must stay grouped by name length");

}  // namespace

std::span<const Command> table() { return kTable; }

const Command* find(std::string_view name) {
  // Also keeps both index reads below within kFirst.
  if (name.size() < kShortest || name.size() > kLongest) return nullptr;
  for (std::size_t i = kFirst[name.size()]; i < kFirst[name.size() + 1]; ++i)
    if (kTable[i].name == name) return &kTable[i];
  return nullptr;
}

}  // namespace app_lib
