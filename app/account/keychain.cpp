/*
 * Keeps the session token as an item in the desktop's Secret Service, reached through libsecret.
 * The read, save and clear operations share one path: open the service, search by two fixed
 * attributes while asking for an unlock, then act on the matches. A failed step ends the operation
 * with a fixed message, and libsecret's own error text is freed unread. The calls are synchronous
 * with no cancellable, so the caller's thread waits for the service, and for an unlock prompt if
 * one appears.
 */
#include <libsecret/secret.h>

#include <memory>
#include <utility>
#include <vector>

#include "app/account/vault.hpp"
#include "app/text/utf8.hpp"

namespace app_lib::account {
namespace {

// The tests compare these four texts word for word, so a change here needs the same change there.
const std::string kOpen = "Cannot open the OS keychain. Unlock it and retry.";
const std::string kRead = "Cannot read the OS keychain. Unlock it and retry.";
const std::string kSave = "Cannot save sign-in in the OS keychain. Unlock it and retry.";
const std::string kClear =
    "The session is revoked, but its OS keychain entry could not be removed. Unlock it and retry.";

// The name is not matched, so an item another tool stored under the same
// two attributes is the same item.
SecretSchema schema() {
  // Zeroing matters: libsecret stops at the first attribute with a null name, so the entries after
  // the second must stay empty.
  SecretSchema s{};
  s.name = "jeqapp.desktop.Session";
  s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}
const SecretSchema kSchema = schema();

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using Service = std::unique_ptr<SecretService, Unref>;

// Owns the list and one reference to each item in it. The pointers that items() hands out are
// borrowed, so they are valid only while this object lives. A move leaves a null list behind,
// which g_list_free_full accepts as empty.
struct ItemList {
  GList* list = nullptr;
  ItemList() = default;
  ItemList(ItemList&& other) noexcept : list(std::exchange(other.list, nullptr)) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(list, g_object_unref); }
  std::vector<SecretItem*> items() const {
    std::vector<SecretItem*> out;
    for (GList* l = list; l != nullptr; l = l->next) out.push_back(static_cast<SecretItem*>(l->data));
    return out;
  }
};

// The table has no destroy functions because its keys and values are string literals. The casts
// only satisfy the signature; nothing may write to or free them.
struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  Attributes() {
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>("jeqapp.desktop"));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>("jeqhost-session"));
  }
  ~Attributes() { g_hash_table_unref(table); }
};

// Opens the entry: a fresh service connection with a session for secrets.
std::expected<Service, std::string> entry() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::unexpected(kOpen);
  }
  // The call returned a reference of our own, which Unref gives back when the pointer dies.
  return Service(service);
}

// Every matching item, unlocked where the service lets us. A locked
// collection would otherwise hide its items, so that reading answered
// "none" and clearing "removed" while the token stays.
std::expected<ItemList, bool> search(SecretService* service, bool load_secrets) {
  Attributes attributes;
  GError* error = nullptr;
  // SECRET_SEARCH_ALL is what makes duplicates visible; without it libsecret returns a single
  // match, and save and clear would leave the others behind. Secrets are loaded only for reading.
  const int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
  ItemList found;
  found.list = secret_service_search_sync(service, &kSchema, attributes.table, static_cast<SecretSearchFlags>(flags),
                                          nullptr, &error);
  // Failure is told by error and not by a null list, since a search without matches is a null list
  // too.
  if (error != nullptr) {
    g_error_free(error);
    return std::unexpected(false);
  }
  // An unlock can be refused without an error. One item still locked fails the whole search, even
  // when other matches are open. The false carries no meaning; each caller picks its own message.
  for (SecretItem* item : found.items())
    if (secret_item_get_locked(item)) return std::unexpected(false);
  return found;
}

}  // namespace

// Has three outcomes: a token, an empty optional when no item matches, or an error. An item that
// exists but can't be used is an error, never "none".
std::expected<std::optional<Secret>, std::string> Keychain::read() {
  auto service = entry();
  if (!service) return std::unexpected(service.error());
  auto found = search(service->get(), true);
  if (!found) return std::unexpected(kRead);
  const auto items = found->items();
  if (items.empty()) return std::optional<Secret>();
  // With several matches the first in the service's answer is used, the same position that save
  // keeps.
  SecretValue* value = secret_item_get_secret(items.front());
  if (value == nullptr) return std::unexpected(kRead);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<Secret> token;
  // The bytes belong to value, so they must be checked and taken before the unref below.
  if (bytes != nullptr && app_lib::text::is_utf8({bytes, length})) token.emplace(std::string_view(bytes, length));
  secret_value_unref(value);
  if (!token) return std::unexpected(kRead);
  return token;
}

std::expected<void, std::string> Keychain::save(std::string_view token) {
  auto service = entry();
  if (!service) return std::unexpected(service.error());
  auto found = search(service->get(), false);
  if (!found) return std::unexpected(kSave);
  // libsecret copies the bytes into its own wiped memory.
  SecretValue* value = secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain");
  GError* error = nullptr;
  const auto items = found->items();
  bool saved = false;
  if (items.empty()) {
    Attributes attributes;
    saved = secret_service_store_sync(service->get(), &kSchema, attributes.table, SECRET_COLLECTION_DEFAULT,
                                      "jeq session", value, nullptr, &error) != FALSE;
  } else {
    // Replaces the secret inside the existing item, so its label and collection stay as they were,
    // even if another tool created it.
    saved = secret_item_set_secret_sync(items.front(), value, nullptr, &error) != FALSE;
    // One item only: the others go.
    for (std::size_t i = 1; saved && i < items.size(); ++i)
      saved = secret_item_delete_sync(items[i], nullptr, &error) != FALSE;
  }
  secret_value_unref(value);
  if (error != nullptr) g_error_free(error);
  if (!saved) return std::unexpected(kSave);
  return {};
}

std::expected<void, std::string> Keychain::clear() {
  auto service = entry();
  if (!service) return std::unexpected(service.error());
  auto found = search(service->get(), false);
  if (!found) return std::unexpected(kClear);
  // No match means no iteration and thus success, so clearing twice is fine. A failure stops here;
  // items deleted before it stay deleted, and a later call searches afresh for the rest.
  for (SecretItem* item : found->items()) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &error)) {
      if (error != nullptr) g_error_free(error);
      return std::unexpected(kClear);
    }
  }
  return {};
}

}  // namespace app_lib::account
