#include "app/watch/debounce.hpp"

namespace app_lib::watch {

std::optional<std::chrono::milliseconds> Debounce::remaining() const {
  if (!last_) return std::nullopt;
  const auto left = *last_ + quiet_ - now_();
  if (left <= left.zero()) return std::chrono::milliseconds::zero();
  // Rounded up, so a wait of that long never ends just short of the burst.
  return std::chrono::ceil<std::chrono::milliseconds>(left);
}

bool Debounce::due() {
  if (!last_ || now_() - *last_ < quiet_) return false;
  last_.reset();
  return true;
}

}  // namespace app_lib::watch
