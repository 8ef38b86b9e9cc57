#pragma once
// Rule edits must empty the desktop score cache, which belongs to the scoring
// command. It registers its emptying function here at start-up; until then
// emptying does nothing.
namespace app_lib::config {

using ForgetScore = void (*)();

void set_forget_score(ForgetScore forget);
void forget_score();

}  // namespace app_lib::config
