/*
 * Pins the exact text that to_text gives for the states of a view. The views start from View's
 * defaults or View::blank and are compared as whole strings, so a moved key, a missing null or an
 * added space fails a case. One test holds the cases in a single table.
 */
#include "app/account/view.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using app_lib::account::Identity;
using app_lib::account::Repo;
using app_lib::account::Status;
using app_lib::account::View;

TEST(AccountView, WritesEveryKeyInOrder) {
  // 2^64 - 1 fits neither a signed 64-bit integer nor, exactly, a double, so its digits come out
  // right only if the number stays unsigned throughout.
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  View signed_in = View::blank(Status::signed_in);
  signed_in.identity = Identity{kMax, "octo", std::nullopt, "https://img.example/\"q\""};
  signed_in.repos = std::vector<Repo>{{"o", "n", "github.com", kMax, "all"}};
  View failed_list = View::blank(Status::signed_in);
  failed_list.identity = Identity{7, std::nullopt, std::nullopt, std::nullopt};
  failed_list.repos_error = "jeq returned HTTP 500. Please retry.";
  // Copied from failed_list, so the two differ only in the repositories: null with an error there,
  // [] without one here.
  View empty_list = failed_list;
  empty_list.repos_error.reset();
  empty_list.repos = std::vector<Repo>{};
  View pending = View::blank(Status::pending);
  pending.awaiting_browser = true;

  // The expected texts are raw literals: the newline in "a\nb" must appear as a backslash and an
  // n, and the quotes in the avatar each gain a backslash.
  const std::pair<View, std::string> cases[] = {
      {View{}, R"({"status":"signed_out","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":null})"},
      {pending, R"({"status":"pending","awaiting_browser":true,"identity":null,"repos":null,"repos_error":null,"error":null})"},
      {View::blank(Status::expired, "Sign-in timed out waiting for your browser. Please try again."),
       R"({"status":"expired","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":"Sign-in timed out waiting for your browser. Please try again."})"},
      {View::blank(Status::unavailable, "a\nb"),
       R"({"status":"unavailable","awaiting_browser":false,"identity":null,"repos":null,"repos_error":null,"error":"a\nb"})"},
      {signed_in,
       R"({"status":"signed_in","awaiting_browser":false,"identity":{"account":18446744073709551615,"login":"octo","name":null,"avatar":"https://img.example/\"q\""},"repos":[{"owner":"o","name":"n","host":"github.com","installation":18446744073709551615,"selection":"all"}],"repos_error":null,"error":null})"},
      {failed_list,
       R"({"status":"signed_in","awaiting_browser":false,"identity":{"account":7,"login":null,"name":null,"avatar":null},"repos":null,"repos_error":"jeq returned HTTP 500. Please retry.","error":null})"},
      {empty_list,
       R"({"status":"signed_in","awaiting_browser":false,"identity":{"account":7,"login":null,"name":null,"avatar":null},"repos":[],"repos_error":null,"error":null})"},
  };
  for (const auto& [view, text] : cases) EXPECT_EQ(app_lib::account::to_text(view), text);
}

}  // namespace
