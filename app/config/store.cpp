/*
 * Resolves a file name against the configuration home, then reads and parses it or writes it. The
 * first step that fails ends the call; reading reduces each cause to nullopt, while writing
 * returns an error text.
 */
#include "app/config/store.hpp"

#include "app/config/errors.hpp"
#include "app/config/home.hpp"
#include "app/config/put.hpp"

namespace app_lib::config {

std::optional<Document> read_home_document(const std::filesystem::path& name) {
  auto dir = home();
  if (!dir) return std::nullopt;
  auto text = read_text(*dir / name);
  if (!text) return std::nullopt;
  auto doc = parse_document(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::expected<void, std::string> put_home_file(const std::filesystem::path& name, std::string_view bytes) {
  auto dir = home();
  if (!dir) return errors::no_home();
  return put(*dir / name, bytes);
}

}  // namespace app_lib::config
