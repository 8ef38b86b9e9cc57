/*
 * Table test of the exit-in-library measure: each case gives a name, the edges of a stream and the
 * finding texts expected from them.
 */
#include <gtest/gtest.h>

#include "test_streams.hpp"

namespace jeq_score::metrics {
namespace {

using namespace testing;

TEST(ContainmentRules, ExitInLibrary) {
  // read_exits gives each finding this text, so a case lists it once per exit that counts: two
  // exits without any binary target list it twice.
  const std::string text = "library ends the process";
  // Makes tool a binary package, as the measure strips "pkg:" from the left end. An exit in core
  // still counts beside it; one in tool does not.
  const std::string tool_binary = bare_edge("contains", "pkg:tool", "bin:tool");
  expect_cases("exit-in-library",
               {
                   {"a package with only a library",
                    {tool_binary, edge("effect_exec", "sym:core::util::die", "cap:exec")}, {text}},
                   {"a package that also has a binary",
                    {tool_binary, edge("effect_exec", "sym:tool::run", "cap:exec")}, {}},
                   {"no binary targets at all",
                    {edge("effect_exec", "sym:a::f", "cap:exec"), edge("effect_exec", "sym:b", "cap:exec")},
                    {text, text}},
                   {"only symbol ids",
                    {edge("effect_exec", "file:src/main.rs", "cap:exec"), edge("effect_exec", "pkg:core", "cap:exec")},
                    {}},
                   {"only package-to-binary edges make binary packages",
                    {bare_edge("contains", "dir:core", "bin:core"), bare_edge("contains", "pkg:core", "sym:core::main"),
                     edge("effect_exec", "sym:core::f", "cap:exec")},
                    {text}},
                   {"test code",
                    {edge("effect_exec", "sym:core::f", "cap:exec", R"({"role":"test"})")}, {}},
               });
}

}  // namespace
}  // namespace jeq_score::metrics
