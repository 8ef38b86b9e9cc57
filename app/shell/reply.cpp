#include <atomic>

#include "internal.hpp"

namespace app_shell {

// The page's bridge script reads "[1, value]" as an answer and "[0, error]"
// as a rejection.
struct Reply::State {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::atomic<bool> answered{false};

  State(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), js(c) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void send(std::string text) {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = js;
    on_main([r, c, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(c, text.c_str());
      webkit_script_message_reply_return_value(r, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }

  bool answer(bool ok, const Json& value) {
    if (answered.exchange(true)) return false;
    send(std::string(ok ? "[1," : "[0,") + value.dump(-1, ' ', false, Json::error_handler_t::replace) + "]");
    return true;
  }

  ~State() { answer(false, "the command ended without an answer"); }
};

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  return Reply(std::make_shared<Reply::State>(reply, js));
}

void Reply::resolve(const Json& value) const { state_->answer(true, value); }
void Reply::reject(const Json& error) const { state_->answer(false, error); }
bool Reply::answered() const { return state_->answered.load(); }

}  // namespace app_shell
