#pragma once
// What the windows and the headless driver share of the bridge types; free of
// GTK so that programs without a window link none of it.
#include <string>

#include "shell.hpp"

namespace app_shell {

// How a channel reaches its page: a window's script queue or a callback.
struct Channel::State {
  virtual ~State() = default;
  virtual bool send(std::string json_text) = 0;
  virtual bool open() = 0;
  virtual bool paced() const { return false; }
};

bool valid_event_name(const std::string& name);

}  // namespace app_shell
