/*
 * Lists the source files of packages and parses them in three steps: texts are read from the
 * snapshot on the calling thread, parsed through the given Parallel, then sorted into one Parsed
 * per package. Jobs are built in package and file order and results are stored by job index, so
 * the order of parsing does not show in the output. The one-package call takes the same path
 * serially.
 */
#include "rust/prepass/files.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "jeq_vfs/utf8.hpp"
#include "rust/base/paths.hpp"

namespace jeq_rust::prepass {

std::vector<ListedFile> files_of(const jeq_vfs::Vfs& snapshot, const std::vector<SourceRoot>& roots,
                                 const std::vector<std::string>& nested) {
  std::vector<ListedFile> out;
  std::unordered_set<std::string_view> listed;
  for (const SourceRoot& root : roots) {
    for (std::string_view path : snapshot.under(root.dir)) {
      if (!path.ends_with(".rs")) continue;
      if (std::ranges::any_of(nested, [path](const std::string& d) { return paths::lies_under(path, d); }))
        continue;
      // With roots `src` and `src/bin`, in that order, `src/bin/x.rs` keeps root `src` and that
      // root's test flag.
      if (!listed.insert(path).second) continue;
      out.push_back({root.dir, root.test, std::string(path)});
    }
  }
  return out;
}

std::expected<syntax::Tree, std::string> parse_text(syntax::Parser& parser, std::string_view text, bool lend) {
  // A snapshot built elsewhere than from a directory may hold any bytes.
  if (!jeq_vfs::utf8::valid(text)) return std::unexpected("not UTF-8");
  return lend ? parser.parse_lent(text) : parser.parse(text);
}

Parsed parse_package_watched(const jeq_vfs::Vfs& snapshot, const std::vector<SourceRoot>& roots,
                             const std::vector<std::string>& nested, const std::function<void()>& on_file) {
  // One package in gives one result out even when it has no files, so front() is valid.
  return std::move(parse_packages_watched(snapshot, {{roots, nested}}, on_file, extract::serial()).front());
}

std::vector<Parsed> parse_packages_watched(const jeq_vfs::Vfs& snapshot, const std::vector<PackageSources>& packages,
                                           const std::function<void()>& on_file, const extract::Parallel& parallel,
                                           bool lend) {
  struct Job {
    std::size_t package;
    ListedFile listed;
    std::string_view text;
  };
  // The snapshot is read here, on this thread; the workers only parse.
  std::vector<Job> jobs;
  for (std::size_t p = 0; p < packages.size(); ++p)
    for (auto& listed : files_of(snapshot, packages[p].roots, packages[p].nested))
      if (const auto text = snapshot.read(listed.path)) jobs.push_back({p, std::move(listed), *text});

  // One parser per worker, made on its first file and used by that worker alone, so no lock is
  // needed. One slot exists even when workers is 0.
  std::vector<std::unique_ptr<syntax::Parser>> parsers(std::max<std::size_t>(parallel.workers, 1));
  std::vector<std::optional<std::expected<syntax::Tree, std::string>>> trees(jobs.size());
  // The largest files first, so that no worker is left with one at the end.
  std::vector<std::size_t> by_size(jobs.size());
  for (std::size_t j = 0; j < by_size.size(); ++j) by_size[j] = j;
  // Texts of 10, 90 and 40 bytes give the order 1, 2, 0. A single worker keeps file order.
  if (parallel.workers > 1)
    std::ranges::stable_sort(by_size, std::greater<>{}, [&](std::size_t j) { return jobs[j].text.size(); });
  parallel.run(jobs.size(), [&](std::size_t n, std::size_t worker) {
    // n counts in size order, i is the job; each call writes only trees[i], in a vector that is
    // not resized.
    const std::size_t i = by_size[n];
    auto& parser = parsers[worker];
    if (!parser) parser = std::make_unique<syntax::Parser>();
    on_file();
    trees[i] = parse_text(*parser, jobs[i].text, lend);
  });

  std::vector<Parsed> out(packages.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto& [package, listed, text] = jobs[i];
    auto& tree = *trees[i];
    if (!tree) {
      // The message is built before path and error are moved from on the next line.
      out[package].failures.push_back(fmt::format("{}: {}", listed.path, tree.error()));
      out[package].left_out.push_back({std::move(listed.path), std::move(tree.error())});
      continue;
    }
    std::string prefix = paths::module_prefix(listed.root, listed.path);
    out[package].files.push_back({std::move(listed.path), std::move(*tree), std::move(prefix), listed.test});
  }
  return out;
}

}  // namespace jeq_rust::prepass
