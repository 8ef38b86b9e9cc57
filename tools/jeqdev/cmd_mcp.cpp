// jeqdev mcp [--port N] [--root DIR]: the MCP endpoint without the window,
// until SIGINT or SIGTERM (exit 0). It prints its address once listening;
// --port 0 takes a free port; DIR (its working directory) is the root of
// tool calls that name none. A failure to listen is printed, exit 1.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/mcp/mcp.hpp"
#include "app/os/parallel/parallel.hpp"
#include "options.hpp"
#include "registry.hpp"

namespace {

using jeqdev::Applied;

struct Serve {
  std::uint16_t port = app_lib::mcp::PORT;
  std::string root;
};

constexpr jeqdev::Option<Serve> kOptions[] = {
    {"--port", "N", jeqdev::port_into<Serve, &Serve::port>},
    {"--root", "DIR", [](Serve& s, std::string_view value) -> Applied { return s.root = value, Applied{}; }},
};

int usage(const std::string& why) {
  std::fprintf(stderr, "%s\nusage: jeqdev mcp%s\n", why.c_str(), jeqdev::option_usage(kOptions).c_str());
  return 2;
}

int run(std::span<const std::string_view> args) {
  Serve serve;
  const auto parsed = jeqdev::parse_options(args, kOptions, serve);
  if (!parsed) return usage(parsed.error());
  if (*parsed != args.size()) return usage("unexpected " + std::string(args[*parsed]));
  if (!serve.root.empty() && chdir(serve.root.c_str()) != 0) {
    std::fprintf(stderr, "%s: %s\n", serve.root.c_str(), std::strerror(errno));
    return 1;
  }

  // The signals are taken here, not by whichever thread they would reach.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  app_lib::mcp::Endpoint endpoint(app_lib::parallel::threads());
  const auto bound = endpoint.listen(serve.port);
  if (!bound) {
    std::fprintf(stderr, "%s\n", bound.error().c_str());
    return 1;
  }
  if (auto served = endpoint.serve(); !served) {
    std::fprintf(stderr, "could not start the MCP server: %s\n", served.error().c_str());
    return 1;
  }
  std::printf("%s\n", app_lib::mcp::address(*bound).c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  endpoint.stop();
  return 0;
}

const bool registered = jeqdev::add({"mcp", "[--port N] [--root DIR]", run});

}  // namespace
