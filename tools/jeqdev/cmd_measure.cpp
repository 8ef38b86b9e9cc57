// jeqdev measure DIR [--config FILE] | --facts FILE [--config FILE]: every
// rule's value and findings, as JSON with the rule ids in byte order. DIR is
// extracted and measured against its own standard (the project file found from
// DIR, or FILE); a stream given with --facts is measured against FILE, else
// the built-in standard (with the JEQ_ variables).
#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/os/parallel/parallel.hpp"
#include "jeq_score/config.hpp"
#include "jeq_score/json_text.hpp"
#include "jeq_score/metrics.hpp"
#include "jeq_score/report.hpp"
#include "jeq_store/facts.hpp"
#include "jeq_vfs/vfs.hpp"
#include "registry.hpp"
#include "jeq_rust/run.hpp"

namespace {

constexpr const char* usage = "usage: jeqdev measure DIR [--config FILE] | --facts FILE [--config FILE]\n";

int run(std::span<const std::string_view> args) {
  std::optional<std::string> dir, facts, config_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--facts" && i + 1 < args.size() && !facts) {
      facts = std::string(args[++i]);
    } else if (args[i] == "--config" && i + 1 < args.size() && !config_file) {
      config_file = std::string(args[++i]);
    } else if (!args[i].starts_with("--") && !dir) {
      dir = std::string(args[i]);
    } else {
      std::fputs(usage, stderr);
      return 1;
    }
  }
  if (dir.has_value() == facts.has_value()) {
    std::fputs(usage, stderr);
    return 1;
  }

  // A directory's facts go to measurement as records; a file's are read
  // back from its text. Both fill the stream the same way.
  jeq_store::facts::Stream stream;
  if (facts) {
    auto read = jeqdev::read_input(*facts);
    if (!read) {
      std::fprintf(stderr, "%s: cannot be read\n", facts->c_str());
      return 1;
    }
    stream = jeq_store::facts::Stream::from_ndjson(*read);
  } else {
    jeq_store::facts::StreamSink sink(stream);
    const auto extracted = jeq_rust::extract::run(jeq_vfs::from_dir(*dir), sink, app_lib::parallel::threads());
    if (!extracted) {
      jeqdev::print_error(extracted.error().display());
      return 1;
    }
  }
  auto config = dir            ? jeq_score::config::Config::resolve(config_file, *dir)
                : config_file ? jeq_score::config::Config::resolve(config_file, ".")
                              : jeq_score::config::Config::from_text(std::nullopt);
  if (!config) {
    jeqdev::print_error(config.error());
    return 1;
  }

  const auto metrics =
      jeq_score::metrics::Metrics::compute(stream, *config);
  nlohmann::json rules = nlohmann::json::object();
  for (const auto& [id, measure] : metrics.measures) {
    nlohmann::json findings = nlohmann::json::array();
    for (const auto& f : measure.findings) findings.push_back(jeq_score::finding_json(f));
    rules[id] = {{"findings", std::move(findings)}, {"value", measure.value}};
  }
  const nlohmann::json out = {{"lines", metrics.lines}, {"scale", metrics.scale}, {"rules", std::move(rules)}};
  std::printf("%s\n", jeq_score::json_text::write(out, 2).c_str());
  return 0;
}

const bool registered = jeqdev::add({"measure", "DIR [--config FILE] | --facts FILE [--config FILE]", run});

}  // namespace
