#pragma once
// The configuration home: the one directory per user that holds the desktop
// application's own files. Computed from the environment at every call.
#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::config {

// $XDG_CONFIG_HOME/jeq when that is set and not empty, else $HOME/.config/jeq
// when HOME is set and not empty, else nothing. Never touches the disk.
std::optional<std::filesystem::path> home();

}  // namespace app_lib::config
