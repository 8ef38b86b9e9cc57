#pragma once
// The MCP protocol core: one JSON-RPC 2.0 line in, at most one compact
// reply line out. It answers "initialize", "tools/list" and "tools/call";
// its only state is the session's last repository scan. No transport, no
// thread and no lock of its own: the caller serialises calls.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jeq_scan/scan.hpp"

namespace jeq_mcp {

using Json = nlohmann::json;

// The failure of a tool step; `display` is what the agent reads.
struct Trouble {
  enum class Kind { read, message, fixed, no_such_rule, refusal };
  Kind kind = Kind::message;
  std::string path;  // read
  std::string text;  // read: the error; message, fixed: the text; no_such_rule: the name
  // refusal
  std::string rule, field;
  std::vector<std::string> objections;
  bool lowers = false, unchanged = false;

  static Trouble read_failure(std::string path, std::string error);
  static Trouble message(std::string text);
  static Trouble fixed(std::string text);
  static Trouble no_such_rule(std::string name);
  static Trouble refusal(std::string rule, std::string field, std::vector<std::string> objections, bool lowers,
                         bool unchanged);

  std::string display() const;
};

template <typename T>
using Outcome = std::expected<T, Trouble>;

class Session {
 public:
  // parallel spreads a scan's parsing; it must outlive the session.
  explicit Session(const jeq_rust::extract::Parallel& parallel = jeq_rust::extract::serial());

  // handle_line on this session.
  [[nodiscard]] std::optional<std::string> handle(std::string_view line);

  // A copy of the report of the root the tool arguments name, scanning it
  // only when the session holds no scan of the same canonical root. A failed
  // scan keeps the scan held before.
  [[nodiscard]] Outcome<Json> report_for(const Json& arguments);

  // Drops the held scan, whichever root it was of.
  void forget();

  // The canonical root of the held scan, and how many scans were made.
  const std::optional<std::string>& root() const { return root_; }
  std::size_t scans() const { return scans_; }

 private:
  const jeq_rust::extract::Parallel* parallel_;
  std::optional<std::string> root_;
  std::optional<jeq_scan::Scanned> scan_;
  std::size_t scans_ = 0;
};

[[nodiscard]] std::optional<std::string> handle_line(Session& session, std::string_view line);

// The reply a line gets when it is refused with this error instead of run:
// none for a blank line or a notification, the parse error for a line that
// is no request.
[[nodiscard]] std::optional<std::string> decline(std::string_view line, std::int64_t code, std::string_view message);

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}, compact.
std::string error_reply(Json id, std::int64_t code, std::string_view message);

Json initialize_result();

// The root a tool's arguments name: a non-empty "path" string as it is,
// else the process's current directory.
[[nodiscard]] Outcome<std::string> root_from(const Json& arguments);

// The named root made absolute with every link resolved; it must be a
// directory. A failure names the root as the arguments named it.
[[nodiscard]] Outcome<std::string> canonical_root(const std::string& root);

// Unicode white space trimmed from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// JSON text as the core writes it: compact (indent < 0) or pretty with that
// many spaces; members in ascending key order.
std::string write(const Json& value, int indent = -1);

}  // namespace jeq_mcp
