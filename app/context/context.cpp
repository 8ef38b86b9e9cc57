/*
 * Assembles the fixed settings the desktop shell starts from and provides the version parser and
 * label matcher that go with them. inner fills a Context from literals, the caller's asset table
 * and an icon drawn in code, then flattens the permission groups into one grant per command. Each
 * grant names the window label "main", so it has to stay equal to the label of the window created
 * there. No mutable state is shared between calls.
 */
#include "context.hpp"

#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace app_context {
namespace {

// Only the application's own scripts run: the page can reach the terminal
// commands, so an injected script must not. Styles may be inline because
// components set style attributes, which cannot run code; https images
// (the account's avatar) run none either.
constexpr std::string_view kContentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: https:; font-src 'self'; connect-src 'self'; worker-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Owns nothing: the list points at an array that lives as long as the object it was initialised
// in, which for kGranted is the whole program.
struct Group {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// The default permission sets of the core groups and of the dialog group.
const std::array<Group, 10> kGranted{{
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
             "supports_multiple_windows", "toolkit_version", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
              "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
              "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
}};

// The page's link-click script opens outside links through this one command.
constexpr std::string_view kLinkOpener = "plugin:opener|open_url";

// A ring in the accent red on a transparent ground.
Icon draw_icon() {
  // All bytes start at zero, so pixels the loop skips stay fully transparent.
  Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  for (unsigned y = 0; y < 32; ++y) {
    for (unsigned x = 0; x < 32; ++x) {
      // Distances run from the pixel's centre to the icon's centre at (16, 16) and stay squared to
      // avoid a root. Pixel (16, 2) gives 0.25 + 182.25 = 182.5, between 81 and 210.25, and is
      // painted; (16, 16) gives 0.5 and is skipped.
      const double dx = x + 0.5 - 16, dy = y + 0.5 - 16, r2 = dx * dx + dy * dy;
      if (r2 > 14.5 * 14.5 || r2 < 9.0 * 9.0) continue;
      std::uint8_t* p = &icon.rgba[(y * 32 + x) * 4];
      p[0] = 0xc0, p[1] = 0x3b, p[2] = 0x2e, p[3] = 0xff;
    }
  }
  return icon;
}

unsigned number(std::string_view part, const std::string& text) {
  unsigned value = 0;
  // from_chars takes no sign or space for an unsigned value and stops at the first other
  // character, so the end must be checked too: "3x" parses as 3 but leaves the x. A value too
  // large for unsigned is reported through ec.
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc{} || end != part.data() + part.size())
    throw std::runtime_error("not a version: " + text);
  return value;
}

}  // namespace

Version parse_version(const std::string& text) {
  const auto first = text.find('.');
  const auto second = first == std::string::npos ? std::string::npos : text.find('.', first + 1);
  if (second == std::string::npos) throw std::runtime_error("not a version: " + text);
  const std::string_view all = text;
  return {number(all.substr(0, first), text), number(all.substr(first + 1, second - first - 1), text),
          number(all.substr(second + 1), text)};
}

// Matches without recursion: star remembers the latest "*" and mark the label position up to which
// it has absorbed characters. For "*n" and "main" the star takes "m", "a" and "i" one by one until
// "n" fits.
bool glob_match(const std::string& pattern, const std::string& label) {
  std::size_t p = 0, l = 0, star = std::string::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p, ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out matching nothing: p moves past it while l stays.
      star = p++, mark = l;
    } else if (star != std::string::npos) {
      // On a mismatch the latest star absorbs one more character and the rest of the pattern is
      // tried again from there.
      p = star + 1, l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the label is used up, only stars may remain in the pattern: "*" accepts an empty label,
  // while "main" against "mai" stops at 3 of 4 and fails.
  return p == pattern.size();
}

Context inner(const AssetTable& assets) {
  Context c;
  c.product_name = "jeq";
  c.version = parse_version("0.1.0");
  c.identifier = "jeqapp.desktop";
  c.windows.push_back({"main", "/", "jeq", 1280, 900, true});
  c.content_policy = std::string(kContentPolicy);
  c.frontend_dist = "../out";
  c.dev_url = "http://localhost:1420/";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.package_name = "jeq";
  c.package_description = "jeq as a desktop application";
  c.program_name = "app";
  // Copies pointers and counts only, so the arrays behind the table must outlive the context.
  c.assets = assets;
  c.icon = draw_icon();
  // Groups and their commands are listed alphabetically, so the grants come out sorted by command,
  // which the context test checks.
  for (const auto& group : kGranted)
    for (auto command : group.commands)
      c.grants.push_back({"plugin:" + std::string(group.name) + "|" + std::string(command), "main"});
  // Stays last, after the sorted grants: the test's order check leaves out exactly the final
  // entry.
  c.grants.push_back({std::string(kLinkOpener), "main"});
  return c;
}

}  // namespace app_context
