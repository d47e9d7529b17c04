// The floor the program's size and start-up are measured against: the least a program can be that
// compresses a line with zlib and shows it in a dialog from its resources until it is closed.
// Built again with FLOOR_WITH_* stages of the program's own start-up, each done in the fewest
// calls, it tells what those stages cost at start-up; with all of them it does the program's whole
// work.
#include <windows.h>
#include <zlib.h>

#if defined(FLOOR_WITH_COMMON_CONTROLS)
#include <commctrl.h>
#endif
#if defined(FLOOR_WITH_ADAPTER_PROBE)
#include <iphlpapi.h>
#endif

namespace {

#if defined(FLOOR_WITH_DIALOG_WORK)
// The program's dialog 102 as its styling resource has it: the caption bold and blue, the data
// field in the regular weight.
constexpr int kCaptionField = 1001;
constexpr int kDataField = 1002;

HFONT DialogFont(int weight) {
  HDC screen = GetDC(nullptr);
  int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_MODERN | VARIABLE_PITCH,
                     "MS Sans Serif");
}

void StyleAndShow(HWND dialog, HINSTANCE instance) {
  SendDlgItemMessageW(dialog, kCaptionField, WM_SETFONT,
                      reinterpret_cast<WPARAM>(DialogFont(FW_BOLD)), FALSE);
  SendDlgItemMessageW(dialog, kDataField, WM_SETFONT,
                      reinterpret_cast<WPARAM>(DialogFont(FW_NORMAL)), FALSE);
  const int icon_kinds[][2] = {{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}};
  for (const auto& [kind, metric] : icon_kinds) {
    HANDLE icon = LoadImageA(instance, "icon1", IMAGE_ICON, GetSystemMetrics(metric),
                             GetSystemMetrics(metric), LR_SHARED);
    SendMessageW(dialog, WM_SETICON, kind, reinterpret_cast<LPARAM>(icon));
  }
  SetWindowLongPtrW(dialog, GWL_EXSTYLE, GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_APPWINDOW);
  RECT frame;
  GetWindowRect(dialog, &frame);
  SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - (frame.right - frame.left)) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - (frame.bottom - frame.top)) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  SendMessageW(dialog, WM_NEXTDLGCTL,
               reinterpret_cast<WPARAM>(GetNextDlgTabItem(dialog, nullptr, FALSE)), TRUE);
}
#endif

#if defined(FLOOR_WITH_FACTS)
// The facts besides the adapter: the installation language, the processor, the system's version
// and drive C:.
void GatherFacts() {
  HKEY language;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\Language", 0,
                    KEY_QUERY_VALUE, &language) == ERROR_SUCCESS) {
    char value[8];
    DWORD size = sizeof value;
    RegQueryValueExA(language, "InstallLanguage", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                     &size);
    RegCloseKey(language);
  }
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  GetDriveTypeA("C:\\");
  UINT previous_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  DWORD serial = 0;
  GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
  SetErrorMode(previous_mode);
}
#endif

INT_PTR CALLBACK FloorDialogProcedure(HWND dialog, UINT message, WPARAM wparam,
                                      [[maybe_unused]] LPARAM lparam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
    DestroyWindow(dialog);
    PostQuitMessage(0);
    return TRUE;
  }
#if defined(FLOOR_WITH_DIALOG_WORK)
  if (message == WM_CTLCOLORSTATIC &&
      GetDlgCtrlID(reinterpret_cast<HWND>(lparam)) == kCaptionField) {
    HDC dc = reinterpret_cast<HDC>(wparam);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
  }
#endif
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  HWND owner = nullptr;
#if defined(FLOOR_WITH_FACTS)
  GatherFacts();
#endif
#if defined(FLOOR_WITH_COMMON_CONTROLS)
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
#endif
#if defined(FLOOR_WITH_ADAPTER_PROBE)
  static IP_ADAPTER_INFO adapters[16];
  ULONG adapters_size = sizeof adapters;
  GetAdaptersInfo(adapters, &adapters_size);
#endif
#if defined(FLOOR_WITH_OWNER_WINDOW)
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
#if defined(FLOOR_WITH_DIALOG_WORK)
  // As the program does: the text goes in once the dialog is shown.
  StyleAndShow(dialog, instance);
  SetDlgItemTextA(dialog, kDataField, text);
#else
  SetDlgItemTextA(dialog, 1002, text);
  ShowWindow(dialog, SW_SHOW);
#endif
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return 0;
}
