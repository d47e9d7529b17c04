// The Win32 kit in-process: dialogs as loaded and styled, the data box, the clipboard, errors.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kit/kit_errors.h"
#include "kit/styling.h"
#include "kit/windowing_kit_win32.h"

namespace machinedata {
namespace {

// Drives the real Win32 kit inside the test process and inspects the windows, fonts and clipboard
// it produces through the Windows API. Each test gets a fresh kit with its errors reset, started
// and with a hidden root window, in that order, before it loads a dialog. The dialog is then found
// by its window class and title, and its controls by their ids. Dialog 102 has English texts and
// 103 Polish ones.
class Win32KitTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetKitErrors();
    kit_ = MakeWin32WindowingKit();
    kit_->WStartup();
    kit_->WindowOpen(kRootWindowHidden);
  }

  // The kit's current dialog: the one visible top-level window of this thread with our caption.
  static HWND CurrentDialog(const wchar_t* title) { return FindWindowW(L"#32770", title); }

  static std::wstring Text(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
  }

  static LOGFONTW FontOf(HWND window) {
    LOGFONTW font = {};
    // The handle still belongs to the window, so it is not deleted here. If the window has no font
    // set, the handle is null and the LOGFONTW stays zeroed.
    HFONT handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    GetObjectW(handle, sizeof font, &font);
    return font;
  }

  std::unique_ptr<WindowingKit> kit_;
};

TEST_F(Win32KitTest, LoadsEachDialogWithItsTexts) {
  struct Case {
    int32_t number;
    const wchar_t *title, *caption, *copy, *close;
  };
  const Case cases[] = {
      {102, L"Data", L"Data for pasting on the website:", L"Copy window contents", L"Close"},
      {103, L"Dane", L"Dane do wklejenia na stronie internetowej:",
       L"Kopiuj zawarto\u015B\u0107 okienka", L"Zamknij"},
  };
  for (const Case& c : cases) {
    kit_->WDialogLoad(c.number);
    HWND dialog = CurrentDialog(c.title);
    ASSERT_NE(dialog, nullptr) << c.number;
    // Loading only creates the dialog; making it visible is left to WDialogShow.
    EXPECT_FALSE(IsWindowVisible(dialog)) << "shown before WDialogShow";
    EXPECT_EQ(Text(GetDlgItem(dialog, 1001)), c.caption);
    EXPECT_EQ(Text(GetDlgItem(dialog, 1016)), c.copy);
    EXPECT_EQ(Text(GetDlgItem(dialog, 2)), c.close);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), FindWindowW(L"machinedata.root", nullptr));
    // An owned window normally gets no taskbar button, and this style gives it one.
    EXPECT_TRUE(GetWindowLongPtrW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_NE(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0), 0);
    kit_->WDialogUnload();
    EXPECT_FALSE(IsWindow(dialog));
  }
  EXPECT_EQ(KitErrorCount(), 0);
}

// The face the font mapper really chose, not the one asked for: without "MS Sans Serif" installed
// for the system's character set it hands out a stand-in under another name.
TEST_F(Win32KitTest, DialogFacesAreFoundByName) {
  for (int32_t number : {102, 103}) {
    SCOPED_TRACE(number);
    kit_->WDialogLoad(number);
    HWND dialog = CurrentDialog(number == 102 ? L"Data" : L"Dane");
    ASSERT_NE(dialog, nullptr);
    // Two fonts are checked, because the caption's comes from the styling and the dialog's own is
    // set apart from it.
    for (HWND window : {GetDlgItem(dialog, 1001), dialog}) {
      SCOPED_TRACE(window == dialog ? "the dialog's font" : "the caption's font");
      // The font mapper makes its choice when a font is selected into a device context, so a
      // memory context is enough and nothing has to be drawn.
      HDC measure = CreateCompatibleDC(nullptr);
      HGDIOBJ previous =
          SelectObject(measure, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
      wchar_t face[LF_FACESIZE] = {};
      EXPECT_GT(GetTextFaceW(measure, LF_FACESIZE, face), 0);
      CHARSETINFO expected_charset = {};
      // With TCI_SRCCODEPAGE the first argument is the code page number itself, passed in place of
      // a pointer.
      EXPECT_TRUE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(GetACP())),
                                       &expected_charset, TCI_SRCCODEPAGE));
      int charset = GetTextCharset(measure);
      // The font has to be out of the context before the context goes, since the dialog still uses
      // it.
      SelectObject(measure, previous);
      DeleteDC(measure);
      EXPECT_EQ(std::wstring(face), L"MS Sans Serif");
      EXPECT_EQ(charset, static_cast<int>(expected_charset.ciCharset)) << "code page " << GetACP();
    }
    kit_->WDialogUnload();
  }
  EXPECT_EQ(KitErrorCount(), 0);
}

// Wine draws the caption buttons with Marlett's glyphs; a prefix without the face would hand out
// another one under its own name, and the buttons would show letters.
TEST(PrefixFontsTest, MarlettIsFoundByName) {
  LOGFONTW wanted = {};
  wanted.lfHeight = -13;
  // Marlett is a symbol font, and the mapper weighs the character set, so asking for another one
  // could bring a different face.
  wanted.lfCharSet = SYMBOL_CHARSET;
  lstrcpyW(wanted.lfFaceName, L"Marlett");
  HFONT marlett = CreateFontIndirectW(&wanted);
  ASSERT_NE(marlett, nullptr);
  HDC measure = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(measure, marlett);
  wchar_t face[LF_FACESIZE] = {};
  EXPECT_GT(GetTextFaceW(measure, LF_FACESIZE, face), 0);
  SelectObject(measure, previous);
  DeleteDC(measure);
  // This font was created by the test, so the test deletes it, and only after it is no longer
  // selected.
  DeleteObject(marlett);
  EXPECT_EQ(std::wstring(face), L"Marlett");
}

TEST_F(Win32KitTest, CaptionIsBoldAndBlueAndOnlyTheEnglishDataBoxHasItsOwnFont) {
  HDC screen = GetDC(nullptr);
  // The expected height follows the screen's resolution, for example -11 at 96 pixels per inch, so
  // the test does not depend on the display scaling.
  const LONG height = CharacterHeightForPoints(8, GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  for (int32_t number : {102, 103}) {
    SCOPED_TRACE(number);
    kit_->WDialogLoad(number);
    HWND dialog = CurrentDialog(number == 102 ? L"Data" : L"Dane");
    ASSERT_NE(dialog, nullptr);
    HWND caption = GetDlgItem(dialog, 1001);
    LOGFONTW caption_font = FontOf(caption);
    EXPECT_EQ(std::wstring(caption_font.lfFaceName), L"MS Sans Serif");
    EXPECT_EQ(caption_font.lfWeight, 700);
    EXPECT_EQ(caption_font.lfHeight, height);
    EXPECT_EQ(caption_font.lfPitchAndFamily, FF_MODERN | VARIABLE_PITCH);
    // The face drawn is proportional and the whole caption fits its field.
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ previous =
        SelectObject(measure, reinterpret_cast<HGDIOBJ>(SendMessageW(caption, WM_GETFONT, 0, 0)));
    std::wstring caption_text = Text(caption);
    SIZE extent = {};
    TEXTMETRICW metrics = {};
    EXPECT_TRUE(GetTextExtentPoint32W(measure, caption_text.c_str(),
                                      static_cast<int>(caption_text.size()), &extent));
    EXPECT_TRUE(GetTextMetricsW(measure, &metrics));
    SelectObject(measure, previous);
    DeleteDC(measure);
    RECT field;
    GetClientRect(caption, &field);
    EXPECT_FALSE(caption_text.empty());
    EXPECT_LE(extent.cx, field.right);
    EXPECT_LE(extent.cy, field.bottom);
    EXPECT_TRUE(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) << "a set bit means variable pitch";

    HWND data_box = GetDlgItem(dialog, 1002);
    HGDIOBJ dialog_font = reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    HGDIOBJ data_font = reinterpret_cast<HGDIOBJ>(SendMessageW(data_box, WM_GETFONT, 0, 0));
    // Only the English styling has a font entry for field 1002. The Polish data box must share the
    // very handle of the dialog's font, not just an equal font.
    if (number == 102) {
      EXPECT_NE(data_font, dialog_font);
      EXPECT_EQ(FontOf(data_box).lfWeight, 400);
      EXPECT_EQ(FontOf(data_box).lfHeight, height);
    } else {
      EXPECT_EQ(data_font, dialog_font);
    }

    HDC dc = CreateCompatibleDC(nullptr);
    // A colour that nobody else uses is set first, so the blue found afterwards must come from the
    // dialog's answer to the message.
    SetTextColor(dc, RGB(1, 2, 3));
    // Sends the message that a static control sends its parent before painting. The dialog sets
    // the colours in the context and returns the background brush.
    LRESULT brush = SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(caption));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 255));
    EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), GetSysColorBrush(COLOR_BTNFACE));
    // Without this reset the blue from the caption would still be in the context and the check of
    // the data box would fail.
    SetTextColor(dc, RGB(1, 2, 3));
    SendMessageW(dialog, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(data_box));
    EXPECT_NE(GetTextColor(dc), RGB(0, 0, 255));
    DeleteDC(dc);
    kit_->WDialogUnload();
  }
}

TEST_F(Win32KitTest, ShowCentresTheDialogAndFocusesTheCopyButton) {
  kit_->WDialogLoad(102);
  kit_->WDialogShow(kShowModeless);
  HWND dialog = CurrentDialog(L"Data");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  RECT frame;
  GetWindowRect(dialog, &frame);
  // One pixel of tolerance covers the rounding when odd sizes are halved.
  EXPECT_NEAR((frame.left + frame.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);
  // GetFocus sees only windows of the calling thread's message queue, which works because the kit
  // runs on the test's own thread.
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1016));
}

TEST_F(Win32KitTest, PutStringDropsTrailingBlanksOnly) {
  kit_->WDialogLoad(102);
  // The leading blanks and the one inside the text have to stay; only the two at the end go.
  kit_->WDialogPutString(1002, "  #x\x9c a  ");
  char text[64] = {};
  GetDlgItemTextA(CurrentDialog(L"Data"), 1002, text, sizeof text);
  EXPECT_EQ(std::string(text), "  #x\x9c a");
}

TEST_F(Win32KitTest, OperationsWithoutADialogRecord1005) {
  kit_->WDialogUnload();
  EXPECT_EQ(LastKitError().code, 1005);
  ResetKitErrors();
  kit_->WDialogPutString(1002, "x");
  EXPECT_EQ(LastKitError().code, 1005);
  // After a load and an unload the kit must be back in the state without a dialog, so a second
  // unload fails just like one before any load.
  kit_->WDialogLoad(102);
  kit_->WDialogUnload();
  ResetKitErrors();
  kit_->WDialogUnload();
  EXPECT_EQ(LastKitError().code, 1005);
}

std::string ClipboardBytes(UINT format) {
  std::string bytes;
  // The marker text tells a clipboard that could not be opened from a format that is absent, which
  // gives an empty string.
  if (!OpenClipboard(nullptr)) return "<not opened>";
  if (HANDLE data = GetClipboardData(format)) {
    const char* locked = static_cast<const char*>(GlobalLock(data));
    // The handle belongs to the clipboard, so the bytes are copied before it is closed and the
    // memory is not freed. GlobalSize may be larger than what was stored, so callers compare only
    // the start.
    bytes.assign(locked, GlobalSize(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return bytes;
}

TEST_F(Win32KitTest, ClipboardGetsExactlyTheBytesAndTheSystemLocale) {
  // The trailing blank is part of the check: the clipboard keeps it, while the data box drops it.
  std::string text = "#x\x9c\x81\x8d\xb9\xea\xff ~ ";
  kit_->WDialogLoad(102);
  kit_->WClipboardPutString(text);
  EXPECT_EQ(KitErrorCount(), 0);

  std::string ansi = ClipboardBytes(CF_TEXT);
  ASSERT_GT(ansi.size(), text.size());
  EXPECT_EQ(ansi.substr(0, text.size() + 1), text + '\0');

  // Windows uses this locale to pick the code page when it converts between CF_TEXT and
  // CF_UNICODETEXT.
  std::string locale = ClipboardBytes(CF_LOCALE);
  ASSERT_GE(locale.size(), sizeof(LCID));
  LCID stored;
  memcpy(&stored, locale.data(), sizeof stored);
  EXPECT_EQ(stored, GetSystemDefaultLCID());

  wchar_t expected[64] = {};
  // The length is given explicitly, so the count leaves out the terminator, and the size check
  // below adds one for it.
  int count =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), expected, 64);
  std::string unicode = ClipboardBytes(CF_UNICODETEXT);
  ASSERT_GE(unicode.size(), (count + 1) * sizeof(wchar_t));
  EXPECT_EQ(memcmp(unicode.data(), expected, count * sizeof(wchar_t)), 0);
}

TEST_F(Win32KitTest, EmptyTextEmptiesTheClipboardText) {
  kit_->WClipboardPutString("previous");
  kit_->WClipboardPutString("");
  // An absent text format would give an empty string here and fail, so the clipboard must hold a
  // text that consists of its terminator and not the previous one.
  EXPECT_EQ(ClipboardBytes(CF_TEXT).substr(0, 1), std::string(1, '\0'));
}

}  // namespace
}  // namespace machinedata
