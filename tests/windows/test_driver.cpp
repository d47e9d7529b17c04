// A second program that plays the user: finds the data dialog, reads and clicks its controls, and
// reads or holds the clipboard. Prints bytes as lowercase hex so that scripts can compare them.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes bytes in memory order, high digit first, so the UTF-16 letter A comes out as 4100.
std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hex.push_back(digits[bytes[i] >> 4]);
    hex.push_back(digits[bytes[i] & 15]);
  }
  return hex;
}

// "#32770" is the system's window class for dialog boxes. Only the one window that FindWindowA
// returns is looked at; if it is hidden, the result is null.
HWND FindDialog(const char* title) {
  HWND window = FindWindowA("#32770", title);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// Looks before testing the limit, so a timeout of 0 still looks once, and 100 looks at 0, 50 and
// 100 ms. Only the sleeps are counted, so the real wait can be slightly longer.
HWND WaitForDialog(const char* title, int timeout_ms) {
  for (int waited = 0;; waited += 50) {
    if (HWND dialog = FindDialog(title)) return dialog;
    if (waited >= timeout_ms) return nullptr;
    Sleep(50);
  }
}

// Ends the process with code 3 when no dialog appears within ten seconds, so callers can use the
// result without a null check.
HWND RequireDialog(const char* title) {
  HWND dialog = WaitForDialog(title, 10000);
  if (dialog == nullptr) {
    std::fprintf(stderr, "no visible dialog titled '%s'\n", title);
    std::exit(3);
  }
  return dialog;
}

// The control of a visible dialog, once it exists and is visible: a dialog found while it is
// being made or closed may not have it yet, or any more.
HWND RequireControl(const char* title, int id) {
  for (int waited = 0; waited < 10000; waited += 50) {
    HWND control = GetDlgItem(RequireDialog(title), id);
    if (control != nullptr && IsWindowVisible(control)) return control;
    Sleep(50);
  }
  std::fprintf(stderr, "the dialog '%s' shows no control %d\n", title, id);
  std::exit(5);
}

// Prints the clipboard's own Unicode text next to the ANSI text converted with the system code
// page, so a script can see whether the two agree. A missing CF_TEXT still prints an empty text
// line, while the locale and unicode lines appear only if their formats are present.
int PrintClipboard() {
  if (!OpenClipboard(nullptr)) {
    std::fprintf(stderr, "clipboard busy\n");
    return 4;
  }
  std::string text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    // Copies up to the first zero byte. The handle belongs to the clipboard, so it is unlocked but
    // not freed, and the copy is needed after CloseClipboard.
    text = static_cast<const char*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  std::printf("text %s\n", Hex(text.data(), text.size()).c_str());
  if (HANDLE data = GetClipboardData(CF_LOCALE)) {
    LCID locale = *static_cast<const LCID*>(GlobalLock(data));
    GlobalUnlock(data);
    std::printf("locale %04lx\n", static_cast<unsigned long>(locale));
  }
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    std::wstring unicode = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
    std::printf("unicode %s\n", Hex(unicode.data(), unicode.size() * 2).c_str());
  }
  CloseClipboard();
  // Reserves one UTF-16 unit per byte of text; count then holds the number really written, and
  // only that many are printed.
  std::wstring expected(text.size(), L'\0');
  int count = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                  expected.data(), static_cast<int>(expected.size()));
  std::printf("system-locale %04lx\n", static_cast<unsigned long>(GetSystemDefaultLCID()));
  std::printf("ansi-as-unicode %s\n", Hex(expected.data(), count * 2).c_str());
  return 0;
}

int SetClipboardText(const char* text) {
  if (!OpenClipboard(nullptr)) return 4;
  EmptyClipboard();
  // CF_TEXT is zero-terminated, so the terminator is stored too.
  size_t size = std::strlen(text) + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(memory), text, size);
  GlobalUnlock(memory);
  // On success the system owns the memory and it must not be freed here; only after a failure is
  // it still ours.
  if (SetClipboardData(CF_TEXT, memory) == nullptr) GlobalFree(memory);
  CloseClipboard();
  return 0;
}

int HoldClipboard(int milliseconds) {
  if (!OpenClipboard(nullptr)) return 4;
  std::printf("held\n");
  // Flushed before the sleep, since output to a pipe is buffered and a waiting script would
  // otherwise see "held" only after the clipboard was released.
  std::fflush(stdout);
  Sleep(milliseconds);
  CloseClipboard();
  return 0;
}

// Where things are: the dialog's frame, the screen, the close box, and which control has the focus.
int PrintWindow(HWND dialog) {
  RECT frame;
  GetWindowRect(dialog, &frame);
  GUITHREADINFO thread_info = {};
  thread_info.cbSize = sizeof thread_info;
  // GetFocus reports only on the calling thread's own input, so the dialog's thread is asked
  // instead. The cbSize field must be set before the call.
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &thread_info);
  int focus = thread_info.hwndFocus != nullptr ? GetDlgCtrlID(thread_info.hwndFocus) : 0;
  int border = GetSystemMetrics(SM_CXFIXEDFRAME) + GetSystemMetrics(SM_CXBORDER);
  // The middle of the close box is worked out from system metrics, not asked of the window. With a
  // right edge of 400, a border of 4 and a button width of 18, it is 400 - 4 - 9 - 1 = 386.
  int close_x = frame.right - border - GetSystemMetrics(SM_CXSIZE) / 2 - 1;
  int close_y = frame.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  std::printf("handle %llx\n",
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dialog)));
  std::printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
  std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  std::printf("closebox %d %d\n", close_x, close_y);
  std::printf("focus %d\n", focus);
  return 0;
}

int PrintControl(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  // WM_GETTEXT itself: GetWindowText does not ask the controls of another process.
  char text[1024] = {};
  int length = static_cast<int>(
      SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)));
  wchar_t wide[1024] = {};
  int wide_length =
      static_cast<int>(SendMessageW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(wide)));
  std::printf("rect %ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
  std::printf("style %08lx\n", static_cast<unsigned long>(GetWindowLongW(control, GWL_STYLE)));
  std::printf("ansi %s\n", Hex(text, length).c_str());
  std::printf("unicode %s\n", Hex(wide, wide_length * 2).c_str());
  return 0;
}

// Where a control's text is drawn in one colour when the control is made four times as high, in
// pixels from its top left; its size before. Text that does not fit the control spills below it.
// Wine refuses WM_GETFONT from another process, so the drawing is read instead of the font.
int PrintInkOverflow(HWND control, COLORREF colour) {
  RECT rect;
  GetWindowRect(control, &rect);
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  auto resize = [&](int new_height) {
    SetWindowPos(control, nullptr, 0, 0, width, new_height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Sleep(500);
  };
  resize(4 * height);
  HDC screen = GetDC(nullptr);
  int left = width, right = -1, top = 4 * height, bottom = -1;
  for (int y = 0; y < 4 * height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (GetPixel(screen, rect.left + x, rect.top + y) != colour) continue;
      if (x < left) left = x;
      if (x + 1 > right) right = x + 1;
      if (y < top) top = y;
      if (y + 1 > bottom) bottom = y + 1;
    }
  }
  ReleaseDC(nullptr, screen);
  resize(height);
  if (right < 0) {
    std::fprintf(stderr, "no pixel of the colour in control %d\n", GetDlgCtrlID(control));
    return 6;
  }
  std::printf("ink %d %d %d %d\n", left, top, right, bottom);
  std::printf("size %d %d\n", width, height);
  return 0;
}

// Counts the screen pixels of one colour inside a control.
int CountColour(HWND control, COLORREF colour) {
  RECT rect;
  GetWindowRect(control, &rect);
  HDC screen = GetDC(nullptr);
  int count = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = rect.left; x < rect.right; ++x) count += GetPixel(screen, x, y) == colour;
  }
  ReleaseDC(nullptr, screen);
  std::printf("%d\n", count);
  return 0;
}

// Gives a control the text, UTF-16LE in hex (the command line's own text passes through the ANSI
// code page), by WM_SETTEXT from outside, and has it drawn at once.
int SetControlText(HWND control, const char* hex) {
  std::wstring wide;
  for (std::size_t i = 0;
       hex[i] != '\0' && hex[i + 1] != '\0' && hex[i + 2] != '\0' && hex[i + 3] != '\0'; i += 4) {
    const std::string unit = {hex[i + 2], hex[i + 3], hex[i], hex[i + 1]};
    wide.push_back(static_cast<wchar_t>(std::strtoul(unit.c_str(), nullptr, 16)));
  }
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: test_driver wait TITLE [MS] | gone TITLE [MS] | window TITLE |\n"
               "       control TITLE ID | click TITLE ID | colour TITLE ID R G B |\n"
               "       ink TITLE ID R G B | set-text TITLE ID UTF16HEX |\n"
               "       clipboard | set-clipboard TEXT | hold-clipboard MS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  auto argument = [&](int i) { return i < argc ? argv[i] : ""; };
  auto number = [&](int i, int fallback) { return i < argc ? std::atoi(argv[i]) : fallback; };
  if (command == "wait") return WaitForDialog(argument(2), number(3, 10000)) ? 0 : 1;
  if (command == "gone") {
    for (int waited = 0; waited < number(3, 10000); waited += 50) {
      if (FindWindowA("#32770", argument(2)) == nullptr) return 0;
      Sleep(50);
    }
    return 1;
  }
  if (command == "window") return PrintWindow(RequireDialog(argument(2)));
  if (command == "control") return PrintControl(RequireControl(argument(2), number(3, 0)));
  if (command == "ink") {
    return PrintInkOverflow(RequireControl(argument(2), number(3, 0)),
                            RGB(number(4, 0), number(5, 0), number(6, 0)));
  }
  if (command == "click") {
    PostMessageW(RequireControl(argument(2), number(3, 0)), BM_CLICK, 0, 0);
    return 0;
  }
  if (command == "colour") {
    return CountColour(RequireControl(argument(2), number(3, 0)),
                       RGB(number(4, 0), number(5, 0), number(6, 0)));
  }
  if (command == "set-text")
    return SetControlText(RequireControl(argument(2), number(3, 0)), argument(4));
  if (command == "clipboard") return PrintClipboard();
  if (command == "set-clipboard") return SetClipboardText(argument(2));
  if (command == "hold-clipboard") return HoldClipboard(number(2, 1000));
  return Usage();
}
