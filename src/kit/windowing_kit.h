// The operations the program asks of its windowing kit: dialogs, the event wait and the clipboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace machinedata {

constexpr int32_t kRootWindowHidden = 128;
constexpr int32_t kShowModeless = 2;
constexpr int32_t kEventPushButton = 3;
constexpr int kEventRecordSize = 16;

// What one event wait reports: the type and sixteen integers, of which the first is the dialog
// number and the second the control identifier.
struct KitEvent {
  int32_t type = 0;
  int32_t record[kEventRecordSize] = {};
};

class WindowingKit {
 public:
  virtual ~WindowingKit() = default;

  virtual void WStartup() = 0;
  virtual void WindowOpen(int32_t flags) = 0;
  virtual void WDialogUnload() = 0;
  virtual void WDialogLoad(int32_t dialog_number) = 0;
  virtual void WDialogShow(int32_t show_type) = 0;
  // Sets the field to the text less its trailing blanks.
  virtual void WDialogPutString(int32_t field, std::string_view text) = 0;
  virtual void WNextEvent(int32_t& event_type, int32_t (&event_record)[kEventRecordSize]) = 0;
  // Replaces the clipboard's contents with exactly these bytes as ANSI text.
  virtual void WClipboardPutString(std::string_view text) = 0;
  virtual void WindowShut() = 0;
};

// A dialog's WM_COMMAND as the event wait reports it: a push button's click (notification 0), the
// dialog manager's commands for Enter and Esc, or an accelerator (1). Edit-field notifications
// such as a change of text are not events.
std::optional<KitEvent> PushButtonEvent(int32_t dialog_number, int32_t control_id,
                                        int32_t notification);

}  // namespace machinedata
