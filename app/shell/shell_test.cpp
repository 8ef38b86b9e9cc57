/*
 * Drives the shell end to end: the tests open a window on embedded pages, run scripts in it from a
 * second thread and check what comes back. Fixture supplies the native side, the command handler
 * and the hooks, while Driver supplies the script thread. Fixture::run hands the App to
 * Driver::begin from the setup hook and blocks in app_shell::run until the steps are done and the
 * driver calls exit(0). Steps thus run alongside dispatch and the hooks, so what both sides touch
 * sits behind a mutex. Declare the Fixture before the Driver: the Driver is then destroyed first
 * and joins its thread while the fixture still exists.
 */
#include "shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/driver.hpp"

namespace app_context {
const AssetTable& shell_test_pages();
}

namespace {

using app_shell::Json;
using app_shell::testing::Driver;

app_context::Context test_context() {
  auto c = app_context::inner(app_context::shell_test_pages());
  // A fixed size, since the first test expects a snapshot 800 pixels wide and reads the pixel at
  // (400, 500), which must lie inside it. Indexing windows[0] needs a context with at least one
  // window.
  c.windows[0].width = 800;
  c.windows[0].height = 600;
  return c;
}

// Records the hooks in the order they ran.
struct Trace {
  std::mutex mutex;
  std::vector<std::string> seen;
  void add(std::string what) {
    std::lock_guard lock(mutex);
    seen.push_back(std::move(what));
  }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

struct Fixture {
  Trace trace;
  // Guards held and workers, which dispatch fills on the main thread; a test's steps read held
  // from the driver's thread.
  std::mutex mutex;
  std::optional<app_shell::Channel> held;
  std::vector<std::thread> workers;

  ~Fixture() {
    // Destroying a std::thread that is still joinable ends the process. No lock is needed, as
    // dispatch adds workers only while run is going.
    for (auto& w : workers) w.join();
  }

  // The commands of the test: "echo" answers its arguments, "fail" rejects,
  // "later" answers from a worker thread, "raw" tells a byte body, "flood"
  // and "hold" take a channel, "send" sends its "texts" over one.
  bool dispatch(app_shell::Call& call) {
    // Null for a raw call. value() throws on anything but an object, so "send", "flood" and "hold"
    // need an argument object.
    const Json& body = call.body.value;
    // The comma expression answers first and then yields true, which tells the shell that the call
    // is taken.
    if (call.command == "echo") return call.reply.resolve(body), true;
    if (call.command == "fail") return call.reply.reject("it failed"), true;
    if (call.command == "raw") {
      // A byte vector becomes a JSON array of numbers: bytes 1, 2, 255 are answered as [1,2,255].
      call.reply.resolve(call.body.raw ? Json(*call.body.raw) : Json("not raw"));
      return true;
    }
    if (call.command == "later") {
      std::lock_guard lock(mutex);
      // The copied Reply keeps the call pending after dispatch returns; if no copy were left, the
      // call would be rejected unanswered.
      workers.emplace_back([reply = call.reply] { reply.resolve("from a worker"); });
      return true;
    }
    if (call.command == "send") {
      auto channel = call.app.channel(call.window, body.value("output", Json()));
      if (!channel) return call.reply.reject(channel.error()), true;
      for (const Json& text : body.value("texts", Json::array())) channel->send(text.get<std::string>());
      return call.reply.resolve(nullptr), true;
    }
    if (call.command == "flood" || call.command == "hold") {
      auto channel = call.app.channel(call.window, body.value("output", Json()));
      if (!channel) return call.reply.reject(channel.error()), true;
      if (call.command == "hold") {
        std::lock_guard lock(mutex);
        // Outlives the call, so a test can probe the channel after its page is gone.
        held = *channel;
        return call.reply.resolve(nullptr), true;
      }
      const int count = body.value("count", 0);
      std::lock_guard lock(mutex);
      // The worker sends while the call is answered at once, so the page may see its invoke
      // resolve before the messages are in and has to wait for their count. A single thread does
      // the sending, so n rises from 0 to count - 1.
      workers.emplace_back([channel = *channel, count] {
        for (int i = 0; i < count; ++i) channel.send(Json{{"n", i}}.dump());
      });
      call.reply.resolve(nullptr);
      return true;
    }
    // Names must match exactly: "Echo" ends here and is rejected as "Command Echo not found".
    return false;
  }

  int run(Driver& driver, app_context::Context context = test_context()) {
    app_shell::Hooks hooks;
    hooks.dispatch = [this](app_shell::Call& call) { return dispatch(call); };
    hooks.page_load = [this](app_shell::App, const std::string& w) { trace.add("page_load " + w); };
    hooks.window_destroyed = [this](app_shell::App, const std::string& w) { trace.add("destroyed " + w); };
    hooks.run_event = [this](app_shell::App, app_shell::RunEvent e) {
      trace.add(e == app_shell::RunEvent::ready            ? "ready"
                : e == app_shell::RunEvent::exit_requested ? "exit_requested"
                                                           : "exit");
    };
    // begin only starts a thread and returns. Waiting for the page here would block the main
    // thread, which has to carry the driver's scripts.
    hooks.setup = [this, &driver](app_shell::App app) {
      trace.add("setup");
      driver.begin(app);
    };
    // Has to come before run, since it sets the DISPLAY that run opens.
    app_shell::testing::ensure_display();
    auto code = app_shell::run(context, hooks);
    // The streamed error() is evaluated only when the expectation fails, the one case in which
    // there is an error to read.
    EXPECT_TRUE(code.has_value()) << code.error();
    // -1 for a failed start cannot pass for the 0 the tests expect.
    return code.value_or(-1);
  }
};

// A call from the page, answered as {"ok": value} or {"err": value}.
std::string call(const std::string& command, const std::string& args) {
  // The second handler turns a rejection into a normal result, so a refused command can be
  // compared like an answer. The command is quoted by dump(), but args is pasted in as script
  // source, which lets a case pass undefined or new Uint8Array(...).
  return "return await window.__JEQ__.invoke(" + Json(command).dump() + ", " + args +
         ").then((ok) => ({ok}), (err) => ({err}));";
}

TEST(Shell, OpensItsWindowOnThePageWithOnlyItsOwnScripts) {
  Fixture f;
  Driver driver([](Driver& d) {
    EXPECT_EQ(d.eval("return document.body.dataset.ready;"), Json("yes"));
    EXPECT_EQ(d.eval("return window.inlineRan === undefined;"), Json(true));
    EXPECT_EQ(d.eval("return location.href;"), Json("jeq://app/"));
    EXPECT_EQ(d.eval("return window.isSecureContext;"), Json(true));
    auto image = d.snapshot();
    // A failed ASSERT leaves only this lambda; the driver still calls exit(0) afterwards, so the
    // run ends.
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 800);
    EXPECT_EQ(image->at(400, 500), (std::array<std::uint8_t, 3>{0xf6, 0xf2, 0xe7}));
  });
  EXPECT_EQ(f.run(driver), 0);
  EXPECT_EQ(f.trace.all(), (std::vector<std::string>{"setup", "ready", "page_load main", "destroyed main",
                                                     "exit_requested", "exit"}));
}

TEST(Shell, CommandsAnswerOrRejectOnce) {
  Fixture f;
  Driver driver([](Driver& d) {
    struct Case {
      std::string command, args;
      Json answer;
    };
    // A braced pair led by a string becomes an object member: {{"ok", {1, 2, 255}}} is
    // {"ok":[1,2,255]}. The cases go from the fixture's own commands to unknown names, then to
    // built-ins that answer, are not granted, refuse their argument or are not available.
    const Case cases[] = {
        {"echo", R"({"path": "/r", "n": [1, 2]})", {{"ok", {{"path", "/r"}, {"n", {1, 2}}}}}},
        {"echo", "undefined", {{"ok", Json::object()}}},
        {"fail", "{}", {{"err", "it failed"}}},
        {"later", "{}", {{"ok", "from a worker"}}},
        {"raw", "new Uint8Array([1, 2, 255])", {{"ok", {1, 2, 255}}}},
        {"raw", "{}", {{"ok", "not raw"}}},
        {"nope", "{}", {{"err", "Command nope not found"}}},
        {"Echo", "{}", {{"err", "Command Echo not found"}}},
        {"plugin:app|version", "{}", {{"ok", "0.1.0"}}},
        {"plugin:app|name", "{}", {{"ok", "jeq"}}},
        {"plugin:window|title", "{}", {{"ok", "jeq"}}},
        {"plugin:window|set_title", R"({"title": "x"})", {{"err", "plugin:window|set_title not allowed on window main"}}},
        {"plugin:log|log", "{}", {{"err", "plugin:log|log not allowed on window main"}}},
        {"plugin:opener|open_url", R"({"url": "file:///etc/passwd"})", {{"err", "refusing to open file: addresses"}}},
        {"plugin:menu|new", "{}", {{"err", "plugin:menu|new is not available yet"}}},
    };
    // Content, not key order: nlohmann::json compares objects as sets of members.
    for (const auto& c : cases)
      EXPECT_EQ(nlohmann::json(d.eval(call(c.command, c.args)).value_or(Json())), nlohmann::json(c.answer))
          << c.command << " " << c.args;
  });
  EXPECT_EQ(f.run(driver), 0);
}

TEST(Shell, EventsReachListeningPagesFromAnyThread) {
  Fixture f;
  Driver driver([](Driver& d) {
    d.eval(R"(window.stop = await window.__JEQ__.listen("tree:changed", (p) => window.got.events.push(p));)");
    std::thread([app = d.app()] {
      // The result tells whether the name was accepted, not whether it was heard: "other" gives
      // true though the test listens for it nowhere, while the name with a space gives false.
      EXPECT_TRUE(app.emit("tree:changed", Json{{"root", "/r"}}));
      EXPECT_TRUE(app.emit("other", 1));
      EXPECT_FALSE(app.emit("bad name", 1));
    }).join();
    EXPECT_TRUE(d.wait_for("return window.got.events.length === 1;"));
    EXPECT_EQ(d.eval("return window.got.events;"), Json::parse(R"([{"root": "/r"}])"));
    d.eval("window.stop();");
    d.eval(R"(await window.__JEQ__.listen("ping", () => { window.got.pinged = true; });)");
    d.eval("await window.__JEQ__.invoke('echo', {});");  // the unlisten has been handled
    d.app().emit("tree:changed", Json{{"root", "/s"}});
    d.eval(R"(await window.__JEQ__.invoke("plugin:event|emit", {event: "account-changed", payload: null});)");
    // Events arrive in the order sent: once this one is in, the ones above are too.
    d.app().emit("ping", 1);
    EXPECT_TRUE(d.wait_for("return window.got.pinged === true;"));
    // Still 1, so the "/s" event sent after the unlisten was not delivered to the old listener.
    EXPECT_EQ(d.eval("return window.got.events.length;"), Json(1));
  });
  EXPECT_EQ(f.run(driver), 0);
}

TEST(Shell, ChannelDeliversTenThousandMessagesInOrder) {
  Fixture f;
  Driver driver([](Driver& d) {
    d.eval(R"(
      const output = new window.__JEQ__.Channel((m) => window.got.channel.push(m.n));
      await window.__JEQ__.invoke("flood", {output, count: 10000});)");
    // Using >= ends the wait on surplus messages too. The next check wants exactly 10000 with n
    // equal to its index, which catches loss, repeats and reordering.
    EXPECT_TRUE(d.wait_for("return window.got.channel.length >= 10000;"));
    EXPECT_EQ(d.eval("return window.got.channel.length === 10000 && "
                     "window.got.channel.every((n, i) => n === i);"),
              Json(true));
    EXPECT_EQ(d.eval(call("flood", R"({"output": "not a channel"})")),
              (Json{{"err", R"(invalid value: "not a channel", expected a channel)"}}));
  });
  EXPECT_EQ(f.run(driver), 0);
}

// Byte messages reach the page as typed bytes, every other message as the
// JSON it was, all in the order sent.
TEST(Shell, ChannelHandsByteMessagesOverAsTypedBytes) {
  std::string every = R"({"kind":"data","value":[)";
  for (int b = 0; b < 256; ++b) every += (b != 0 ? "," : "") + std::to_string(b);
  every += "]}";
  // Each text is paired with what the page should see. Only the exact compact shape with whole
  // numbers from 0 to 255 turns into bytes; 256, -1, 1.5, an extra member or a space after the
  // comma leaves it JSON. Both kinds are mixed, so one overtaking the other shows up as a mismatch
  // at its index.
  const std::vector<std::pair<std::string, Json>> cases = {
      {every, Json{{"bytes", Json::parse(every)["value"]}}},
      {R"({"kind":"data","value":[]})", Json{{"bytes", Json::array()}}},
      {R"({"n":1})", Json{{"json", {{"n", 1}}}}},
      {R"({"kind":"data","value":[0,10,255]})", Json{{"bytes", {0, 10, 255}}}},
      {R"({"kind":"data","value":[256]})", Json{{"json", {{"kind", "data"}, {"value", {256}}}}}},
      {R"({"kind":"data","value":[1.5]})", Json{{"json", {{"kind", "data"}, {"value", {1.5}}}}}},
      {R"({"kind":"data","value":[-1]})", Json{{"json", {{"kind", "data"}, {"value", {-1}}}}}},
      {R"({"kind":"data","value":[1000]})", Json{{"json", {{"kind", "data"}, {"value", {1000}}}}}},
      {R"({"kind":"data","value":[1],"more":[2]})", Json{{"json", {{"kind", "data"}, {"value", {1}}, {"more", {2}}}}}},
      {R"({"kind":"data", "value":[7]})", Json{{"json", {{"kind", "data"}, {"value", {7}}}}}},
      {R"({"kind":"data","value":[1,2]})", Json{{"bytes", {1, 2}}}},
      {R"({"kind":"end"})", Json{{"json", {{"kind", "end"}}}}},
  };
  // The messages travel as strings so that each reaches send character for character; as nested
  // JSON, the space in the [7] case would be lost when it is written out again.
  Json texts = Json::array();
  for (const auto& c : cases) texts.push_back(c.first);
  Fixture f;
  Driver driver([&](Driver& d) {
    d.eval(R"(
      window.got.sent = [];
      const output = new window.__JEQ__.Channel((m) => window.got.sent.push(m && m.value instanceof Uint8Array
        ? {bytes: Array.from(m.value), kind: m.kind, keys: Object.keys(m).length} : {json: m}));
      await window.__JEQ__.invoke("send", {output, texts: )" + texts.dump() + "});");
    ASSERT_TRUE(d.wait_for("return window.got.sent.length >= " + std::to_string(cases.size()) + ";"));
    Json got = *d.eval("return window.got.sent;");
    ASSERT_EQ(got.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The page adds kind and the member count to byte messages. They are checked here and
      // erased, so that only {"bytes": [...]} is left to compare.
      if (got[i].contains("bytes")) {
        EXPECT_EQ(got[i]["kind"], "data");
        EXPECT_EQ(got[i]["keys"], 2);
        got[i].erase("kind");
        got[i].erase("keys");
      }
      // Members in any order.
      EXPECT_EQ(nlohmann::json::parse(got[i].dump()), nlohmann::json::parse(cases[i].second.dump())) << cases[i].first;
    }
  });
  EXPECT_EQ(f.run(driver), 0);
}

TEST(Shell, ReloadEndsWhatThePageOwned) {
  Fixture f;
  Driver driver([&f](Driver& d) {
    d.eval(R"(
      window.marker = 1;
      window.__JEQ__.listen("ping", (p) => window.got.events.push(p));
      await window.__JEQ__.invoke("hold", {output: new window.__JEQ__.Channel(() => {})});)");
    {
      // The inner block releases the mutex before this same thread locks it again below;
      // std::mutex is not recursive.
      std::lock_guard lock(f.mutex);
      ASSERT_TRUE(f.held.has_value());
      EXPECT_TRUE(f.held->send("1"));
      // False does not by itself mean that the page is gone: malformed text gives it too.
      EXPECT_FALSE(f.held->send("not json"));
    }
    d.app().reload("main");
    // The marker lived on the old page's window object, so its absence shows that a new document
    // is in place.
    EXPECT_TRUE(d.wait_for("return window.marker === undefined && document.body.dataset.ready === 'yes';"));
    std::lock_guard lock(f.mutex);
    EXPECT_FALSE(f.held->open());
    EXPECT_FALSE(f.held->send("2"));
  });
  EXPECT_EQ(f.run(driver), 0);
  auto seen = f.trace.all();
  // One for the first load and one for the reload.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "page_load main"), 2);
}

TEST(Shell, RefusesNavigationAwayAndNewWindows) {
  Fixture f;
  Driver driver([](Driver& d) {
    d.eval(R"(setTimeout(() => { location.href = "http://127.0.0.1:9/away"; }, 0);)");
    d.eval(R"(document.getElementById("away").click();)");
    EXPECT_EQ(d.eval("return window.open('jeq://app/other.html') === null;"), Json(true));
    // A refusal gives nothing to wait for, so a navigation gets 300 ms in which to show itself.
    d.eval("await new Promise((r) => setTimeout(r, 300));");
    EXPECT_EQ(d.eval("return location.href;"), Json("jeq://app/"));
    // Navigating after the script has answered, so the answer is not lost.
    d.eval(R"(setTimeout(() => { location.href = "/other.html"; }, 0);)");
    EXPECT_TRUE(d.wait_for("return location.pathname === '/other.html' && document.readyState === 'complete';"));
    EXPECT_EQ(d.eval("return window.__JEQ__ !== undefined;"), Json(true));
  });
  EXPECT_EQ(f.run(driver), 0);
}

}  // namespace
