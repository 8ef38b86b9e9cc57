/*
 * Runs codex() against session logs laid out in temporary home folders, with modification times
 * set by hand, and compares the reading that comes back. Small builders make event lines and
 * filler of exact length, and Home puts them where the folder walk looks. Single-log cases go
 * through read_one(), whose fresh Reader keeps one case from seeing another's remembered outcome.
 * Other tests keep one Reader over several calls to see what it remembers, forgets and reads
 * again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/usage/usage.hpp"
#include "tests/support/workspace.hpp"

namespace {

namespace usage = app_lib::usage;
namespace fs = std::filesystem;
using jeq_test::TempDir;
using jeq_test::write_file;

// The limits go in as raw JSON, so a case can pass null or a member of the wrong kind. The closing
// line feed matters: without it the line would count as unfinished. The "info" member is one the
// reader does not look at.
std::string event(const std::string& timestamp, const std::string& limits) {
  return R"({"timestamp":")" + timestamp + R"(","type":"event_msg","payload":{"type":"token_count","info":{},)" +
         R"("rate_limits":)" + limits + "}}\n";
}

// The secondary window has no resets_at, so kReading expects that field to be empty.
const std::string kLimits =
    R"({"primary":{"used_percent":42,"window_minutes":300,"resets_at":1750000000},)"
    R"("secondary":{"used_percent":7.5,"window_minutes":10080}})";
// 1748772000000 is 2025-06-01T10:00:00Z in milliseconds, the time most events here carry.
const usage::Reading kReading{{{"5-hour", 42.0, 1750000000}, {"Weekly", 7.5, std::nullopt}}, 1748772000000};

// A line of another kind, `n` bytes long with its line feed.
std::string filler(std::size_t n) {
  // Well-formed and complete, but its type is not "event_msg", so it yields no reading.
  const std::string head = R"({"timestamp":"2025-06-01T09:00:00Z","type":"response_item","payload":{"text":")";
  const std::string tail = "\"}}\n";
  // n must be at least the combined length of head and tail, or the unsigned subtraction wraps.
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

// Pads with whole lines to exactly `size` bytes. The loop stops once at most 2000 bytes are
// missing; if it ran at all, more than 1000 remain, so the last line is never too short for
// filler().
std::string fill_to(std::string text, std::size_t size) {
  while (text.size() + 2000 < size) text += filler(1000);
  if (text.size() < size) text += filler(size - text.size());
  return text;
}

struct Home {
  TempDir dir;
  // The default day lies three digit-only folders down, the only depth at which walk() lists
  // files.
  fs::path session(const std::string& name, const std::string& day = "2025/06/01") const {
    return dir / ".codex/sessions" / day / name;
  }
  fs::path put(const std::string& name, const std::string& text, long mtime = 1000) const {
    fs::path p = session(name);
    write_file(p, text);
    // Set after the write, which would itself move the time; the tests depend on exact times for
    // the order of logs and for their stamps.
    jeq_test::set_mtime(p, mtime);
    return p;
  }
};

std::optional<usage::Reading> read_one(const std::string& text) {
  Home home;
  home.put("rollout-a.jsonl", text);
  usage::Reader reader;
  return usage::codex(reader, home.dir.path());
}

TEST(CodexSession, ReadsTheLastCountingEventOfATail) {
  const std::string at10 = "2025-06-01T10:00:00Z";
  // Where a bad line follows a good event, the expected kReading shows that only the bad line is
  // lost and not the whole log. The offset case checks conversion to UTC: 12:00:00.250+02:00 is
  // 10:00:00.250Z, hence the millisecond value ending in 250.
  struct {
    const char* what;
    std::string text;
    std::optional<usage::Reading> want;
  } cases[] = {
      {"one event", event(at10, kLimits), kReading},
      {"an offset and a fraction", event("2025-06-01T12:00:00.250+02:00", R"({})"), usage::Reading{{}, 1748772000250}},
      {"no windows is still a reading", event(at10, R"({"primary":null})"), usage::Reading{{}, 1748772000000}},
      {"a line still being written", event(at10, kLimits) + event("2025-06-01T11:00:00Z", "{}").substr(0, 80),
       kReading},
      {"the only line unfinished", event(at10, kLimits).substr(0, 100), std::nullopt},
      {"equal times: the later line", event(at10, R"({"primary":{"used_percent":1}})") + event(at10, kLimits),
       kReading},
      {"an older event after a newer one", event(at10, kLimits) + event("2025-06-01T09:00:00Z", "{}"), kReading},
      {"rate limits null", event(at10, "null"), std::nullopt},
      {"a timestamp in another form", event("1748772000", kLimits), std::nullopt},
      {"a fraction for window minutes voids the line",
       event(at10, kLimits) + event("2025-06-01T11:00:00Z", R"({"primary":{"window_minutes":300.0}})"), kReading},
      {"a fraction for resets_at voids the line", event(at10, R"({"primary":{"resets_at":1.5}})"), std::nullopt},
      {"a percent as text voids the line", event(at10, R"({"primary":{"used_percent":"4"}})"), std::nullopt},
      {"a repeated key voids the line",
       event(at10, kLimits) +
           R"({"timestamp":"2025-06-01T11:00:00Z","type":"event_msg","type":"event_msg","payload":{"type":"token_count","rate_limits":{}}})"
           "\n",
       kReading},
      {"a repeated key that is not read is no fault",
       R"({"timestamp":"2025-06-01T10:00:00Z","x":1,"x":2,"type":"event_msg","payload":{"type":"token_count","rate_limits":{}}})"
       "\n",
       usage::Reading{{}, 1748772000000}},
      {"another event type",
       R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"agent_message","rate_limits":{}}})"
       "\n",
       std::nullopt},
      {"a line over 1 MiB is passed over",
       event(at10, kLimits) + R"({"timestamp":"2025-06-01T11:00:00Z","pad":")" + std::string(1 << 20, 'x') +
           R"(","type":"event_msg","payload":{"type":"token_count","rate_limits":{}}})" + "\n",
       kReading},
      {"first line of a small file counts", fill_to(event(at10, kLimits), 10000), kReading},
  };
  for (const auto& c : cases) EXPECT_EQ(read_one(c.text), c.want) << c.what;
}

TEST(CodexSession, DoublesTheTailUntilAnEventTurnsUp) {
  // The event starts 70,000 bytes before the end of a 200,000-byte log.
  std::string text = fill_to("", 200000 - 70000);
  // This begins at byte 130,000, before the first tail's start at 134,464, so the first pass sees
  // nothing but filler. The second starts at 68,928 and takes it in.
  text += event("2025-06-01T10:00:00Z", kLimits);
  text = fill_to(text, 200000);
  // Guards the arithmetic: with another length the event might fall inside the first tail and the
  // doubling would go untested.
  ASSERT_EQ(text.size(), 200000u);
  EXPECT_EQ(read_one(text), kReading);
  // An event cut by the first tail's start is found whole by the second.
  std::string cut = event("2025-06-01T10:00:00Z", kLimits) + fill_to("", 65536 - 20);
  // The first tail begins 20 bytes before the event's end and drops that remnant as a cut line.
  // The doubled tail is longer than the file, so the second pass starts at 0.
  EXPECT_EQ(read_one(fill_to("", 100) + cut), kReading);
}

TEST(CodexSession, WindowLabelsPercentsAndResets) {
  // The rows with percents of 100.5 and -1, or resets of 0 and -7, expect the window to survive
  // with those fields empty. 0 and 100 are the accepted limits of the percent.
  struct {
    std::string window;
    usage::Window want;
  } cases[] = {
      {R"({"window_minutes":60})", {"1-hour"}},
      {R"({"window_minutes":90})", {"90-minute"}},
      {R"({"window_minutes":1440})", {"1-day"}},
      {R"({"window_minutes":2880})", {"2-day"}},
      {R"({"window_minutes":10080})", {"Weekly"}},
      {R"({"window_minutes":20160})", {"14-day"}},
      {R"({"window_minutes":300})", {"5-hour"}},
      {R"({"window_minutes":0})", {"Primary"}},
      {R"({"window_minutes":null,"used_percent":null,"resets_at":null})", {"Primary"}},
      {R"({"used_percent":100.5,"resets_at":0})", {"Primary"}},
      {R"({"used_percent":-1,"resets_at":-7})", {"Primary"}},
      {R"({"used_percent":0})", {"Primary", 0.0}},
      {R"({"used_percent":100,"resets_at":1})", {"Primary", 100.0, 1}},
  };
  for (const auto& c : cases) {
    // The empty secondary object shows that a window without members is still reported, under its
    // fallback label.
    auto got = read_one(event("2025-06-01T10:00:00Z", R"({"primary":)" + c.window + R"(,"secondary":{}})"));
    ASSERT_TRUE(got) << c.window;
    EXPECT_EQ(got->windows, (std::vector<usage::Window>{c.want, {"Secondary"}})) << c.window;
  }
}

TEST(CodexSession, ListsOnlyRolloutLogsThreeDigitFoldersDown) {
  Home home;
  const std::string e = event("2025-06-01T10:00:00Z", "{}");
  const fs::path listed = home.put("rollout-a.jsonl", e);
  // Each path breaks one rule: too shallow by two levels or one, a folder name with a hyphen, the
  // wrong ending, a capital R, one level too deep, and a folder that is itself named like a log.
  for (const char* other : {"2025/rollout-b.jsonl", "2025/06/rollout-c.jsonl", "2025-06/01/02/rollout-d.jsonl",
                            "2025/06/01/rollout-1.json", "2025/06/01/Rollout-1.jsonl", "2025/06/01/02/rollout-e.jsonl",
                            "2025/06/01/rollout-dir.jsonl/x"})
    write_file(home.dir / ".codex/sessions" / other, e);
  // The target is a valid log, so only the refusal to follow links keeps this entry out of the
  // list.
  fs::create_symlink(listed, home.session("rollout-link.jsonl"));
  std::vector<std::pair<fs::path, usage::Stamp>> list;
  usage::session_files::walk(home.dir / ".codex/sessions", 0, list);
  // Asserted, not merely expected, because the lines below index the first element.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, listed);
  EXPECT_EQ(list[0].second.size, e.size());
  EXPECT_EQ(list[0].second.seconds, 1000);

  usage::Reader reader;
  EXPECT_EQ(usage::codex(reader, TempDir().path()), std::nullopt);  // no .codex/sessions at all
}

TEST(CodexSession, ConsultsTheSixteenNewestLogs) {
  Home home;
  usage::Reader reader;
  // 17 logs; the oldest holds the latest event but is never read.
  home.put("rollout-old.jsonl", event("2025-06-02T00:00:00Z", R"({"primary":{"used_percent":99}})"), 100);
  // Times 200 to 215 make all sixteen newer than the log at 100, and rollout-10 the oldest among
  // them.
  for (int i = 0; i < 16; ++i)
    home.put("rollout-" + std::to_string(10 + i) + ".jsonl", event("2025-06-01T10:00:00Z", kLimits), 200 + i);
  EXPECT_EQ(usage::codex(reader, home.dir.path()), kReading);
  EXPECT_EQ(reader.remembered().size(), 16u);
  // Once it is newer, the 11th-oldest (modified at 200) falls out and is forgotten.
  jeq_test::set_mtime(home.session("rollout-old.jsonl"), 300);
  // At time 300 the old log is consulted first, and its event of 2 June is later than the others,
  // so its 99 percent wins.
  auto got = usage::codex(reader, home.dir.path());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->windows.at(0).used_percent, 99.0);
  const auto kept = reader.remembered();
  EXPECT_EQ(std::count(kept.begin(), kept.end(), home.session("rollout-10.jsonl")), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), home.session("rollout-old.jsonl")), 1);
}

// Covers two tie rules at once: turning round either the path order or the >= on event times would
// give 2 instead of 1.
TEST(CodexSession, EqualTimesGoToTheLogConsultedLast) {
  Home home;
  usage::Reader reader;
  // Same mtime: the greater path is consulted first; equal event times: the
  // one consulted later wins.
  home.put("rollout-b.jsonl", event("2025-06-01T10:00:00Z", R"({"primary":{"used_percent":2}})"), 500);
  home.put("rollout-a.jsonl", event("2025-06-01T10:00:00Z", R"({"primary":{"used_percent":1}})"), 500);
  auto got = usage::codex(reader, home.dir.path());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->windows.at(0).used_percent, 1.0);
}

TEST(CodexSession, AnUnchangedLogIsAnsweredFromMemory) {
  Home home;
  usage::Reader reader;
  const std::string a = event("2025-06-01T10:00:00Z", R"({"primary":{"used_percent":1}})");
  const std::string b = event("2025-06-01T10:00:00Z", R"({"primary":{"used_percent":2}})");
  // Equal sizes leave the modification time as the only part of the stamp that the steps below
  // change on purpose.
  ASSERT_EQ(a.size(), b.size());
  const fs::path p = home.put("rollout-a.jsonl", a, 500);
  EXPECT_EQ(usage::codex(reader, home.dir.path())->windows.at(0).used_percent, 1.0);
  // Same size and time: not opened again, so the new text goes unseen...
  write_file(p, b);
  jeq_test::set_mtime(p, 500);
  EXPECT_EQ(usage::codex(reader, home.dir.path())->windows.at(0).used_percent, 1.0);
  // ...until the time moves, even without any change of size.
  jeq_test::set_mtime(p, 501);
  EXPECT_EQ(usage::codex(reader, home.dir.path())->windows.at(0).used_percent, 2.0);
  // Nothing usable is remembered too.
  write_file(p, std::string(a.size(), ' '));
  jeq_test::set_mtime(p, 502);
  // The blanks hold no line feed, so there is not even one complete line; the empty outcome is
  // recorded under time 502.
  EXPECT_EQ(usage::codex(reader, home.dir.path()), std::nullopt);
  write_file(p, b);
  jeq_test::set_mtime(p, 502);
  // The file now holds a good event, but size and time match the recorded stamp, so the remembered
  // empty outcome is returned.
  EXPECT_EQ(usage::codex(reader, home.dir.path()), std::nullopt);
}

TEST(CodexSession, UsageCarriesSecondsOfTheReading) {
  Home home;
  home.put("rollout-a.jsonl", event("2024-06-10T06:13:20.999Z", "{}"));
  usage::Reader reader;
  // The reading's 1718000000999 milliseconds become 1718000000 seconds: the fraction is cut off,
  // not rounded up.
  EXPECT_EQ(reader.read(home.dir.path(), usage::Provider::codex),
            (usage::Usage{usage::Provider::codex, usage::UsageSource::session, 1718000000, {}}));
  // A home without any session logs gives the unavailable source and no time, not an error.
  EXPECT_EQ(reader.read(TempDir().path(), usage::Provider::codex),
            (usage::Usage{usage::Provider::codex, usage::UsageSource::unavailable, std::nullopt, {}}));
}

}  // namespace
