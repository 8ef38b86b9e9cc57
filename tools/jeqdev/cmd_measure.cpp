// jeqdev measure --facts FILE [--config FILE]: every rule's value and findings
// over a fact stream, as JSON with the rule ids in byte order. Without
// --config the built-in standard applies (with the JEQ_RULE_ variables).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "jeq_score/config.hpp"
#include "jeq_score/json_text.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_store/facts.hpp"
#include "registry.hpp"

namespace {

constexpr const char* usage = "usage: jeqdev measure --facts FILE [--config FILE]\n";

nlohmann::json finding_json(const jeq_score::metrics::Finding& f) {
  nlohmann::json out = {{"what", f.what}, {"file", f.file}, {"line", f.line}};
  if (f.col != std::pair<std::uint32_t, std::uint32_t>{0, 0}) out["col"] = {f.col.first, f.col.second};
  if (!f.text.empty()) out["text"] = f.text;
  if (f.item)
    out["item"] = {{"from", f.item->from}, {"kind", f.item->kind}, {"name", f.item->name}, {"to", f.item->to}};
  return out;
}

int run(std::span<const std::string_view> args) {
  std::optional<std::string> facts, config_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--facts" && i + 1 < args.size() && !facts) {
      facts = std::string(args[++i]);
    } else if (args[i] == "--config" && i + 1 < args.size() && !config_file) {
      config_file = std::string(args[++i]);
    } else if (!args[i].starts_with("--")) {
      std::fputs("jeqdev measure DIR: this build has no Rust extraction yet; measure a stream with --facts FILE\n",
                 stderr);
      return 1;
    } else {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  if (!facts) {
    std::fputs(usage, stderr);
    return 1;
  }
  std::ifstream in(*facts, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", facts->c_str());
    return 1;
  }
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) {
    std::fprintf(stderr, "%s: cannot be read\n", facts->c_str());
    return 1;
  }
  auto config = config_file ? jeq_score::config::Config::resolve(config_file, ".")
                            : jeq_score::config::Config::from_text(std::nullopt);
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    return 1;
  }

  const auto metrics =
      jeq_score::metrics::Metrics::compute(jeq_store::facts::Stream::from_ndjson(text), *config);
  nlohmann::json rules = nlohmann::json::object();
  for (const auto& [id, measure] : metrics.measures) {
    nlohmann::json findings = nlohmann::json::array();
    for (const auto& f : measure.findings) findings.push_back(finding_json(f));
    rules[id] = {{"findings", std::move(findings)}, {"value", measure.value}};
  }
  const nlohmann::json out = {{"lines", metrics.lines}, {"scale", metrics.scale}, {"rules", std::move(rules)}};
  std::printf("%s\n", jeq_score::json_text::write(out, 2).c_str());
  return 0;
}

const bool registered = jeqdev::add({"measure", "--facts FILE [--config FILE]", run});

}  // namespace
