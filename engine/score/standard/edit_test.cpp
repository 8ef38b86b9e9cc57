/*
 * Exercises the editing of one rule field, from the texts a caller passes to the bytes on disk.
 * The Edit tests mostly hand propose_from a document and a standard already in force, then check
 * the refusal text, the JSON value stored and how the change is judged. The Propose tests let
 * propose find both through files and environment variables. Control runs in one order: get a
 * proposal, make sure it exists, inspect its document and changes, then call write. Variables have
 * to be set before the standard is loaded, since loading is what reads them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "jeq_score/edit.hpp"
#include "tests/support/temp_tree.hpp"

namespace jeq_score::edit {
namespace {

using nlohmann::json;
using jeq_score::testing::TempTree;
using ratchet::Change;
using ratchet::Direction;

// Fixture for both suites. Its helpers supply a minimal document and the built-in standard, so a
// table row names just the rule, field and value it is about.
class Edit : public jeq_score::testing::CleanEnvironment {
 protected:
  static json fresh() { return json{{"version", 1}, {"rules", json::object()}}; }
  // The path given here is a label: it turns up in messages and in proposal->path, and the
  // document comes from the argument, not from a file. A row that doesn't pass why leaves the
  // reason unset.
  [[nodiscard]] static std::expected<Proposal, std::string> from(std::string_view rule, std::string_view field,
                                                   std::string_view value, json document = fresh(),
                                                   std::optional<std::string_view> why = std::nullopt) {
    return propose_from("repo/jeq.json", std::move(document), config::Config::starting(), rule, field, value, why);
  }
};

// Each row must be refused with exactly this text, so changing a message means changing the table.
// Rule and field names match byte for byte: a capital letter or a leading space makes a name
// unknown. The rule is looked up before the value is read, as no-such-rule with the value "maybe"
// reports the rule. Text such as 1e999 overflows a double and is refused like a non-number. The
// last rows parse well but break free < full: free 15 against the built-in full of 15 fails
// because equality isn't enough.
TEST_F(Edit, RefusalMessages) {
  struct Case {
    const char* rule;
    const char* field;
    const char* value;
    json document;
    const char* message;
  } cases[] = {
      {"Exit-In-Library", "weight", "1", fresh(), "no rule named 'Exit-In-Library'. `jeq config show` lists them."},
      {" exit-in-library", "weight", "1", fresh(), "no rule named ' exit-in-library'. `jeq config show` lists them."},
      {"no-such-rule", "enabled", "maybe", fresh(), "no rule named 'no-such-rule'. `jeq config show` lists them."},
      {"exit-in-library", "enabled", "True", fresh(), "enabled expects true or false, got 'True'"},
      {"exit-in-library", "enabled", "TRUE", fresh(), "enabled expects true or false, got 'TRUE'"},
      {"exit-in-library", "enabled", "on", fresh(), "enabled expects true or false, got 'on'"},
      {"exit-in-library", "enabled", "true ", fresh(), "enabled expects true or false, got 'true '"},
      {"exit-in-library", "weight", "abc", fresh(), "weight expects a number, got 'abc'"},
      {"exit-in-library", "free", " 1", fresh(), "free expects a number, got ' 1'"},
      {"exit-in-library", "full", "", fresh(), "full expects a number, got ''"},
      {"exit-in-library", "weight", "inf", fresh(), "weight expects a number, got 'inf'"},
      {"exit-in-library", "free", "-Infinity", fresh(), "free expects a number, got '-Infinity'"},
      {"exit-in-library", "full", "NaN", fresh(), "full expects a number, got 'NaN'"},
      {"oversized-files", "max_lines", "nan", fresh(), "max_lines expects a number, got 'nan'"},
      {"exit-in-library", "weight", "1e999", fresh(), "weight expects a number, got '1e999'"},
      {"duplicated-bodies", "max_lines", "800", fresh(),
       "rule has no field 'max_lines'. It accepts weight, free, full, enabled."},
      {"oversized-files", "Weight", "1", fresh(),
       "rule has no field 'Weight'. It accepts weight, free, full, enabled, max_lines."},
      {"oversized-files", "why", "1", fresh(),
       "rule has no field 'why'. It accepts weight, free, full, enabled, max_lines."},
      // A parameter a project file added is not a field of the rule.
      {"exit-in-library", "depth", "1", json{{"rules", {{"exit-in-library", {{"params", {{"depth", 1}}}}}}}},
       "rule has no field 'depth'. It accepts weight, free, full, enabled."},
      {"exit-in-library", "weight", "1", json::array({1}), "repo/jeq.json: the project document is not an object"},
      {"exit-in-library", "weight", "1", json{{"rules", json::array()}}, "repo/jeq.json: \"rules\" is not an object"},
      {"exit-in-library", "weight", "1", json{{"rules", {{"exit-in-library", nullptr}}}},
       "repo/jeq.json: \"rules\".\"exit-in-library\" is not an object"},
      {"oversized-files", "max_lines", "1", json{{"rules", {{"oversized-files", {{"params", 5}}}}}},
       "repo/jeq.json: \"rules\".\"oversized-files\".\"params\" is not an object"},
      // Lower is tighter, but no scan would take the standard after it.
      {"exit-in-library", "full", "1", fresh(), "rule 'exit-in-library': full (1) must be greater than free (1)"},
      {"exit-in-library", "full", "0.5", fresh(), "rule 'exit-in-library': full (0.5) must be greater than free (1)"},
      {"exit-in-library", "free", "15", fresh(), "rule 'exit-in-library': full (15) must be greater than free (15)"},
      {"bare-string-params", "full", "0.12", fresh(),
       "rule 'bare-string-params': full (0.12) must be greater than free (0.12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + "." + c.field + "=" + c.value);
    // c.document is copied into the call, so the edit can't alter the table row.
    auto proposal = from(c.rule, c.field, c.value, c.document);
    ASSERT_FALSE(proposal);
    EXPECT_EQ(proposal.error(), c.message);
  }
}

// Traces a value from its text to the stored JSON and the judged change. Booleans accept 1, yes
// and true, or 0, no and false. A whole number is stored as an integer even when typed as 30.0,
// but only below a magnitude of 9e15: 8999999999999999 becomes an integer, while -9e15 and 1e16
// stay real. Setting a value the rule already has, such as weight 30, still succeeds but yields no
// change.
TEST_F(Edit, ValueEncodingAndJudgement) {
  struct Case {
    const char* rule;
    const char* field;
    const char* value;
    // The C++ type of this initializer matters: 35 makes an integer, 1e16 a real and true a
    // boolean, and the loop compares the types too.
    json written;
    std::vector<Change> changes;
  } cases[] = {
      {"exit-in-library", "weight", "35", 35, {{"exit-in-library", "weight", "30", "35", Direction::tighter,
                                                "more points are at stake"}}},
      {"exit-in-library", "weight", "30", 30, {}},
      {"exit-in-library", "weight", "30.0", 30, {}},
      {"exit-in-library", "weight", "-5", -5, {{"exit-in-library", "weight", "30", "-5", Direction::looser,
                                                "fewer points are at stake"}}},
      {"bare-string-params", "full", "0.35", 0.35, {}},
      {"exit-in-library", "weight", "1e16", 1e16, {{"exit-in-library", "weight", "30", "10000000000000000",
                                                    Direction::tighter, "more points are at stake"}}},
      {"exit-in-library", "weight", "8999999999999999", std::int64_t(8999999999999999),
       {{"exit-in-library", "weight", "30", "8999999999999999", Direction::tighter, "more points are at stake"}}},
      {"exit-in-library", "weight", "-9e15", -9e15,
       {{"exit-in-library", "weight", "30", "-9000000000000000", Direction::looser, "fewer points are at stake"}}},
      {"exit-in-library", "free", "+.5", 0.5, {{"exit-in-library", "free", "1", "0.5", Direction::tighter,
                                               "less is tolerated for free"}}},
      {"oversized-files", "max_lines", "800", 800,
       {{"oversized-files", "params.max_lines", "1000", "800", Direction::unclear,
         "which way a parameter tightens depends on what it measures"}}},
      {"unbounded-send-sync", "enabled", "1", true, {{"unbounded-send-sync", "enabled", "false", "true",
                                                      Direction::tighter, "a rule that was off is now on"}}},
      {"unbounded-send-sync", "enabled", "yes", true, {{"unbounded-send-sync", "enabled", "false", "true",
                                                        Direction::tighter, "a rule that was off is now on"}}},
      {"unbounded-send-sync", "enabled", "true", true, {{"unbounded-send-sync", "enabled", "false", "true",
                                                         Direction::tighter, "a rule that was off is now on"}}},
      {"exit-in-library", "enabled", "0", false, {{"exit-in-library", "enabled", "true", "false", Direction::looser,
                                                   "a rule that was on is now off"}}},
      {"exit-in-library", "enabled", "no", false, {{"exit-in-library", "enabled", "true", "false",
                                                    Direction::looser, "a rule that was on is now off"}}},
      {"exit-in-library", "enabled", "false", false, {{"exit-in-library", "enabled", "true", "false",
                                                       Direction::looser, "a rule that was on is now off"}}},
      {"exit-in-library", "full", "1.5", 1.5,
       {{"exit-in-library", "full", "15", "1.5", Direction::tighter, "the full deduction arrives sooner"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + "." + c.field + "=" + c.value);
    auto proposal = from(c.rule, c.field, c.value);
    ASSERT_TRUE(proposal) << proposal.error();
    EXPECT_EQ(proposal->value, c.written);
    // nlohmann compares numbers across types, so 30 == 30.0 holds. Without this check an integer
    // stored as a real would pass.
    EXPECT_EQ(proposal->value.type(), c.written.type());
    // max_lines is the one parameter in the table. The document keeps it under "params", and the
    // change calls it params.max_lines, while proposal->field stays as the caller passed it.
    const bool parameter = std::string_view(c.field) == "max_lines";
    // On a mutable object, operator[] inserts null for a missing key, so a member the edit failed
    // to write shows up as a mismatch below instead of an assertion inside the library.
    const json& member = parameter ? proposal->document["rules"][c.rule]["params"][c.field]
                                   : proposal->document["rules"][c.rule][c.field];
    EXPECT_EQ(member, c.written);
    EXPECT_EQ(member.type(), c.written.type());
    EXPECT_EQ(proposal->changes, c.changes);
    // all_of is true for an empty list, hence the separate test for emptiness below: weight 30 →
    // 30 changes nothing and must not count as tightening.
    const bool all_tighter = std::all_of(c.changes.begin(), c.changes.end(),
                                         [](const Change& ch) { return ch.direction == Direction::tighter; });
    EXPECT_EQ(proposal->tightens, !c.changes.empty() && all_tighter);
    // Counts the changes that are looser or unclear. The max_lines row gives 1 because its
    // direction is unclear, and a row without changes gives 0.
    std::size_t objections = 0;
    for (const auto& ch : c.changes) objections += ch.direction != Direction::tighter;
    EXPECT_EQ(proposal->objections().size(), objections);
    EXPECT_EQ(proposal->rule, c.rule);
    EXPECT_EQ(proposal->field, c.field);
    EXPECT_EQ(proposal->path, "repo/jeq.json");
  }
}

// The value -1 gives one objection for each reason: a lower weight is looser, and a lower
// max_lines is unclear.
TEST_F(Edit, ObjectionsAreTheLooserAndUnclearChangesInOrder) {
  for (const char* field : {"weight", "max_lines"}) {
    auto proposal = from("oversized-files", field, "-1");
    ASSERT_TRUE(proposal) << proposal.error();
    const auto objections = proposal->objections();
    ASSERT_EQ(objections.size(), 1u);
    // Compares addresses, not contents: an objection refers to the element inside
    // proposal->changes. It is therefore valid only while the proposal lives and its changes stay
    // in place.
    EXPECT_EQ(&objections[0].get(), &proposal->changes[0]);
  }
  // A weight of 99 is tighter than the built-in one, so nothing is left to object to. The
  // temporary proposal lives until the end of this statement, long enough for the references.
  EXPECT_TRUE(from("oversized-files", "weight", "99")->objections().empty());
}

// A reason is trimmed before it is stored, and one that is absent, empty or all whitespace leaves
// the old "why" alone. Members the edit doesn't name must survive, including ones that are no rule
// setting, like "editor" and "note".
TEST_F(Edit, ReasonsAndOtherMembers) {
  const json document = {
      {"editor", {{"font", "mono"}}},
      {"rules",
       {{"exit-in-library", {{"why", "kept"}, {"free", 0.5}}},
        {"hand-built-json", {{"enabled", false}, {"note", json::array({1, 2})}}}}},
      {"version", 1}};
  struct Case {
    std::optional<std::string_view> why;
    json expected_why;
  } cases[] = {{std::nullopt, "kept"}, {"   \t", "kept"}, {"  stricter now \n", "stricter now"}, {"", "kept"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why ? std::string(*c.why) : "none");
    auto proposal = from("exit-in-library", "weight", "35", document, c.why);
    ASSERT_TRUE(proposal) << proposal.error();
    // Starting from a copy of the input and changing two members makes the comparison cover the
    // whole document, so a dropped or added member anywhere fails.
    json expected = document;
    expected["rules"]["exit-in-library"]["weight"] = 35;
    expected["rules"]["exit-in-library"]["why"] = c.expected_why;
    EXPECT_EQ(proposal->document, expected);
  }
}

// The judgement compares against the value in force, not the built-in one. With the variable at
// 40, an edit to 35 is looser, although against the built-in 30 it would be tighter.
TEST_F(Edit, SettingsFromTheEnvironmentAreInForceOnBothSides) {
  set("JEQ_RULE_EXIT_IN_LIBRARY_WEIGHT", "40");
  // Given no text, from_text still applies the environment, so the weight of 40 is already in this
  // standard when the edit is judged.
  auto before = config::Config::from_text(std::nullopt);
  ASSERT_TRUE(before);
  auto proposal = propose_from("jeq.json", fresh(), *before, "exit-in-library", "weight", "35", std::nullopt);
  ASSERT_TRUE(proposal);
  ASSERT_EQ(proposal->changes.size(), 1u);
  EXPECT_EQ(proposal->changes[0],
            (Change{"exit-in-library", "weight", "40", "35", Direction::looser, "fewer points are at stake"}));
  EXPECT_FALSE(proposal->tightens);
}

// Values of the wrong type are skipped without an error: the string "20" for full, the number 1
// for enabled and null for a parameter. A number under an unknown name such as "extra" becomes a
// new parameter, because apply doesn't check field names the way a proposal does.
TEST_F(Edit, ApplySetsOnlyWellTypedValues) {
  config::Rule rule = config::defaults().at("oversized-files");
  apply(rule, "weight", 12);
  apply(rule, "free", 1.5);
  apply(rule, "full", "20");
  apply(rule, "enabled", 1);
  apply(rule, "max_lines", 700);
  apply(rule, "depth", nullptr);
  apply(rule, "extra", 2);
  EXPECT_EQ(rule.weight, 12);
  EXPECT_EQ(rule.free, 1.5);
  // This 12 is the rule's built-in full, left alone by the string above. It only happens to equal
  // the weight just set.
  EXPECT_EQ(rule.full, 12);
  EXPECT_TRUE(rule.enabled);
  apply(rule, "enabled", false);
  EXPECT_FALSE(rule.enabled);
  // The exact map also shows that the null "depth" left no entry behind.
  EXPECT_EQ(rule.params, (std::map<std::string, double>{{"extra", 2}, {"max_lines", 700}}));
}

TEST_F(Edit, WriteBytesAreTwoSpaceSortedWithFinalNewline) {
  TempTree tree;
  const json document = {{"version", 1},
                         {"editor", {{"tab", 2}, {"empty", json::object()}, {"list", json::array()}}},
                         {"rules", {{"exit-in-library", {{"weight", 30.0}, {"full", 1e16}}}}}};
  auto proposal = propose_from(tree.path("jeq.json"), document, config::Config::starting(), "exit-in-library",
                               "free", "0.5", "less slack");
  ASSERT_TRUE(proposal) << proposal.error();
  ASSERT_TRUE(proposal->write()) << proposal->write().error();
  EXPECT_EQ(tree.read("jeq.json"),
            "{\n"
            "  \"editor\": {\n"
            "    \"empty\": {},\n"
            "    \"list\": [],\n"
            "    \"tab\": 2\n"
            "  },\n"
            "  \"rules\": {\n"
            "    \"exit-in-library\": {\n"
            "      \"free\": 0.5,\n"
            "      \"full\": 1e16,\n"
            "      \"weight\": 30.0,\n"
            "      \"why\": \"less slack\"\n"
            "    }\n"
            "  },\n"
            "  \"version\": 1\n"
            "}\n");
  // On success the temporary has been renamed away, so no sibling of this name may remain.
  EXPECT_FALSE(std::filesystem::exists(tree.path("jeq.writing")));
}

// Covers a write beside an occupied temporary name, then two failures: one when the temporary is
// created and one at the rename.
TEST_F(Edit, FailedWriteLeavesTheOldFile) {
  TempTree tree;
  const auto file = tree.write("jeq.json", "{\"version\": 1}\n");
  tree.mkdir("jeq.writing");  // another writer's name: not in the way
  auto proposal = propose_from(file, fresh(), config::Config::starting(), "exit-in-library", "weight", "35", {});
  ASSERT_TRUE(proposal);
  // This write succeeds although jeq.writing is taken by a directory, so the temporary can't
  // depend on that one fixed name.
  auto written = proposal->write();
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(std::filesystem::is_directory(tree.path("jeq.writing")));

  // The temporary cannot be made: the error names it, not the project file.
  proposal->path = tree.path("missing/jeq.json");
  written = proposal->write();
  ASSERT_FALSE(written);
  // Only the start and end of the temporary's name are compared, since the part between "jeq." and
  // ".writing" is not fixed.
  EXPECT_TRUE(written.error().starts_with(tree.path("missing/jeq.")) &&
              written.error().ends_with(".writing: No such file or directory"))
      << written.error();
  // A write doesn't create missing parent directories.
  EXPECT_FALSE(std::filesystem::exists(tree.path("missing")));

  proposal->path = tree.mkdir("dir/jeq.json");  // rename over a directory fails
  written = proposal->write();
  ASSERT_FALSE(written);
  // Here the temporary could be created and the rename failed, so the error names the project file
  // itself.
  EXPECT_EQ(written.error(), proposal->path + ": Is a directory");
  EXPECT_FALSE(std::filesystem::exists(tree.path("dir/jeq.writing")));
}

// A repository can plant links at the file or at its temporary sibling; the
// write must land in the repository's own jeq.json and nowhere else.
TEST_F(Edit, WriteNeverFollowsAPlantedLink) {
  for (const std::string planted : {"jeq.json", "jeq.writing"}) {
    SCOPED_TRACE(planted);
    // A new tree for each round keeps the link and files of one case out of the other.
    TempTree tree;
    tree.write("outside/victim.json", "{}\n");
    // With the link at the temporary's name, the project file is an ordinary one, so the two
    // rounds test different paths.
    if (planted == "jeq.writing") tree.write("jeq.json", "{\"version\": 1}\n");
    std::filesystem::create_symlink(tree.path("outside/victim.json"), tree.path(planted));
    auto proposal = propose_from(tree.path("jeq.json"), fresh(), config::Config::starting(), "exit-in-library",
                                 "weight", "35", std::nullopt);
    ASSERT_TRUE(proposal) << proposal.error();
    ASSERT_TRUE(proposal->write());
    EXPECT_EQ(tree.read("outside/victim.json"), "{}\n");
    // A rename replaces a link at its destination instead of writing through it, so jeq.json ends
    // up a regular file while the link's target keeps its bytes.
    EXPECT_FALSE(std::filesystem::is_symlink(tree.path("jeq.json")));
    EXPECT_NE(tree.read("jeq.json").find("\"weight\": 35"), std::string::npos);
    // Another writer's name is left as it stands; the write took one of its own.
    if (planted == "jeq.writing") {
      EXPECT_TRUE(std::filesystem::is_symlink(tree.path("jeq.writing")));
    }
  }
}

using Propose = Edit;

// Propose is an alias of Edit, so these tests use the same fixture but are reported as a suite of
// their own. With no file to start from, the document begins with version 1 and empty rules, and
// the change is judged against the built-in weight: 30 → 35 is tighter.
TEST_F(Propose, WithoutAProjectFileStartsFresh) {
  TempTree tree;
  const auto path = tree.path("jeq.json");
  auto proposal = propose(path, tree.path(), "exit-in-library", "weight", "35", "more");
  ASSERT_TRUE(proposal) << proposal.error();
  EXPECT_EQ(proposal->document,
            (json{{"version", 1}, {"rules", {{"exit-in-library", {{"weight", 35}, {"why", "more"}}}}}}));
  EXPECT_TRUE(proposal->tightens);
  ASSERT_TRUE(proposal->write());
  EXPECT_EQ(tree.read("jeq.json"),
            "{\n  \"rules\": {\n    \"exit-in-library\": {\n      \"weight\": 35,\n      \"why\": \"more\"\n"
            "    }\n  },\n  \"version\": 1\n}\n");
}

// The file supplies both the document and the value in force, so 40 → 35 is looser. Its
// "min_score" and "editor" are kept, and no "version" is added to a file that had none.
TEST_F(Propose, EditsTheRootFileKeepingItsMembers) {
  TempTree tree;
  const auto path = tree.write("jeq.json", R"({"editor": {"x": 1}, "min_score": 60,
      "rules": {"exit-in-library": {"weight": 40, "why": "old"}}})");
  auto proposal = propose(path, tree.path(), "exit-in-library", "weight", "35", std::nullopt);
  ASSERT_TRUE(proposal) << proposal.error();
  EXPECT_EQ(proposal->document, (json{{"editor", {{"x", 1}}},
                                      {"min_score", 60},
                                      {"rules", {{"exit-in-library", {{"weight", 35}, {"why", "old"}}}}}}));
  EXPECT_EQ(proposal->changes,
            (std::vector<Change>{{"exit-in-library", "weight", "40", "35", Direction::looser,
                                  "fewer points are at stake"}}));
}

// The project file doesn't exist in any of these cases, but a standard is found elsewhere. The new
// document has to start from that standard: once repo/jeq.json exists it is read instead, and
// starting empty would lose the minimum score, the exclusion and the weight of 40.
TEST_F(Propose, StartsFromTheFileWhoseStandardIsInForce) {
  const std::string inherited = R"({"min_score": 70, "exclude": ["gen/"], "rules": {"exit-in-library": {"weight": 40}}})";
  struct Case {
    const char* name;
    const char* file;  // where the inherited file lies in the tree; the root is "repo"
    bool by_variable;
  } cases[] = {{"parent directory", "jeq.json", false},
               {"hidden root file", "repo/.jeq.json", false},
               {"JEQ_CONFIG", "elsewhere/standard.json", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier round may have set, so that a leftover JEQ_CONFIG can't decide where
    // the next case finds its standard.
    jeq_score::testing::clear_jeq_environment();
    TempTree tree;
    const auto root = tree.mkdir("repo");
    const auto source = tree.write(c.file, inherited);
    if (c.by_variable) set("JEQ_CONFIG", source.c_str());
    auto proposal = propose(tree.path("repo/jeq.json"), root, "duplicated-bodies", "free", "0.25", std::nullopt);
    ASSERT_TRUE(proposal) << proposal.error();
    json expected = json::parse(inherited);
    expected["rules"]["duplicated-bodies"]["free"] = 0.25;
    EXPECT_EQ(proposal->document, expected);
    EXPECT_TRUE(proposal->tightens);
    ASSERT_TRUE(proposal->write());
    // Written and read back, the standard asks what it asked before and more.
    auto reread = config::Config::resolve(tree.path("repo/jeq.json"), root);
    // The path was passed explicitly, which takes precedence over JEQ_CONFIG. The last case thus
    // reads the new file even though the variable still names the old one.
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(reread->min_score, 70u);
    EXPECT_EQ(reread->exclude, std::vector<std::string>{"gen/"});
    EXPECT_EQ(reread->rules.at("exit-in-library").weight, 40);
    EXPECT_EQ(reread->rules.at("duplicated-bodies").free, 0.25);
  }
}

// The same broken file gives two messages, depending on which reader meets it first. Both stop at
// column 12: the n in column 11 could begin null, but the o after it can't continue it.
TEST_F(Propose, ProjectFileThatIsNotJson) {
  TempTree tree;
  const auto path = tree.write("jeq.json", "{\"rules\": nope}");
  // Without JEQ_CONFIG the fallback resolution meets the same file first.
  auto proposal = propose(path, tree.path(), "exit-in-library", "weight", "35", std::nullopt);
  ASSERT_FALSE(proposal);
  EXPECT_EQ(proposal.error(), path + ": expected ident at line 1 column 12");

  set("JEQ_CONFIG", tree.write("standard.json", "{}").c_str());
  proposal = propose(path, tree.path(), "exit-in-library", "weight", "35", std::nullopt);
  // JEQ_CONFIG now supplies a valid standard, so resolution succeeds and the failure comes from
  // parsing the project file as the document to edit. The text after the position is not compared.
  ASSERT_FALSE(proposal);
  EXPECT_TRUE(proposal.error().starts_with(path + " is not valid JSON: parse error at line 1, column 12"))
      << proposal.error();
}

// JEQ_CONFIG points at an empty but valid standard, so the strict config reader doesn't reject the
// project file first and the shape checks of the edit are reached.
TEST_F(Propose, ProjectFileOfAnotherShape) {
  TempTree tree;
  set("JEQ_CONFIG", tree.write("standard.json", "{}").c_str());
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[1, 2]", ": the project document is not an object"},
      {R"({"rules": "all"})", ": \"rules\" is not an object"},
      {R"({"rules": {"exit-in-library": true}})", ": \"rules\".\"exit-in-library\" is not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto path = tree.write("jeq.json", c.text);
    auto proposal = propose(path, tree.path(), "exit-in-library", "weight", "35", std::nullopt);
    ASSERT_FALSE(proposal);
    EXPECT_EQ(proposal.error(), path + c.message);
  }
}

TEST_F(Propose, UnreadableProjectFile) {
  TempTree tree;
  set("JEQ_CONFIG", tree.write("standard.json", "{}").c_str());
  // \xE9 announces a three-byte sequence, but a quote follows instead of a continuation byte. The
  // file is refused as text before its JSON is looked at.
  const auto path = tree.write("jeq.json", "{\"editor\": \"caf\xE9\"}");
  auto proposal = propose(path, tree.path(), "exit-in-library", "weight", "35", std::nullopt);
  ASSERT_FALSE(proposal);
  EXPECT_EQ(proposal.error(), path + ": stream did not contain valid UTF-8");
}

// An environment value that can't be read stops the proposal, even though the edit would set the
// very same field. The message names the variable, not a file.
TEST_F(Propose, UnresolvableStandard) {
  TempTree tree;
  set("JEQ_RULE_EXIT_IN_LIBRARY_WEIGHT", "heavy");
  auto proposal = propose(tree.path("jeq.json"), tree.path(), "exit-in-library", "weight", "35", std::nullopt);
  ASSERT_FALSE(proposal);
  EXPECT_EQ(proposal.error(), "JEQ_RULE_EXIT_IN_LIBRARY_WEIGHT is not a number");
}

}  // namespace
}  // namespace jeq_score::edit
