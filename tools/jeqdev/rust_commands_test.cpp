// jeqdev facts and metadata, run as a user runs them.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/run_jeqdev.hpp"

namespace {

using jeqdev::testing::jeqdev;
using jeqdev::testing::Ran;

// Ends in a slash, so the tests append a fixture's directory name to it directly.
const std::string fixtures = std::string(JEQ_FIXTURES) + "/rust/";

TEST(JeqdevRust, FactsWithStats) {
  const Ran r = jeqdev("facts " + fixtures + "workspace --stats");
  // A source file that does not parse still leaves the exit code at 0; it shows up on stderr and
  // in the failure count.
  EXPECT_EQ(r.code, 0);
  // Compared as a prefix that stops inside the value of root, because the path after it depends on
  // the machine.
  EXPECT_TRUE(r.out.starts_with(R"({"t":"header","schema":"0.1.0","extractor":"rust","root":")")) << r.out;
  EXPECT_EQ(r.err,
            "crates/cli/src/broken.rs: syntax error at line 1, column 0\n"
            "packages 3 files 11 nodes 44 edges 44 failures 1\n");
}

TEST(JeqdevRust, Metadata) {
  const Ran r = jeqdev("metadata " + fixtures + "twins");
  EXPECT_EQ(r.code, 0);
  // With exceptions off, output that is not JSON gives a discarded value, which the is_object
  // check below turns into an ordinary test failure.
  const auto meta = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(meta.is_object()) << r.out;
  EXPECT_EQ(meta["packages"].size(), 2u);
  // The first newline must also be the last character.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // compact: one line
}

TEST(JeqdevRust, ErrorsGoToStderrWithExitOne) {
  const std::string empty = testing::TempDir();
  struct Case {
    std::string args;
    std::string err;
  };
  for (const Case& c : {Case{"facts " + fixtures + "workspace/crates/docs", "cargo metadata: no Cargo.toml anywhere in the snapshot\n"},
                        Case{"metadata " + fixtures + "workspace/crates/docs", "cargo metadata: no Cargo.toml anywhere in the snapshot\n"},
                        Case{"facts", "usage: jeqdev facts DIR [--stats]\n"},
                        Case{"metadata a b", "usage: jeqdev metadata DIR\n"}}) {
    const Ran r = jeqdev(c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

}  // namespace
