#pragma once
#include <string_view>

namespace app_shell {

// The script injected at document start into the application's own pages:
// it defines `window.__JEQ__` (invoke, listen, Channel) over the reply-capable
// message handler "jeq", and sends outside links to the default browser.
extern const std::string_view kBridgeScript;

}  // namespace app_shell
