/*
 * Runs the terminal commands against real bash shells on pseudo-terminals, each test with its own
 * temporary home and session map. Input goes in through the term functions, and what the shell
 * prints comes back from the session's reader thread into a Collector that the tests wait on. The
 * terminal echoes typed lines, so the shell is asked to print something computed, such as
 * $((6*7)), and the test waits for 42, which the echo does not contain. Changes the tests cannot
 * wait on directly, such as a new foreground program, are polled for with a bounded number of
 * tries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "app/term/term.hpp"
#include "app/term/testing.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace term = app_lib::term;
using jeq_test::ScopedEnv;
using jeq_test::TempDir;
using term_testing::Collector;

// The lock is destroyed while the exception unwinds, sees one more uncaught exception than when it
// was taken, and marks the map poisoned. The mutex itself is released, so later calls do not
// block.
void poison(term::TermState& state) {
  try {
    auto held = state.map().lock();
    throw std::runtime_error("a task failed while holding the map");
  } catch (const std::runtime_error&) {
  }
}

// Success becomes "ok", so one string comparison covers both outcomes and a mismatch prints the
// error.
std::string failure(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }

// The home folder must stay the first member, since home_var and dir are initialised from it. With
// HOME pointing there, the login shell does not read the developer's own start-up files.
struct Terminals {
  TempDir home;
  ScopedEnv shell{"SHELL", "/bin/bash"};
  ScopedEnv home_var{"HOME", home.path().string()};
  term::TermState state;
  Collector out;
  std::string dir = home.path().string();

  // An empty path stands for the temporary home, and pacing is left at its default.
  std::expected<void, std::string> open(const std::string& window, const std::string& id, std::uint16_t rows = 24,
                                        std::uint16_t cols = 80, std::string path = "") {
    return term::term_open(window, state, id, path.empty() ? dir : path, rows, cols, out.deliver());
  }
  // The text reaches the shell as typed input, so a command needs its closing newline to run.
  std::expected<void, std::string> write(const std::string& window, const std::string& id, const std::string& text) {
    return term::term_write(window, state, id,
                            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // The lock lasts for this statement only. Poisoning is not looked at, so the count also works
  // after poison().
  std::size_t sessions() { return state.map().lock()->size(); }
};

TEST(TermOpen, ChecksInOrder) {
  Terminals t;
  TempDir other;
  jeq_test::write_file(other / "file", "x");
  const std::string file = (other / "file").string();
  {
    // Three things are wrong at once, the missing SHELL, zero rows and a path that is a file, so
    // the answer shows which check comes first.
    ScopedEnv unset("SHELL", std::nullopt);
    EXPECT_EQ(failure(t.open("main", "a", 0, 80, file)), "SHELL is not set");
  }
  EXPECT_EQ(failure(t.open("main", "a", 0, 80, file)), "terminal dimensions must be positive");
  EXPECT_EQ(failure(t.open("main", "a", 24, 0, file)), "terminal dimensions must be positive");
  // Only the path is wrong now. Session::open finds that before it starts any process.
  EXPECT_EQ(failure(t.open("main", "a", 24, 80, file)), file + " is not a directory");
  EXPECT_EQ(t.sessions(), 0u);

  ASSERT_EQ(failure(t.open("main", "a")), "ok");
  // One session in the whole application, whatever the id or window.
  for (auto [window, id] : {std::pair{"main", "a"}, {"main", "b"}, {"other", "c"}}) {
    // Every later check would fail too, so this answer proves that the open session is looked for
    // first.
    ScopedEnv unset("SHELL", std::nullopt);
    EXPECT_EQ(failure(t.open(window, id, 0, 0, file)), "a terminal session is already open");
  }
  EXPECT_EQ(t.sessions(), 1u);
  // The session is still open, so the poisoned answer to the next open shows that this check comes
  // even before the one for an open session.
  poison(t.state);
  EXPECT_EQ(failure(t.open("main", "b")), "poisoned lock: another task failed inside");
  EXPECT_EQ(failure(t.write("main", "a", "x")), "poisoned lock: another task failed inside");
  EXPECT_EQ(failure(term::term_resize("main", t.state, "a", 1, 1)), "poisoned lock: another task failed inside");
  EXPECT_EQ(failure(term::term_close("main", t.state, "a")), "poisoned lock: another task failed inside");
  auto usage = term::term_usage("main", t.state, "a");
  ASSERT_FALSE(usage);
  EXPECT_EQ(usage.error(), "terminal unavailable");
  // Closing every terminal works on a poisoned map all the same.
  t.state.close_all(nullptr);
  EXPECT_EQ(t.sessions(), 0u);
  // Erasing the entry destroys the session, which joins its reader, so the end has arrived by now.
  EXPECT_EQ(t.out.ends(), 1);
}

TEST(TermCommands, ActOnlyOnTheCallersOwnSession) {
  Terminals t;
  ASSERT_EQ(failure(t.open("main", "a")), "ok");
  const std::string closed = "terminal session has closed";
  EXPECT_EQ(failure(t.write("other", "a", "x")), closed);
  EXPECT_EQ(failure(t.write("main", "nope", "x")), closed);
  // No bytes are queued, but the session must still exist and belong to the caller.
  EXPECT_EQ(failure(t.write("main", "a", "")), "ok");
  EXPECT_EQ(failure(term::term_resize("other", t.state, "a", 30, 100)), closed);
  // Both the id and the rows are wrong: the lookup answers before the dimensions are checked.
  EXPECT_EQ(failure(term::term_resize("main", t.state, "nope", 0, 100)), closed);
  EXPECT_EQ(failure(term::term_resize("main", t.state, "a", 0, 100)), "terminal dimensions must be positive");
  EXPECT_EQ(failure(term::term_resize("main", t.state, "a", 30, 100)), "ok");
  auto usage = term::term_usage("other", t.state, "a");
  ASSERT_FALSE(usage);
  EXPECT_EQ(usage.error(), closed);
  // Another window's close, or an unknown id, answers null and closes nothing.
  EXPECT_EQ(failure(term::term_close("other", t.state, "a")), "ok");
  EXPECT_EQ(failure(term::term_close("main", t.state, "nope")), "ok");
  EXPECT_EQ(t.sessions(), 1u);
  // While the shell itself is in the foreground no agent is recognised.
  ASSERT_EQ(failure(t.write("main", "a", "echo @$((6*7))\n")), "ok");
  // The echoed line holds the arithmetic unexpanded, so @42 can come only from the shell having
  // run it.
  ASSERT_TRUE(t.out.wait_text("@42"));
  usage = term::term_usage("main", t.state, "a");
  ASSERT_TRUE(usage) << usage.error();
  // The query succeeded and holds an empty value, which is not the same as an error.
  EXPECT_EQ(*usage, std::nullopt);
  // The end has been sent by the time the close answers.
  EXPECT_EQ(failure(term::term_close("main", t.state, "a")), "ok");
  EXPECT_EQ(t.out.ends(), 1);
  EXPECT_EQ(t.sessions(), 0u);
  EXPECT_EQ(failure(t.write("main", "a", "x")), closed);
}

TEST(TermCommands, CloseAllClosesOnlyThatWindowsSessions) {
  Terminals t;
  Collector other_out;
  auto command = term::shell(t.dir);
  ASSERT_TRUE(command);
  // term_open refuses a second session, so both are opened directly and put into the map by hand.
  for (auto [window, id] : {std::pair{"main", "a"}, {"other", "b"}}) {
    auto session = term::Session::open(window, t.dir, *command, 24, 80,
                                       std::string(window) == "main" ? t.out.deliver() : other_out.deliver());
    ASSERT_TRUE(session) << session.error();
    t.state.map().lock()->emplace(id, std::move(*session));
  }
  const std::string other = "other";
  t.state.close_all(&other);
  EXPECT_EQ(t.sessions(), 1u);
  EXPECT_EQ(other_out.ends(), 1);
  EXPECT_EQ(t.out.ends(), 0);
  // A null window matches every session that is left.
  t.state.close_all(nullptr);
  EXPECT_EQ(t.sessions(), 0u);
  EXPECT_EQ(t.out.ends(), 1);
}

// A megabyte of lines that tell each chunk and place apart.
std::string paste(std::size_t size) {
  std::string out;
  for (std::size_t line = 0; out.size() < size; ++line) out += std::to_string(line) + std::string(60, 'a' + line % 26) + "\n";
  out.resize(size);
  return out;
}

// Input waits in the session until the terminal takes it: writes into a
// program that does not read answer at once and the other commands go on;
// what is read later is every byte in the order written; closing drops what
// is still queued, and the next terminal works.
TEST(TermWrite, QueuesWhileTheProgramDoesNotRead) {
  Terminals t;
  const std::string megabyte = paste(1 << 20);
  struct {
    const char* name;
    bool read_later;  // else the session is closed with the paste still queued
  } cases[] = {{"read later", true}, {"closed unread", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one collector. The number makes their markers differ, @ready042 and
    // @ready142, so the second case cannot be satisfied by the first one's output.
    const std::string n = std::to_string(&c - cases);
    const auto gate = t.home.path() / "go", got = t.home.path() / "got";
    // A gate left by the first case would let the second program start reading at once.
    std::filesystem::remove(gate);
    ASSERT_EQ(failure(t.open("main", "a")), "ok");
    // Raw and without echo, so the terminal passes on exactly what it took.
    ASSERT_EQ(failure(t.write("main", "a", "stty raw -echo; echo @ready" + n + "$((6*7)); until [ -e go ]; do sleep 0.02; "
                                           "done; head -c " + std::to_string(10 * megabyte.size()) + " > got; stty sane; "
                                           "echo @done" + n + "$((6*7))\n")),
              "ok");
    // The paste must wait for raw mode: before that, the terminal would echo the bytes and treat
    // some as editing keys. The shell starts in the home folder, so its "go" and "got" are the
    // gate and the output file named here.
    ASSERT_TRUE(t.out.wait_text("@ready" + n + "42"));
    std::vector<std::string> answers;
    // Ten mebibytes are far more than a pseudo-terminal buffers, so a write that waited for the
    // program would hang here. Ten writes, a resize and a usage query give the twelve answers
    // compared below.
    const bool wrote = term_testing::ends_soon([&] {
      for (int i = 0; i < 10; ++i) answers.push_back(failure(t.write("main", "a", megabyte)));
      answers.push_back(failure(term::term_resize("main", t.state, "a", 30, 100)));
      auto usage = term::term_usage("main", t.state, "a");
      answers.push_back(usage ? "ok" : usage.error());
    });
    // The gate also opens when the calls got stuck, so the program starts to read and they can
    // finish before the assertion leaves the test.
    if (c.read_later || !wrote) jeq_test::write_file(gate, "");
    ASSERT_TRUE(wrote);
    EXPECT_EQ(answers, std::vector<std::string>(12, "ok"));
    if (c.read_later) {
      ASSERT_TRUE(t.out.wait_text("@done" + n + "42"));
      const std::string read = jeq_test::read_file(got);
      EXPECT_EQ(read.size(), 10 * megabyte.size());
      bool same = read.size() == 10 * megabyte.size();
      // Starting from the size check keeps every offset, up to 9 * 1048576, inside the string. A
      // single flag also keeps a mismatch from printing megabytes.
      for (std::size_t i = 0; same && i < 10; ++i) same = read.compare(i * megabyte.size(), megabyte.size(), megabyte) == 0;
      EXPECT_TRUE(same);
    }
    // In the unread case the queue is still full and the shell still loops on the gate, so the
    // close must drop the one and end the other.
    EXPECT_TRUE(term_testing::ends_soon([&] { EXPECT_EQ(failure(term::term_close("main", t.state, "a")), "ok"); }));
    EXPECT_EQ(t.sessions(), 0u);
  }
  // The application still answers.
  ASSERT_EQ(failure(t.open("main", "b")), "ok");
  ASSERT_EQ(failure(t.write("main", "b", "echo @after$((6*7))\n")), "ok");
  EXPECT_TRUE(t.out.wait_text("@after42"));
  EXPECT_EQ(failure(term::term_close("main", t.state, "b")), "ok");
}

// A paced session reads no more while a mebibyte waits for the receiver:
// the shell's program blocks as on a terminal and goes on once what it wrote
// is acknowledged, every byte in order.
TEST(TermAck, OutputWaitsForTheReceiver) {
  Terminals t;
  // Called directly because the helper's open does not pass the paced flag.
  ASSERT_TRUE(term::term_open("main", t.state, "a", t.dir, 24, 80, t.out.deliver(), true));
  // Nearly three times the limit, so the output cannot finish without acknowledgements.
  const std::size_t flood = 3'000'000;
  // The echoed command shows E''ND, while the shell joins the quotes and prints END, so END marks
  // real output. tr turns the zero bytes into letters that are easy to compare.
  ASSERT_EQ(failure(t.write("main", "a", "head -c " + std::to_string(flood) + " /dev/zero | tr '\\0' a; echo E''ND\n")), "ok");
  ASSERT_TRUE(t.out.wait_for([](const std::string& text) { return text.size() >= term::kUnacknowledgedLimit; }));
  // Time for a reader that failed to pause to run past the limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t held = t.out.text().size();
  // The limit is checked before a read, and one read takes up to 16384 bytes. With one byte of
  // room left, a full read ends 16383 bytes over.
  EXPECT_LE(held, term::kUnacknowledgedLimit + 16384);
  EXPECT_EQ(failure(term::term_ack("other", t.state, "a", 1)), "terminal session has closed");
  EXPECT_EQ(failure(term::term_ack("main", t.state, "nope", 1)), "terminal session has closed");
  // Acknowledging more than was sent counts as all of it.
  std::size_t acked = 0;
  ASSERT_TRUE(t.out.wait_for([&](const std::string& text) {
    if (text.find("END\r\n") != std::string::npos) return true;
    // One more than the new bytes each time. The count stops at zero instead of wrapping round,
    // which would look like a huge backlog and pause the reader for good.
    EXPECT_EQ(failure(term::term_ack("main", t.state, "a", text.size() - acked + 1)), "ok");
    acked = text.size();
    return false;
  }));
  const std::string text = t.out.text();
  // A run of 64 letters skips the prompt and the echoed command. The five extra characters
  // compared are END and the \r\n the terminal makes of the newline.
  const auto first = text.find(std::string(64, 'a'));
  ASSERT_NE(first, std::string::npos);
  EXPECT_TRUE(text.compare(first, flood + 5, std::string(flood, 'a') + "END\r\n") == 0);
  EXPECT_EQ(failure(term::term_close("main", t.state, "a")), "ok");
}

TEST(TermUsage, ReadsThePlanOfTheAgentInTheForeground) {
  Terminals t;
  jeq_test::write_file(t.home / ".config/jeq/usage/claude.json",
                       R"({"rate_limits":{"five_hour":{"used_percentage":42,"resets_at":1750000000}}})");
  jeq_test::set_mtime(t.home / ".config/jeq/usage/claude.json", 1750000000);
  ASSERT_EQ(failure(t.open("main", "a")), "ok");
  // The inner bash replaces itself with sleep under the name claude, so a foreground job of that
  // name stands in for the agent.
  ASSERT_EQ(failure(t.write("main", "a", "echo @$((6*7)); bash -c 'exec -a claude sleep 30'\n")), "ok");
  ASSERT_TRUE(t.out.wait_text("@42"));
  std::optional<app_lib::usage::Usage> got;
  // @42 is printed before the agent starts, so the first queries may still find the shell in front
  // and answer null. Up to 200 tries, 50 ms apart, allow about ten seconds, while an error fails
  // the test at once.
  for (int i = 0; i < 200 && !got; ++i) {
    auto usage = term::term_usage("main", t.state, "a");
    ASSERT_TRUE(usage) << usage.error();
    got = *usage;
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (app_lib::usage::Usage{app_lib::usage::Provider::claude,
                                          app_lib::usage::UsageSource::status_line,
                                          1750000000,
                                          {{"5-hour", 42.0, 1750000000}}}));
  {
    // The agent is still in front, so it is the missing HOME that makes the answer null.
    ScopedEnv no_home("HOME", std::nullopt);
    auto usage = term::term_usage("main", t.state, "a");
    ASSERT_TRUE(usage);
    EXPECT_EQ(*usage, std::nullopt);
  }
  EXPECT_EQ(failure(term::term_close("main", t.state, "a")), "ok");
}

// Whether any descriptor of this process is open on `path`.
bool reading(const std::filesystem::path& path) {
  // The query runs on a thread of this process, so the status file it reads shows among these
  // descriptors.
  const auto open = term_testing::descriptors(::getpid());
  return std::ranges::find(open, path.string()) != open.end();
}

TEST(TermUsage, AnswersNullWhenTheForegroundChangesDuringTheRead) {
  Terminals t;
  const auto status = t.home / ".config/jeq/usage/claude.json";
  // Without its outer braces, so it fits both the small file and the padded one.
  const std::string limits = R"("rate_limits":{"five_hour":{"used_percentage":42,"resets_at":1750000000}})";
  jeq_test::write_file(status, "{" + limits + "}");
  ASSERT_EQ(failure(t.open("main", "a")), "ok");
  ASSERT_EQ(failure(t.write("main", "a", "echo @$((6*7)); bash -c 'exec -a claude sleep 30'\n")), "ok");
  ASSERT_TRUE(t.out.wait_text("@42"));
  bool agent = false;
  for (int i = 0; i < 200 && !agent; ++i) {
    auto usage = term::term_usage("main", t.state, "a");
    ASSERT_TRUE(usage) << usage.error();
    agent = usage->has_value();
    if (!agent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(agent);
  // The agent's process group, to be compared with the foreground after the interrupt.
  const auto group = t.state.map().lock()->at("a")->foreground();

  // A changed status file that takes a while to read, so that the agent can
  // end while the next query reads it.
  std::string slow = "{\"pad\":[";
  // About 48 MB of "0," pairs. The limits come after them, so the file is still a valid answer
  // once it has been read through.
  for (int i = 0; i < 24'000'000; ++i) slow += "0,";
  slow += "0]," + limits + "}";
  jeq_test::write_file(status, slow);
  std::expected<std::optional<app_lib::usage::Usage>, std::string> answer;
  // Joined however the test ends: a failed assertion below must not leave it running.
  std::jthread query([&] { answer = term::term_usage("main", t.state, "a"); });
  bool opened = false;
  // An open file means the query has already noted the agent's group and let go of the map. An
  // interrupt before that could give null merely because the shell was found in front.
  for (int i = 0; i < 2000 && !opened; ++i) {
    opened = reading(status);
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(failure(t.write("main", "a", "\x03")), "ok");  // the agent ends; the shell takes the foreground back
  bool changed = false;
  for (int i = 0; i < 2000 && !changed; ++i) {
    // This takes the map's lock while the query runs, as the write above did: both would wait if
    // term_usage kept it during the read.
    changed = t.state.map().lock()->at("a")->foreground() != group;
    if (!changed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Sampled after the change and before the join. If the file is still open here, the query's
  // second look at the foreground comes after the change.
  const bool still_reading = reading(status);
  // The thread writes the answer, so it must have ended before the answer is looked at.
  query.join();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(still_reading) << "the read ended before the foreground changed; the file is too quick to read";
  ASSERT_TRUE(answer) << answer.error();
  // The file held good limits, so null comes from the second foreground check.
  EXPECT_EQ(*answer, std::nullopt);
  EXPECT_EQ(failure(term::term_close("main", t.state, "a")), "ok");
}

}  // namespace
