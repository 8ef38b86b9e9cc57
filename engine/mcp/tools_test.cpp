/*
 * Runs the tools through `call` on small crates copied to a temporary directory, so that tests may
 * edit, link and write there. Each test has its own copy and its own session, whose scan count
 * shows whether an answer came from the held report or from a new scan. Error texts are mostly
 * compared in full, and files are read back from disk to see what a proposal wrote or left alone.
 * One test runs two sessions in two threads to show that writes to one jeq.json do not overwrite
 * each other.
 */
#include "jeq_mcp/tools.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using jeq_mcp::Json;
using jeq_mcp::Session;

// The small crates, copied where the tools may write: bin (a clean binary),
// exits (a library calling std::process::exit in two files), parent (a
// crate below a jeq.json that raises the exit rule's weight).
class Crates : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and `tmpl` holds the real
  // name only afterwards.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "jeq-mcp-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::copy(fs::path(JEQ_FIXTURES) / "mcp", dir_, fs::copy_options::recursive);
    // Written long ago, as far as the session's look at them can tell: one
    // written just before a scan counts as changed at the next call.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Cleared so that the environment the tests are started from cannot sway the results.
    unsetenv("JEQ_CONFIG");
    unsetenv("JEQ_MIN_SCORE");
    here_ = fs::current_path();
  }
  // The working directory goes back first, since a test may have moved into the tree that is about
  // to be deleted. With an error code, remove_all does not throw if something cannot be removed.
  void TearDown() override {
    fs::current_path(here_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string at(const std::string& rel) const { return (dir_ / rel).string(); }

  // The result of one tool call.
  Json call(const std::string& name, Json arguments) {
    return jeq_mcp::tools::call(session_, Json{{"name", name}, {"arguments", std::move(arguments)}});
  }
  // A successful call's answer, read back from its pretty text.
  Json answer(const std::string& name, Json arguments) {
    // Parsing with exceptions off turns malformed text into a discarded value instead of throwing
    // out of the test.
    const Json result = call(name, std::move(arguments));
    EXPECT_FALSE(result.contains("isError")) << result.dump();
    return Json::parse(result["content"][0]["text"].get<std::string>(), nullptr, false);
  }
  // A failed call's text.
  std::string failure(const std::string& name, Json arguments) {
    // A successful result has no isError, so the default of false makes it fail the expectation
    // with its content printed.
    const Json result = call(name, std::move(arguments));
    EXPECT_EQ(result.value("isError", false), true) << result.dump();
    return result["content"][0].value("text", "");
  }

  // Binary mode keeps the bytes as they are on disk; a file that cannot be opened reads as "".
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_, here_;
  // Shared by all calls of one test, so scans() adds up from the test's start.
  Session session_;
};

// Compares whole results, text included, and pairs them with the scan count: an equal answer alone
// would not show that the held report was used.
TEST_F(Crates, ScoreScansOncePerRoot) {
  const Json first = call("score", Json{{"path", at("bin")}});
  ASSERT_FALSE(first.contains("isError")) << first.dump();
  // One text item: the pretty answer, keys in order, no final newline.
  ASSERT_EQ(first["content"].size(), 1u);
  EXPECT_EQ(first["content"][0]["type"], "text");
  const std::string text = first["content"][0]["text"];
  // "scan" comes before "scores" and "damaged" before "files" because the keys are written in
  // sorted order, with an indent of two.
  EXPECT_TRUE(text.starts_with("{\n  \"scan\": {\n    \"damaged\": [],\n    \"files\": ")) << text;
  EXPECT_FALSE(text.ends_with("\n"));
  const Json score = Json::parse(text);
  EXPECT_EQ(score["scan"]["jeq"], "0.1.22");
  EXPECT_EQ(score["scores"].size(), 5u);
  EXPECT_EQ(session_.scans(), 1u);

  // The same directory named otherwise shares the scan: relative, ".", a link.
  fs::create_directory_symlink(at("bin"), at("link"));
  fs::current_path(at("bin"));
  // The working directory is `bin` here, so a path that is missing, empty or no string, and even
  // arguments that are no object, must all lead to the same root as the link does.
  for (const Json& args : {Json{{"path", "."}}, Json::object(), Json{{"path", ""}}, Json{{"path", 7}},
                           Json{{"path", at("link")}}, Json("a string"), Json::array({1})})
    EXPECT_EQ(call("score", args), first) << args.dump();
  fs::current_path(dir_);
  // Now relative to the parent directory and with a trailing slash, yet still the same root.
  EXPECT_EQ(call("score", Json{{"path", "bin/"}}), first);
  EXPECT_EQ(session_.scans(), 1u);

  // Another root scans; the first again scans again.
  EXPECT_NE(call("score", Json{{"path", at("exits")}}), first);
  EXPECT_EQ(session_.scans(), 2u);
  call("score", Json{{"path", at("bin")}});
  EXPECT_EQ(session_.scans(), 3u);
  // initialize leaves the scan alone.
  ASSERT_TRUE(session_.handle(R"({"id":1,"method":"initialize"})"));
  call("score", Json{{"path", at("bin")}});
  EXPECT_EQ(session_.scans(), 3u);
}

// An agent that edits the code and asks again gets the new score; an
// unchanged tree is answered from the held scan.
TEST_F(Crates, ScoreAfterAnEditIsTheEditedTreesScore) {
  const std::string root = at("exits");
  // A file changed just before a scan began is taken as changed again at
  // the next call, file times lagging the clock: the steps wait that out.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  settle();
  // Counts through the findings tool, which shares the session and its held report with score, so
  // on an unchanged tree it adds no scan.
  const auto exits_found = [&] {
    const Json found = answer("findings", Json{{"path", root}, {"rule", "exit-in-library"}});
    return found["findings"].size();
  };
  answer("score", Json{{"path", root}});
  const std::size_t exits = exits_found();
  // Without at least one finding at the start, the last check of this test could not show a drop.
  ASSERT_GT(exits, 0u);
  // One edit and whether the next score must scan for it. A null path touches nothing.
  struct Step {
    const char* what;
    const char* path;  // relative to the root
    const char* text;  // null: remove the file
    bool scans;
  };
  // The steps build on one another in the same tree, so their order matters: src/more.rs must be
  // added before it can be removed.
  const Step steps[] = {
      {"nothing changed", nullptr, nullptr, false},
      {"a file edited", "src/lib.rs", "pub mod domain;\n\npub fn stop(code: i32) -> i32 {\n    code\n}\n", true},
      {"asked again", nullptr, nullptr, false},
      {"a file added", "src/more.rs", "pub fn more() {\n    std::process::exit(3);\n}\n", true},
      {"the file removed", "src/more.rs", nullptr, true},
      {"the project file written", "jeq.json", "{\"version\": 1, \"min_score\": 10}\n", true},
      {"the manifest edited", "Cargo.toml", "[package]\nname = \"exits\"\nversion = \"0.2.0\"\n", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the wait begins.
    if (step.path && step.text) std::ofstream(at("exits/" + std::string(step.path)), std::ios::trunc) << step.text;
    if (step.path && !step.text) fs::remove(at("exits/" + std::string(step.path)));
    settle();
    // Taken after the edit and just before the call, so the difference belongs to this one score
    // request.
    const std::size_t scans = session_.scans();
    const Json score = answer("score", Json{{"path", root}});
    EXPECT_EQ(session_.scans(), scans + (step.scans ? 1 : 0));
    // A new session holds no report and has to scan, which gives the edited tree's own score to
    // compare with.
    Session fresh;
    const Json expected =
        Json::parse(jeq_mcp::tools::call(fresh, Json{{"name", "score"}, {"arguments", {{"path", root}}}})["content"][0]
                        ["text"]
                            .get<std::string>());
    EXPECT_EQ(score["scores"], expected["scores"]);
    EXPECT_EQ(score["scan"]["files"], expected["scan"]["files"]);
    EXPECT_EQ(score["scan"]["lines"], expected["scan"]["lines"]);
  }
  // The rewritten src/lib.rs no longer calls exit and src/more.rs is gone again, so fewer findings
  // must be left than at the start.
  EXPECT_LT(exits_found(), exits);
}

TEST_F(Crates, RootsThatCannotBeScanned) {
  // A lone brace is not valid JSON, so `bin` is a directory that can be found but whose scan
  // fails. The other bad roots below fail before any scan.
  std::ofstream(at("bin/jeq.json")) << "{";
  struct Case {
    std::string path;
    std::string text;
  };
  // The message repeats the path as it was given: "missing/x" stays relative.
  const Case cases[] = {
      {at("missing"), "could not read " + at("missing") + ": No such file or directory"},
      {"missing/x", "could not read missing/x: No such file or directory"},
      {at("exits/Cargo.toml"), "could not read " + at("exits/Cargo.toml") + ": Not a directory"},
  };
  // Puts a report of `exits` in the session first, so that the failures that follow have something
  // they could wrongly throw away.
  ASSERT_FALSE(call("rules", Json{{"path", at("exits")}}).contains("isError"));
  for (const auto& c : cases)
    for (const char* tool : {"score", "rules", "findings"}) EXPECT_EQ(failure(tool, Json{{"path", c.path}}), c.text);
  // A failed scan answers the scan's own words and keeps the scan held.
  const std::string broken = failure("score", Json{{"path", at("bin")}});
  EXPECT_NE(broken.find("jeq.json"), std::string::npos) << broken;
  // One scan for `exits` and one for the broken `bin`; the nine calls on unreadable roots add
  // none. The held root is still `exits`, so the last rules call adds none either.
  EXPECT_EQ(session_.scans(), 2u);
  EXPECT_EQ(session_.root(), fs::canonical(at("exits")).string());
  call("rules", Json{{"path", at("exits")}});
  EXPECT_EQ(session_.scans(), 2u);
}

TEST_F(Crates, FindingsFilters) {
  const std::string root = at("exits");
  // Sets the path on its own copy of the filters, checks that each finding carries its rule and
  // category, and returns the files in the order reported.
  const auto files = [&](Json arguments) {
    arguments["path"] = root;
    std::vector<std::string> out;
    const Json found = answer("findings", arguments);
    for (const auto& f : found["findings"]) {
      EXPECT_EQ(f["rule"], "exit-in-library");
      EXPECT_EQ(f["category"], "containment");
      out.push_back(f["file"]);
    }
    return out;
  };
  using Files = std::vector<std::string>;
  const Files both{"src/domain.rs", "src/lib.rs"};
  struct Case {
    Json filters;
    Files files;
  };
  // The filters that look alike differ on purpose. "b.rs" ends "lib.rs" but is no whole path part,
  // "" matches no file while 3 is ignored as a filter, and a backslash counts as a slash. The rule
  // filter is not trimmed, so a leading space matches nothing, unlike in explain.
  const Case cases[] = {
      {Json::object(), both},
      {Json{{"file", "lib.rs"}}, {"src/lib.rs"}},
      {Json{{"file", "src/lib.rs"}}, {"src/lib.rs"}},
      {Json{{"file", "src\\lib.rs"}}, {"src/lib.rs"}},
      {Json{{"file", "b.rs"}}, {}},
      {Json{{"file", ""}}, {}},
      {Json{{"file", 3}}, both},
      {Json{{"rule", "exit-in-library"}}, both},
      {Json{{"rule", "containment/exit-in-library"}}, both},
      {Json{{"rule", " exit-in-library"}}, {}},
      {Json{{"rule", ""}}, {}},
      {Json{{"rule", "exit-in-library"}, {"file", "domain.rs"}}, {"src/domain.rs"}},
  };
  for (const auto& c : cases) EXPECT_EQ(files(c.filters), c.files) << c.filters.dump();
  // A tree without findings answers with an empty list, not with a failure.
  EXPECT_EQ(answer("findings", Json{{"path", at("bin")}}), Json::parse(R"({"findings":[]})"));
}

TEST_F(Crates, RulesInReportOrder) {
  const Json rules = answer("rules", Json{{"path", at("exits")}})["rules"];
  ASSERT_GT(rules.size(), 10u);
  std::string previous;
  for (const auto& r : rules) {
    // Strictly less, starting from "", so this also rules out empty and repeated names.
    EXPECT_LT(previous, r["name"].get<std::string>());
    previous = r["name"];
    EXPECT_EQ(r.size(), 6u) << r.dump();
    // The crate breaks one rule only, so exactly that row may be deducting.
    EXPECT_EQ(r["deducting"], r["name"] == "exit-in-library") << r.dump();
  }
  // A parent jeq.json is the standard of the crate below it.
  const Json below = answer("rules", Json{{"path", at("parent/crate")}});
  // 40 is the parent's weight; without the parent's file the rule weighs 30, as the proposals on
  // `exits` show.
  for (const auto& r : below["rules"]) {
    if (r["name"] == "exit-in-library") {
      EXPECT_EQ(r["weight"], 40);
    }
  }
}

TEST_F(Crates, Explain) {
  const std::string root = at("exits");
  // Explain trims the name it is asked for, spaces and tab alike, before it looks for it.
  const Json asked = answer("explain", Json{{"path", root}, {"rule", "  exit-in-library\t"}});
  EXPECT_EQ(asked["name"], "exit-in-library");
  EXPECT_EQ(asked["category"], "containment");
  EXPECT_EQ(asked["deducting"], true);
  EXPECT_EQ(asked["findings"].size(), 2u);
  // Compared as a list, so this fixes both the set of keys and their sorted order.
  const std::vector<std::string> keys{"category", "deducting", "describes", "findings", "name", "remedy", "weight"};
  std::vector<std::string> got;
  for (auto it = asked.begin(); it != asked.end(); ++it) got.push_back(it.key());
  EXPECT_EQ(got, keys);
  EXPECT_EQ(answer("explain", Json{{"path", root}, {"rule", "containment/exit-in-library"}})["name"], "exit-in-library");

  // Off by default: explained from the configuration, named as asked.
  const Json off = answer("explain", Json{{"path", root}, {"rule", "x/unbounded-send-sync"}});
  EXPECT_EQ(off["name"], "x/unbounded-send-sync");
  EXPECT_EQ(off["deducting"], false);
  EXPECT_EQ(off["findings"], Json::array());
  EXPECT_EQ(off["category"], "security");

  const std::size_t scans = session_.scans();
  // The two bytes are a no-break space in UTF-8, which trimming removes as well, so the name ends
  // up empty.
  EXPECT_EQ(failure("explain", Json{{"path", root}, {"rule", " \xc2\xa0"}}), "explain needs the name of a rule.");
  // Both the rule and the root are bad; the complaint is about the rule because the name is
  // checked before the root is looked at.
  EXPECT_EQ(failure("explain", Json{{"path", at("missing")}}), "explain needs the name of a rule.");
  EXPECT_EQ(session_.scans(), scans);
  // Found neither among the report's rules nor in its configuration, which is the only way to
  // reach this message.
  EXPECT_EQ(failure("explain", Json{{"path", root}, {"rule", "no-such"}}),
            "there is no rule named 'no-such' in this tree. Call rules to see the ones in force.");
}

TEST_F(Crates, ProposalsThatWriteNothing) {
  const std::string root = at("exits");
  const Json base{{"path", root}, {"rule", "exit-in-library"}, {"field", "weight"}, {"because", "exits hide"}};
  // Builds a case from the base: null removes a key and any other value replaces it. The base has
  // no value, so a case that gives none also tests a missing value.
  const auto with = [&](Json changes) {
    Json args = base;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (it.value().is_null()) args.erase(it.key());
      else args[it.key()] = it.value();
    }
    return args;
  };
  const std::string advice = "You may make exit-in-library stricter. If this change is the right one, say so to the "
                             "person you are working with and let them run: jeq config set exit-in-library.weight "
                             "<value>";
  struct Case {
    Json arguments;
    std::string text;
  };
  // Where a case has two faults, the text shows which check comes first: rule, field, because,
  // value, then the root. The weight starts at 30, so 30 and "30" both change nothing and 5 lowers
  // it. For max_lines neither direction is known to be tighter, so even 800 instead of 1000 is
  // refused.
  const Case cases[] = {
      {with({{"rule", nullptr}, {"value", nullptr}}), "propose_rule needs the name of a rule."},
      {with({{"rule", "  "}, {"field", nullptr}}), "propose_rule needs the name of a rule."},
      {with({{"field", 1}, {"value", 50}}), "propose_rule needs the name of a field."},
      {with({{"because", nullptr}}),
       "propose_rule needs `because`: why this rule should be stricter. It is kept in jeq.json beside the rule."},
      {with({{"value", nullptr}}), "propose_rule needs a value: a number, or true/false for enabled."},
      {with({{"value", Json::array({50})}}), "propose_rule needs a value: a number, or true/false for enabled."},
      {with({{"value", Json::object()}}), "propose_rule needs a value: a number, or true/false for enabled."},
      {with({{"value", 30}}), "exit-in-library.weight is already that. Nothing to change."},
      {with({{"value", "30"}, {"rule", " exit-in-library "}}), "exit-in-library.weight is already that. Nothing to change."},
      {with({{"value", 5}}), "Refused: this would lower the standard, and only a person may do that.\n"
                             "  exit-in-library.weight 30 \u2192 5: fewer points are at stake\n" + advice},
      {with({{"value", "abc"}}), "weight expects a number, got 'abc'"},
      // Tighter, but every later scan would refuse the standard.
      {with({{"field", "full"}, {"value", 1}}), "rule 'exit-in-library': full (1) must be greater than free (1)"},
      {with({{"field", "free"}, {"value", "15"}}), "rule 'exit-in-library': full (15) must be greater than free (15)"},
      {with({{"rule", "no-such"}, {"value", 50}}), "no rule named 'no-such'. `jeq config show` lists them."},
      {with({{"path", at("missing")}, {"value", 50}}), "could not read " + at("missing") + ": No such file or directory"},
      {with({{"path", at("exits/Cargo.toml")}, {"value", 50}}),
       "could not read " + at("exits/Cargo.toml") + ": Not a directory"},
      {with({{"rule", "oversized-files"}, {"field", "max_lines"}, {"value", 800}}),
       "Refused: this cannot be shown to raise the standard, so only a person may make it.\n"
       "  oversized-files.params.max_lines 1000 \u2192 800: which way a parameter tightens depends on what it "
       "measures\n"
       "You may make oversized-files stricter. If this change is the right one, say so to the person you are "
       "working with and let them run: jeq config set oversized-files.max_lines <value>"},
  };
  // Makes a scan before the refusals, so that the count at the end can show whether any of them
  // dropped it.
  answer("score", Json{{"path", root}});
  for (const auto& c : cases) EXPECT_EQ(failure("propose_rule", c.arguments), c.text) << c.arguments.dump();
  // This crate starts without a jeq.json, so its mere existence would mean that a refused proposal
  // had been written.
  EXPECT_FALSE(fs::exists(at("exits/jeq.json")));
  // Nothing written, so the scan is still the one held.
  answer("score", Json{{"path", root}});
  EXPECT_EQ(session_.scans(), 1u);
}

// Follows one accepted proposal from the answer to the file on disk and on to the next score,
// which has to feel the new weight.
TEST_F(Crates, ATighterProposalIsWrittenAndForgetsTheScan) {
  const std::string root = at("exits");
  const Json before = answer("score", Json{{"path", root}});
  EXPECT_EQ(session_.scans(), 1u);
  const Json proposed =
      answer("propose_rule", Json{{"path", root}, {"rule", " exit-in-library"}, {"field", "weight "}, {"value", 60},
                                  {"because", " exits hide failures "}});
  // The answer gives the canonical path, which can differ from `root` when the temporary directory
  // is itself reached through a link.
  const std::string written = (fs::canonical(root) / "jeq.json").string();
  // Rule, field and reason come back trimmed. "before" and "after" are text, while "value" is the
  // number 60.
  EXPECT_EQ(proposed, Json::parse(R"({"because":"exits hide failures","changes":[{"after":"60","before":"30",)"
                                  R"("direction":"tighter","field":"weight","rule":"exit-in-library",)"
                                  R"("why":"more points are at stake"}],"field":"weight",)"
                                  R"("note":"The standard is now stricter. Re-run score to see what it cost.",)"
                                  R"("rule":"exit-in-library","value":60,"written":)" +
                                  Json(written).dump() + "}"));
  // Forgetting leaves no held root, which is why the score below is a second scan.
  EXPECT_FALSE(session_.root().has_value());
  const Json file = Json::parse(slurp(written));
  EXPECT_EQ(file["rules"]["exit-in-library"]["weight"], 60);
  EXPECT_EQ(file["rules"]["exit-in-library"]["why"], "exits hide failures");
  // The next score scans again, under the stricter standard.
  const Json after = answer("score", Json{{"path", root}});
  EXPECT_EQ(session_.scans(), 2u);
  // The same finding costs more at weight 60 than at 30, so the category's score must fall.
  EXPECT_LT(after["scores"]["containment"], before["scores"]["containment"]);

  // Booleans and numbers as text reach the editor as their JSON words.
  EXPECT_EQ(answer("propose_rule", Json{{"path", root}, {"rule", "unbounded-send-sync"}, {"field", "enabled"},
                                        {"value", true}, {"because", "on"}})["value"],
            true);
  // The value goes in as the text "10" and must come out as the number 10.
  EXPECT_EQ(answer("propose_rule", Json{{"path", root}, {"rule", "exit-in-library"}, {"field", "full"},
                                        {"value", "10"}, {"because", "sooner"}})["value"],
            10);
}

// A jeq.json linking out of the repository is refused by every tool with the
// reader's message, and nothing of the file it names is quoted.
TEST_F(Crates, AProjectFileLinkingOutIsNotRead) {
  const std::string root = fs::canonical(at("exits")).string();
  // Lies beside the crate, not in it, so a link to it leaves the repository while still pointing
  // at a readable file.
  const std::string secret = at("secret.json");
  {
    // The inner block closes the stream, so the content is on disk before the link to it is read.
    std::ofstream(secret) << R"({"rules": {"quoted-secret-text": {}}})";
  }
  fs::create_symlink(secret, root + "/jeq.json");
  const std::string refused = root + "/jeq.json: links outside the repository and is not read";
  // All four tools get the same arguments; score and rules make no use of the rule. The exact
  // comparison also shows that no text of the linked file slipped into the message.
  for (const char* tool : {"score", "findings", "rules", "explain"})
    EXPECT_EQ(failure(tool, Json{{"path", root}, {"rule", "exit-in-library"}}), refused) << tool;
  EXPECT_EQ(failure("propose_rule", Json{{"path", root}, {"rule", "exit-in-library"}, {"field", "weight"},
                                         {"value", 60}, {"because", "b"}}),
            refused);
  // A failed scan is not held, so each of the four reading tools tries again; propose_rule fails
  // without scanning.
  EXPECT_EQ(session_.scans(), 4u);
  // The refused proposal must not have written through the link either.
  EXPECT_EQ(slurp(secret), R"({"rules": {"quoted-secret-text": {}}})");
  // The tools still answer for a repository whose file is its own.
  answer("score", Json{{"path", at("bin")}});
}

// Two endpoints on one repository, each raising its own rule in every round:
// neither write may be lost to the other.
TEST_F(Crates, TwoEndpointsRaisingRulesAtOnceLoseNothing) {
  const std::string root = at("exits");
  // Round i asks for weight 100 + i, so each request is tighter than the one before, from 100 up
  // to 159, and none may be refused as unchanged or lower.
  constexpr int kRounds = 60;
  // Each thread arrives twice a round: once to start both writes together, once to wait until both
  // are done. The arrivals must stay paired, since a thread that left the loop early would keep
  // the other waiting forever.
  std::barrier sync(2);
  int lost = 0;
  const auto raise = [&](const char* rule, bool checks) {
    Session session;
    for (int i = 0; i < kRounds; ++i) {
      sync.arrive_and_wait();
      const Json result = jeq_mcp::tools::call(
          session, Json{{"name", "propose_rule"},
                        {"arguments", {{"path", root}, {"rule", rule}, {"field", "weight"}, {"value", 100 + i},
                                       {"because", "raced"}}}});
      EXPECT_FALSE(result.contains("isError")) << result.dump();
      sync.arrive_and_wait();
      // Only one thread reads the file and touches `lost`. Meanwhile the other can get no further
      // than the start of the next round, so nothing writes during the check.
      if (!checks) continue;
      const Json file = Json::parse(slurp(at("exits/jeq.json")), nullptr, false);
      // Gives 0 for anything missing or malformed, so a damaged file counts as a lost write
      // instead of ending the test with an exception.
      const auto weight = [&](const char* id) {
        const Json* rules = file.is_object() && file.contains("rules") ? &file["rules"] : nullptr;
        return rules && rules->is_object() && rules->contains(id) ? (*rules)[id].value("weight", 0) : 0;
      };
      // Counts rounds, not writes: a round that loses both weights still adds one.
      lost += weight("exit-in-library") != 100 + i || weight("oversized-files") != 100 + i;
    }
  };
  // The lambda refers to locals of this test, so the thread has to be joined before they go out of
  // scope.
  std::thread other(raise, "oversized-files", false);
  raise("exit-in-library", true);
  other.join();
  EXPECT_EQ(lost, 0) << "of " << kRounds << " rounds";
  // With both writers finished, no lock file may be left behind.
  EXPECT_FALSE(fs::exists(at("exits/jeq.json.lock")));
}

// Below a parent jeq.json the new file keeps what the parent set.
TEST_F(Crates, AProposalBelowAParentStandardKeepsIt) {
  const std::string root = at("parent/crate");
  // 30 is what the rule weighs in `exits`, where it would change nothing; here it is judged
  // against the 40 inherited from the parent and counts as lower.
  EXPECT_EQ(failure("propose_rule", Json{{"path", root}, {"rule", "exit-in-library"}, {"field", "weight"},
                                         {"value", 30}, {"because", "lower"}}),
            "Refused: this would lower the standard, and only a person may do that.\n"
            "  exit-in-library.weight 40 \u2192 30: fewer points are at stake\n"
            "You may make exit-in-library stricter. If this change is the right one, say so to the person you are "
            "working with and let them run: jeq config set exit-in-library.weight <value>");
  answer("propose_rule", Json{{"path", root}, {"rule", "oversized-files"}, {"field", "weight"}, {"value", 26},
                              {"because", "more"}});
  // The proposal named only oversized-files, yet the crate's new file must also hold the exit rule
  // at 40.
  const Json file = Json::parse(slurp(at("parent/crate/jeq.json")));
  EXPECT_EQ(file["rules"]["exit-in-library"]["weight"], 40);
  EXPECT_EQ(file["rules"]["oversized-files"]["weight"], 26);
}

}  // namespace
