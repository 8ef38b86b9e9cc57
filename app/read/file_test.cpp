/*
 * Checks reading against real files in two temporary folders: root_ plays the repository and
 * outside_ holds a file that must not be reachable from it. The cases cover refused paths, links
 * that stay inside or lead out, the size and zero-byte limits at their exact edges, line counting
 * and text that is not UTF-8.
 */
#include "app/read/file.hpp"

#include <gtest/gtest.h>

#include "tests/support/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using app_lib::read::file;
using jeq_test::TempDir;
using jeq_test::write_file;

class ReadFile : public testing::Test {
 protected:
  void SetUp() override {
    write_file(root_ / "src/a.rs", "fn a() {}\n");
    write_file(outside_ / "secret.rs", "secret");
  }
  std::string root() const { return root_.path().string(); }
  TempDir root_;
  TempDir outside_;
};

TEST_F(ReadFile, PathsThatAreRefused) {
  // An empty path resolves to the root folder itself, which is inside but not a regular file.
  // "src/../src/a.rs" is refused though it would end up inside.
  struct {
    std::string path;
    std::string error;
  } cases[] = {
      {"/etc/passwd", "/etc/passwd is not inside this repository"},
      {"src/../src/a.rs", "src/../src/a.rs is not a path inside this repository"},
      {"..", ".. is not a path inside this repository"},
      {"./src/a.rs", "./src/a.rs is not a path inside this repository"},
      {"", " is not a file"},
      {"src", "src is not a file"},
  };
  for (const auto& c : cases) EXPECT_EQ(file(root(), c.path).error(), c.error) << c.path;
}

TEST_F(ReadFile, DoubledSlashesAndInnerDotsAreIgnored) {
  for (std::string path : {"src/a.rs", "src//a.rs", "src/./a.rs", "src/a.rs/"}) {
    auto got = file(root(), path);
    // realpath fails here because a.rs is not a directory.
    if (path == "src/a.rs/") {
      EXPECT_FALSE(got.has_value());  // a trailing slash asks for a directory
      continue;
    }
    ASSERT_TRUE(got.has_value()) << path << ": " << got.error();
    EXPECT_EQ(got->path, path);
    EXPECT_EQ(got->text, "fn a() {}\n");
    EXPECT_EQ(got->lines, 1u);
  }
}

TEST_F(ReadFile, MissingFileNamesTheJoinedPath) {
  auto got = file(root(), "nope.rs");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), (root_ / "nope.rs").string() + ": No such file or directory");
}

TEST_F(ReadFile, LinksAreConfinedToTheRepository) {
  fs::create_symlink(root_ / "src/a.rs", root_ / "inside.rs");
  fs::create_symlink(outside_ / "secret.rs", root_ / "outside.rs");
  fs::create_symlink(outside_.path(), root_ / "outdir");
  EXPECT_EQ(file(root(), "inside.rs")->text, "fn a() {}\n");
  EXPECT_EQ(file(root(), "outside.rs").error(), "outside.rs resolves outside this repository");
  EXPECT_EQ(file(root(), "outdir/secret.rs").error(), "outdir/secret.rs resolves outside this repository");
  // A sibling whose name starts with the root's name is not inside it.
  write_file(root() + "x/f.rs", "x");
  // For a root "/tmp/r" this is "/tmp/rx/f.rs", which only a check for the slash after the root
  // tells apart.
  fs::create_symlink(root() + "x/f.rs", root_ / "sibling.rs");
  EXPECT_EQ(file(root(), "sibling.rs").error(), "sibling.rs resolves outside this repository");
  // The sibling lies beside root_, not in it, so it is removed by hand.
  fs::remove_all(root() + "x");
}

// The link is resolved for root and file alike; comparing against the unresolved root would refuse
// the file.
TEST_F(ReadFile, RootReachedThroughALink) {
  TempDir links;
  fs::create_symlink(root_.path(), links / "repo");
  EXPECT_EQ(file((links / "repo").string(), "src/a.rs")->text, "fn a() {}\n");
}

TEST_F(ReadFile, SizeLimitsAndBinaryProbe) {
  // 1048576 bytes is the largest size that still gets text. std::string(7'999, 'a') + '\0' puts
  // the zero at index 7999, the last one probed; one more 'a' moves it out of reach.
  struct {
    std::string name;
    std::string bytes;
    bool text;
    bool binary;
    bool too_big;
  } cases[] = {
      {"exact", std::string(1'048'576, 'a'), true, false, false},
      {"over", std::string(1'048'577, 'a'), false, false, true},
      {"zero_at_7999", std::string(7'999, 'a') + '\0', false, true, false},
      {"zero_at_8000", std::string(8'000, 'a') + '\0', true, false, false},
  };
  for (const auto& c : cases) {
    write_file(root_ / c.name, c.bytes);
    auto got = file(root(), c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->text.has_value(), c.text) << c.name;
    EXPECT_EQ(got->binary, c.binary) << c.name;
    EXPECT_EQ(got->too_big, c.too_big) << c.name;
    EXPECT_EQ(got->bytes, c.bytes.size()) << c.name;
    if (!c.text) {
      EXPECT_EQ(got->lines, 0u) << c.name;
    }
  }
}

TEST_F(ReadFile, LineCounts) {
  // Lines are counted by '\n' alone, so "\r\n" counts once, and the text keeps its '\r'.
  struct {
    std::string bytes;
    std::uint64_t lines;
  } cases[] = {{"", 0}, {"\n", 1}, {"a\nb", 2}, {"a\nb\n", 2}, {"a\r\nb\r\n", 2}, {"\n\n", 2}};
  for (const auto& c : cases) {
    write_file(root_ / "l.txt", c.bytes);
    auto got = file(root(), "l.txt");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->lines, c.lines) << c.bytes;
    EXPECT_EQ(got->text, c.bytes);
  }
}

TEST_F(ReadFile, Latin1BecomesReplacementCharacters) {
  write_file(root_ / "latin1.txt", "caf\xe9");
  auto got = file(root(), "latin1.txt");
  ASSERT_TRUE(got.has_value());
  // The lone byte e9 is not valid UTF-8 and becomes U+FFFD, three bytes; bytes still gives the 4
  // on disk.
  EXPECT_EQ(got->text, "caf\xEF\xBF\xBD");
  EXPECT_EQ(got->bytes, 4u);
  EXPECT_EQ(app_lib::read::to_json(*got).dump(),
            R"({"path":"latin1.txt","text":"caf)" "\xEF\xBF\xBD" R"(","bytes":4,"binary":false,"too_big":false,"lines":1})");
}

}  // namespace
