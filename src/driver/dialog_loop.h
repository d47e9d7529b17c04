// The data dialog's loop: shown anew after every event until the user closes it.
#pragma once

#include <cstdint>

#include "kit/windowing_kit.h"
#include "line/paste_line.h"

namespace machinedata {

constexpr int32_t kDataDialogEnglish = 102;
constexpr int32_t kDataDialogPolish = 103;
constexpr int32_t kCaptionField = 1001;
constexpr int32_t kDataField = 1002;
constexpr int32_t kCopyButton = 1016;
constexpr int32_t kCloseButton = 2;

// The dialog for an interface language: Polish for 1, English for any other value.
int32_t DataDialogFor(int32_t interface_language);

// Shows the paste line until the close button (or Esc, or the close box) is reported; the copy
// button puts the paste line itself on the clipboard, whatever the data box holds by then.
void RunDialogLoop(WindowingKit& kit, int32_t interface_language, const PasteLine& paste_line);

}  // namespace machinedata
