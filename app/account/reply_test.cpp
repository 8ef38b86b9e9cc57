/*
 * Drives the three readers of account replies through tables of JSON bodies, each paired with what
 * must come out. A reader's result may hold no value, so a table can tell a refused reply from one
 * that reads as empty. The checks compare presence first and look at the content only once that
 * agrees. The bodies also fix how deep a reply may nest.
 */
#include "app/account/reply.hpp"

#include <gtest/gtest.h>

#include "jeq_schema/text.hpp"
#include "tests/support/deep_json.hpp"

namespace {

using app_lib::account::read_me;
using app_lib::account::read_repos;
using app_lib::account::read_token;

// The token may come as the member of an object or as the sole element of an array; unknown
// members are passed over. A token given twice, one of another type, or further text after the
// document refuses the reply.
TEST(AccountReply, TokenForms) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"token":"abc"})", "abc"},
      {R"( {"token":"abc","extra":[1,{"x":null}]} )" "\n", "abc"},
      {R"(["abc"])", "abc"},
      {R"({"token":"a\u00e9\ud83d\ude00\n"})", "a\xc3\xa9\xf0\x9f\x98\x80\n"},
      {R"({"token":""})", ""},
      {R"({"token":"a","token":"b"})", std::nullopt},
      {R"({"token":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["a","b"])", std::nullopt},
      {R"({"token":"a"} x)", std::nullopt},
      {R"({"token":"a"}{})", std::nullopt},
      {R"({"token":"a",})", std::nullopt},
      {R"({"token":"\ud800"})", std::nullopt},
      {"{\"token\":\"\xff\"}", std::nullopt},
      {"{\"token\":\"a\tb\"}", std::nullopt},
      {"", std::nullopt},
      {"\"abc\"", std::nullopt},
  };
  for (const auto& [body, token] : cases) {
    auto got = read_token(body);
    ASSERT_EQ(got.has_value(), token.has_value()) << body;
    if (token) {
      EXPECT_EQ(got->view(), *token) << body;
    }
  }
}

// The reader recurses once per level: past the limit every reply is refused.
TEST(AccountReply, NestingUpToTheLimit) {
  const std::size_t limit = jeq_schema::json_depth_limit;
  // The outer object is one level of the count, so the value under the key gets depth - 1 levels
  // and the whole reply nests depth deep.
  const auto reply = [](const std::string& key, std::size_t depth, bool objects) {
    return "{\"" + key + "\":" + jeq_test::nested_json(depth - 1, objects, "\"abc\"") + ",\"token\":\"t\"}";
  };
  for (bool objects : {false, true}) {
    EXPECT_TRUE(read_token(reply("x", limit, objects))) << objects;
    EXPECT_FALSE(read_token(reply("x", limit + 1, objects))) << objects;
    for (std::size_t depth : jeq_test::kHostileDepths) {
      EXPECT_FALSE(read_token(reply("x", depth, objects))) << depth;
      EXPECT_FALSE(read_me(reply("signedIn", depth, objects))) << depth;
      EXPECT_FALSE(read_repos(reply("repos", depth, objects))) << depth;
    }
  }
}

// A bad signedIn refuses the whole reply, but a bad identity only drops the identity: with account
// 18446744073709551616, one past the 64-bit range, the reply still reads as signed in with no
// identity. 7.0 and "7" are not taken as integers either.
TEST(AccountReply, MeIsAnObjectWithAFlatIdentity) {
  struct Case {
    std::string body;
    // When false, the two fields below are not compared, since there is no result to hold them
    // against.
    bool readable;
    bool signed_in = false;
    std::optional<app_lib::account::Identity> identity = std::nullopt;
  };
  using app_lib::account::Identity;
  const Case cases[] = {
      {R"({"signedIn":true,"account":7})", true, true, Identity{7, {}, {}, {}}},
      {R"({"signedIn":true,"account":18446744073709551615,"login":"o","name":null,"avatar":"a"})", true, true,
       Identity{18446744073709551615u, "o", {}, "a"}},
      {R"({"signedIn":false,"account":5})", true, false, Identity{5, {}, {}, {}}},
      {R"({"signedIn":true})", true, true},
      {R"({"signedIn":true,"account":7,"login":12})", true, true},
      {R"({"signedIn":true,"account":7,"account":7})", true, true},
      {R"({"signedIn":true,"account":18446744073709551616})", true, true},
      {R"({"signedIn":true,"account":-1})", true, true},
      {R"({"signedIn":true,"account":7.0})", true, true},
      {R"({"signedIn":true,"account":7e0})", true, true},
      {R"({"signedIn":true,"account":"7"})", true, true},
      {R"({"account":7})", false},
      {R"({"signedIn":"true"})", false},
      {R"({"signedIn":true,"signedIn":true})", false},
      {R"([true,7])", false},
      {R"({"signedIn":true)", false},
  };
  for (const Case& c : cases) {
    auto got = read_me(c.body);
    ASSERT_EQ(got.has_value(), c.readable) << c.body;
    if (!got) continue;
    EXPECT_EQ(got->signed_in, c.signed_in) << c.body;
    EXPECT_EQ(got->identity, c.identity) << c.body;
  }
}

// One string names its fields, the other gives them by position: owner, name, host, installation,
// selection. One element with a missing, repeated or negative field refuses the list instead of
// shortening it.
TEST(AccountReply, ReposKeepOrderAndRefuseAnyBadElement) {
  const std::string a = R"({"owner":"o","name":"a","host":"h","installation":1,"selection":"all"})";
  const std::string b = R"(["o","b","h",18446744073709551615,"some"])";
  const std::pair<std::string, std::optional<std::vector<std::string>>> cases[] = {
      {R"({"repos":[]})", std::vector<std::string>{}},
      {R"({"repos":[)" + a + "," + b + "]}", std::vector<std::string>{"a", "b"}},
      {"[[" + b + "," + a + "]]", std::vector<std::string>{"b", "a"}},
      {R"({"repos":[{"owner":"o","name":"a","host":"h","installation":1}]})", std::nullopt},
      {R"({"repos":[{"owner":"o","name":"a","name":"a","host":"h","installation":1,"selection":"s"}]})", std::nullopt},
      {R"({"repos":[["o","a","h",1]]})", std::nullopt},
      {R"({"repos":[["o","a","h",-1,"s"]]})", std::nullopt},
      {R"({"repos":[)" + a + "],\"repos\":[]}", std::nullopt},
      {R"({"repos":{}})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& [body, names] : cases) {
    auto got = read_repos(body);
    ASSERT_EQ(got.has_value(), names.has_value()) << body;
    if (!got) continue;
    std::vector<std::string> seen;
    for (const auto& r : *got) seen.push_back(r.name);
    EXPECT_EQ(seen, *names) << body;
  }
  // The outermost brackets are the reply, the next the list, and b brings its own; 2^64 - 1 must
  // arrive without rounding or wrapping.
  EXPECT_EQ(read_repos("[[" + b + "]]")->front().installation, 18446744073709551615u);
}

}  // namespace
