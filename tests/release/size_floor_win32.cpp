// The floor the program's size and start-up are measured against: the least a program can be that
// compresses a line with zlib and shows it in a dialog from its resources until it is closed.
#include <windows.h>
#include <zlib.h>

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
  static const char kLine[] = "00-1A-2B-3C-4D-5E|0|2|586|6|10|601|1|2|-817|192.168.1.10|192.168.1.1";
  Bytef packed[220];
  uLongf packed_size = sizeof packed;
  compress(packed, &packed_size, reinterpret_cast<const Bytef*>(kLine), sizeof kLine - 1);
  char text[2 * sizeof packed + 1] = {};
  for (uLongf i = 0; i < packed_size; ++i) {
    text[2 * i] = "0123456789abcdef"[packed[i] >> 4];
    text[2 * i + 1] = "0123456789abcdef"[packed[i] & 15];
  }

  HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(102), nullptr, FloorDialogProcedure, 0);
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
