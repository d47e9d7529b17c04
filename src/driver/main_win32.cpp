// machinedata.exe: gathers this machine's facts and shows them, encoded, for pasting on a website.
#include <windows.h>

#include <cstdint>

#include "driver/compose_paste_line.h"
#include "driver/dialog_loop.h"
#include "facts/install_language.h"
#include "kit/windowing_kit_win32.h"

namespace machinedata {
namespace {

int32_t interface_language = 0;
MachineRecord machine_record;
MachineLine machine_line;
PasteLine paste_line;

int RunProgram() {
  DetectInstallLanguage(interface_language);
  std::unique_ptr<WindowingKit> kit = MakeWin32WindowingKit();
  kit->WStartup();
  GatherPasteLine(machine_record, machine_line, paste_line);
  kit->WindowOpen(kRootWindowHidden);
  RunDialogLoop(*kit, interface_language, paste_line);
  kit->WindowShut();
  return 0;
}

}  // namespace
}  // namespace machinedata

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return machinedata::RunProgram(); }
