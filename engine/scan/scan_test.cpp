/*
 * Runs whole scans over small Rust crates written into temporary trees and checks what comes back:
 * counts, left-out and damaged files, error messages, quoted lines and reused results. The helpers
 * write sources whose line counts and tokens are known, so expected totals can be worked out by
 * hand. The rescan tests fix no report text; they compare a scan through kept state with one from
 * nothing, and differ only in how the tree is changed in between.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jeq_scan/scan.hpp"
#include "tests/support/temp_tree.hpp"

namespace jeq_scan {
namespace {

using jeq_score::testing::TempTree;
using nlohmann::json;

// Returns n comment lines, each ended by a newline, so the text adds exactly n to a measured line
// total; zero gives an empty text.
std::string comment_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "// line " + std::to_string(i) + "\n";
  return text;
}

// The smallest manifest these tests scan with; without one the extraction fails. The package name
// matters too, as a later test's src/main.rs calls demo::stop. Calling it again restores a
// manifest that a test has broken.
void write_crate(const TempTree& tree) { tree.write("Cargo.toml", "[package]\nname = \"demo\"\nversion = \"0.1.0\"\n"); }

// Stops at the first finding that has a "text" key. The report must have "rules", and each rule
// "findings", since [] on a const json does not add a missing key.
bool any_text(const json& report) {
  for (const auto& rule : report["rules"])
    for (const auto& finding : rule["findings"])
      if (finding.contains("text")) return true;
  return false;
}

using ScanPipeline = jeq_score::testing::CleanEnvironment;

// Files and lines are counted over different sets: an excluded file still counts as a snapshot
// file, but its lines do not enter the total.
TEST_F(ScanPipeline, CountsEverySnapshotFileAndOnlyMeasuredLines) {
  TempTree tree;
  write_crate(tree);
  tree.write("jeq.json", R"({"version": 1, "exclude": ["src/gen/"]})");
  for (int i = 0; i < 8; ++i) tree.write("src/m" + std::to_string(i) + ".rs", comment_lines(10 + i));
  for (int i = 0; i < 3; ++i) tree.write("src/gen/g" + std::to_string(i) + ".rs", comment_lines(500));
  tree.write("README.md", "not part of the snapshot\n");

  for (const auto quote : {jeq_scan::Quote::none, jeq_scan::Quote::lines}) {
    SCOPED_TRACE(quote == jeq_scan::Quote::lines ? "quoted" : "bare");
    const auto scanned = jeq_scan::tree(tree.path(), std::nullopt, quote);
    ASSERT_TRUE(scanned) << scanned.error();
    // One manifest, eight src/m files and three src/gen files make 12; README.md and jeq.json are
    // not among them.
    EXPECT_EQ(scanned->files, 12u);
    EXPECT_EQ(scanned->lines, 108u);  // 10 + 11 + ... + 17; src/gen/ is excluded
    EXPECT_EQ(scanned->paths.size(), 12u);
    EXPECT_TRUE(std::is_sorted(scanned->paths.begin(), scanned->paths.end()));
    // The order is by bytes, so the capital C comes before the s of src/.
    EXPECT_EQ(scanned->paths.front(), "Cargo.toml");
    const json& scan = scanned->report["scan"];
    // Comparing the whole object also fails on an added or missing key. The time differs from run
    // to run, so it is taken from the result itself.
    EXPECT_EQ(scan, (json{{"damaged", json::array()},
                          {"files", 12},
                          {"jeq", "0.1.22"},
                          {"left_out", json::array()},
                          {"lines", 108},
                          {"ms", scanned->ms}}));
    EXPECT_EQ(scanned->report["lines"], 108);
    EXPECT_EQ(scanned->report["config"]["config_path"], tree.path("jeq.json"));
    // Only the bare run is checked for text; nothing here demands that these comment-only files
    // give a finding to quote.
    if (quote == jeq_scan::Quote::none) {
      EXPECT_FALSE(any_text(scanned->report));
    }
  }
}

// Three outcomes side by side: a file outside the targets' source roots, a file that cannot be
// parsed at all, and one where a single part is skipped and the rest measured.
TEST_F(ScanPipeline, SaysWhatItLeftOutAndWhatItReadInPart) {
  TempTree tree;
  write_crate(tree);
  tree.write("build.rs", "fn main() {}\n");
  tree.write("src/lib.rs", "mod b;\nfn f() {}\n");
  tree.write("src/b.rs", "fn g() {\n    h((a, #[cfg(x)] b));\n}\n");
  // No mod line names this file, yet it must still be listed with its syntax error.
  tree.write("src/a.rs", "\n  fn (");
  const auto scanned = jeq_scan::tree(tree.path(), std::nullopt, jeq_scan::Quote::none);
  ASSERT_TRUE(scanned) << scanned.error();
  const json& scan = scanned->report["scan"];
  EXPECT_EQ(scan["left_out"], json::parse(R"([
      {"path": "build.rs", "reason": "outside every target's source root"},
      {"path": "src/a.rs", "reason": "syntax error at line 2, column 2"}])"));
  EXPECT_EQ(scan["damaged"], json::parse(R"([{"lines": [[2, 2]], "path": "src/b.rs"}])"));
  // 2 + 3 lines: a damaged file counts in full, its skipped line included.
  EXPECT_EQ(scanned->lines, 5u);  // src/lib.rs and src/b.rs
}

// Where two steps could both fail, the message must come from the earlier one: root, then
// extraction, then configuration.
TEST_F(ScanPipeline, FailuresComeInTheOrderOfTheSteps) {
  TempTree tree;
  const std::string bad = tree.write("bad.json", "not json");
  const std::string newer = tree.write("newer.json", R"({"version": 2})");
  // An empty error means that only the start of the message, the path, is compared.
  struct Case {
    std::string name;
    bool crate;
    std::optional<std::string> config;
    std::string error;
  };
  // The order matters: the tree is shared, so once a case has written the manifest it stays. The
  // case without one must therefore come first.
  const std::vector<Case> cases = {
      {"no manifest, before the broken project file", false, bad,
       "cargo metadata: no Cargo.toml anywhere in the snapshot"},
      {"project file not JSON", true, bad, bad + ": expected ident at line 1 column 2"},
      {"project file too new", true, newer, newer + ": config version 2 is newer than this build understands (1)"},
      {"explicit project file missing", true, tree.path("none.json"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.crate) write_crate(tree);
    const auto scanned = jeq_scan::tree(tree.path(), c.config, jeq_scan::Quote::lines);
    ASSERT_FALSE(scanned);
    if (!c.error.empty()) {
      EXPECT_EQ(scanned.error(), c.error);
    } else {
      EXPECT_TRUE(scanned.error().starts_with(tree.path("none.json"))) << scanned.error();
    }
  }
  // A root that is no directory fails first, with the path and the reason.
  const auto missing = jeq_scan::tree(tree.path("no/such/dir"), bad, jeq_scan::Quote::lines);
  ASSERT_FALSE(missing);
  // The broken project file is passed here too, so the message also shows that the root is opened
  // before the configuration is read.
  EXPECT_EQ(missing.error(), tree.path("no/such/dir") + ": " + std::strerror(ENOENT));
}

// A report with one rule whose findings point where the cases say.
json report_pointing_at(const std::vector<std::string>& files) {
  json findings = json::array();
  for (const auto& file : files) findings.push_back({{"file", file}, {"line", 2}, {"what", "w"}});
  return {{"rules", json::array({{{"findings", findings}}})}};
}

TEST_F(ScanPipeline, QuotesComeFromTheMeasuredSnapshot) {
  TempTree tree;
  write_crate(tree);
  tree.write("src/lib.rs", "fn a() {}\nfn measured() {}\n");
  tree.write("src/gone.rs", "fn b() {}\nfn deleted_later() {}\n");
  const auto snapshot = jeq_vfs::from_dir(tree.path());
  // The tree changes after the snapshot: what was measured is what is quoted.
  tree.write("src/lib.rs", "fn a() {}\nfn edited_since() {}\n");
  // Its text can now come only from the snapshot, which holds the file's contents and not just its
  // path.
  std::filesystem::remove(tree.path("src/gone.rs"));
  tree.write("src/new.rs", "fn c() {}\nfn added_since() {}\n");

  // The first two paths are found, as a leading "./" is accepted. A file added later, a leading
  // slash, a ".." step and an absolute path all stay without a quote.
  json report = report_pointing_at({"src/lib.rs", "./src/gone.rs", "src/new.rs", "/src/lib.rs",
                                    "src/../src/lib.rs", tree.path("src/lib.rs")});
  quote_snapshot(report, snapshot);
  std::vector<json> texts;
  // A finding without "text" yields null, which keeps the six results in step with the six paths.
  for (const auto& f : report["rules"][0]["findings"]) texts.push_back(f.value("text", json()));
  EXPECT_EQ(texts, (std::vector<json>{"fn measured() {}", "fn deleted_later() {}", nullptr, nullptr, nullptr,
                                      nullptr}));

  const auto scanned = from_snapshot(snapshot, tree.path(), std::nullopt, jeq_scan::Quote::lines);
  ASSERT_TRUE(scanned) << scanned.error();
  // The manifest, src/lib.rs and src/gone.rs, as they stood when the snapshot was taken.
  EXPECT_EQ(scanned->files, 3u);
  EXPECT_EQ(scanned->report["scan"]["files"], 3);
}

// A rescan of the tree through kept reports what a fresh scan reports, ms aside.
void expect_rescan_as_fresh(const TempTree& tree, jeq_rust::extract::Kept& kept) {
  // The kept scan goes first and leaves kept holding this tree, ready for the caller's next edit.
  // The tree must not change between the two scans, or the reports would differ for that reason
  // alone.
  auto again = jeq_scan::tree(tree.path(), std::nullopt, Quote::lines, jeq_rust::extract::serial(), kept);
  auto fresh = jeq_scan::tree(tree.path(), std::nullopt, Quote::lines);
  ASSERT_TRUE(again && fresh);
  again->report["scan"].erase("ms");
  fresh->report["scan"].erase("ms");
  EXPECT_EQ(again->report, fresh->report);
}

// A file edited before a scan that failed is read again by the next one,
// not taken over from the failed scan's read as if the kept run had read it.
TEST_F(ScanPipeline, ARescanAfterAFailedOneReportsWhatAFreshScanReports) {
  TempTree tree;
  write_crate(tree);
  tree.write("src/lib.rs", "pub fn one() -> u8 {\n    1\n}\n");
  jeq_rust::extract::Kept kept;
  ASSERT_TRUE(jeq_scan::tree(tree.path(), std::nullopt, Quote::lines, jeq_rust::extract::serial(), kept));
  // The file grows from 3 lines to 43 and its function changes, so facts left from the first scan
  // would show in the report.
  tree.write("src/lib.rs", "pub unsafe fn raw(p: *const u8) -> u8 {\n    *p\n}\n" + comment_lines(40));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  tree.write("Cargo.toml", "[package\n");
  EXPECT_FALSE(jeq_scan::tree(tree.path(), std::nullopt, Quote::lines, jeq_rust::extract::serial(), kept));
  write_crate(tree);
  expect_rescan_as_fresh(tree, kept);
}

// A body long enough to be fingerprinted, the same tokens wherever it stands.
std::string copied_fn(const std::string& name) {
  // Gives 16 lines: two to open, twelve loops with factors 2 to 13, and two to close. Only the
  // name differs between copies.
  std::string text = "pub fn " + name + "(xs: &[u32]) -> u32 {\n    let mut sum = 0;\n";
  for (int i = 0; i < 12; ++i) text += "    for x in xs { sum += x * " + std::to_string(i + 2) + "; }\n";
  return text + "    sum\n}\n";
}

// Findings whose rules read across files (copies, a package's binary, test
// files, placement in items, the standard's exclusions), edited one step
// after another: each rescan through what the last one kept reports what a
// scan from nothing reports.
TEST_F(ScanPipeline, EachRescanThroughWhatWasKeptReportsWhatAFreshScanReports) {
  TempTree tree;
  write_crate(tree);
  const std::string lib =
      "#![allow(clippy::all)]\nmod a;\nmod b;\n\npub fn stop(code: i32) {\n    std::process::exit(code)\n}\n\n"
      "pub fn parse(text: &str) -> Result<u32, String> {\n    text.parse().map_err(|_| String::from(\"bad\"))\n}\n";
  const std::string a =
      "use std::process::Command;\n\n"
      "pub fn run(cmd: &str) {\n    Command::new(\"sh\").arg(cmd).status().unwrap();\n}\n\n" +
      copied_fn("total") +
      "\npub fn json(name: &str) -> String {\n    format!(\"{{\\\"name\\\": \\\"{}\\\"}}\", name)\n}\n";
  // Only the body of check varies; the copied function above it keeps its text and its lines.
  const auto b_with = [](const std::string& body) {
    return copied_fn("sum_twice") + "\npub fn check(v: &str) -> Result<(), String> {\n    " + body + "\n}\n";
  };
  const std::string b = b_with("Err(v.into())");
  tree.write("src/lib.rs", lib);
  tree.write("src/a.rs", a);
  tree.write("src/b.rs", b);

  // Steps add up: each one edits the tree as the step before left it.
  struct Step {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> files;  // no text: removed
  };
  const std::vector<Step> steps = {
      {"a body edited", {{"src/b.rs", b_with("Ok(())")}}},
      {"the first copy gone", {{"src/a.rs", std::string("pub fn run() {}\n")}}},
      {"the first copy back", {{"src/a.rs", a}}},
      {"a binary target added", {{"src/main.rs", std::string("fn main() {\n    demo::stop(0);\n}\n")}}},
      {"a test file with a copy",
       {{"tests/it.rs", copied_fn("in_test") + "fn helper() -> Result<(), String> {\n    Ok(())\n}\n"}}},
      {"lines above the findings", {{"src/a.rs", comment_lines(3) + a}}},
      {"a file removed", {{"src/b.rs", std::nullopt}, {"src/lib.rs", "mod a;\n" + lib.substr(lib.find("\n\n"))}}},
      {"the standard excludes a file", {{"jeq.json", std::string(R"({"version": 1, "exclude": ["src/a.rs"]})")}}},
      {"nothing changed", {}},
  };
  // One kept serves all the steps, so an error carried over from one rescan can still surface in a
  // later one.
  jeq_rust::extract::Kept kept;
  ASSERT_TRUE(jeq_scan::tree(tree.path(), std::nullopt, Quote::lines, jeq_rust::extract::serial(), kept));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (const auto& [path, text] : step.files)
      if (text)
        tree.write(path, *text);
      else
        std::filesystem::remove(tree.path(path));
    expect_rescan_as_fresh(tree, kept);
  }
}

}  // namespace
}  // namespace jeq_scan
