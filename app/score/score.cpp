/*
 * Scores a repository and remembers the last result. A request is first compared with the one
 * cached score; on a miss the rule file is chosen, the root's kept parse data is taken out, the
 * tree is scanned with no lock held, and the data and the new score are put back. The cached score
 * and the kept data have a mutex each, and the two are never held together.
 */
#include "app/score/score.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "app/config/home.hpp"
#include "app/os/digest/sha1.hpp"
#include "app/os/parallel/parallel.hpp"
#include "app/text/utf8.hpp"
#include "jeq_scan/scan.hpp"

namespace app_lib::score {
namespace {

// Keyed by root and id together: two projects can show the same tree id.
struct Cached {
  std::string root;
  Score score;
};

std::mutex last_lock;
std::optional<Cached> LAST;

// Behind the cache, what the last scans of a few repositories left of each
// file's parse and visit, by root; the most recent last. A scan takes its
// root's out while it runs, so two at once never share one.
constexpr std::size_t kept_roots = 2;
std::mutex kept_lock;
std::vector<std::pair<std::string, jeq_rust::extract::Kept>> KEPT;

// Moves the entry out and erases it under the lock. A second scan of the same root meanwhile finds
// nothing and starts from an empty Kept.
jeq_rust::extract::Kept take_kept(const std::string& root) {
  const std::lock_guard lock(kept_lock);
  for (auto it = KEPT.begin(); it != KEPT.end(); ++it)
    if (it->first == root) {
      auto kept = std::move(it->second);
      KEPT.erase(it);
      return kept;
    }
  return jeq_rust::extract::Kept(digest::blob_id);
}

// Another scan of this root may have put its own entry back meanwhile, so that one is dropped
// first. Then the oldest goes if the list is full: with A and B kept, C pushes out A.
void put_kept(const std::string& root, jeq_rust::extract::Kept kept) {
  const std::lock_guard lock(kept_lock);
  std::erase_if(KEPT, [&root](const auto& entry) { return entry.first == root; });
  if (KEPT.size() >= kept_roots) KEPT.erase(KEPT.begin());
  KEPT.emplace_back(root, std::move(kept));
}

std::optional<std::string> rule_file(const std::string& root) {
  std::error_code ec;
  const auto project = std::filesystem::path(root) / "jeq.json";
  // Follows links, and an error counts as "no such file" because the error code is not looked at.
  if (std::filesystem::is_regular_file(project, ec)) return project.string();
  if (const auto home = config::home()) {
    const auto global = *home / "rules.json";
    if (std::filesystem::is_regular_file(global, ec)) return global.string();
  }
  return std::nullopt;
}

}  // namespace

std::expected<Score, std::string> of(const std::string& root, const std::string& id) {
  {
    const std::lock_guard lock(last_lock);
    if (LAST && LAST->score.id == id && LAST->root == root) {
      // The flag is set on a copy, so the stored score keeps cached = false; ms stays the time of
      // the original scan.
      Score hit = LAST->score;
      hit.cached = true;
      return hit;
    }
  }
  const auto rules = rule_file(root);
  const auto start = std::chrono::steady_clock::now();
  auto kept = take_kept(root);
  auto scanned = jeq_scan::tree(root, rules, jeq_scan::Quote::lines, parallel::threads(), kept);
  // Comes before the error check, so a failed scan hands its kept data back too.
  put_kept(root, std::move(kept));
  if (!scanned) return std::unexpected(std::move(scanned).error());
  const auto elapsed = std::chrono::steady_clock::now() - start;

  Score fresh;
  fresh.id = id;
  fresh.report = std::move(scanned->report);
  fresh.ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // A path may hold bytes that are not UTF-8, on which nlohmann's dump would throw.
  if (rules) fresh.rules = text::utf8_lossy(*rules);
  {
    const std::lock_guard lock(last_lock);
    LAST = Cached{root, fresh};
  }
  return fresh;
}

void forget() {
  const std::lock_guard lock(last_lock);
  // The kept parse data stays, so the next scan can still use it.
  LAST.reset();
}

nlohmann::ordered_json to_json(const Score& score) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = score.id;
  out["report"] = score.report;
  out["ms"] = score.ms;
  out["cached"] = score.cached;
  out["rules"] = score.rules ? nlohmann::ordered_json(*score.rules) : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace app_lib::score
