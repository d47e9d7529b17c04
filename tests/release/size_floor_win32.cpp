// The floor the program's size and start-up are measured against: the least a program can be that
// compresses a line with zlib and shows it in a dialog from its resources until it is closed.
// Built again with one FLOOR_WITH_* stage of the program's own start-up, it tells what that stage
// costs at start-up.
#include <windows.h>
#include <zlib.h>

#if defined(FLOOR_WITH_COMMON_CONTROLS)
#include <commctrl.h>
#elif defined(FLOOR_WITH_ADAPTER_PROBE)
#include <iphlpapi.h>
#endif

namespace {

INT_PTR CALLBACK FloorDialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    DestroyWindow(dialog);
    PostQuitMessage(0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HWND owner = nullptr;
#if defined(FLOOR_WITH_COMMON_CONTROLS)
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
#elif defined(FLOOR_WITH_ADAPTER_PROBE)
  static IP_ADAPTER_INFO adapters[16];
  ULONG adapters_size = sizeof adapters;
  GetAdaptersInfo(adapters, &adapters_size);
#elif defined(FLOOR_WITH_OWNER_WINDOW)
  WNDCLASSW owner_class = {};
  owner_class.lpfnWndProc = DefWindowProcW;
  owner_class.hInstance = instance;
  owner_class.lpszClassName = L"floor.owner";
  RegisterClassW(&owner_class);
  owner = CreateWindowExW(0, L"floor.owner", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
#endif
  static const char kLine[] =
      "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
  Bytef packed[220];
  uLongf packed_size = sizeof packed;
  compress(packed, &packed_size, reinterpret_cast<const Bytef*>(kLine), sizeof kLine - 1);
  char text[2 * sizeof packed + 1] = {};
  for (uLongf i = 0; i < packed_size; ++i) {
    text[2 * i] = "0123456789abcdef"[packed[i] >> 4];
    text[2 * i + 1] = "0123456789abcdef"[packed[i] & 15];
  }

  HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(102), owner, FloorDialogProcedure, 0);
  SetDlgItemTextA(dialog, 1002, text);
  ShowWindow(dialog, SW_SHOW);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}
