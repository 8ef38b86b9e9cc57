#include <algorithm>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "jeq_schema/writer.hpp"
#include "rust/extract/declared_modules.hpp"
#include "rust/extract/manifest_line.hpp"
#include "rust/base/paths.hpp"
#include "rust/extract/prepared.hpp"
#include "rust/syntax/attrs.hpp"

namespace jeq_rust::extract {

using jeq_schema::Edge;
using jeq_schema::EdgeKind;
using jeq_schema::Id;
using jeq_schema::Node;
using jeq_schema::NodeKind;
using manifest::Package;
using paths::parent_of;

namespace {

std::size_t line_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

// Binaries, dependencies and the package directory of one package.
void emit_package_facts(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, const Package& package, const Id& id,
                        const visit::CrateMap& crates) {
  for (const auto& target : package.targets) {
    if (!target.is(manifest::TargetKind::bin)) continue;
    const Id bin("bin:" + target.name);
    w.node(Node(bin, NodeKind::Binary).attr("name", target.name));
    w.edge(Edge(EdgeKind::Contains, id, bin));
  }

  const std::string& manifest = package.manifest_path;
  const ManifestLines manifest_lines(snapshot.read(manifest).value_or(""));
  for (const auto& dep : package.dependencies) {
    Id to = Id::external(dep.name);
    if (!crates.empty())
      if (const auto it = crates.find(crate_key(dep.name)); it != crates.end()) to = it->second;
    if (to.text().starts_with("ext:")) w.node(Node(to, NodeKind::External).attr("name", dep.name));
    const std::uint32_t line = manifest_lines.find(dep.name).value_or(1);
    auto edge = Edge(EdgeKind::DependsOn, id, std::move(to))
                    .attr("kind", manifest::name_of(dep.kind))
                    .evidence(jeq_schema::Evidence::at(manifest, line, line));
    w.edge(std::move(edge));
  }

  const std::string dir = parent_of(manifest);
  w.node(Node(Id::directory(dir), NodeKind::Directory).attr("path", dir));
  w.edge(Edge(EdgeKind::Contains, id, Id::directory(dir)));
}

}  // namespace

void account_for_files(const jeq_vfs::Vfs& snapshot, const manifest::Metadata& metadata,
                       const std::vector<FileAccount>& parsed, const std::vector<LeftOut>& failed, Stats& stats) {
  std::set<std::string_view> seen;
  stats.left_out = failed;
  for (const auto& f : parsed) {
    seen.insert(f.path);
    if (!f.damaged.empty()) stats.damaged.push_back({std::string(f.path), f.damaged});
    for (auto& missing : missing_modules(snapshot, f.declared)) stats.left_out.push_back(std::move(missing));
  }
  for (const auto& f : failed) seen.insert(f.path);
  for (const auto& [path, entry] : snapshot.files)
    if (path.ends_with(".rs") && !seen.contains(path)) stats.left_out.push_back({path, "outside every target's source root"});
  for (auto& manifest : manifest::other_workspaces(snapshot, metadata))
    stats.left_out.push_back({std::move(manifest), "another workspace: scan it on its own"});
  std::ranges::sort(stats.damaged, {}, &Damaged::path);
  const auto same_file = [](const Damaged& a, const Damaged& b) { return a.path == b.path; };
  stats.damaged.erase(std::unique(stats.damaged.begin(), stats.damaged.end(), same_file), stats.damaged.end());
  std::ranges::stable_sort(stats.left_out, {}, &LeftOut::path);
  const auto same_path = [](const LeftOut& a, const LeftOut& b) { return a.path == b.path; };
  stats.left_out.erase(std::unique(stats.left_out.begin(), stats.left_out.end(), same_path), stats.left_out.end());
}

// The directory and file facts of one parsed file, then its visitor's.
void emit_file(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, const Id& package, const prepass::ParsedFile& f,
               const visit::CrateMap& crates, const prepass::PackageFacts& facts) {
  const std::size_t lines = line_count(snapshot.read(f.path).value_or(""));
  const std::string dir = parent_of(f.path);
  const Id dir_id = Id::directory(dir);
  w.node(Node(dir_id, NodeKind::Directory).attr("path", dir));
  w.edge(Edge(EdgeKind::Contains, package, dir_id));
  Node file(Id::file(f.path), NodeKind::File);
  file = std::move(file).attr("path", f.path).attr("lines", lines);
  if (f.test) file = std::move(file).attr("role", "test");
  w.node(std::move(file));
  w.edge(Edge(EdgeKind::Contains, dir_id, Id::file(f.path)));

  visit::FileVisitor visitor(w, package, f.path, f.module_prefix, f.test, crates, facts);
  visitor.record_silencing(visitor.file, syntax::inner_attributes(f.tree.root()), "crate");
  visitor.walk(f);
}

// The records of one package before its files': its node, binaries,
// dependencies and directory.
void emit_package(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, const Package& package, const std::string& name,
                  const visit::CrateMap& crates) {
  const Id id = Id::package(name);
  w.node(Node(id, NodeKind::Package).attr("name", name).attr("version", package.version));
  emit_package_facts(w, snapshot, package, id, crates);
}


Stats Prepared::emit(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, std::string& out) const {
  // Facts run to about twice the source they come from: growing the text in
  // place saves copying it over and over as it doubles.
  std::size_t source_bytes = 0;
  for (const auto& [id, files] : packages)
    for (const auto& f : files) source_bytes += f.tree.text().size();
  out.reserve(out.size() + 2 * source_bytes);
  jeq_schema::Writer w(out);
  return emit(snapshot, facts, w, serial());
}

Stats Prepared::emit(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, jeq_schema::Writer& w,
                     const Parallel& parallel) const {
  return emit_with(snapshot, facts, w, parallel, [](std::size_t, std::size_t) {});
}

Stats Prepared::emit_spending(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts,
                              jeq_schema::Writer& w, const Parallel& parallel) && {
  return emit_with(snapshot, facts, w, parallel,
                   [this](std::size_t package, std::size_t file) {
                     auto& f = packages[package].second[file];
                     f.macros.clear();
                     f.tree.release();
                   });
}

Stats Prepared::emit_with(const jeq_vfs::Vfs& snapshot, const prepass::PackageFacts& facts, jeq_schema::Writer& w,
                          const Parallel& parallel, const std::function<void(std::size_t, std::size_t)>& done) const {
  Stats stats;
  stats.failures = failures;
  // Read from the trees before any is freed.
  std::set<std::string_view> roots;
  for (const Package& package : metadata.packages)
    for (const auto& target : package.targets)
      if (target.src_path) roots.insert(*target.src_path);
  std::vector<FileAccount> parsed;
  for (const auto& [id, files] : packages)
    for (const auto& f : files)
      parsed.push_back({f.path, f.tree.damaged() ? f.tree.damaged_lines() : DamagedLines{},
                        declared_modules(f, roots.contains(f.path))});
  account_for_files(snapshot, metadata, parsed, left_out, stats);

  // Every package's and every file's own records are made apart, spread
  // over the workers, each into its slot; joined in slot order below, through
  // one writer, they are what one walk would write.
  struct Job {
    std::size_t package, file;  // file == npos: the package's own records
    const Package* meta;
  };
  constexpr std::size_t own = std::size_t(-1);
  std::vector<Job> jobs;
  std::size_t named = 0;  // position among named packages: the index into `packages`
  for (const Package& package : metadata.packages) {
    if (!package.name) continue;
    ++stats.packages;
    const std::size_t entry = named++;
    jobs.push_back({entry, own, &package});
    if (entry >= packages.size()) continue;
    for (std::size_t i = 0; i < packages[entry].second.size(); ++i) jobs.push_back({entry, i, nullptr});
    stats.files += packages[entry].second.size();
  }
  constexpr std::size_t large_file = std::size_t(1) << 20;
  const auto bytes = [&](const Job& job) {
    return job.file == own ? std::size_t(0) : packages[job.package].second[job.file].tree.text().size();
  };
  // The largest files first, so that no worker is left with one at the end.
  std::vector<std::size_t> by_size(jobs.size());
  for (std::size_t j = 0; j < by_size.size(); ++j) by_size[j] = j;
  if (parallel.workers > 1)
    std::ranges::stable_sort(by_size, std::greater<>{}, [&](std::size_t j) { return bytes(jobs[j]); });
  std::vector<jeq_schema::Batch> batches(jobs.size());
  parallel.run(jobs.size(), [&](std::size_t n, std::size_t) {
    const std::size_t j = by_size[n];
    const Job& job = jobs[j];
    jeq_schema::Writer local(batches[j]);
    // A large file's records would grow their arrays by doubling, each time
    // copied while the file's tree is held too. Room for as many as the
    // densest source makes instead: what they leave unfilled is never
    // touched, and sealing cuts it off after the tree is gone.
    if (bytes(job) >= large_file) local.expect(bytes(job) / 24);
    if (job.file == own) {
      emit_package(local, snapshot, *job.meta, *job.meta->name, crates);
    } else {
      emit_file(local, snapshot, packages[job.package].first, packages[job.package].second[job.file], crates, facts);
      done(job.package, job.file);
    }
    batches[j].seal();
  });

  join_into(w, snapshot, batches, parallel);
  stats.nodes = w.nodes();
  stats.edges = w.edges();
  return stats;
}

void join_into(jeq_schema::Writer& w, const jeq_vfs::Vfs& snapshot, std::vector<jeq_schema::Batch>& batches,
               const Parallel& parallel) {
  w.fact(jeq_schema::Fact::header("rust", snapshot.root));
  jeq_schema::Join join(batches);
  const std::size_t shards = parallel.workers;
  if (w.to_sink()) parallel.run(shards, [&](std::size_t shard, std::size_t) { join.mark(shard, shards); });
  join.write_to(w, [&](std::size_t count, const std::function<void(std::size_t)>& each) {
    parallel.run(count, [&](std::size_t i, std::size_t) { each(i); });
  });
}

}  // namespace jeq_rust::extract
