#pragma once
// The application context: the build's constant settings that the shell is
// built from — who the application is, its one window, its page assets, its
// window icon and which built-in shell commands a page may call.
#include <cstdint>
#include <string>
#include <vector>

#include "asset_table.hpp"

namespace app_context {

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};

struct Window {
  std::string label;
  std::string url;  // a path inside the application
  std::string title;
  double width = 0, height = 0;  // logical pixels
  bool devtools = false;
};

// One built-in command a page may call, from windows whose label matches.
struct Grant {
  std::string command;  // "plugin:{group}|{command}"
  std::string windows;  // glob pattern over window labels
};

struct Icon {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 8 bits per channel
};

struct Context {
  std::string product_name;
  Version version;
  std::string identifier;
  std::vector<Window> windows;
  std::string content_policy;  // sent with every page the shell serves
  std::string frontend_dist;
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  std::string package_name, package_description, package_authors, program_name;
  AssetTable assets;
  Icon icon;
  std::vector<Grant> grants;
};

// Builds the context over the asset table. Throws std::runtime_error when a
// constant of the build does not parse; start-up turns that into its failure.
Context inner(const AssetTable& assets);

// Parses "major.minor.patch"; throws std::runtime_error otherwise.
Version parse_version(const std::string& text);

// Whether a window label matches a grant's pattern ("*" and "?" wildcards).
bool glob_match(const std::string& pattern, const std::string& label);

}  // namespace app_context
