// The windowing kit on Win32: the program's dialogs, event wait and clipboard.
#pragma once

#include <memory>

#include "kit/windowing_kit.h"

namespace machinedata {

// A kit over the resources linked into the running program.
std::unique_ptr<WindowingKit> MakeWin32WindowingKit();

}  // namespace machinedata
