// jeqdev readback FILE: reads a fact stream and writes every node and edge
// back through a fresh writer, header first when there is one. The counts of
// what was read and written go to stderr.
#include <cstdio>
#include <optional>
#include <string>

#include "jeq_schema/writer.hpp"
#include "jeq_store/facts.hpp"
#include "registry.hpp"

namespace {

int run(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    std::fputs("usage: jeqdev readback FILE\n", stderr);
    return 1;
  }
  const std::string path(args[0]);
  const auto text = jeqdev::read_input(path);
  if (!text) {
    std::fprintf(stderr, "jeqdev readback: cannot read %s\n", path.c_str());
    return 1;
  }
  const auto stream = jeq_store::facts::Stream::from_ndjson(*text);

  std::string out;
  jeq_schema::Writer writer(out);
  // The reader keeps no extractor name; this system has only the one.
  if (!stream.schema.empty() || !stream.root.empty())
    writer.fact(jeq_schema::Header{stream.schema, "rust", stream.root});
  for (const auto& node : stream.nodes) writer.node(node);
  for (const auto& edge : stream.edges) writer.edge(edge);

  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "read %zu nodes, %zu edges; wrote %zu nodes, %zu edges\n", stream.nodes.size(),
               stream.edges.size(), writer.nodes(), writer.edges());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

const bool registered = jeqdev::add({"readback", "FILE", run});

}  // namespace
