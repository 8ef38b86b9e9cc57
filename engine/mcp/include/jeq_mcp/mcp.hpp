#pragma once
// The MCP protocol core: one JSON-RPC 2.0 line in, at most one compact
// reply line out. It answers "initialize", "tools/list" and "tools/call";
// its only state is the session's last repository scan. No transport, no
// thread and no lock of its own: the caller serialises calls.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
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

// The host's word that nothing happened in some directories, cheaper to
// have than a look at each of their files: a hint only, for a session that
// would otherwise look at every file it read before each answer.
class Notices {
 public:
  virtual ~Notices() = default;
  // Watches these directories from now on, and no others.
  virtual void watch(const std::vector<std::string>& dirs) = 0;
  // False only when certainly nothing was created, written, moved or removed
  // in them since watch or the last call.
  virtual bool any() = 0;
};

class Session {
 public:
  // parallel spreads a scan's parsing; it must outlive the session. key
  // names a file's content for the reuse between scans (a native caller
  // passes Git's blob id); without one the text itself is the key.
  explicit Session(const jeq_rust::extract::Parallel& parallel = jeq_rust::extract::serial(),
                   jeq_rust::extract::Kept::Key key = {}, std::unique_ptr<Notices> notices = nullptr);
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // handle_line on this session.
  [[nodiscard]] std::optional<std::string> handle(std::string_view line);

  // The report of the root the tool arguments name, lent until the next
  // call on the session. The held scan answers when it is of the same
  // canonical root and none of the files it read, the directories it
  // walked or the root's project file changed since; otherwise the root is
  // scanned again, through what the last scan kept. A failed scan keeps the
  // scan held before.
  [[nodiscard]] Outcome<const Json*> report_for(const Json& arguments);

  // Drops the held scan, whichever root it was of.
  void forget();

  // The canonical root of the held scan, and how many scans were made.
  const std::optional<std::string>& root() const { return root_; }
  std::size_t scans() const { return scans_; }

  struct Looked;

 private:
  // Whether what the held scan read still stands as it was.
  bool unchanged();

  const jeq_rust::extract::Parallel* parallel_;
  jeq_rust::extract::Kept kept_;
  std::optional<std::string> root_;
  std::optional<jeq_scan::Scanned> scan_;
  std::unique_ptr<Looked> looked_;  // what the held scan's files looked like
  std::unique_ptr<Notices> notices_;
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
