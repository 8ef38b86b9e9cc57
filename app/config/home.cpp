#include "app/config/home.hpp"

#include <cstdlib>

namespace app_lib::config {

std::optional<std::filesystem::path> home() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "jeq";
  }
  // An empty HOME would put the home relative to whatever the working
  // directory happens to be; treat it like a missing one.
  if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    return std::filesystem::path(user) / ".config" / "jeq";
  }
  return std::nullopt;
}

}  // namespace app_lib::config
