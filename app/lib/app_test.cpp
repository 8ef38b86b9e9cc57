/*
 * Runs the desktop application and checks it from inside its own page. A Driver holds a script,
 * driven(driver) makes a Startup of it, and app_lib::run_with runs the application while the
 * script evaluates JavaScript through eval and wait_for and compares the answers. Commands go
 * through the page's invoke, and call folds both outcomes into {ok} or {err}, so a refusal is a
 * value to compare. Homes, repositories and environment are set up before run_with and must
 * outlive it, since scripts hold references to them. Drawing is checked by counting snapshot
 * pixels inside an element's box; the start-up failures are checked by exit code and printed text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "app/account/account.hpp"
#include "app/score/score.hpp"
#include "app/shell/testing/driver.hpp"
#include "run.hpp"
#include "tests/support/driven.hpp"
#include "tests/support/workspace.hpp"
#include "wiring.hpp"

namespace {

using app_shell::Json;
using app_shell::testing::Driver;

using jeq_test::driven;

// The command name is quoted as JSON, but args is pasted in as JavaScript source. That lets a
// caller pass expressions such as window.__ch or new Uint8Array([1, 2]), and it means that text
// taken from C++ must be quoted by the caller first.
std::string call(const std::string& command, const std::string& args) {
  return "return await window.__JEQ__.invoke(" + Json(command).dump() + ", " + args +
         ").then((ok) => ({ok}), (err) => ({err}));";
}

// What a command answered, failing the test where it refused.
Json ok_of(Driver& d, const std::string& command, const std::string& args) {
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  // After a refusal such as {"err": "..."} the test is marked failed, the caller gets the text "no
  // answer" and the script goes on.
  Json got = d.eval(call(command, args)).value_or(Json());
  EXPECT_TRUE(got.contains("ok")) << command << ": " << got.dump();
  return got.value("ok", Json("no answer"));
}

// Makes a committed repository a Cargo package; the tests put it beside src/lib.rs or src/main.rs.
const char kTinyManifest[] = "[package]\nname = \"tiny\"\nversion = \"0.1.0\"\nedition = \"2021\"\n";

// A real repository with `files` (path, text) committed, its root, and the
// `{path: root}` argument most commands take.
struct CommittedRepo {
  // Members are initialised in the order they are declared: root reads repo and path reads root,
  // so the three must stay in this order.
  jeq_test::Repo repo;
  std::string root = repo.root().string();
  std::string path = "{path: " + Json(root).dump() + "}";
  // The body runs after the member initialisers, so the repository already exists here. Everything
  // goes into one commit; a file that a test writes later through repo.write is a change against
  // that commit.
  explicit CommittedRepo(std::initializer_list<std::pair<const char*, const char*>> files) {
    for (const auto& [name, text] : files) repo.write(name, text);
    repo.commit_all();
  }
};

// Where an element is on the page, in whole pixels that cover it.
struct Box {
  // right and bottom lie one past the last pixel: left 10 and right 14 cover the four columns 10
  // to 13. A default Box is empty and has area 0.
  int left = 0, top = 0, right = 0, bottom = 0;
  int area() const { return (right - left) * (bottom - top); }
};

// Edges are rounded outwards, so an element from 10.4 to 20.2 becomes 10 to 21 and no partly
// covered pixel is lost. The numbers are page pixels and are used directly as image coordinates,
// which holds while the snapshot has one pixel for each page pixel. A script that gives no value
// yields an empty box, in which nothing is counted.
Box box_of(Driver& d, const std::string& selector) {
  const Json box = d.eval("const r = document.querySelector(" + Json(selector).dump() + ").getBoundingClientRect();"
                          "return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)];")
                       .value_or(Json::array({0, 0, 0, 0}));
  return {box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
}

// How many pixels of `box` (within the image) `count` counts, summed.
template <class Count>
int count_pixels(const app_shell::Image& image, const Box& box, Count count) {
  // The result of count is added up, so a predicate returning bool adds 0 or 1 for a pixel. Only
  // the right and bottom edges are cut to the image; left and top must not be negative.
  int n = 0;
  for (int y = box.top; y < std::min(box.bottom, image.height); ++y)
    for (int x = box.left; x < std::min(box.right, image.width); ++x) n += count(image.at(x, y));
  return n;
}

using Rgb = std::array<std::uint8_t, 3>;

// Settings past the walkthrough and `root` as the one recent project, so the
// window opens on the picker with it.
void one_recent_project(const jeq_test::ConfigHome& home, const std::string& root, const std::string& settings) {
  // The settings text is written just as given, so each test chooses its own keys, for instance a
  // fixed theme where it compares colours. Both files have to be in place before the application
  // starts.
  jeq_test::write_file(home.jeq() / "settings.json", settings);
  // The outer array is the list of projects and holds one object. Its time is the current one in
  // seconds, and its name is "tiny" whatever the root is called.
  jeq_test::write_file(home.jeq() / "recent.json",
                       Json::array({{{"path", root}, {"at", std::time(nullptr)}, {"name", "tiny"}}}).dump());
}

TEST(App, OpensItsWindowOnTheDesktopPage) {
  jeq_test::ConfigHome home;
  jeq_test::write_file(home.jeq() / "settings.json", R"({"onboarded": true})");
  // The script runs inside run_with further down, not here. An ASSERT in it leaves only the
  // lambda, so the exit code is still checked after a failed script.
  Driver driver([](Driver& d) {
    // The picker shows once "settings" has answered through the real bridge.
    EXPECT_TRUE(d.wait_for("return !!document.querySelector('.open-repository') && "
                           "!document.querySelector('.open-repository').disabled;"));
    EXPECT_EQ(d.eval("return [document.title, location.href];"), Json::parse(R"(["jeq", "jeq://app/"])"));
    // The window's title is asked of the shell by a plugin command, apart from the document's
    // title checked above; the two must agree.
    EXPECT_EQ(d.eval(call("plugin:window|title", "{}")), (Json{{"ok", "jeq"}}));
    EXPECT_EQ(d.eval(call("plugin:app|version", "{}")), (Json{{"ok", "0.1.0"}}));
    auto image = d.snapshot();
    // The snapshot may be missing, and the lines below dereference it, so the script ends here
    // without one.
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(image->height, 900);
    // The point lies 80 pixels from the right edge and 50 from the bottom, where the picker is
    // expected to leave the bare ground colour. The editor and terminal tests count the same
    // colour as ground.
    EXPECT_EQ(image->at(1200, 850), (std::array<std::uint8_t, 3>{0xf6, 0xf2, 0xe7}));
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// Every subsystem's commands reach their handlers through the page.
TEST(App, EveryCommandTakesItsArguments) {
  Driver driver([](Driver& d) {
    // Wired: the five known agents, and a name that none of them has, so nothing runs.
    Json agents = d.eval(call("local_agents", "{}")).value_or(Json())["ok"];
    // Index 4 below means the last of five entries, so any other count ends the script here and
    // prints the list.
    ASSERT_EQ(agents.size(), 5u) << agents;
    EXPECT_EQ(agents[4]["command"], "gemini");
    // Content, not key order: the driver's results do not keep it (a window test holds the order).
    EXPECT_EQ(nlohmann::json(d.eval(call("configure_mcp", R"({commands: ["nope"]})")).value_or(Json())),
              nlohmann::json::parse(R"({"ok": [{"command": "nope", "ok": false, "said": "nope is not on this machine any more.", "ran": ""}]})"));
    // Wired: the account answers the page (no flow runs, no session was saved).
    EXPECT_EQ(nlohmann::json(d.eval(call("account_poll", "{}")).value_or(Json())),
              nlohmann::json::parse(R"({"ok": {"status":"signed_out","awaiting_browser":false,"identity":null,)"
                                    R"("repos":null,"repos_error":null,"error":null}})"));
    // With no sign-in under way, opening the browser is refused, while the cancel below still
    // succeeds and reports the signed-out state.
    EXPECT_EQ(d.eval(call("account_open_browser", "{}")), (Json{{"err", "Start sign-in first."}}));
    EXPECT_EQ(d.eval(call("account_cancel", "{}")).value_or(Json())["ok"]["status"], "signed_out");
    // The number 1 is not taken for true. The expected text has the layout that args.cpp builds:
    // the key, the command, then what was wrong with the value.
    EXPECT_EQ(d.eval(call("account_state", "{refresh: 1}")),
              (Json{{"err", "invalid args `refresh` for command `account_state`: invalid type: integer `1`, "
                            "expected a boolean"}}));
    // Wired: the scan's own message for a root that is not there.
    EXPECT_EQ(d.eval(call("score_tree", R"({path: "/r", id: "tree:0000000000000000"})")),
              (Json{{"err", "/r: No such file or directory"}}));
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// Scoring through the page: the second ask is cached until the cache is
// emptied, as rule edits do.
TEST(App, ScoreTreeCachesUntilARuleEdit) {
  Driver driver([](Driver& d) {
    // The same path and id go out with each ask, so a difference in "cached" can only come from
    // the state of the cache.
    const std::string args = "{path: " + Json(std::string(JEQ_FIXTURES) + "/scan/clean").dump() + ", id: \"tree:1\"}";
    // Each use of this lambda is a scoring request of its own, not a look at the cache. It can
    // therefore fill the cache for the next ask, and the order of the checks matters: false, true,
    // emptied, false.
    const auto cached = [&] { return d.eval(call("score_tree", args)).value_or(Json())["ok"]["cached"]; };
    const Json first = d.eval(call("score_tree", args)).value_or(Json());
    EXPECT_EQ(first["ok"]["cached"], false) << first.dump();
    EXPECT_EQ(first["ok"]["report"]["scores"]["quality"], 100);
    EXPECT_EQ(cached(), true);
    // Called straight from C++, which works because the script and the application share one
    // process and so one cache.
    app_lib::score::forget();
    EXPECT_EQ(cached(), false);
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// The workspace's commands answer through the page, the tree watcher's
// event included; the configuration home and the repository are temporary.
TEST(App, WorkspaceCommandsAnswerThroughThePage) {
  // The temporary home is set up before the application runs, so the settings and recent projects
  // start out empty and the user's own are left alone.
  jeq_test::ConfigHome home;
  CommittedRepo one({{"a.rs", "fn a() {}\n"}});
  const std::string& root = one.root;
  const std::string& path = one.path;
  Driver driver([&](Driver& d) {
    const auto ok = [&](const std::string& command, const std::string& args) { return ok_of(d, command, args); };
    EXPECT_EQ(ok("config_home", "{}"), Json(home.jeq().string()));
    EXPECT_EQ(ok("settings", "{}")["theme"], "system");
    // A settings object with a single key is accepted, and success answers null. Reading the
    // settings back on the next line shows that the new theme was kept.
    EXPECT_EQ(ok("save_settings", R"({settings: {theme: "dark"}})"), Json(nullptr));
    EXPECT_EQ(ok("settings", "{}")["theme"], "dark");
    // The value "left" is refused for this setting. Only the start of the message is compared,
    // which fixes the argument and the command but leaves the rest of the wording free.
    Json refused = d.eval(call("save_settings", R"({settings: {terminal_dock: "left"}})")).value_or(Json());
    EXPECT_TRUE(refused.value("err", "").starts_with("invalid args `settings` for command `save_settings`: "))
        << refused.dump();
    // The answer is the list of recent projects, with one entry because the home was new.
    EXPECT_EQ(ok("remember_project", path).size(), 1u);
    EXPECT_EQ(ok("is_repo", path), Json(true));
    // The scan must find the tree clean, so it has to come before b.rs is written further down.
    Json tree = ok("scan_tree", path);
    EXPECT_TRUE(tree.value("clean", false)) << tree.dump();
    // The file's single line ends in a newline, and that must not count as a second, empty line.
    EXPECT_EQ(ok("read_file", "{root: " + Json(root).dump() + R"(, path: "a.rs"})")["lines"], 1);
    EXPECT_EQ(ok("editor_settings", path)["wrap"], "prose");
    // The repository brings no rules of its own, so their source is "default". The 18 below is the
    // length of that list and changes when a rule in it is added or removed.
    EXPECT_EQ(ok("repo_rules", path)["source"], "default");
    EXPECT_EQ(ok("rules_in_force", path).size(), 18u);

    // The listener is registered before the watch starts and before the file is written, so the
    // event cannot arrive while nobody is listening. The events are kept on window for later
    // scripts to read.
    d.eval(R"(window.trees = []; await window.__JEQ__.listen("tree:changed", (p) => window.trees.push(p));)");
    EXPECT_EQ(ok("watch_tree", path), Json(nullptr));
    one.repo.write("b.rs", "fn b() {}\n");
    // Exactly one event must have arrived, and it must name this root; a second event for the same
    // write could keep the condition false until the wait gives up.
    EXPECT_TRUE(d.wait_for("return window.trees.length === 1 && window.trees[0].root === " + Json(root).dump() + ";"));
    EXPECT_EQ(ok("unwatch_tree", "{}"), Json(nullptr));
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// The desktop page end to end: a recent project opens on its tree and its
// five category rings, drawn from the real commands.
TEST(App, ARecentProjectOpensOnItsTreeAndRings) {
  jeq_test::ConfigHome home;
  CommittedRepo tiny({{"src/lib.rs", "pub fn add(a: u32, b: u32) -> u32 {\n    a + b\n}\n"},
                      {"src/main.rs", "fn main() {\n    println!(\"{}\", 1);\n}\n"},
                      {"Cargo.toml", kTinyManifest}});
  // Overwrites a file that is already committed, so the scan finds src/main.rs modified. The "M"
  // looked for below depends on it.
  tiny.repo.write("src/main.rs", "fn main() {\n    std::process::exit(2);\n}\n");
  const std::string& root = tiny.root;
  one_recent_project(home, root, R"({"onboarded": true, "watch": false})");
  Driver driver([&](Driver& d) {
    // The title must equal this repository's root, which shows that the entry came from the
    // recent.json written above. The click that follows needs the element, hence an ASSERT.
    ASSERT_TRUE(d.wait_for("return document.querySelector('.recent-open')?.title === " + Json(root).dump() + ";"));
    d.eval("document.querySelector('.recent-open').click();");
    // Waits for the rings and the tree row together, because the checks below read both without
    // waiting again.
    ASSERT_TRUE(d.wait_for("return document.querySelectorAll('.ring').length === 5 && "
                           "!!document.querySelector('.tree-row[data-path=\"src\"]');"));
    EXPECT_EQ(d.eval("return [...document.querySelectorAll('.ring-title')].map((t) => t.textContent);"),
              Json::parse(R"(["Security", "Containment", "Quality", "Modularity", "Legibility"])"));
    // Only the top level is listed, since src is still closed: the folder comes first, then the
    // file, and main.rs and lib.rs have no rows yet.
    EXPECT_EQ(d.eval("return [...document.querySelectorAll('.tree-row')].map((r) => r.dataset.path);"),
              Json::parse(R"(["src", "Cargo.toml"])"));
    // The row is the folder's, though the change is in src/main.rs: a folder carries the mark of
    // what changed inside it.
    EXPECT_EQ(d.eval("return document.querySelector('.tree-row[data-path=\"src\"] .change').textContent;"), Json("M"));
    const Box box = box_of(d, ".rings");
    auto image = d.snapshot();
    ASSERT_TRUE(image.has_value());
    // The rings are drawn in their band colours on the ground.
    const std::array<Rgb, 3> tones{{{0x2e, 0x7d, 0x5b}, {0xe0, 0xa7, 0x2e}, {0xc0, 0x3b, 0x2e}}};
    // The three tones differ from one another, so a pixel matches at most one and adds 0 or 1.
    // Blended pixels at the edge of a stroke match none of them.
    const int toned = count_pixels(*image, box, [&](Rgb p) { return int(std::ranges::count(tones, p)); });
    // More than 250 pixels in all, which is 50 for each of the five rings on average; the sum does
    // not show that each ring reached 50.
    EXPECT_GT(toned, 5 * 50) << "ring pixels in their band colours";
    EXPECT_EQ(image->at(1200, 700), (std::array<std::uint8_t, 3>{0xf6, 0xf2, 0xe7}));
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// A file opened from the tree shows its text in the code editor, with the
// finding the real scoring made as a warning marker on its line.
TEST(App, AFileOpensFromTheTreeWithItsFindingMarked) {
  jeq_test::ConfigHome home;
  CommittedRepo tiny({{"src/lib.rs", "pub fn stop() {\n    std::process::exit(2);\n}\n"}, {"Cargo.toml", kTinyManifest}});
  const std::string& root = tiny.root;
  // The theme is fixed because the colours compared below belong to the light palette and must not
  // depend on the desktop's own setting.
  one_recent_project(home, root, R"({"onboarded": true, "watch": false, "theme": "light"})");
  Driver driver([&](Driver& d) {
    ASSERT_TRUE(d.wait_for("return document.querySelector('.recent-open')?.title === " + Json(root).dump() + ";"));
    d.eval("document.querySelector('.recent-open').click();");
    // A finding link appears only once scoring has produced a finding, so the file is opened after
    // that. Scoring may be slow, hence the long limit.
    ASSERT_TRUE(d.wait_for("return !!document.querySelector('.finding-link');", std::chrono::seconds(120)));
    // The row for src/lib.rs exists only after its folder has been opened, so there are two clicks
    // with a wait between them.
    d.eval("document.querySelector('.tree-row[data-path=\"src\"]').click();");
    ASSERT_TRUE(d.wait_for("return !!document.querySelector('.tree-row[data-path=\"src/lib.rs\"]');"));
    d.eval("document.querySelector('.tree-row[data-path=\"src/lib.rs\"]').click();");
    // The editor is loaded on first use; the finding's marker is drawn after the
    // file's text, each slowly on a loaded machine.
    ASSERT_TRUE(d.wait_for("return window.monaco?.editor.getEditors()[0]?.getModel()?.uri.toString() === 'jeq:/src/lib.rs';",
                           std::chrono::seconds(120)));
    // Both conditions are tested in one script, so a squiggle counts only while lib.rs is the file
    // shown. The text after << is evaluated only on failure and prints how many markers the editor
    // holds, which tells a missing marker from one that was not drawn.
    ASSERT_TRUE(d.wait_for("return window.monaco.editor.getEditors()[0].getModel().uri.toString() === 'jeq:/src/lib.rs' && "
                           "document.querySelectorAll('.squiggly-warning').length > 0;",
                           std::chrono::seconds(120)))
        << d.eval("return window.monaco.editor.getModelMarkers({owner: 'jeq'}).length;").value_or(Json()).dump();
    // Colouring follows once the language's grammar has loaded.
    EXPECT_TRUE(d.wait_for("return getComputedStyle(document.querySelector('.view-line span span')).color === 'rgb(155, 61, 110)';",
                           std::chrono::seconds(60)))
        << d.eval("return [window.monaco.editor.getEditors()[0].getModel().getLanguageId(), "
                  "document.querySelector('.view-line').innerHTML];")
               .value_or(Json())
               .dump();
    // The editor must hold the file's exact text, its final newline included.
    EXPECT_EQ(d.eval("return window.monaco.editor.getEditors()[0].getModel().getValue();"),
              Json("pub fn stop() {\n    std::process::exit(2);\n}\n"));
    const Json marks = d.eval("return window.monaco.editor.getModelMarkers({owner: 'jeq'})"
                              ".map((m) => [m.startLineNumber, m.severity, m.source, m.message.length > 0]);")
                           .value_or(Json());
    EXPECT_EQ(nlohmann::json(marks), nlohmann::json::parse(R"([[2, 4, "jeq", true]])")) << marks.dump();
    const Box box = box_of(d, ".code-host");
    auto image = d.snapshot();
    ASSERT_TRUE(image.has_value());
    // The code is drawn on the ground, its keywords in the palette's keyword colour.
    const int ground = count_pixels(*image, box, [](Rgb p) { return p == Rgb{0xf6, 0xf2, 0xe7}; });
    // This is the colour the style check above waited for: 0x9b, 0x3d, 0x6e is rgb(155, 61, 110).
    // Waiting for it first keeps the snapshot from being taken before the keywords are coloured.
    const int keyword = count_pixels(*image, box, [](Rgb p) { return p == Rgb{0x9b, 0x3d, 0x6e}; });
    // More than half of the editor must be bare ground. The keyword limit below is small because
    // only pixels of the exact colour count, and the smoothed edges of letters do not.
    EXPECT_GT(ground, box.area() / 2);
    EXPECT_GT(keyword, 5) << "keyword pixels";
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// Each record's keys reach the page in the order the record declares them.
TEST(App, RecordsKeepTheirKeyOrderThroughThePage) {
  jeq_test::ConfigHome home;
  CommittedRepo one({{"a.rs", "fn a() {}\n"}});
  const std::string& root = one.root;
  const std::string& path = one.path;
  const std::string clean = "{path: " + Json(std::string(JEQ_FIXTURES) + "/scan/clean").dump() + ", id: \"tree:1\"}";
  using Keys = std::vector<std::string>;
  // The rows run in order in one application and share its state: remember_project comes first so
  // that recent_projects has an entry to show. The second set_rule sends 36 after 35, so it still
  // changes something and r.changes[0] exists.
  const struct {
    const char* command;
    std::string args;
    const char* record;  // the record within the answer `r`
    Keys keys;
  } cases[] = {
      {"settings", "{}", "r", {"theme", "watch", "only_changed", "onboarded", "language", "mcp", "terminal_dock"}},
      {"remember_project", path, "r[0]", {"path", "at", "name"}},
      {"recent_projects", "{}", "r[0]", {"path", "at", "name"}},
      {"project_settings", path, "r", {"path", "only_changed", "rules_decided", "rules_tracked"}},
      {"rules_tracking", path, "r", {"present", "tracked", "excluded", "decided"}},
      {"repo_rules", path, "r", {"path", "present", "source", "value", "trouble"}},
      {"scan_tree", path, "r",
       {"root", "id", "head", "branch", "entries", "added", "modified", "deleted", "clean", "ms"}},
      {"scan_tree", path, "r.entries[0]", {"path", "blob", "change", "bytes"}},
      {"read_file", "{root: " + Json(root).dump() + R"(, path: "a.rs"})", "r",
       {"path", "text", "bytes", "binary", "too_big", "lines"}},
      {"editor_settings", path, "r", {"wrap", "prose", "tab_size"}},
      {"rules_in_force", path, "r[0]",
       {"name", "category", "language", "describes", "remedy", "weight", "free", "full", "enabled", "params",
        "origin"}},
      {"set_rule", "{path: " + Json(root).dump() + R"(, rule: "exit-in-library", field: "weight", value: 35})", "r",
       {"changes", "tightens", "source"}},
      {"set_rule", "{path: " + Json(root).dump() + R"(, rule: "exit-in-library", field: "weight", value: 36})",
       "r.changes[0]", {"rule", "field", "before", "after", "direction", "why"}},
      {"score_tree", clean, "r", {"id", "report", "ms", "cached", "rules"}},
  };
  Driver driver([&](Driver& d) {
    for (const auto& c : cases) {
      // The record is pasted in as a JavaScript expression on the answer r, such as r.changes[0].
      // There is no handler for a refusal here, so a refused command gives no key list and fails
      // its row.
      const std::string body = "const r = await window.__JEQ__.invoke(" + Json(c.command).dump() + ", " + c.args +
                               "); return Object.keys(" + c.record + ");";
      // Object.keys lists names like these in the order they were inserted. Sending them back as
      // an array keeps that order, and arrays compare element by element, so two swapped keys
      // fail.
      EXPECT_EQ(d.eval(body).value_or(Json()), Json(c.keys)) << c.command << " " << c.record;
    }
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// Each row sends one bad call and compares the whole error text, so the wording is part of what
// the page can rely on. The rows also fix which fault is reported when a call has several.
TEST(App, RejectionsAreTheShellsOwnTexts) {
  Driver driver([](Driver& d) {
    // Builds the common front of a refused argument. For "path", "is_repo" and a reason it gives:
    // invalid args `path` for command `is_repo`: and then the reason, the layout of rejection in
    // args.cpp.
    const auto invalid = [](const char* key, const char* command, const std::string& why) {
      return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + why;
    };
    // args is JavaScript source, not only JSON, so a row can also send a byte payload.
    struct Case {
      const char* command;
      const char* args;
      std::string rejection;
    };
    // Names match exactly, so a capital letter or a trailing space makes an unknown command. An
    // unknown key is ignored: the term_resize with x: 1 gets as far as the missing session. In
    // {id: 7, rows: 99999} the id is reported, though rows is too large and cols is absent, so
    // arguments are read in order and the first fault ends the reading.
    const Case cases[] = {
        {"nope", "{}", "Command nope not found"},
        {"Is_repo", R"({path: "/r"})", "Command Is_repo not found"},
        {"is_repo ", R"({path: "/r"})", "Command is_repo  not found"},
        {"is_repo", "{}", invalid("path", "is_repo", "command is_repo missing required key path")},
        {"is_repo", R"([["path", "/r"]])", invalid("path", "is_repo", "command is_repo missing required key path")},
        {"term_resize", R"({id: "t", rows: 24, cols: 80, x: 1})", "terminal session has closed"},
        {"is_repo", "new Uint8Array([1, 2])",
         invalid("path", "is_repo",
                 "command is_repo expected a value for key path but the IPC call used a bytes payload")},
        {"term_resize", R"({id: "t", rows: 70000, cols: 80})",
         invalid("rows", "term_resize", "invalid value: integer `70000`, expected u16")},
        {"term_resize", R"({id: "t", rows: -1, cols: 80})",
         invalid("rows", "term_resize", "invalid value: integer `-1`, expected u16")},
        {"term_resize", R"({id: "t", rows: 24.5, cols: 80})",
         invalid("rows", "term_resize", "invalid type: floating point `24.5`, expected u16")},
        {"term_resize", R"({id: 7, rows: 99999})", invalid("id", "term_resize", "invalid type: integer `7`, expected a string")},
        {"term_open", R"({id: "t", path: "/r", rows: 65536, cols: 1, output: "x"})",
         invalid("rows", "term_open", "invalid value: integer `65536`, expected u16")},
        {"term_open", R"({id: "t", path: "/r", rows: 1, cols: 1, output: "x"})",
         invalid("output", "term_open", "invalid type: string \"x\", expected a channel")},
        {"term_write", R"({id: "t", bytes: [1, 256]})", invalid("bytes", "term_write", "invalid value: integer `256`, expected u8")},
        {"term_write", R"({id: "t", bytes: "hi"})", invalid("bytes", "term_write", "invalid type: string \"hi\", expected a sequence")},
        {"remember_score", R"({path: "/r", scores: {security: -1}})",
         invalid("scores", "remember_score", "invalid value: integer `-1`, expected u32")},
        {"remember_score", R"({path: "/r", scores: {security: 90.5}})",
         invalid("scores", "remember_score", "invalid type: floating point `90.5`, expected u32")},
        {"set_rule", R"({path: "/r", rule: "r", field: "weight"})",
         invalid("value", "set_rule", "command set_rule missing required key value")},
        {"set_rule", R"({path: "/r", rule: "r", field: "weight", value: 1, why: 5})",
         invalid("why", "set_rule", "invalid type: integer `5`, expected a string")},
        {"scan_tree", R"({path: "/r", fresh: "yes"})", invalid("fresh", "scan_tree", "invalid type: string \"yes\", expected a boolean")},
        {"account_state", R"({refresh: 1})", invalid("refresh", "account_state", "invalid type: integer `1`, expected a boolean")},
        {"configure_mcp", R"({commands: "claude"})",
         invalid("commands", "configure_mcp", "invalid type: string \"claude\", expected a sequence")},
        {"configure_mcp", R"({commands: ["claude", 1]})",
         invalid("commands", "configure_mcp", "invalid type: integer `1`, expected a string")},
        {"save_settings", R"({settings: []})", invalid("settings", "save_settings", "invalid type: sequence, expected struct Settings")},
        {"set_rules_tracked", R"({path: "/r"})", invalid("tracked", "set_rules_tracked", "command set_rules_tracked missing required key tracked")},
        {"read_file", R"({path: "a"})", invalid("root", "read_file", "command read_file missing required key root")},
    };
    // The check is an EXPECT, so one wrong text does not hide the rows after it; the command and
    // arguments are printed to tell them apart.
    for (const auto& c : cases)
      EXPECT_EQ(d.eval(call(c.command, c.args)), (Json{{"err", c.rejection}})) << c.command << " " << c.args;
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// A terminal through the page: output arrives on the channel as compact
// messages, "kind" first, and the end before the close answers.
TEST(App, TerminalSessionThroughThePage) {
  jeq_test::ConfigHome home;
  // Set before the application starts, so the session runs bash whatever shell the person running
  // the tests uses.
  jeq_test::ScopedEnv shell("SHELL", "/bin/bash");
  // Already quoted as JSON here, so it can be joined into the argument text below as it is.
  const std::string dir = Json(home.dir.path().string()).dump();
  Driver driver([&](Driver& d) {
    const auto ok = [&](const std::string& command, const std::string& args) { return ok_of(d, command, args); };
    // The channel and its messages are kept on window because each eval is a script of its own and
    // local variables would be gone by the next. It ends with null to give a definite value to
    // compare.
    EXPECT_EQ(d.eval("window.__msgs = []; window.__ch = new window.__JEQ__.Channel((m) => window.__msgs.push(m));"
                     "return null;"),
              Json(nullptr));
    EXPECT_EQ(ok("term_open", "{id: 't', path: " + dir + ", rows: 24, cols: 80, output: window.__ch}"), Json(nullptr));
    // A different id does not help: while session t is open, a second one is refused.
    EXPECT_EQ(d.eval(call("term_open", "{id: 'u', path: " + dir + ", rows: 24, cols: 80, output: window.__ch}")),
              (Json{{"err", "a terminal session is already open"}}));
    // The terminal echoes what is typed, so the input must differ from the awaited output. The
    // echo shows @$((6*7)), and @42 appears only once the shell has worked out the sum.
    EXPECT_EQ(ok("term_write", "{id: 't', bytes: Array.from(new TextEncoder().encode('echo @$((6*7))\\n'))}"),
              Json(nullptr));
    // A data message carries its bytes as an array of numbers, and output may be split anywhere
    // between messages, so the pieces are joined before searching for @42.
    const std::string text =
        "window.__msgs.filter((m) => m.kind === 'data').map((m) => String.fromCharCode(...m.value)).join('')";
    EXPECT_TRUE(d.wait_for("return " + text + ".includes('@42');"));
    EXPECT_EQ(ok("term_resize", "{id: 't', rows: 30, cols: 100}"), Json(nullptr));
    EXPECT_EQ(ok("term_usage", "{id: 't'}"), Json(nullptr));
    EXPECT_EQ(ok("term_close", "{id: 't'}"), Json(nullptr));
    // There is no wait here: once term_close has answered, the single "end" message must already
    // be the last one received. The keys of the first message show "kind" before "value".
    EXPECT_EQ(d.eval("return [window.__msgs.filter((m) => m.kind === 'end').length, window.__msgs.at(-1),"
                     "Object.keys(window.__msgs[0])];"),
              Json::parse(R"([1, {"kind": "end"}, ["kind", "value"]])"));
    // An empty byte list is a valid argument, so the refusal comes from the closed session and not
    // from reading the arguments.
    EXPECT_EQ(d.eval(call("term_write", "{id: 't', bytes: []}")), (Json{{"err", "terminal session has closed"}}));
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// The dock of a real workspace runs the user's real shell: keys in, output
// drawn by the terminal on the page.
TEST(App, TheDockRunsTheLoginShell) {
  jeq_test::ConfigHome home;
  // The dock starts the shell named by SHELL, so it is fixed before the run.
  jeq_test::ScopedEnv shell("SHELL", "/bin/bash");
  CommittedRepo tiny({{"src/main.rs", "fn main() {}\n"}, {"Cargo.toml", kTinyManifest}});
  const std::string& root = tiny.root;
  one_recent_project(home, root, R"({"onboarded": true, "watch": false, "theme": "light"})");
  Driver driver([&](Driver& d) {
    ASSERT_TRUE(d.wait_for("return !!document.querySelector('.recent-open');"));
    d.eval("document.querySelector('.recent-open').click();");
    ASSERT_TRUE(d.wait_for("return document.querySelectorAll('.ring').length === 5;"));
    // The dock is opened by its keyboard shortcut, Ctrl+J, sent to the window as a made-up event.
    d.eval("window.dispatchEvent(new KeyboardEvent('keydown', {code: 'KeyJ', key: 'j', ctrlKey: true, bubbles: true}));");
    // The prompt of the login shell has been drawn.
    ASSERT_TRUE(d.wait_for("return (document.querySelector('.xterm-rows')?.innerText ?? '').trim().length > 0;", std::chrono::seconds(60)));
    // The text goes to the hidden input field of xterm.js as if typed, with \r as the Enter key.
    // The quotes in h"i" keep the echoed command different from its output, so a row that reads
    // just hi must come from the shell.
    d.eval("document.querySelector('.xterm-helper-textarea').dispatchEvent("
           "new InputEvent('input', {data: 'echo h\"i\"\\r', inputType: 'insertText'}));");
    EXPECT_TRUE(d.wait_for("return [...document.querySelectorAll('.xterm-rows > div')].some((r) => r.textContent.trim() === 'hi');",
                           std::chrono::seconds(60)))
        << d.eval("return document.querySelector('.xterm-rows')?.innerText;").value_or(Json()).dump();
    // No alert may be on the page, so an error shown beside a working terminal still fails the
    // test.
    EXPECT_EQ(d.eval("return document.querySelectorAll('[role=alert]').length;"), Json(0));
    const Box box = box_of(d, ".terminal-screen");
    auto image = d.snapshot();
    ASSERT_TRUE(image.has_value());
    // The screen is the page's ground with the shell's text drawn in ink on it.
    const int ground = count_pixels(*image, box, [](Rgb p) { return p == Rgb{0xf6, 0xf2, 0xe7}; });
    // Any pixel with all three channels below 0x70 counts as ink, so dark smoothed edges are
    // included along with full strokes. The ground colour is far above that limit, so no pixel is
    // counted as both.
    const int inked = count_pixels(*image, box, [](Rgb p) { return p[0] < 0x70 && p[1] < 0x70 && p[2] < 0x70; });
    EXPECT_GT(ground, box.area() / 2) << "ground pixels in the terminal";
    EXPECT_GT(inked, 30) << "text pixels in the terminal";
  });
  EXPECT_EQ(app_lib::run_with(driven(driver)), 0);
}

// Replaces the two closing hooks with recorders and checks when they run, in what order and for
// which window.
TEST(App, PageLoadsAndTheExitCloseWhatThePagesOwn) {
  // The hooks write to the list under this lock. The final comparison reads it without the lock,
  // after run_with has returned.
  std::mutex mutex;
  std::vector<std::string> closed;
  // The inner lambda copies what, because that parameter is gone once record returns; the mutex
  // and the list are held by reference and outlive the run. A null label stands for no single
  // window and is written as "*".
  auto record = [&](const char* what) {
    return [&, what](app_lib::States&, const std::string* label) {
      std::lock_guard lock(mutex);
      closed.push_back(std::string(what) + " " + (label ? *label : "*"));
    };
  };
  Driver driver([&](Driver& d) {
    // A reload gives the page a new window object. The marker being gone therefore shows that the
    // new document is in place and the old one is not being read.
    d.eval("window.marker = 1;");
    d.app().reload("main");
    EXPECT_TRUE(d.wait_for("return window.marker === undefined && document.readyState === 'complete';"));
  });
  app_lib::Startup s = driven(driver);
  // Set after driven has built the Startup, so the recorders take the place of whatever hooks it
  // held.
  s.close_terminals = record("terminals");
  s.cancel_sign_in = record("sign-in");
  EXPECT_EQ(app_lib::run_with(s), 0);
  // Terminals come before sign-in every time. Each hook runs five times, twice for the exit alone,
  // so a real hook must cope with having nothing left to close.
  EXPECT_EQ(closed, (std::vector<std::string>{
                        "terminals main", "sign-in main",  // first load
                        "terminals main", "sign-in main",  // reload
                        "terminals main", "sign-in main",  // window destroyed
                        "terminals *", "sign-in *",        // exit requested
                        "terminals *", "sign-in *",        // exit
                    }));
}

// Checks that a notification raised on another thread becomes one event in the page, with null as
// its payload.
TEST(App, AccountChangedReachesTheListeningPage) {
  std::function<void()> notify;
  Driver driver([&](Driver& d) {
    // The page must be listening before notify runs, or the event would find no listener.
    d.eval(R"(window.heard = []; await window.__JEQ__.listen("account-changed", (p) => window.heard.push(p));)");
    // notify runs on a thread of its own, as a caller outside the application's thread would. The
    // join makes sure the call has returned before the page is asked.
    std::thread(notify).join();
    EXPECT_TRUE(d.wait_for("return window.heard.length === 1 && window.heard[0] === null;"));
  });
  app_lib::Startup s = driven(driver);
  // This assignment replaces any after_setup that driven installed, so driver.begin has to be
  // called here for the script to start. notify is filled in first, because the script calls it
  // and an empty function would throw.
  s.after_setup = [&](app_shell::App app) {
    notify = app_lib::account_notifier(app);
    driver.begin(app);
  };
  EXPECT_EQ(app_lib::run_with(s), 0);
}

// Start-up failures: the message on standard error, exit code 101, and the
// window never opened.
TEST(StartupFailure, EndsWithCode101BeforeAnyWindow) {
  // In this style the test binary is started afresh for each death test instead of only being
  // forked, so the child does not inherit a process in which earlier tests have started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Writes to standard error because that is the output EXPECT_EXIT compares, so the text shows up
  // if the start ever gets past set-up.
  auto opened = [](app_shell::App) { std::fputs("window opened\n", stderr); };
  {
    // Starts from the product's own Startup and makes one step fail, so the rest of the start-up
    // path is the real one.
    app_lib::Startup s = app_lib::product_startup();
    s.manage_account = [](app_lib::States&) -> std::expected<void, std::string> {
      return std::unexpected("Could not initialize account networking.");
    };
    s.after_setup = opened;
    // run_with is called in the child process, so its exit does not end the tests. The matcher
    // wants both the step's prefix and the reason returned above, and no sign of the window.
    EXPECT_EXIT(app_lib::run_with(s), testing::ExitedWithCode(101),
                testing::AllOf(testing::HasSubstr("account networking: Could not initialize account networking."),
                               testing::Not(testing::HasSubstr("window opened"))));
  }
  {
    app_lib::Startup s = app_lib::product_startup();
    // This step fails by throwing where the one above returned an error; both must end in the same
    // exit code, with the exception's text kept in the message.
    s.context = []() -> app_context::Context { throw std::runtime_error("not a version: 0.x"); };
    s.after_setup = opened;
    EXPECT_EXIT(app_lib::run_with(s), testing::ExitedWithCode(101),
                testing::AllOf(testing::HasSubstr("building the generated application context failed: not a version: 0.x"),
                               testing::Not(testing::HasSubstr("window opened"))));
  }
}

// Runs the built program itself as a child process, so its real entry point is covered too.
TEST(StartupFailure, TheApplicationWithoutADisplayEndsWithCode101) {
  // Both display variables are removed and GTK is held to X11, so no display can be found even on
  // a desktop machine. The message goes to standard error, and popen reads only standard output,
  // hence the 2>&1.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY GDK_BACKEND=x11 " + std::string(JEQ_BIN_DIR) + "/jeq 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  // The output is read to its end before pclose, so the child cannot block on a full pipe while it
  // is being waited for.
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  // pclose returns a wait status, not an exit code. It must be tested with WIFEXITED before
  // WEXITSTATUS means anything, as a child ended by a signal has no exit code.
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  // Exit code 101 is shared by other start-up failures, so the text is needed to show that the
  // missing display was the cause.
  EXPECT_THAT(text, testing::HasSubstr("the application could not be built: cannot open the display"));
}

}  // namespace
