#include <string>

#include <gtest/gtest.h>

#include "jeq_vfs/utf8.hpp"

namespace {

TEST(Utf8, ValidAndLossy) {
  const std::string r = "\xef\xbf\xbd";
  const struct {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"plain", true, "plain"},
      {"caf\xc3\xa9", true, "caf\xc3\xa9"},
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
      {"a\xff" "b", false, "a" + r + "b"},
      {"\xc0\xaf", false, r + r},                // overlong
      {"\xed\xa0\x80", false, r + r + r},        // surrogate
      {"\xf4\x90\x80\x80", false, r + r + r + r},  // past U+10FFFF
      {"\xe2\x9c", false, r},                    // truncated: one maximal subpart
      {"\xe2\x9cx", false, r + "x"},
      {"ok \xc3\xa9\xff\xfe tail \xe2\x82\xac", false, "ok \xc3\xa9" + r + r + " tail \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jeq_vfs::utf8::valid(c.in), c.valid) << c.in;
    EXPECT_EQ(jeq_vfs::utf8::lossy(c.in), c.lossy) << c.in;
    EXPECT_EQ(jeq_vfs::utf8::lossy_moved(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8, FirstFaultNamesWhereAndHowLong) {
  using jeq_vfs::utf8::Fault;
  const struct {
    std::string in;
    std::optional<Fault> fault;
    std::string text;
  } cases[] = {
      {"caf\xc3\xa9", std::nullopt, ""},
      {"ab\xff", Fault{2, 1}, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"a\xe2\x9cx", Fault{1, 2}, "invalid utf-8 sequence of 2 bytes from index 1"},
      {"\xed\xa0\x80", Fault{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"abc\xf0\x9f\x98", Fault{3, 0}, "incomplete utf-8 byte sequence from index 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jeq_vfs::utf8::first_fault(c.in), c.fault) << c.text;
    if (c.fault) {
      EXPECT_EQ(jeq_vfs::utf8::describe(*c.fault), c.text);
    }
  }
}

// Runs of ASCII are passed over a word at a time: a fault, a sequence or a cut
// one at any offset of a longer text, across a word's edge too, reads as the
// byte-by-byte search for the first fault does.
TEST(Utf8, ValidAgreesWithFirstFaultAtEveryOffset) {
  for (const std::string seq : {"\xff", "\xc3\xa9", "\xe2\x82\xac", "\xe2\x82", "\xf0\x9f\x98\x80"})
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = std::string(at, 'a') + seq + std::string(20 - at, 'b');
      EXPECT_EQ(jeq_vfs::utf8::valid(text), !jeq_vfs::utf8::first_fault(text).has_value()) << seq.size() << " at " << at;
    }
}

}  // namespace
