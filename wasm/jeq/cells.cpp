/*
 * Turns a snapshot of files into facts, reports and datasets, in one call or in stages that pass
 * text between them. In stages, gather prepares the files and answers a summary, merge_add and
 * merge_done combine summaries, emit turns the combined text into a fact stream, and fold_add and
 * fold_done join streams into a dataset. Snapshot, prepared files, merge and fold each sit in a
 * Cell that outlasts the call. The snapshot must be filled before gather, and gather must succeed
 * before emit.
 */
#include "jeq_wasm/cells.hpp"

#include <expected>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "jeq_rust/manifest.hpp"
#include "jeq_rust/manifest_json.hpp"
#include "jeq_rust/run.hpp"
#include "jeq_rust/shared.hpp"
#include "jeq_rust/split.hpp"
#include "jeq_scan/scan.hpp"
#include "jeq_schema/line.hpp"
#include "jeq_score/config.hpp"
#include "jeq_score/json_text.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_score/report.hpp"
#include "jeq_store/facts.hpp"
#include "jeq_vfs/utf8.hpp"
#include "jeq_vfs/vfs.hpp"
#include "jeq_view/dataset.hpp"
#include "jeq_view/quote.hpp"

namespace jeq_wasm {
namespace {

using nlohmann::json;
using jeq_rust::extract::PreparedFiles;
using jeq_rust::prepass::Shared;
using jeq_store::facts::Stream;

// A value borrowed for one export call: shared by the exports that only read
// it, exclusively by those that change it. A progress import that calls back
// into the instance against a borrow traps; the cell is never torn.
template <class T>
class Cell {
 public:
  class Read {
   public:
    explicit Read(Cell& cell) : cell_(cell) { ++cell_.readers_; }
    // A copy would count the borrow down twice. read() can still return a guard by value, since it
    // is built straight in the caller's variable.
    Read(const Read&) = delete;
    ~Read() { --cell_.readers_; }
    const T& operator*() const { return cell_.value_; }
    const T* operator->() const { return &cell_.value_; }

   private:
    Cell& cell_;
  };
  class Write {
   public:
    explicit Write(Cell& cell) : cell_(cell) { cell_.writing_ = true; }
    Write(const Write&) = delete;
    ~Write() { cell_.writing_ = false; }
    T& operator*() const { return cell_.value_; }
    T* operator->() const { return &cell_.value_; }

   private:
    Cell& cell_;
  };

  Read read() {
    if (writing_) __builtin_trap();
    return Read(*this);
  }
  Write write() {
    // For example, gather holds the snapshot as a reader and the prepared files as the writer. A
    // progress import may then call jeq_file_count, which takes readers_ from 1 to 2, but
    // jeq_add_file finds readers_ at 1 and traps here, and jeq_emit traps in read().
    if (writing_ || readers_ > 0) __builtin_trap();
    return Write(*this);
  }

 private:
  T value_{};
  int readers_ = 0;
  bool writing_ = false;
};

// Created on first use, so that nothing of the state waits for constructors.
Cell<jeq_vfs::Vfs>& snapshot_cell() {
  static Cell<jeq_vfs::Vfs> cell;
  return cell;
}
// Empty until a gather succeeds; a failed one leaves the earlier files in place.
Cell<std::optional<PreparedFiles>>& prepared_cell() {
  static Cell<std::optional<PreparedFiles>> cell;
  return cell;
}
Cell<Shared>& merging_cell() {
  static Cell<Shared> cell;
  return cell;
}
Cell<Stream>& folding_cell() {
  static Cell<Stream> cell;
  return cell;
}

std::string write(const json& value) { return jeq_score::json_text::write(value); }

// The standard: the configuration exactly as it came when it holds anything
// but white space, else the built-in rules.
std::expected<jeq_score::config::Config, std::string> standard(std::string_view configuration) {
  // Trimming one end is enough for the test: white space alone trims to nothing. The trimmed view
  // is then dropped and the full text is parsed.
  if (jeq_view::trim_end(configuration).empty()) return jeq_score::config::Config::from_text(std::nullopt);
  return jeq_score::config::Config::from_text(configuration);
}

// The reader keeps a reference, so callers hold their Read guard for as long as they use it.
jeq_view::Reader reader_over(const jeq_vfs::Vfs& snapshot) {
  return [&snapshot](std::string_view path) { return snapshot.read(path); };
}

jeq_view::DatasetMeta meta_of(std::string repo) {
  jeq_view::DatasetMeta meta;
  meta.repo = std::move(repo);
  return meta;
}

// The facts go to measurement as records, as the native scan hands them,
// unless a text in them is not UTF-8: then through their text form, which
// shows it as U+FFFD.
template <class Emit>
Stream records_of(const Emit& emit) {
  // emit may run twice, first into a sink and then into a string, so it must accept both and give
  // the same facts each time.
  Stream stream;
  jeq_store::facts::StreamSink sink(stream);
  emit(sink);
  if (jeq_scan::utf8(stream)) return stream;
  std::string out;
  emit(out);
  return Stream::from_ndjson(jeq_vfs::utf8::lossy_moved(std::move(out)));
}

std::string dataset_of(const Stream& stream, const json& report, std::string repo) {
  return jeq_view::dataset(stream, report, json::array(), meta_of(std::move(repo)));
}

std::expected<json, std::string> report_of(const Stream& stream, std::string_view configuration) {
  auto config = standard(configuration);
  if (!config) return std::unexpected(std::move(config.error()));
  const auto metrics = jeq_score::metrics::Metrics::compute(stream, *config, {}, jeq_score::findings_shown);
  return jeq_score::report_json(*config, metrics);
}

// Unlike the cells, these two are built by the module's constructors, so started() must have run
// before gather or dataset uses them.
const std::function<void(std::uint32_t)> on_total = [](std::uint32_t count) { expect(count); };
const std::function<void()> on_file = [] { tick(); };

}  // namespace

// append_json_string adds the quotes as well as the escapes, which is why the literals hold none
// around the text.
std::string error_form(std::string_view text) {
  std::string out = R"({"error":)";
  jeq_schema::append_json_string(out, text);
  out += '}';
  return out;
}

std::string stream_error_form(std::string_view text) {
  std::string out = R"({"message":)";
  jeq_schema::append_json_string(out, text);
  out += R"(,"t":"error"})";
  return out;
}

// Replaces the snapshot alone. Prepared files, merge and fold stay, so gather has to run again
// before emit can serve the new files.
void reset(std::string repo) { *snapshot_cell().write() = jeq_vfs::Vfs(std::move(repo)); }

void add_file(std::string_view path, std::string text) { snapshot_cell().write()->insert(path, std::move(text)); }

std::uint32_t file_count() { return static_cast<std::uint32_t>(snapshot_cell().read()->files.size()); }

std::string manifests() {
  const auto snapshot = snapshot_cell().read();
  auto metadata = jeq_rust::manifest::read(*snapshot);
  if (!metadata) return error_form(metadata.error());
  return write(jeq_rust::manifest::to_json(*metadata));
}

std::string gather(std::string_view metadata) {
  const auto snapshot = snapshot_cell().read();
  const auto prepared = prepared_cell().write();
  auto value = jeq_score::json_text::read(metadata);
  if (!value) return error_form("metadata: " + value.error());
  auto files = PreparedFiles::prepare(*snapshot, jeq_rust::manifest::from_json(*value), on_total, on_file);
  // Taken first, because the next step moves files away.
  const std::string summary = files.summary().to_json();
  *prepared = std::move(files);
  return summary;
}

void merge_reset() { *merging_cell().write() = Shared(); }

std::string merge_add(std::string_view summary) {
  const auto merging = merging_cell().write();
  // Parsed in full before the merge is touched, so a bad summary leaves the earlier ones intact.
  auto incoming = Shared::from_json(summary);
  if (!incoming) return error_form("shared facts: " + incoming.error());
  merging->merge(std::move(*incoming));
  return "{}";
}

std::string merge_done() {
  const auto merging = merging_cell().write();
  // Resolves in place, hence the exclusive borrow; the result stays in the cell until merge_reset.
  merging->resolve();
  return merging->to_json();
}

std::string emit(std::string_view summary) {
  const auto snapshot = snapshot_cell().read();
  const auto prepared = prepared_cell().read();
  // Parsed into a local value while both cells are only read, so emit can be called repeatedly
  // after one gather.
  auto merged = Shared::from_json(summary);
  if (!merged) return stream_error_form("shared facts: " + merged.error());
  if (!prepared->has_value()) return stream_error_form("nothing has been gathered here yet");
  std::string out;
  (void)(*prepared)->emit(*snapshot, std::move(*merged), out);
  return jeq_vfs::utf8::lossy_moved(std::move(out));
}

void fold_reset() { *folding_cell().write() = Stream(); }

std::string fold_add(std::string_view text) {
  const auto folding = folding_cell().write();
  // The first stream's header stands for all of them.
  std::string schema = std::move(folding->schema), root = std::move(folding->root);
  // If the first text brings schema A and the second B, the first call finds no schema and keeps
  // A; the second sets A aside, adds the facts and puts A back over B. An empty schema counts as
  // no header yet.
  const bool headed = !schema.empty();
  folding->add_ndjson(text);
  if (headed) {
    folding->schema = std::move(schema);
    folding->root = std::move(root);
  }
  return "{}";
}

std::string fold_done(std::string repo, std::string_view configuration) {
  const auto folding = folding_cell().write();
  // Facts repeated across streams must go before the metrics are computed. The fold stays in the
  // cell, so a rejected configuration can be followed by another call.
  folding->dedupe();
  auto report = report_of(*folding, configuration);
  if (!report) return error_form(report.error());
  return dataset_of(*folding, *report, std::move(repo));
}

std::string dataset(std::string repo, std::string_view configuration) {
  const auto snapshot = snapshot_cell().read();
  auto metadata = jeq_rust::manifest::read(*snapshot);
  if (!metadata) return error_form(metadata.error());
  const auto files = PreparedFiles::prepare(*snapshot, std::move(*metadata), on_total, on_file);
  const Stream stream = records_of([&](auto& into) { (void)files.emit_resolved(*snapshot, into); });
  auto report = report_of(stream, configuration);
  if (!report) return error_form(report.error());
  // Quoting changes the report in place, so it comes before dataset_of, which only reads it.
  jeq_view::quote(*report, reader_over(*snapshot));
  return dataset_of(stream, *report, std::move(repo));
}

std::string quote(std::string_view text) {
  const auto snapshot = snapshot_cell().read();
  auto report = jeq_score::json_text::read(text);
  if (!report) return error_form("report: " + report.error());
  // Paths are read from the current snapshot, so the files the report refers to must be added
  // beforehand.
  jeq_view::quote(*report, reader_over(*snapshot));
  return write(*report);
}

std::string score(std::string_view configuration) {
  const auto snapshot = snapshot_cell().read();
  // A failed extraction fails the same way either way: the first run tells.
  std::optional<std::string> failed;
  const Stream stream = records_of([&](auto& into) {
    if (auto ran = jeq_rust::extract::run(*snapshot, into); !ran) failed = ran.error().display();
  });
  // Checked before measuring, because a failed run may have left only part of the facts in the
  // stream.
  if (failed) return error_form(*failed);
  auto report = report_of(stream, configuration);
  if (!report) return error_form(report.error());
  return write(*report);
}

std::string facts() {
  const auto snapshot = snapshot_cell().read();
  std::string out;
  // A failure discards whatever out already holds, so the reply is either the whole stream or the
  // single error fact.
  if (auto ran = jeq_rust::extract::run(*snapshot, out); !ran) return stream_error_form(ran.error().display());
  return jeq_vfs::utf8::lossy_moved(std::move(out));
}

}  // namespace jeq_wasm
