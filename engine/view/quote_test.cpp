/*
 * Runs quote over small hand-built reports and checks which findings gain a "text" and which come
 * back unchanged. A map from path to text takes the place of the disk, and its reader counts the
 * calls per path, so the tests can also tell whether a file was asked for at all. The last test
 * puts paths straight to quotable, the check quote makes before it turns to the reader.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "jeq_view/quote.hpp"

namespace jeq_view {
namespace {

using nlohmann::json;

// A reader over fixed texts that counts its calls per path.
struct Files {
  // The reader lends views into these strings, so an entry must stay unchanged until quote
  // returns.
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, int, std::less<>> reads;

  Reader reader() {
    return [this](std::string_view path) -> std::optional<std::string_view> {
      // Counted before the lookup, so a path without a text leaves a count too.
      ++reads[std::string(path)];
      const auto it = texts.find(path);
      if (it == texts.end()) return std::nullopt;
      return std::string_view(it->second);
    };
  }
};

json report_with(json findings) { return {{"rules", json::array({{{"findings", std::move(findings)}}})}}; }

TEST(Quote, FindingsGetTheirLineOrNothing) {
  Files files;
  files.texts = {{"src/lib.rs", "fn a() {}\n  let x = 1;  \n \t \nlast"},
                 {"src/crlf.rs", "one\r\ntwo\r\n"},
                 {"src/two.rs", "a\nb\n"},
                 {"src/uni.rs", "fin\xc2\xa0\xe3\x80\x80\n\xc3\xa9t\xc3\xa9\n"},
                 {"../outside.rs", "secret\n"},
                 {"src/../../outside.rs", "secret\n"},
                 {"/etc/passwd", "root\n"}};
  struct Case {
    std::string name;
    json finding;
    // Empty means the finding must come back without a "text"; an empty string means a "text" that
    // is there and empty.
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"first line", {{"file", "src/lib.rs"}, {"line", 1}}, "fn a() {}"},
      {"leading blanks stay, trailing go", {{"file", "src/lib.rs"}, {"line", 2}}, "  let x = 1;"},
      {"a blank line quotes empty", {{"file", "src/lib.rs"}, {"line", 3}}, ""},
      {"a last line without line end", {{"file", "src/lib.rs"}, {"line", 4}}, "last"},
      {"past the end", {{"file", "src/lib.rs"}, {"line", 5}}, std::nullopt},
      {"CRLF loses its CR", {{"file", "src/crlf.rs"}, {"line", 2}}, "two"},
      {"a final line end opens no line", {{"file", "src/two.rs"}, {"line", 3}}, std::nullopt},
      {"unicode white space trimmed", {{"file", "src/uni.rs"}, {"line", 1}}, "fin"},
      {"other characters kept", {{"file", "src/uni.rs"}, {"line", 2}}, "\xc3\xa9t\xc3\xa9"},
      {"line 0", {{"file", "src/lib.rs"}, {"line", 0}}, std::nullopt},
      {"negative line", {{"file", "src/lib.rs"}, {"line", -1}}, std::nullopt},
      {"real line", {{"file", "src/lib.rs"}, {"line", 1.0}}, std::nullopt},
      {"text line", {{"file", "src/lib.rs"}, {"line", "1"}}, std::nullopt},
      {"no line", {{"file", "src/lib.rs"}}, std::nullopt},
      {"file not a text", {{"file", 7}, {"line", 1}}, std::nullopt},
      {"unreadable file", {{"file", "src/gone.rs"}, {"line", 1}}, std::nullopt},
      {"parent segment", {{"file", "../outside.rs"}, {"line", 1}}, std::nullopt},
      {"parent segment inside", {{"file", "src/../../outside.rs"}, {"line", 1}}, std::nullopt},
      {"absolute path", {{"file", "/etc/passwd"}, {"line", 1}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json report = report_with(json::array({c.finding}));
    // All cases share one Files, so its counts add up for the check after the loop.
    quote(report, files.reader());
    const json& got = report["rules"][0]["findings"][0];
    if (c.text) {
      // The null default makes a missing "text" a failed comparison instead of an exception.
      EXPECT_EQ(got.value("text", json()), *c.text);
    } else {
      EXPECT_EQ(got, c.finding);
    }
  }
  // Paths that point outside the tree are never even asked for.
  for (const char* path : {"../outside.rs", "src/../../outside.rs", "/etc/passwd"})
    EXPECT_EQ(files.reads.count(path), 0u) << path;
}

TEST(Quote, EachFileIsReadOncePerCall) {
  Files files;
  files.texts = {{"src/lib.rs", "a\nb\nc\n"}};
  json findings = json::array();
  for (int i = 0; i < 10; ++i) findings.push_back({{"file", "src/lib.rs"}, {"line", 1 + i % 3}});
  for (int i = 0; i < 3; ++i) findings.push_back({{"file", "src/gone.rs"}, {"line", 1}});
  json report = {{"rules", json::array({{{"findings", findings}}, {{"findings", findings}}})}};
  quote(report, files.reader());
  // The two rules hold 26 findings over two paths. One read each shows that the cache spans rules
  // and also remembers a failed read.
  EXPECT_EQ(files.reads, (std::map<std::string, int, std::less<>>{{"src/gone.rs", 1}, {"src/lib.rs", 1}}));
  EXPECT_EQ(report["rules"][1]["findings"][5]["text"], "c");
  // A second call reads again: nothing is kept between calls.
  quote(report, files.reader());
  EXPECT_EQ(files.reads["src/lib.rs"], 2);
}

TEST(Quote, OddReportsAreLeftAlone) {
  Files files;
  for (json report : {json(nullptr), json::object(), json{{"rules", "none"}}, json{{"rules", json::array({1, "x"})}},
                      json{{"rules", json::array({{{"findings", 3}}})}},
                      json{{"rules", json::array({{{"findings", json::array({1, nullptr})}}})}}}) {
    // quote edits in place, so the comparison needs a copy taken beforehand.
    const json before = report;
    quote(report, files.reader());
    EXPECT_EQ(report, before);
  }
}

TEST(Quote, QuotablePaths) {
  // Dots inside a longer segment, as in "a..b" or "..rs", are fine; only a segment that is exactly
  // ".." is refused, with either slash as separator and also at the end.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"src/lib.rs", true},  {"a..b/c.rs", true},  {"..rs", true},     {"Cargo.toml", true},
      {"/src/lib.rs", false}, {"\\src\\lib.rs", false}, {"..", false}, {"a/../b.rs", false},
      {"a\\..\\b.rs", false}, {"a/..", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(quotable(path), ok) << path;
}

}  // namespace
}  // namespace jeq_view
