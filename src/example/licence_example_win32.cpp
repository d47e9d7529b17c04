// licence_example.exe: a vendor's program checking its licence on the machine it runs on, through
// machinedata_licence.dll. One dialog: this machine's data, to copy and paste on the vendor's
// website; below it the customer pastes the licence, clicks Check and reads whose licence it is,
// or why not.
#include <windows.h>

#include <cstdint>
#include <string>

#include "example/licence_answer_text.h"
#include "example/licence_example_controls.h"
#include "facts/install_language.h"
#include "kit/win32_handles.h"
#include "licence/machinedata_licence.h"
#include "licence/today.h"
#include "licence_example_key.h"

namespace machinedata {
namespace {

const unsigned char kLicencePublicKey[64] = {LICENCE_EXAMPLE_PUBLIC_KEY_BYTES};

int32_t interface_language = kLanguageEnglish;

std::wstring Utf16Of(const std::string& utf8) {
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// This machine's data as the DLL gives it: asked for its size first, then into a buffer of that.
std::wstring MachineData() {
  const int32_t needed = machinedata_paste_text(nullptr, 0);
  std::wstring text(static_cast<std::size_t>(needed), L'\0');
  const int32_t written = machinedata_paste_text(reinterpret_cast<uint16_t*>(text.data()), needed);
  text.resize(written == needed ? static_cast<std::size_t>(needed - 1) : 0);
  return text;
}

// The machine data box's text on the clipboard, as Unicode text.
void CopyMachineData(HWND dialog) {
  const int length = GetWindowTextLengthW(GetDlgItem(dialog, LICENCE_EXAMPLE_MACHINE_DATA));
  UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, (length + 1) * sizeof(wchar_t)));
  if (!memory) return;
  auto* text = static_cast<wchar_t*>(GlobalLock(memory.Get()));
  if (text == nullptr) return;
  GetDlgItemTextW(dialog, LICENCE_EXAMPLE_MACHINE_DATA, text, length + 1);
  GlobalUnlock(memory.Get());
  ClipboardSession clipboard(dialog);
  if (!clipboard.Opened()) return;
  EmptyClipboard();
  if (SetClipboardData(CF_UNICODETEXT, memory.Get()) != nullptr) memory.Release();
}

void CheckPastedLicence(HWND dialog) {
  // A licence is ASCII; anything else in the box is not a licence, and reads so.
  char pasted[4096] = {};
  GetDlgItemTextA(dialog, LICENCE_EXAMPLE_LICENCE_BOX, pasted, sizeof pasted);
  machinedata_licence_answer answer;
  int32_t today = TodayInDays();
  machinedata_check_licence(pasted, kLicencePublicKey, LICENCE_EXAMPLE_PRODUCT, &answer);
  SetDlgItemTextW(dialog, LICENCE_EXAMPLE_ANSWER,
                  Utf16Of(LicenceAnswerText(answer, today, interface_language)).c_str());
}

void ShowDialog(HWND dialog) {
  SetDlgItemTextW(dialog, LICENCE_EXAMPLE_MACHINE_DATA, MachineData().c_str());
  SendDlgItemMessageW(dialog, LICENCE_EXAMPLE_LICENCE_BOX, EM_SETLIMITTEXT, 4095, 0);
  SetFocus(GetDlgItem(dialog, LICENCE_EXAMPLE_LICENCE_BOX));
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      ShowDialog(dialog);
      return FALSE;  // the focus is set
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case LICENCE_EXAMPLE_COPY_BUTTON:
          CopyMachineData(dialog);
          return TRUE;
        case LICENCE_EXAMPLE_CHECK_BUTTON:
          CheckPastedLicence(dialog);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace
}  // namespace machinedata

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  using namespace machinedata;
  DetectInstallLanguage(interface_language);
  int dialog = interface_language == kLanguagePolish ? LICENCE_EXAMPLE_DIALOG_POLISH
                                                     : LICENCE_EXAMPLE_DIALOG_ENGLISH;
  return static_cast<int>(
      DialogBoxParamW(instance, MAKEINTRESOURCEW(dialog), nullptr, DialogProcedure, 0));
}
