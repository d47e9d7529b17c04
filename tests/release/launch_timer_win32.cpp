// Times programs from launch to a visible "Data" dialog whose data field shows a text, then closes
// them; prints one line per run: the program's index and the milliseconds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / frequency.QuadPart;
}

HWND ShownDialog() {
  HWND dialog = FindWindowW(L"#32770", L"Data");
  if (dialog == nullptr || !IsWindowVisible(dialog)) return nullptr;
  HWND field = GetDlgItem(dialog, 1002);
  return field != nullptr && SendMessageW(field, WM_GETTEXTLENGTH, 0, 0) > 0 ? dialog : nullptr;
}

// -1 when the program did not show its text within 30 s.
double TimeOneRun(const std::wstring& program) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::wstring command = L"\"" + program + L"\"";
  LARGE_INTEGER started, shown;
  QueryPerformanceCounter(&started);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return -1;
  }
  HWND dialog = nullptr;
  for (int i = 0; i < 30000 && dialog == nullptr; ++i) {
    dialog = ShownDialog();
    if (dialog == nullptr) Sleep(1);
  }
  QueryPerformanceCounter(&shown);
  if (dialog != nullptr) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return dialog != nullptr ? Milliseconds(started, shown) : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: launch_timer RUNS PROGRAM...\n");
    return 2;
  }
  int runs = _wtoi(argv[1]);
  // The programs take turns, so that a slow spell of the machine falls on all of them alike.
  for (int run = 0; run < runs; ++run) {
    for (int program = 2; program < argc; ++program) {
      double elapsed = TimeOneRun(argv[program]);
      if (elapsed < 0) {
        std::fprintf(stderr, "program %d showed no text\n", program - 2);
        return 1;
      }
      std::printf("%d %.1f\n", program - 2, elapsed);
      std::fflush(stdout);
    }
  }
  return 0;
}
