// `jeqdev measure`: over a small hand-written stream of two packages, and
// over a Rust fixture through the extraction and its own project file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

struct Output {
  int status;
  std::string text;
};

Output jeqdev(const std::string& args) {
  // The shell splits the arguments, so paths with spaces would need quoting. Standard error is
  // merged into the output so that tests can check error messages as well.
  const std::string command = std::string(JEQ_BIN_DIR) + "/jeqdev " + args + " 2>&1";
  Output out{0, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {-1, {}};
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.text.append(buffer, n);
  // This is a wait status, not the plain exit code, so the tests only compare it with 0. The pipe
  // is read to its end first, so the child cannot block on a full pipe.
  out.status = ::pclose(pipe);
  return out;
}

const std::string sample = std::string(JEQ_FIXTURES) + "/measure/sample.ndjson";

TEST(MeasureCommand, PrintsEveryRuleInByteOrder) {
  const auto out = jeqdev("measure --facts " + sample);
  ASSERT_EQ(out.status, 0) << out.text;
  // With exceptions off, bad output gives a discarded value, and the check below can then print
  // the text that failed to parse.
  const auto json = nlohmann::json::parse(out.text, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << out.text;
  EXPECT_EQ(json["lines"], 1500);
  ASSERT_EQ(json["rules"].size(), 18u);
  EXPECT_EQ(json["rules"].begin().key(), "bare-string-params");
  EXPECT_EQ(json["rules"]["bare-string-params"]["value"], 0.5);
  const auto& exits = json["rules"]["exit-in-library"]["findings"];
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0], nlohmann::json::parse(R"({"col":[4,28],"file":"core/src/lib.rs","line":12,
      "item":{"from":10,"kind":"fn","name":"run","to":24},"what":"library ends the process"})"));
  EXPECT_EQ(json["rules"]["oversized-files"]["findings"][0],
            nlohmann::json::parse(R"({"file":"core/src/lib.rs","line":0,"what":"1200 lines, over the 1000-line standard"})"));
  EXPECT_EQ(json["rules"]["shell-argument-unchecked"]["findings"].size(), 1u);
}

// The fixture's jeq.json excludes src/gen/ and sets the two file limits to 5
// and 7; tests/it.rs belongs to a test target.
TEST(MeasureCommand, ExtractsADirectoryAndMeasuresItAgainstItsOwnStandard) {
  const auto out = jeqdev("measure " + std::string(JEQ_FIXTURES) + "/measure/sizes");
  ASSERT_EQ(out.status, 0) << out.text;
  const auto json = nlohmann::json::parse(out.text, nullptr, false);
  ASSERT_FALSE(json.is_discarded()) << out.text;
  EXPECT_EQ(json["lines"], 16);
  // The measured files have 9 and 7 lines, 16 in all, so the scale is at its floor and two
  // findings give 2 / 0.05 = 40.
  EXPECT_EQ(json["rules"]["oversized-files"], nlohmann::json::parse(R"({"value":40.0,"findings":[
      {"file":"src/lib.rs","line":0,"what":"9 lines, over the 5-line standard"},
      {"file":"src/small.rs","line":0,"what":"7 lines, over the 5-line standard"}]})"));
  // Here the limit is 7, and a file exactly at the limit is not over it: only the 9-line file
  // counts, giving 9 / 16.
  EXPECT_EQ(json["rules"]["oversized-line-share"]["value"], 9.0 / 16);
}

// The rows cover no input, unreadable paths, an unknown option, two directories, a directory
// together with a stream, and a missing configuration beside a valid stream. Each must fail and
// also say something.
TEST(MeasureCommand, RefusesWhatItCannotMeasure) {
  for (const std::string& args : std::vector<std::string>{"measure", "measure --facts /nonexistent/facts.ndjson", "measure --bogus", "measure /nonexistent/repo",
                                 "measure a b", "measure a --facts " + sample,
                                 "measure --facts " + sample + " --config /nonexistent/jeq.json"}) {
    SCOPED_TRACE(args);
    const auto out = jeqdev(args);
    EXPECT_NE(out.status, 0);
    EXPECT_FALSE(out.text.empty());
  }
}

// A folder given as the stream is an unreadable file, not a crash.
TEST(MeasureCommand, AFolderIsNoStream) {
  // On Linux a folder can be opened for reading and only the read itself fails, so a check of the
  // open alone would let it through as an empty stream.
  const auto out = jeqdev("measure --facts /");
  EXPECT_NE(out.status, 0);
  EXPECT_EQ(out.text, "/: cannot be read\n");
}

}  // namespace
