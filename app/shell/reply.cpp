#include <atomic>

#include "internal.hpp"

namespace app_shell {

struct Reply::State {
  std::function<void(bool, std::string)> deliver;
  std::atomic<bool> answered{false};

  explicit State(std::function<void(bool, std::string)> d) : deliver(std::move(d)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool answer(bool ok, const Json& value) {
    if (answered.exchange(true)) return false;
    deliver(ok, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    return true;
  }

  ~State() { answer(false, "the command ended without an answer"); }
};

// The page's bridge script reads "[1, value]" as an answer and "[0, error]"
// as a rejection. The reply is answered exactly once, so the references
// taken here are dropped exactly once.
Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  return Reply::to([reply, js](bool ok, std::string json) {
    std::string text = std::string(ok ? "[1," : "[0,") + json + "]";
    on_main([reply, js, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
}

Reply Reply::to(std::function<void(bool ok, std::string json_text)> deliver) {
  return Reply(std::make_shared<State>(std::move(deliver)));
}

void Reply::resolve(const Json& value) const { state_->answer(true, value); }
void Reply::reject(const Json& error) const { state_->answer(false, error); }
bool Reply::answered() const { return state_->answered.load(); }

}  // namespace app_shell
