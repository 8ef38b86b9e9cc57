/*
 * Turns a View into the JSON text the page reads. to_text serialises what to_json builds, and
 * to_json writes its keys in a fixed sequence, since ordered_json keeps insertion order. An absent
 * optional becomes null instead of a missing key, so the top-level keys are the same in every
 * state.
 */
#include "app/account/view.hpp"

namespace app_lib::account {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

const char* status_name(Status status) {
  switch (status) {
    case Status::signed_out: return "signed_out";
    case Status::pending: return "pending";
    case Status::expired: return "expired";
    case Status::signed_in: return "signed_in";
    case Status::unavailable: return "unavailable";
  }
  // Reached only by a value outside the enumerators; with no default label, a compiler can warn
  // when a new status is not handled above.
  return "signed_out";
}

nlohmann::ordered_json to_json(const View& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = status_name(view.status);
  out["awaiting_browser"] = view.awaiting_browser;
  if (view.identity) {
    nlohmann::ordered_json id = nlohmann::ordered_json::object();
    id["account"] = view.identity->account;
    id["login"] = text_or_null(view.identity->login);
    id["name"] = text_or_null(view.identity->name);
    id["avatar"] = text_or_null(view.identity->avatar);
    out["identity"] = std::move(id);
  } else {
    out["identity"] = nullptr;
  }
  // An empty list is written as [], and only an absent one as null, so the two stay distinct.
  if (view.repos) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Repo& r : *view.repos) {
      nlohmann::ordered_json repo = nlohmann::ordered_json::object();
      repo["owner"] = r.owner;
      repo["name"] = r.name;
      repo["host"] = r.host;
      repo["installation"] = r.installation;
      repo["selection"] = r.selection;
      list.push_back(std::move(repo));
    }
    out["repos"] = std::move(list);
  } else {
    out["repos"] = nullptr;
  }
  out["repos_error"] = text_or_null(view.repos_error);
  out["error"] = text_or_null(view.error);
  return out;
}

std::string to_text(const View& view) {
  // Indent -1 gives one line. The replace handler writes U+FFFD for invalid UTF-8, where the
  // default handler would throw.
  return to_json(view).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace app_lib::account
