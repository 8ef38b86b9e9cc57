#pragma once
// Hand-written fact streams for the rule tests: one line per fact, in the
// stream's own text form, read back through the forgiving reader.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "jeq_score/config.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_store/facts.hpp"

namespace jeq_score::metrics::testing {

// An edge with one piece of evidence at file:line, columns 4-9.
inline std::string edge(std::string_view kind, std::string_view from, std::string_view to,
                        std::string_view attrs = "{}", std::string_view file = "src/lib.rs", int line = 1) {
  return fmt::format(
      R"({{"t":"edge","kind":"{}","from":"{}","to":"{}","ev":[{{"file":"{}","line":[{},{}],"col":[4,9],"extractor":"rust"}}],"attrs":{}}})",
      kind, from, to, file, line, line, attrs);
}

// An edge without evidence.
inline std::string bare_edge(std::string_view kind, std::string_view from, std::string_view to,
                             std::string_view attrs = "{}") {
  return fmt::format(R"({{"t":"edge","kind":"{}","from":"{}","to":"{}","attrs":{}}})", kind, from, to, attrs);
}

inline std::string node(std::string_view kind, std::string_view id, std::string_view attrs = "{}") {
  return fmt::format(R"({{"t":"node","id":"{}","kind":"{}","attrs":{}}})", id, kind, attrs);
}

inline std::string file(std::string_view path, std::string_view lines, bool test = false) {
  return node("file", fmt::format("file:{}", path),
              fmt::format(R"({{"lines":{},"path":"{}"{}}})", lines, path, test ? R"(,"role":"test")" : ""));
}

inline jeq_store::facts::Stream stream(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return jeq_store::facts::Stream::from_ndjson(text);
}

inline Metrics measure(const std::vector<std::string>& lines,
                       const config::Config& config = config::Config::starting()) {
  return Metrics::compute(stream(lines), config);
}

inline const Measure& rule(const Metrics& m, std::string_view id) {
  static const Measure none;
  const auto* found = m.get(id);
  EXPECT_NE(found, nullptr) << id;
  return found ? *found : none;
}

inline std::vector<std::string> whats(const Measure& measure) {
  std::vector<std::string> out;
  for (const auto& f : measure.findings) out.push_back(f.what);
  return out;
}

// A case of a table: a stream and the messages one rule gives for it.
struct Case {
  std::string name;
  std::vector<std::string> facts;
  std::vector<std::string> expected;
};

inline void expect_cases(std::string_view rule_id, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = measure(c.facts);
    const auto& r = rule(m, rule_id);
    EXPECT_EQ(whats(r), c.expected);
    // No measured lines: the floor of the scale makes each finding worth 20.
    EXPECT_DOUBLE_EQ(r.value, 20.0 * static_cast<double>(c.expected.size()));
  }
}

}  // namespace jeq_score::metrics::testing
