// licence_example.exe: a vendor's program checking its licence on the machine it runs on, through
// machinedata_licence.dll. One dialog: the activation key, Activate (the licence from the
// vendor's site in one call) and Give back; this machine's data, to copy and paste on the vendor's
// website when the site cannot be reached; below it the licence, pasted or activated, with Check
// and whose licence it is, or why not. The licence and key are kept for the current user in
// HKEY_CURRENT_USER\Software\machinedata\licence_example and checked at start.
#include <windows.h>

#include <cstdint>
#include <string>

#include "example/activation_answer_text.h"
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
constexpr wchar_t kSettingsKey[] = L"Software\\machinedata\\licence_example";
constexpr wchar_t kLicenceValue[] = L"Licence";
constexpr wchar_t kKeyValue[] = L"Activation key";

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

// A text value of the user's settings (the licence and the key are ASCII); "" when there is none.
std::string ReadSetting(const wchar_t* name) {
  wchar_t value[MACHINEDATA_ACTIVATION_LICENCE_SIZE] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return "";
  }
  std::string ascii;
  for (const wchar_t* c = value; *c != L'\0'; ++c) ascii += *c < 0x80 ? static_cast<char>(*c) : '?';
  return ascii;
}

void WriteSetting(const wchar_t* name, const std::string& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &opened, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const UniqueRegistryKey key(opened);
  const std::wstring wide(value.begin(), value.end());
  RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                 static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void ForgetLicence() { RegDeleteKeyW(HKEY_CURRENT_USER, kSettingsKey); }

// The vendor's site: LICENCE_EXAMPLE_SITE from the environment (a test's own site), else the
// build's.
std::string SiteUrl() {
  char url[1024];
  const DWORD length = GetEnvironmentVariableA("LICENCE_EXAMPLE_SITE", url, sizeof url);
  return length > 0 && length < sizeof url ? url : LICENCE_EXAMPLE_SITE;
}

std::string DialogText(HWND dialog, int control) {
  // A licence or a key is ASCII; anything else in a box is neither, and reads so.
  char text[MACHINEDATA_ACTIVATION_LICENCE_SIZE] = {};
  GetDlgItemTextA(dialog, control, text, sizeof text);
  return text;
}

void ShowAnswer(HWND dialog, const std::string& utf8) {
  SetDlgItemTextW(dialog, LICENCE_EXAMPLE_ANSWER, Utf16Of(utf8).c_str());
}

// Checks the licence in the box; one that holds is kept for the next start.
void CheckPastedLicence(HWND dialog) {
  const std::string licence = DialogText(dialog, LICENCE_EXAMPLE_LICENCE_BOX);
  machinedata_licence_answer answer;
  int32_t today = TodayInDays();
  machinedata_check_licence(licence.c_str(), kLicencePublicKey, LICENCE_EXAMPLE_PRODUCT, &answer);
  if (answer.holds) WriteSetting(kLicenceValue, licence);
  ShowAnswer(dialog, LicenceAnswerText(answer, today, interface_language));
}

void Activate(HWND dialog) {
  const std::string key = DialogText(dialog, LICENCE_EXAMPLE_KEY_BOX);
  const std::string site = SiteUrl();
  char licence[MACHINEDATA_ACTIVATION_LICENCE_SIZE] = {};
  machinedata_activation_answer answer;
  const HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const int32_t outcome =
      machinedata_activate(site.c_str(), key.c_str(), kLicencePublicKey, LICENCE_EXAMPLE_PRODUCT,
                           licence, sizeof licence, &answer);
  SetCursor(cursor);
  if (outcome == MACHINEDATA_ACTIVATION_ACTIVATED || outcome == MACHINEDATA_ACTIVATION_SAME_SEAT) {
    SetDlgItemTextA(dialog, LICENCE_EXAMPLE_LICENCE_BOX, licence);
    WriteSetting(kLicenceValue, licence);
    WriteSetting(kKeyValue, key);
  }
  ShowAnswer(dialog, ActivationAnswerText(answer, site, TodayInDays(), interface_language));
}

// Gives this machine's seat back; the licence kept is forgotten once the site has freed the seat.
void GiveBack(HWND dialog) {
  const std::string site = SiteUrl();
  machinedata_activation_answer answer;
  const HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  machinedata_deactivate(site.c_str(), DialogText(dialog, LICENCE_EXAMPLE_KEY_BOX).c_str(),
                         DialogText(dialog, LICENCE_EXAMPLE_LICENCE_BOX).c_str(), &answer);
  SetCursor(cursor);
  if (answer.outcome == MACHINEDATA_ACTIVATION_GIVEN_BACK) {
    ForgetLicence();
    SetDlgItemTextW(dialog, LICENCE_EXAMPLE_LICENCE_BOX, L"");
  }
  ShowAnswer(dialog, ActivationAnswerText(answer, site, TodayInDays(), interface_language));
}

// This machine's data, and the licence and key kept from before, the licence checked at once.
void ShowDialog(HWND dialog) {
  SetDlgItemTextW(dialog, LICENCE_EXAMPLE_MACHINE_DATA, MachineData().c_str());
  SendDlgItemMessageW(dialog, LICENCE_EXAMPLE_LICENCE_BOX, EM_SETLIMITTEXT, 4095, 0);
  SendDlgItemMessageW(dialog, LICENCE_EXAMPLE_KEY_BOX, EM_SETLIMITTEXT, 64, 0);
  SetDlgItemTextA(dialog, LICENCE_EXAMPLE_KEY_BOX, ReadSetting(kKeyValue).c_str());
  const std::string kept = ReadSetting(kLicenceValue);
  if (!kept.empty()) {
    SetDlgItemTextA(dialog, LICENCE_EXAMPLE_LICENCE_BOX, kept.c_str());
    CheckPastedLicence(dialog);
  }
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
        case LICENCE_EXAMPLE_ACTIVATE_BUTTON:
          Activate(dialog);
          return TRUE;
        case LICENCE_EXAMPLE_GIVE_BACK_BUTTON:
          GiveBack(dialog);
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
