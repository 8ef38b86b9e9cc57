#pragma once
// The extraction again over a later snapshot of the same repository, at the
// cost of what changed: what each source file's parse and visit produced is
// kept, keyed by the file's content and by the cross-file facts its visit
// could read. A file whose content changed is parsed again; a file whose
// content is the same but whose cross-file facts changed is visited again;
// every other file's records are taken as they were.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jeq_schema/writer.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_rust/error.hpp"
#include "jeq_rust/parallel.hpp"
#include "jeq_rust/stats.hpp"

namespace jeq_rust::extract {

class Kept {
 public:
  // Names a file's content; a native caller passes Git's blob id. Without
  // one the text itself is the key.
  using Key = std::function<std::string(std::string_view text)>;
  explicit Kept(Key key = {});
  Kept(Kept&&) noexcept;
  Kept& operator=(Kept&&) noexcept;
  ~Kept();

  // What the last run did with the snapshot's source files.
  struct Work {
    std::size_t parsed = 0;   // read and parsed afresh
    std::size_t visited = 0;  // visited afresh (the parsed ones among them)
    std::size_t reused = 0;   // records taken as they were
    friend bool operator==(const Work&, const Work&) = default;
  };
  const Work& last() const { return last_; }
  // Whether every text in the last run's records was UTF-8; a file's records
  // are checked when they are made, not again when they are taken over.
  bool utf8() const { return utf8_; }

  // A run into a sink that takes blocks lends it each file's records rather
  // than copying them: the sink's blocks, as it holds them after the run,
  // come back here and are left empty. Records not given back are made
  // again by the next run.
  void give_back(std::vector<std::vector<jeq_schema::Node>>& nodes, std::vector<std::vector<jeq_schema::Edge>>& edges,
                 const Parallel& parallel);

  // The snapshot a scan read for the last run, kept by it: the next read
  // takes over the texts of the files unchanged since. A file marked taken
  // over is taken to hold the text the last run read at its path, so this is
  // kept only after a run that succeeded.
  jeq_vfs::Vfs& last_read() { return last_read_; }

  // Per block the last run lent the sink, in order, a number that stays
  // the same while that block's records do; empty when it lent none.
  const std::vector<std::uint64_t>& stamps() const { return stamps_; }

  // What a later stage keeps of its work on the lent blocks, by their
  // stamps, for the next run's same stage.
  struct Beside {
    virtual ~Beside() = default;
  };
  std::unique_ptr<Beside>& beside() { return beside_; }

  struct State;

 private:
  friend std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink,
                                                const Parallel& parallel, Kept& kept);
  Key key_;
  Work last_;
  bool utf8_ = false;
  std::unique_ptr<State> state_;
  std::vector<std::uint64_t> stamps_;
  std::unique_ptr<Beside> beside_;
  jeq_vfs::Vfs last_read_;
};

// Whether every text a record holds is UTF-8, as the records' text form needs.
[[nodiscard]] bool utf8(const jeq_schema::Node& node);
[[nodiscard]] bool utf8(const jeq_schema::Edge& edge);

// The records run() hands the sink for this snapshot, in the same order,
// through what kept holds; kept then holds this snapshot's. A failed run
// leaves kept as it was.
[[nodiscard]] std::expected<Stats, ExtractError> run(const jeq_vfs::Vfs& snapshot, jeq_schema::RecordSink& sink,
                                                     const Parallel& parallel, Kept& kept);

}  // namespace jeq_rust::extract
