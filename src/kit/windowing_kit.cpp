// Kit decisions that need no window.
#include "kit/windowing_kit.h"

namespace machinedata {

// Turns a dialog command into a push-button event, or into nothing unless its notification is 0 or
// 1; unused record entries stay 0.
std::optional<KitEvent> PushButtonEvent(int32_t dialog_number, int32_t control_id,
                                        int32_t notification) {
  if (notification != 0 && notification != 1) return std::nullopt;
  KitEvent event;
  event.type = kEventPushButton;
  event.record[0] = dialog_number;
  event.record[1] = control_id;
  return event;
}

}  // namespace machinedata
