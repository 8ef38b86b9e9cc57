#include "jeq_mcp/mcp.hpp"

#include <cerrno>
#include <cstring>

#include "host.hpp"
#include "jeq_mcp/tools.hpp"
#include "jeq_score/json_text.hpp"

namespace jeq_mcp {

// ---- Trouble ----

Trouble Trouble::read_failure(std::string path, std::string error) {
  Trouble t;
  t.kind = Kind::read;
  t.path = std::move(path);
  t.text = std::move(error);
  return t;
}

Trouble Trouble::message(std::string text) {
  Trouble t;
  t.kind = Kind::message;
  t.text = std::move(text);
  return t;
}

Trouble Trouble::fixed(std::string text) {
  Trouble t = message(std::move(text));
  t.kind = Kind::fixed;
  return t;
}

Trouble Trouble::no_such_rule(std::string name) {
  Trouble t = message(std::move(name));
  t.kind = Kind::no_such_rule;
  return t;
}

Trouble Trouble::refusal(std::string rule, std::string field, std::vector<std::string> objections, bool lowers,
                         bool unchanged) {
  Trouble t;
  t.kind = Kind::refusal;
  t.rule = std::move(rule);
  t.field = std::move(field);
  t.objections = std::move(objections);
  t.lowers = lowers;
  t.unchanged = unchanged;
  return t;
}

std::string Trouble::display() const {
  switch (kind) {
    case Kind::read: return "could not read " + path + ": " + text;
    case Kind::message:
    case Kind::fixed: return text;
    case Kind::no_such_rule:
      return "there is no rule named '" + text + "' in this tree. Call rules to see the ones in force.";
    case Kind::refusal: break;
  }
  if (unchanged) return rule + "." + field + " is already that. Nothing to change.";
  std::string out = lowers ? "Refused: this would lower the standard, and only a person may do that.\n"
                           : "Refused: this cannot be shown to raise the standard, so only a person may make it.\n";
  for (const auto& objection : objections) out += "  " + rule + "." + objection + "\n";
  out += "You may make " + rule + " stricter. If this change is the right one, say so to the person you are working "
         "with and let them run: jeq config set " + rule + "." + field + " <value>";
  return out;
}

// ---- text ----

namespace {

bool white(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The code point starting at s[at] and its length; length 0 when the bytes
// there are not one well-formed UTF-8 sequence.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || at + n > s.size()) return {0, 0};
  char32_t c = n == 1 ? b : b & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    const auto k = static_cast<unsigned char>(s[at + i]);
    if ((k >> 6) != 0x2) return {0, 0};
    c = (c << 6) | (k & 0x3f);
  }
  return {c, n};
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [c, n] = decode(text, begin);
    if (n == 0 || !white(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) >> 6) == 0x2 && end - start < 4) --start;
    const auto [c, n] = decode(text, start);
    if (n != end - start || !white(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string write(const Json& value, int indent) { return jeq_score::json_text::write(value, indent); }

// ---- replies ----

std::string error_reply(Json id, std::int64_t code, std::string_view message) {
  Json reply = Json::object();
  reply["error"] = Json{{"code", code}, {"message", std::string(message)}};
  reply["id"] = std::move(id);
  reply["jsonrpc"] = "2.0";
  return write(reply);
}

Json initialize_result() {
  return Json{{"capabilities", Json{{"tools", Json::object()}}},
              {"protocolVersion", "2025-06-18"},
              {"serverInfo", Json{{"name", "jeq"}, {"version", "0.1.22"}}}};
}

namespace {

// The object of a line that asks for an answer; otherwise what the line gets
// without being run: no reply (blank, or no id) or the parse error.
std::expected<Json, std::optional<std::string>> read_request(std::string_view line) {
  const std::string_view text = trim(line);
  if (text.empty()) return std::unexpected(std::optional<std::string>());
  // Bounded in depth: the id is copied and written back, params walked.
  auto read = jeq_score::json_text::read(text);
  if (!read || !read->is_object()) return std::unexpected(error_reply(nullptr, -32700, "Parse error"));
  if (!read->contains("id")) return std::unexpected(std::optional<std::string>());
  return std::move(*read);
}

}  // namespace

std::optional<std::string> decline(std::string_view line, std::int64_t code, std::string_view message) {
  auto request = read_request(line);
  if (!request) return std::move(request.error());
  return error_reply(std::move((*request)["id"]), code, message);
}

std::optional<std::string> handle_line(Session& session, std::string_view line) {
  auto request = read_request(line);
  if (!request) return std::move(request.error());
  Json& message = *request;
  auto id = message.find("id");
  const auto method = message.find("method");
  const std::string_view name = method != message.end() && method->is_string()
                                    ? std::string_view(method->get_ref<const std::string&>())
                                    : std::string_view();
  Json result;
  if (name == "initialize") {
    result = initialize_result();
  } else if (name == "tools/list") {
    // The catalogue never changes: written once and set into each reply
    // after the members that sort before "result".
    static const std::string catalogue = write(tools::list());
    Json head = Json::object();
    head["id"] = std::move(*id);
    head["jsonrpc"] = "2.0";
    std::string reply = write(head);
    reply.pop_back();
    reply.reserve(reply.size() + catalogue.size() + 11);
    return reply.append(",\"result\":").append(catalogue).append("}");
  } else if (name == "tools/call") {
    const auto params = message.find("params");
    result = tools::call(session, params != message.end() ? *params : Json::object());
  } else {
    return error_reply(std::move(*id), -32601, "Method not found");
  }
  Json reply = Json::object();
  reply["id"] = std::move(*id);
  reply["jsonrpc"] = "2.0";
  reply["result"] = std::move(result);
  return write(reply);
}

// ---- the session ----

// The paths a held scan depends on, and how each stood when it was made.
struct Session::Looked {
  Looked(const std::string& root, std::vector<std::string> paths) : watch(root, std::move(paths)) {}
  host::Watch watch;
  std::vector<host::Seen> seen;
  // No file was written just before the look, and the notices are this
  // scan's: without both every file is looked at again.
  bool settled = true;
};

Session::Session(const jeq_rust::extract::Parallel& parallel, jeq_rust::extract::Kept::Key key,
                 std::unique_ptr<Notices> notices)
    : parallel_(&parallel), kept_(std::move(key)), notices_(std::move(notices)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

std::optional<std::string> Session::handle(std::string_view line) { return handle_line(*this, line); }

void Session::forget() {
  root_.reset();
  scan_.reset();
  looked_.reset();
}

Outcome<std::string> root_from(const Json& arguments) {
  if (arguments.is_object()) {
    const auto path = arguments.find("path");
    if (path != arguments.end() && path->is_string() && !path->get_ref<const std::string&>().empty())
      return path->get<std::string>();
  }
  auto here = host::current_directory();
  if (!here) return std::unexpected(Trouble::read_failure(".", here.error()));
  return *here;
}

Outcome<std::string> canonical_root(const std::string& root) {
  auto canonical = host::canonical(root);
  if (!canonical) return std::unexpected(Trouble::read_failure(root, canonical.error()));
  if (!host::is_directory(*canonical)) return std::unexpected(Trouble::read_failure(root, std::strerror(ENOTDIR)));
  return *canonical;
}

bool Session::unchanged() {
  // The host's notices spare the look at every file, except after a look
  // that could not tell a write from the scan's own read.
  if (notices_ && looked_->settled && !notices_->any()) return true;
  return looked_->watch.look() == looked_->seen;
}

Outcome<const Json*> Session::report_for(const Json& arguments) {
  auto root = root_from(arguments);
  if (!root) return std::unexpected(root.error());
  auto canonical = canonical_root(*root);
  if (!canonical) return std::unexpected(canonical.error());
  if (root_ && *root_ == *canonical && looked_ && unchanged()) return &scan_->report;

  std::optional<std::string> project;
  if (const std::string file = *canonical + "/jeq.json"; host::is_regular_file(file)) project = file;
  // Looked at before the scan reads them, so that a file written meanwhile
  // shows as changed at the next call. A file written just before is
  // taken as changed at the next call too: file times lag the clock, and a
  // second write within one tick of the first would not move them.
  const host::Time began = host::wall_clock();
  auto [dirs, paths] = host::watched(*canonical);
  if (notices_) {
    std::vector<std::string> absolute;
    for (const auto& rel : dirs) absolute.push_back(rel.empty() ? *canonical : *canonical + "/" + rel);
    notices_->watch(absolute);
  }
  paths.insert(paths.begin(), dirs.begin(), dirs.end());
  auto looked = std::make_unique<Looked>(*canonical, std::move(paths));
  looked->seen = looked->watch.look();
  for (host::Seen& seen : looked->seen)
    if (!host::settled(seen, began)) {
      seen.inode = ~0ull;
      looked->settled = false;
    }
  ++scans_;
  auto scanned = jeq_scan::tree(*canonical, project, jeq_scan::Quote::lines, *parallel_, kept_);
  if (!scanned) {
    // The notices now watch the failed root: the held scan is looked at in
    // full from here on.
    if (looked_) looked_->settled = false;
    return std::unexpected(Trouble::message(scanned.error()));
  }
  root_ = std::move(*canonical);
  scan_ = std::move(*scanned);
  looked_ = std::move(looked);
  return &scan_->report;
}

}  // namespace jeq_mcp
