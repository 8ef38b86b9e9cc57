// The output channel's messages, written without a JSON value in between: a
// terminal can produce hundreds of megabytes a second, and each byte becomes
// a number.
#include "term.hpp"

namespace app_lib::term {

text::JsonText message(const Output& output) {
  auto out = text::JsonText::object();
  switch (output.kind) {
    case Output::Kind::data:
      out.text("kind", "data").bytes("value", output.bytes);
      break;
    case Output::Kind::error:
      out.text("kind", "error").text("value", output.text);
      break;
    case Output::Kind::end:
      out.text("kind", "end");
      break;
  }
  return out.done();
}

}  // namespace app_lib::term
