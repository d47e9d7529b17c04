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

// What became of one run: the milliseconds to the shown text, or why there are none.
struct RunResult {
  double elapsed = -1;
  char failure[120] = {};
};

RunResult TimeOneRun(const std::wstring& program) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::wstring command = L"\"" + program + L"\"";
  LARGE_INTEGER started, shown;
  QueryPerformanceCounter(&started);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    RunResult result;
    std::snprintf(result.failure, sizeof result.failure, "could not be started (error %lu)",
                  GetLastError());
    return result;
  }
  HWND dialog = nullptr;
  bool ended = false;
  for (int i = 0; i < 30000 && dialog == nullptr && !ended; ++i) {
    dialog = ShownDialog();
    if (dialog == nullptr) ended = WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0;
  }
  QueryPerformanceCounter(&shown);
  RunResult result;
  if (dialog != nullptr) {
    result.elapsed = Milliseconds(started, shown);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else if (ended) {
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::snprintf(result.failure, sizeof result.failure,
                  "ended with status %lu before it showed its text", status);
  } else {
    std::snprintf(result.failure, sizeof result.failure,
                  "showed no text: no visible \"Data\" dialog with text in 30000 polls");
  }
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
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
      RunResult result = TimeOneRun(argv[program]);
      if (result.failure[0] != '\0') {
        std::fprintf(stderr, "run %d: %ls %s\n", run + 1, argv[program], result.failure);
        return 1;
      }
      std::printf("%d %.1f\n", program - 2, result.elapsed);
      std::fflush(stdout);
    }
  }
  return 0;
}
