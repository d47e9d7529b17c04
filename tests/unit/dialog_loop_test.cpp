// The dialog loop against a scripted kit: which dialog, what is shown, copied and when it ends.
#include "driver/dialog_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace machinedata {
namespace {

// Records each kit call as a line of text and feeds the dialog loop from a queue of events, so a
// test can compare the whole conversation with an expected list. A test builds the kit with its
// script, hands it to RunDialogLoop together with a paste line, and then reads calls. The script
// has to end with the event that closes the dialog, since the loop keeps asking for events until
// it gets one. PushButtonEvent is tested apart from the loop, as a plain function from a control
// and its notification to an optional event.
class ScriptedKit : public WindowingKit {
 public:
  explicit ScriptedKit(std::deque<KitEvent> events) : events_(std::move(events)) {}

  void WStartup() override { calls.push_back("startup"); }
  void WindowOpen(int32_t) override { calls.push_back("open"); }
  void WDialogUnload() override { calls.push_back("unload"); }
  void WDialogLoad(int32_t dialog_number) override {
    calls.push_back("load " + std::to_string(dialog_number));
  }
  void WDialogShow(int32_t show_type) override {
    calls.push_back("show " + std::to_string(show_type));
  }
  void WDialogPutString(int32_t field, std::string_view text) override {
    calls.push_back("put " + std::to_string(field) + " " + std::string(text));
  }
  void WNextEvent(int32_t& event_type, int32_t (&event_record)[kEventRecordSize]) override {
    calls.push_back("wait");
    // A loop that misses its close event would otherwise read from an empty deque or never return.
    // The failure is recorded and a close event supplied, so the test fails but still ends.
    if (events_.empty()) {
      ADD_FAILURE() << "the loop waited for more events than the script holds";
      events_.push_back(Button(kCloseButton));
    }
    event_type = events_.front().type;
    for (int i = 0; i < kEventRecordSize; ++i) event_record[i] = events_.front().record[i];
    events_.pop_front();
  }
  void WClipboardPutString(std::string_view text) override {
    calls.push_back("clipboard " + std::string(text));
  }
  void WindowShut() override { calls.push_back("shut"); }

  // The second record entry carries the control. The first stays 102 even when the loop shows
  // dialog 103, so these tests also need the loop to accept an event whatever dialog number it
  // names.
  static KitEvent Button(int32_t id, int32_t type = kEventPushButton) {
    KitEvent event;
    event.type = type;
    event.record[0] = 102;
    event.record[1] = id;
    return event;
  }

  std::vector<std::string> calls;

 private:
  std::deque<KitEvent> events_;
};

PasteLine PasteLineOf(const std::string& text) {
  PasteLine paste_line;
  paste_line.buffer.Store(text);
  paste_line.length = static_cast<int32_t>(text.size());
  return paste_line;
}

std::vector<std::string> Pass(const std::string& dialog, const std::string& text) {
  return {"unload", "load " + dialog, "show 2", "put 1002 " + text, "wait"};
}

TEST(RunDialogLoop, ShowsAnewAfterEveryEventAndCopiesThePasteLine) {
  // Five events mean five passes. Only the first copies; controls 1 and 9 and a close id under
  // event type 5 just lead to another pass, and the last event ends the loop.
  ScriptedKit kit({ScriptedKit::Button(kCopyButton), ScriptedKit::Button(1), ScriptedKit::Button(9),
                   ScriptedKit::Button(kCloseButton, 5), ScriptedKit::Button(kCloseButton)});
  RunDialogLoop(kit, 2, PasteLineOf("#x\x9c-#"));
  std::vector<std::string> expected;
  for (int pass = 0; pass < 5; ++pass) {
    for (const std::string& call : Pass("102", "#x\x9c-#")) expected.push_back(call);
    if (pass == 0) expected.push_back("clipboard #x\x9c-#");
  }
  EXPECT_EQ(kit.calls, expected);
}

TEST(RunDialogLoop, PolishOnlyForLanguage1) {
  struct Case {
    int32_t language;
    const char* dialog;
  };
  const Case cases[] = {
      {1, "load 103"}, {2, "load 102"}, {0, "load 102"}, {-1, "load 102"}, {415, "load 102"}};
  for (const Case& c : cases) {
    ScriptedKit kit({ScriptedKit::Button(kCopyButton), ScriptedKit::Button(kCloseButton)});
    RunDialogLoop(kit, c.language, PasteLineOf("##"));
    // One pass makes five calls and the copy adds one, so two passes give 5 + 1 + 5 = 11. The load
    // calls sit at index 1 and, after the clipboard call at index 5, at index 7.
    ASSERT_EQ(kit.calls.size(), 11u);
    EXPECT_EQ(kit.calls[1], c.dialog) << c.language;
    EXPECT_EQ(kit.calls[7], c.dialog) << c.language;
  }
}

TEST(RunDialogLoop, NonPositiveLengthShowsAndCopiesAnEmptyText) {
  // The buffer still holds "#abc#" here, so an empty result shows that the length decides what is
  // shown and copied, not the buffer's contents.
  for (int32_t length : {0, -3}) {
    PasteLine paste_line = PasteLineOf("#abc#");
    paste_line.length = length;
    ScriptedKit kit({ScriptedKit::Button(kCopyButton), ScriptedKit::Button(kCloseButton)});
    RunDialogLoop(kit, 2, paste_line);
    EXPECT_EQ(kit.calls[3], "put 1002 ");
    EXPECT_EQ(kit.calls[5], "clipboard ");
  }
}

TEST(PushButtonEvent, ReportsClicksAndDialogCommandsButNotEditNotifications) {
  struct Case {
    int32_t control_id, notification;
    bool reported;
  };
  const Case cases[] = {
      {1016, 0, true},       // a click on the copy button
      {2, 0, true},          // Esc, the close box, or the close button
      {1, 0, true},          // Enter in the data box
      {1016, 1, true},       // an accelerator
      {1002, 0x300, false},  // text typed into the data box
      {1002, 0x100, false},  // the data box gains the focus
      {1002, 0x200, false},
  };
  for (const Case& c : cases) {
    std::optional<KitEvent> event = PushButtonEvent(103, c.control_id, c.notification);
    ASSERT_EQ(event.has_value(), c.reported) << c.control_id << '/' << c.notification;
    // An unreported notification gives an empty optional, which must not be dereferenced below.
    if (!event) continue;
    EXPECT_EQ(event->type, kEventPushButton);
    EXPECT_EQ(event->record[0], 103);
    EXPECT_EQ(event->record[1], c.control_id);
  }
}

}  // namespace
}  // namespace machinedata
