// The data dialog's loop.
#include "driver/dialog_loop.h"

#include "facts/install_language.h"

namespace machinedata {

// Runs the data dialog as a loop that rebuilds it before each wait for an event, in the language
// chosen here.
int32_t DataDialogFor(int32_t interface_language) {
  return interface_language == kLanguagePolish ? kDataDialogPolish : kDataDialogEnglish;
}

void RunDialogLoop(WindowingKit& kit, int32_t interface_language, const PasteLine& paste_line) {
  const std::string_view shown_text = paste_line.Text();
  int32_t event_type = 0;
  int32_t event_record[kEventRecordSize] = {};
  bool loop_end = false;
  while (!loop_end) {
    kit.WDialogUnload();
    kit.WDialogLoad(DataDialogFor(interface_language));
    kit.WDialogShow(kShowModeless);
    // Put back on every pass, so an edit in the field lasts only until the next event, whichever
    // event that is.
    kit.WDialogPutString(kDataField, shown_text);
    kit.WNextEvent(event_type, event_record);
    if (event_type != kEventPushButton) continue;
    if (event_record[1] == kCopyButton) kit.WClipboardPutString(shown_text);
    if (event_record[1] == kCloseButton) loop_end = true;
  }
}

}  // namespace machinedata
