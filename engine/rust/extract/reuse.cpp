#include "jeq_rust/reuse.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "jeq_schema/seen.hpp"
#include "jeq_vfs/utf8.hpp"
#include "rust/base/paths.hpp"
#include "rust/extract/prepare.hpp"
#include "rust/extract/test_modules.hpp"
#include "rust/syntax/scratch_tree.hpp"

namespace jeq_rust::extract {

namespace {

// Frees what `held` holds on the calling thread: moved out, as assigning an
// empty value would keep a string's room.
template <class T>
void free_here(T& held) {
  [[maybe_unused]] const T gone = std::move(held);
}

// One kind of a slot's records. Whole, they are `all` in order. Once a join
// keeps only some, they are split into the kept ones, the array lent to the
// sink and given back, and the rest: a later join that keeps the same ones
// lends that array again without moving a record.
template <class R>
struct Held {
  std::vector<R> all, kept, rest;
  // After seal(): each record's digest; after a join, whether it was kept.
  std::vector<std::uint64_t> digests;
  std::vector<char> flags;
  bool split = false;
  std::size_t lent = 0;  // how many the sink was lent

  std::size_t size() const { return digests.size(); }
  // Whole again, by the flags the split was made by.
  void merge() {
    if (!split) return;
    all.reserve(flags.size());
    std::size_t k = 0, o = 0;
    for (const char f : flags) all.push_back(std::move(f ? kept[k++] : rest[o++]));
    free_here(kept);
    free_here(rest);
    split = false;
  }
  // The kept records into block: the array itself when all are, the kept
  // array of the split otherwise (made when the slot is whole).
  void lend(std::vector<R>& block) {
    if (!split) {
      if (std::ranges::find(flags, 0) == flags.end()) {
        block.swap(all);
        lent = block.size();
        return;
      }
      const auto count = std::size_t(std::ranges::count(flags, 1));
      kept.reserve(count);
      rest.reserve(flags.size() - count);
      for (std::size_t r = 0; r < all.size(); ++r) (flags[r] ? kept : rest).push_back(std::move(all[r]));
      free_here(all);
      split = true;
    }
    block.swap(kept);
    lent = block.size();
  }
  // Whether block is what was lent; it is then taken back.
  bool take_back(std::vector<R>& block) {
    auto& home = split ? kept : all;
    if (!home.empty() || block.size() != lent) return false;
    home.swap(block);
    return true;
  }
};

// One file's or package's records as its visit wrote them, kept readable so
// that a join can lend them to a sink that takes blocks and have them back.
struct Recorded final : jeq_schema::RecordSink {
  enum class Type : std::uint8_t { header, node, edge };
  std::vector<jeq_schema::Header> headers;
  Held<jeq_schema::Node> nodes;
  Held<jeq_schema::Edge> edges;
  std::vector<Type> order;
  // The kept records are out with the sink until given back.
  bool lent = false;
  // The run whose join set the kept flags, and this one's place in it.
  std::uint64_t marked = 0;
  std::size_t position = 0;
  // Names the records the last join lent: the same while they are.
  std::uint64_t stamp = 0;

  void header(jeq_schema::Header header) override {
    headers.push_back(std::move(header));
    order.push_back(Type::header);
  }
  void node(jeq_schema::Node node) override {
    nodes.all.push_back(std::move(node));
    order.push_back(Type::node);
  }
  std::size_t edge(jeq_schema::Edge edge) override {
    edges.all.push_back(std::move(edge));
    order.push_back(Type::edge);
    return edges.all.size() - 1;
  }
  const jeq_schema::Edge& edge_at(std::size_t handle) const override { return edges.all[handle]; }

  void seal();
  void digests_into(std::vector<std::uint64_t>& out) const {
    out.insert(out.end(), nodes.digests.begin(), nodes.digests.end());
    out.insert(out.end(), edges.digests.begin(), edges.digests.end());
  }
  // The records in order as a sealed batch, copied.
  jeq_schema::Batch copied();
};

void Recorded::seal() {
  const auto digest = [](auto& held) {
    held.digests.resize(held.all.size());
    for (std::size_t r = 0; r < held.all.size(); ++r) held.digests[r] = jeq_schema::repeat_digest(held.all[r]);
  };
  digest(nodes);
  digest(edges);
}

jeq_schema::Batch Recorded::copied() {
  nodes.merge();
  edges.merge();
  jeq_schema::Batch batch;
  std::size_t h = 0, n = 0, e = 0;
  for (const Type t : order) {
    if (t == Type::node)
      batch.node(nodes.all[n++]);
    else if (t == Type::edge)
      batch.edge(edges.all[e++]);
    else
      batch.header(headers[h++]);
  }
  batch.seal();
  return batch;
}

// A settled slot's records of one kind that a join marks again.
template <class R>
struct Marks {
  std::vector<std::uint32_t> at;  // ascending
  std::vector<const R*> records;  // where each is, whole or split
  std::vector<char> were;         // their flags before the join

  template <class Among>
  void pick(const Held<R>& held, const Among& among) {
    std::size_t k = 0, o = 0;
    for (std::uint32_t r = 0; r < held.size(); ++r) {
      if (among(held.digests[r])) {
        at.push_back(r);
        were.push_back(held.flags[r]);
        records.push_back(!held.split ? &held.all[r] : held.flags[r] ? &held.kept[k] : &held.rest[o]);
      }
      if (held.split) ++(held.flags[r] ? k : o);
    }
  }
  // Whether the join left their flags as they were.
  bool same(const Held<R>& held) const {
    for (std::size_t i = 0; i < at.size(); ++i)
      if (were[i] != held.flags[at[i]]) return false;
    return true;
  }
  // Trades the flags before the join for those after, or back.
  void trade(Held<R>& held) {
    for (std::size_t i = 0; i < at.size(); ++i) std::swap(were[i], held.flags[at[i]]);
  }
};

// A record the join marks, where its flag goes.
template <class R>
struct Mark {
  std::uint64_t digest;
  const R* record;
  char* kept;
};

// The sealed records joined in order into a sink that takes blocks: the
// header, then per slot its records that no earlier one repeats, lent to
// the sink rather than copied. Answers the nodes and edges kept.
// With `changed` (ascending), a settled slot keeps the flags the last join
// gave it, but for its records whose digest is among those: a record no
// changed slot holds the like of has the same earlier ones as then.
std::pair<std::size_t, std::size_t> lend_into(jeq_schema::RecordSink& sink, const jeq_vfs::Vfs& snapshot,
                                              const std::vector<Recorded*>& all, const Parallel& parallel,
                                              std::uint64_t run, const std::vector<std::uint64_t>* changed,
                                              const std::vector<char>& settled) {
  jeq_schema::Writer(sink).fact(jeq_schema::Fact::header("rust", snapshot.root));
  const std::size_t shards = std::max<std::size_t>(parallel.workers, 1);
  // Per slot the records to mark: all, or the settled slot's few.
  struct Marking {
    bool all = true;
    Marks<jeq_schema::Node> nodes;
    Marks<jeq_schema::Edge> edges;
  };
  std::vector<Marking> marking(all.size());
  // The records to mark of a run of slots that fall in one shard, in order.
  struct Bin {
    std::vector<Mark<jeq_schema::Node>> nodes;
    std::vector<Mark<jeq_schema::Edge>> edges;
  };
  // Each kind alike: its records in a slot, their marks and their bins.
  const auto kinds = [](const auto& each_kind) {
    each_kind(&Recorded::nodes, &Marking::nodes, &Bin::nodes);
    each_kind(&Recorded::edges, &Marking::edges, &Bin::edges);
  };
  // A bit per digest's middle bits in front of the search: most records
  // have no like among the few changed.
  constexpr std::size_t filter_bits = std::size_t(1) << 20;
  std::vector<std::uint64_t> filter(changed ? filter_bits / 64 : 0);
  const auto bit = [](std::uint64_t d) { return std::size_t(d >> 20) & (filter_bits - 1); };
  if (changed)
    for (const std::uint64_t d : *changed) filter[bit(d) / 64] |= std::uint64_t(1) << (bit(d) % 64);
  const auto among_changed = [&](std::uint64_t d) {
    return (filter[bit(d) / 64] >> (bit(d) % 64) & 1) != 0 && std::ranges::binary_search(*changed, d);
  };
  // Picked and binned by runs of slots, so that every record to mark is
  // read once and each shard then reads only its own.
  const std::size_t runs = 4 * shards;
  std::vector<Bin> bins(runs * shards);
  parallel.run(runs, [&](std::size_t c, std::size_t) {
    for (std::size_t b = all.size() * c / runs; b < all.size() * (c + 1) / runs; ++b) {
      Recorded& slot = *all[b];
      slot.marked = run;
      slot.position = b;
      marking[b].all = !changed || !settled[b];
      kinds([&](auto held, auto marks, auto bin) {
        auto& records = slot.*held;
        auto& marked = marking[b].*marks;
        const auto add = [&](std::uint32_t r, const auto* record) {
          const std::uint64_t d = records.digests[r];
          (bins[c * shards + jeq_schema::shard_of(d, shards)].*bin).push_back({d, record, &records.flags[r]});
        };
        if (marking[b].all) {
          records.merge();
          records.flags.assign(records.size(), 1);
          for (std::uint32_t r = 0; r < records.size(); ++r) add(r, &records.all[r]);
        } else {
          marked.pick(records, among_changed);
          for (std::size_t i = 0; i < marked.at.size(); ++i) add(marked.at[i], marked.records[i]);
        }
      });
    }
  });
  parallel.run(shards, [&](std::size_t shard, std::size_t) {
    kinds([&](auto, auto, auto bin) {
      jeq_schema::Positions at;
      std::size_t count = 0;
      for (std::size_t c = 0; c < runs; ++c) {
        at.add((bins[c * shards + shard].*bin).size());
        count += (bins[c * shards + shard].*bin).size();
      }
      jeq_schema::Seen met(count);
      const auto mark_at = [&](std::uint32_t p) -> const auto& {
        const auto [c, i] = at.of(p);
        return (bins[c * shards + shard].*bin)[i];
      };
      for (std::uint32_t c = 0; c < runs; ++c) {
        const auto& marks = bins[c * shards + shard].*bin;
        for (std::uint32_t i = 0; i < marks.size(); ++i)
          *marks[i].kept = !met.repeat(marks[i].digest, at.at(c, i), [&](std::uint32_t p) {
            return jeq_schema::repeats(*mark_at(p).record, *marks[i].record);
          });
      }
    });
  });
  // Each slot's kept records lent, spread.
  std::vector<std::vector<jeq_schema::Node>> node_blocks(all.size());
  std::vector<std::vector<jeq_schema::Edge>> edge_blocks(all.size());
  parallel.run(all.size(), [&](std::size_t b, std::size_t) {
    Recorded& slot = *all[b];
    // A settled slot whose marks the join left as they were lends what it lent last.
    bool same = !marking[b].all && slot.stamp != 0;
    kinds([&](auto held, auto marks, auto) {
      auto& records = slot.*held;
      auto& marked = marking[b].*marks;
      const bool kept_same = !marking[b].all && marked.same(records);
      same = same && kept_same;
      if (records.split && !kept_same) {
        marked.trade(records);
        records.merge();
        marked.trade(records);
      }
    });
    if (!same) slot.stamp = run << 32 | (b + 1);
    slot.nodes.lend(node_blocks[b]);
    slot.edges.lend(edge_blocks[b]);
    slot.lent = true;
  });
  std::pair<std::size_t, std::size_t> kept{0, 0};
  for (std::size_t b = 0; b < all.size(); ++b) {
    kept.first += node_blocks[b].size();
    kept.second += edge_blocks[b].size();
    sink.block(std::move(node_blocks[b]), std::move(edge_blocks[b]));
  }
  return kept;
}

// What one source file's parse and visit left, and what they depended on.
struct FileKept {
  std::string key;   // the content's
  std::string root;  // the source root that listed it
  bool listed_test = false;
  bool crate_root = false;              // one of its package's target root files
  bool any_root = false;                // some package's target root file
  std::optional<std::string> failure;   // why it did not parse
  DamagedLines damaged;
  Declared declared;                    // the modules it declares
  prepass::PackageFacts part;           // its share of the pre-pass
  std::vector<std::string> test_modules;  // the test modules it declares
  std::vector<std::size_t> names;       // digests of the names its text holds, ascending
  // Its records, with what the visit was given besides the tree.
  std::optional<Recorded> batch;
  bool utf8 = false;  // every text in batch is
  std::string package, module_prefix;
  bool test = false;
};

bool name_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

std::size_t name_digest(std::string_view name) { return std::hash<std::string_view>{}(name); }

// Every run of name bytes in the text, comments and strings included: the
// names a visit of it can look facts up by are among them.
std::vector<std::size_t> names_in(std::string_view text) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < text.size();) {
    if (!name_byte(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && name_byte(static_cast<unsigned char>(text[i]))) ++i;
    out.push_back(name_digest(text.substr(start, i - start)));
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The first run of name bytes of a fact's name; nothing when it has none.
std::optional<std::string_view> first_name(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && !name_byte(static_cast<unsigned char>(name[i]))) ++i;
  std::size_t end = i;
  while (end < name.size() && name_byte(static_cast<unsigned char>(name[end]))) ++end;
  if (end == i) return std::nullopt;
  return name.substr(i, end - i);
}

bool utf8(std::string_view text) { return jeq_vfs::utf8::valid(text); }

bool utf8(const jeq_schema::Attrs& attrs) {
  for (const auto& [name, value] : attrs)
    if (!utf8(name.view()) || (value.is_string() && !utf8(value.text()))) return false;
  return true;
}

// A batch that notes, as records reach it, whether all their texts are UTF-8.
class CheckedBatch final : public jeq_schema::RecordSink {
 public:
  explicit CheckedBatch(Recorded& batch) : batch_(batch) {}
  void header(jeq_schema::Header header) override {
    for (const std::string_view text : {header.schema, header.extractor, header.root})
      utf8_ = utf8_ && jeq_vfs::utf8::valid(text);
    batch_.header(std::move(header));
  }
  void node(jeq_schema::Node node) override {
    utf8_ = utf8_ && extract::utf8(node);
    batch_.node(std::move(node));
  }
  std::size_t edge(jeq_schema::Edge edge) override {
    utf8_ = utf8_ && extract::utf8(edge);
    return batch_.edge(std::move(edge));
  }
  const jeq_schema::Edge& edge_at(std::size_t handle) const override { return batch_.edge_at(handle); }
  bool utf8() const { return utf8_; }

 private:
  Recorded& batch_;
  bool utf8_ = true;
};

struct Job {
  std::size_t package = 0;
  prepass::ListedFile listed;
  std::string_view text;
  bool taken_over = false;  // the text the last run read at this path
  FileKept* old = nullptr;
  FileKept now;
  std::optional<syntax::Tree> tree;
  bool parsed = false, visit = false;
  bool same_part = false;  // its share of the pre-pass is the last run's
};

}  // namespace

struct Kept::State {
  // The manifests as read, with the root and paths of the snapshot read:
  // while those stay and every manifest's text is one taken over, so does
  // what they say.
  manifest::Metadata metadata;
  std::string root;
  std::vector<std::string> paths;
  std::unordered_map<std::string, FileKept> files;  // by path
  prepass::PackageFacts facts;                      // resolved
  std::vector<std::string> part_paths;              // the files facts was joined from, in order
  visit::CrateMap crates;
  // Where the records lent to the sink go back, a slot per block; null for
  // those not kept.
  std::vector<Recorded*> lent;
  // Which run this was, whether its join lent, and the digests of the
  // records of its slots not kept.
  std::uint64_t run = 0;
  bool lending = false;
  std::vector<std::uint64_t> gone;
};

bool utf8(const jeq_schema::Node& node) { return utf8(node.id.text()) && utf8(node.attrs); }

bool utf8(const jeq_schema::Edge& edge) {
  if (!utf8(edge.from.text()) || !utf8(edge.to.text()) || !utf8(edge.attrs)) return false;
  for (const auto& ev : edge.ev)
    if (!utf8(ev.file.view()) || !utf8(ev.extractor().view())) return false;
  return true;
}

Kept::Kept(Key key) : key_(std::move(key)) {}
Kept::Kept(Kept&&) noexcept = default;
Kept& Kept::operator=(Kept&&) noexcept = default;
Kept::~Kept() = default;

void Kept::give_back(std::vector<std::vector<jeq_schema::Node>>& nodes,
                     std::vector<std::vector<jeq_schema::Edge>>& edges, const Parallel& parallel) {
  if (!state_) return;
  const std::vector<Recorded*> lent = std::exchange(state_->lent, {});
  if (lent.empty() || nodes.size() < lent.size() || edges.size() < lent.size()) return;
  const std::size_t node_first = nodes.size() - lent.size(), edge_first = edges.size() - lent.size();
  // Taking back is a swap per block; only the blocks left are freed, spread.
  std::vector<std::size_t> left;
  for (std::size_t b = 0; b < lent.size(); ++b) {
    Recorded* slot = lent[b];
    auto& node_block = nodes[node_first + b];
    auto& edge_block = edges[edge_first + b];
    // Blocks changed since are not what was lent: that file's records stay lost.
    if (slot && slot->nodes.take_back(node_block) && slot->edges.take_back(edge_block)) slot->lent = false;
    if (!node_block.empty() || !edge_block.empty()) left.push_back(b);
  }
  if (left.empty()) return;
  parallel.run(left.size(), [&](std::size_t i, std::size_t) {
    std::vector<jeq_schema::Node>().swap(nodes[node_first + left[i]]);
    std::vector<jeq_schema::Edge>().swap(edges[edge_first + left[i]]);
  });
}

namespace {

bool manifest_file(std::string_view path) {
  return path == "Cargo.toml" || path.ends_with("/Cargo.toml") || path == "Cargo.lock";
}

// Whether the manifests' reading would find what the last run's found.
bool read_as_before(const jeq_vfs::Vfs& snapshot, const Kept::State& before) {
  if (snapshot.root != before.root || snapshot.files.size() != before.paths.size()) return false;
  std::size_t i = 0;
  for (const auto& [path, file] : snapshot.files)
    if (path != before.paths[i++] || (!file.taken_over && manifest_file(path))) return false;
  return true;
}

}  // namespace

std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink,
                                       const Parallel& parallel, Kept& kept) {
  Kept::State* before = kept.state_.get();
  const bool manifests_as_before = before && read_as_before(snapshot, *before);
  auto metadata = manifests_as_before ? std::move(before->metadata) : manifest::read(snapshot);
  if (!metadata) return std::unexpected(ExtractError::metadata(std::move(metadata.error())));
  Plan plan = plan_packages(*metadata);
  std::set<std::string_view> roots;
  for (const manifest::Package& package : metadata->packages)
    for (const auto& target : package.targets)
      if (target.src_path) roots.insert(*target.src_path);

  std::vector<jeq_schema::Id> package_ids;
  for (const std::string* name : plan.names) package_ids.push_back(jeq_schema::Id::package(*name));
  // A deque: a job does not move as more are added.
  std::deque<Job> jobs;
  std::unordered_set<const FileKept*> claimed;
  if (before) claimed.reserve(before->files.size());
  for (std::size_t p = 0; p < plan.sources.size(); ++p)
    for (auto& listed : prepass::files_of(snapshot, plan.sources[p].roots, plan.sources[p].nested))
      if (const jeq_vfs::FileEntry* file = snapshot.entry(listed.path)) {
        Job& job = jobs.emplace_back();
        job.package = p;
        job.listed = std::move(listed);
        job.text = file->text;
        job.taken_over = file->taken_over;
        // A path two packages list is taken over by the first.
        if (before)
          if (const auto it = before->files.find(job.listed.path); it != before->files.end())
            if (claimed.insert(&it->second).second) job.old = &it->second;
      }

  std::vector<std::unique_ptr<syntax::Parser>> parsers(std::max<std::size_t>(parallel.workers, 1));
  const auto parse = [&](Job& job, std::size_t worker) {
    auto& parser = parsers[worker];
    if (!parser) parser = std::make_unique<syntax::Parser>();
    auto tree = prepass::parse_text(*parser, job.text);
    if (!tree) {
      job.now.failure = std::move(tree.error());
      return;
    }
    job.tree = std::move(*tree);
  };
  const auto parsed_file = [&](Job& job) {
    return prepass::ParsedFile{job.listed.path, std::move(*job.tree),
                               paths::module_prefix(job.listed.root, job.listed.path), job.listed.test};
  };
  // The largest files first, so that no worker is left with one at the end.
  std::vector<std::size_t> by_size(jobs.size());
  for (std::size_t j = 0; j < by_size.size(); ++j) by_size[j] = j;
  if (parallel.workers > 1)
    std::ranges::stable_sort(by_size, std::greater<>{}, [&](std::size_t j) { return jobs[j].text.size(); });

  // A file is parsed again when its content or its place changed.
  parallel.run(jobs.size(), [&](std::size_t n, std::size_t worker) {
    Job& job = jobs[by_size[n]];
    FileKept& now = job.now;
    FileKept* old = job.old;
    // A text taken over unread is the one the old key was made of.
    if (old && job.taken_over)
      now.key = old->key;
    else
      now.key = kept.key_ ? kept.key_(job.text) : std::string(job.text);
    now.root = job.listed.root;
    now.listed_test = job.listed.test;
    now.crate_root = std::ranges::find(plan.crate_roots[job.package], job.listed.path) != plan.crate_roots[job.package].end();
    now.any_root = roots.contains(job.listed.path);
    // Past the manifests a run cannot fail: what it reuses it takes over.
    if (old && old->key == now.key && old->root == now.root && old->listed_test == now.listed_test &&
        old->crate_root == now.crate_root && old->any_root == now.any_root) {
      now.failure = std::move(old->failure);
      now.damaged = std::move(old->damaged);
      now.declared = std::move(old->declared);
      now.part = std::move(old->part);
      now.test_modules = std::move(old->test_modules);
      now.names = std::move(old->names);
      job.same_part = true;
      return;
    }
    job.parsed = true;
    parse(job, worker);
    if (!job.tree) return;
    prepass::ParsedFile f = parsed_file(job);
    if (f.tree.damaged()) now.damaged = f.tree.damaged_lines();
    now.declared = declared_modules(f, now.any_root);
    now.part = prepass::PackageFacts::part_of(f);
    // An edit inside a body mostly leaves the file's share as it was.
    job.same_part = old && now.failure == old->failure && now.part == old->part;
    now.test_modules = declared_test_modules(f, plan.crate_roots[job.package]);
    now.names = names_in(job.text);
    job.tree = std::move(f.tree);
  });
  // Every file is parsed and every macro body read as items: no large parse is left.
  syntax::ScratchTree::give_back_kept();

  // The test flags, the failures and the pre-pass, in preparation's order.
  std::vector<std::vector<std::string>> test_modules(plan.sources.size());
  for (const Job& job : jobs)
    for (const auto& m : job.now.test_modules) test_modules[job.package].push_back(m);
  Stats stats;
  std::vector<LeftOut> failed;
  std::vector<const prepass::PackageFacts*> parts;
  std::vector<FileAccount> parsed;
  std::vector<std::string> part_paths;
  bool same_parts = before != nullptr;
  for (Job& job : jobs) {
    same_parts = same_parts && job.same_part;
    FileKept& now = job.now;
    if (now.failure) {
      stats.failures.push_back(job.listed.path + ": " + *now.failure);
      failed.push_back({job.listed.path, *now.failure});
      continue;
    }
    now.package = package_ids[job.package].text();
    now.module_prefix = paths::module_prefix(job.listed.root, job.listed.path);
    now.test = job.listed.test || in_test_module(job.listed.path, test_modules[job.package]);
    parts.push_back(&now.part);
    part_paths.push_back(job.listed.path);
    parsed.push_back({job.listed.path, now.damaged, now.declared});
  }
  // The same shares of the same files in the same order join and resolve to
  // the last run's facts: those are taken over instead.
  same_parts = same_parts && part_paths == before->part_paths;
  prepass::PackageFacts facts;
  if (same_parts) {
    facts = std::move(before->facts);
  } else {
    facts = prepass::PackageFacts::joined(parts);
    facts.resolve();
  }

  // A file is visited again when it was parsed again, when what its visit
  // is given changed, or when a cross-file fact changed under a name its
  // text holds.
  std::vector<std::size_t> changed;
  bool all_changed = before == nullptr || before->crates != plan.crates;
  if (!all_changed && !same_parts)
    for (const std::string_view name : prepass::PackageFacts::changed_names(before->facts, facts)) {
      const auto first = first_name(name);
      if (!first) {
        all_changed = true;
        break;
      }
      changed.push_back(name_digest(*first));
    }
  std::ranges::sort(changed);
  const auto touched = [&changed](const std::vector<std::size_t>& names) {
    return std::ranges::any_of(changed, [&names](std::size_t d) { return std::ranges::binary_search(names, d); });
  };
  for (Job& job : jobs) {
    if (job.now.failure) continue;
    const FileKept* old = job.old;
    job.visit = job.parsed || all_changed || !old->batch || old->batch->lent || old->package != job.now.package ||
                old->module_prefix != job.now.module_prefix || old->test != job.now.test || touched(job.now.names) ||
                (!same_parts && !prepass::PackageFacts::same_for_file(before->facts, facts, job.listed.path));
  }
  // Those among them kept from the last parse need their tree again.
  std::vector<std::size_t> again;
  for (std::size_t j = 0; j < jobs.size(); ++j)
    if (jobs[j].visit && !jobs[j].tree) again.push_back(j);
  parallel.run(again.size(), [&](std::size_t n, std::size_t worker) { parse(jobs[again[n]], worker); });

  // Per named package its own records, then its files', each into its slot.
  constexpr std::size_t own = std::size_t(-1);
  struct Emit {
    std::size_t package, job;  // job == own: the package's own records
    const manifest::Package* meta;
  };
  std::vector<Emit> emits;
  std::size_t named = 0;
  for (const manifest::Package& package : metadata->packages) {
    if (!package.name) continue;
    ++stats.packages;
    emits.push_back({named, own, &package});
    for (std::size_t j = 0; j < jobs.size(); ++j)
      if (jobs[j].package == named && !jobs[j].now.failure) {
        emits.push_back({named, j, nullptr});
        ++stats.files;
      }
    ++named;
  }
  std::vector<Recorded> owns(emits.size());  // the packages' own records, by slot
  std::vector<char> package_utf8(emits.size(), 1);
  std::vector<std::size_t> order(emits.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  const auto weight = [&](std::size_t e) {
    const Emit& emit = emits[e];
    return emit.job == own || !jobs[emit.job].visit ? std::size_t(0) : jobs[emit.job].text.size();
  };
  if (parallel.workers > 1) std::ranges::stable_sort(order, std::greater<>{}, weight);
  parallel.run(emits.size(), [&](std::size_t n, std::size_t) {
    const std::size_t e = order[n];
    const Emit& emit = emits[e];
    if (emit.job == own) {
      CheckedBatch checked(owns[e]);
      {
        jeq_schema::Writer local(checked);
        emit_package(local, snapshot, *emit.meta, *emit.meta->name, plan.crates);
      }
      package_utf8[e] = checked.utf8();
      owns[e].seal();
      return;
    }
    Job& job = jobs[emit.job];
    if (!job.visit) return;
    Recorded& batch = job.now.batch.emplace();
    CheckedBatch checked(batch);
    {
      prepass::ParsedFile f = parsed_file(job);
      f.test = job.now.test;
      jeq_schema::Writer local(checked);
      emit_file(local, snapshot, package_ids[emit.package], f, plan.crates, facts);
    }
    job.now.utf8 = checked.utf8();
    batch.seal();
  });

  account_for_files(snapshot, *metadata, parsed, failed, stats);

  auto state = std::make_unique<Kept::State>();
  Kept::Work work;
  bool all_utf8 = std::ranges::all_of(package_utf8, [](char c) { return c != 0; });
  // The last run's map is this run's: its files' records not taken over, and
  // the files no job has now, are gone.
  std::vector<FileKept> gone;
  if (before) {
    state->files = std::move(before->files);
    for (Job& job : jobs)
      if (job.old && (job.now.failure || job.visit)) gone.push_back(std::move(*job.old));
  }
  // Where each job's records stay; of two jobs of one path the map keeps the
  // later, the earlier's wait beside it until the join is done.
  std::vector<FileKept*> where(jobs.size(), nullptr);
  std::deque<FileKept> overtaken;
  std::unordered_map<std::string_view, std::size_t> job_of_path;
  job_of_path.reserve(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    Job& job = jobs[j];
    work.parsed += job.parsed;
    if (!job.now.failure) (job.visit ? work.visited : work.reused) += 1;
    if (!job.now.failure && !job.visit) {
      job.now.batch = std::move(job.old->batch);
      job.now.utf8 = job.old->utf8;
    }
    if (!job.now.failure) all_utf8 = all_utf8 && job.now.utf8;
    const auto it = state->files.try_emplace(job.listed.path).first;
    if (const auto earlier = job_of_path.find(it->first); earlier != job_of_path.end())
      where[earlier->second] = &overtaken.emplace_back(std::move(it->second));
    it->second = std::move(job.now);
    where[j] = &it->second;
    job_of_path.insert_or_assign(it->first, j);
  }
  for (auto it = state->files.begin(); it != state->files.end();) {
    if (job_of_path.contains(it->first)) {
      ++it;
      continue;
    }
    gone.push_back(std::move(it->second));
    it = state->files.erase(it);
  }
  std::vector<Recorded*> slots(emits.size());
  for (std::size_t e = 0; e < emits.size(); ++e)
    slots[e] = emits[e].job == own ? &owns[e] : &*where[emits[e].job]->batch;

  const bool lend = sink.takes_blocks() &&
                    std::ranges::all_of(slots, [](const Recorded* slot) { return slot->headers.empty(); });
  state->run = before ? before->run + 1 : 1;
  if (lend) {
    // After a join that lent, the slots taken over in the same order keep
    // its marks, but for the digests of the records of the slots made anew
    // and of the last run's that are gone.
    std::vector<char> settled(slots.size(), 0);
    std::vector<std::uint64_t> changed;
    bool incremental = before && before->lending;
    std::optional<std::size_t> last_position;
    for (std::size_t e = 0; incremental && e < slots.size(); ++e) {
      const Job* job = emits[e].job == own ? nullptr : &jobs[emits[e].job];
      if (!job || job->visit) {
        slots[e]->digests_into(changed);
        continue;
      }
      incremental = slots[e]->marked == before->run && (!last_position || *last_position < slots[e]->position);
      last_position = slots[e]->position;
      settled[e] = 1;
    }
    if (incremental) {
      changed.insert(changed.end(), before->gone.begin(), before->gone.end());
      for (const FileKept& file : gone)
        if (file.batch) file.batch->digests_into(changed);
      std::ranges::sort(changed);
      changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    }
    std::tie(stats.nodes, stats.edges) =
        lend_into(sink, snapshot, slots, parallel, state->run, incremental ? &changed : nullptr, settled);
    // Only what the next run may take over goes back.
    state->lending = true;
    kept.stamps_.clear();
    for (const Recorded* slot : slots) kept.stamps_.push_back(slot->stamp);
    for (std::size_t e = 0; e < emits.size(); ++e)
      if (emits[e].job != own && where[emits[e].job] == &state->files.at(jobs[emits[e].job].listed.path)) {
        state->lent.push_back(slots[e]);
      } else {
        state->lent.push_back(nullptr);
        slots[e]->digests_into(state->gone);
      }
  } else {
    kept.stamps_.clear();
    std::vector<jeq_schema::Batch> batches(slots.size());
    parallel.run(slots.size(), [&](std::size_t e, std::size_t) { batches[e] = slots[e]->copied(); });
    jeq_schema::Writer w(sink);
    join_into(w, snapshot, batches, parallel);
    stats.nodes = w.nodes();
    stats.edges = w.edges();
  }
  state->metadata = std::move(*metadata);
  state->root = snapshot.root;
  if (manifests_as_before) {
    state->paths = std::move(before->paths);
  } else {
    state->paths.reserve(snapshot.files.size());
    for (const auto& [path, file] : snapshot.files) state->paths.push_back(path);
  }
  state->facts = std::move(facts);
  state->part_paths = std::move(part_paths);
  state->crates = std::move(plan.crates);
  // What the last run kept is freed on the lent threads, a file per call.
  if (before)
    parallel.run(gone.size() + 1, [&](std::size_t i, std::size_t) {
      if (i < gone.size())
        free_here(gone[i]);
      else
        free_here(before->facts);
    });
  kept.state_ = std::move(state);
  kept.last_ = work;
  kept.utf8_ = all_utf8;
  return stats;
}

}  // namespace jeq_rust::extract
