#include "internal.hpp"

namespace app_shell {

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

}  // namespace app_shell
