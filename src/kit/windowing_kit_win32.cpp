// The windowing kit on Win32: a hidden root window owning one modeless dialog at a time.
#include "kit/windowing_kit_win32.h"

#include <windows.h>

#include <commctrl.h>

#include <vector>

#include "kit/fixed_text.h"
#include "kit/kit_errors.h"
#include "kit/styling.h"
#include "kit/win32_handles.h"

namespace machinedata {
namespace {

// Runs the program's dialogs and turns their window messages into kit events. WStartup gets the
// module instance and icons, WindowOpen uses them for the hidden owner window, and WDialogLoad
// creates the dialog that the other dialog calls act on. WNextEvent pumps messages until
// pending_event_ is filled, either by its own key handling or by DialogProcedure, which finds the
// kit through a pointer kept in the dialog's window data. Fonts and brushes are held as members
// because the dialog's fields use them without owning them.
constexpr wchar_t kRootWindowClass[] = L"machinedata.root";
constexpr char kIconName[] = "icon1";
constexpr int32_t kHelpIdentifier = 9;
constexpr int32_t kCancelIdentifier = IDCANCEL;

// A loaded dialog holds a raw pointer to this object, so the object must stay at one address while
// the dialog exists.
class Win32WindowingKit final : public WindowingKit {
 public:
  // Destroys the windows while the members that DialogProcedure reads are still alive.
  ~Win32WindowingKit() override { WindowShut(); }

  void WStartup() override {
    INITCOMMONCONTROLSEX controls = {};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    instance_ = GetModuleHandleW(nullptr);
    big_icon_ = LoadIconOfSize(SM_CXICON, SM_CYICON);
    small_icon_ = LoadIconOfSize(SM_CXSMICON, SM_CYSMICON);
  }

  void WindowOpen(int32_t) override {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance_;
    window_class.hIcon = big_icon_;
    window_class.hIconSm = small_icon_;
    window_class.lpszClassName = kRootWindowClass;
    // The result is not examined: on a second WindowOpen the class is already registered, and a
    // window can still be created from it.
    RegisterClassExW(&window_class);
    // The root window is never shown: it only owns the dialogs.
    root_.Reset(CreateWindowExW(0, kRootWindowClass, L"machinedata", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                nullptr, instance_, nullptr));
  }

  void WDialogUnload() override {
    if (!dialog_) {
      RecordKitError(kKitErrorNoDialog, "WDialogUnload");
      return;
    }
    DestroyDialog();
  }

  void WDialogLoad(int32_t dialog_number) override {
    // The old dialog goes first, so its styling cannot reach the new one and a failed load leaves
    // no dialog.
    DestroyDialog();
    // The last argument reaches DialogProcedure as the lparam of WM_INITDIALOG, which is how the
    // static procedure learns which kit it serves.
    HWND dialog = CreateDialogParamW(instance_, MAKEINTRESOURCEW(dialog_number), root_.Get(),
                                     DialogProcedure, reinterpret_cast<LPARAM>(this));
    if (dialog == nullptr) {
      RecordKitError(kKitErrorDialogNotCreated, "WDialogLoad");
      return;
    }
    dialog_.Reset(dialog);
    dialog_number_ = dialog_number;
    // Needs dialog_ to be set already, because it sends the fonts to that dialog's fields.
    ApplyStyling(dialog_number);
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
    SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    // An owned window gets no taskbar button unless it asks for one.
    SetWindowLongPtrW(dialog, GWL_EXSTYLE,
                      GetWindowLongPtrW(dialog, GWL_EXSTYLE) | WS_EX_APPWINDOW);
  }

  void WDialogShow(int32_t) override {
    if (!dialog_) {
      RecordKitError(kKitErrorNoDialog, "WDialogShow");
      return;
    }
    HWND dialog = dialog_.Get();
    RECT frame;
    GetWindowRect(dialog, &frame);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    // Centres the dialog on the primary screen: 400 pixels wide on a 1920 pixel screen gives a
    // left edge of (1920 - 400) / 2 = 760. SWP_NOSIZE makes the two zero sizes count for nothing.
    SetWindowPos(dialog, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    HWND first_tab_stop = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (first_tab_stop != nullptr) {
      // WM_NEXTDLGCTL moves the focus through the dialog manager, which also keeps the default
      // button's border right; a bare SetFocus would not. TRUE says that wparam is a window
      // handle.
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first_tab_stop), TRUE);
    }
  }

  void WDialogPutString(int32_t field, std::string_view text) override {
    if (!dialog_) {
      RecordKitError(kKitErrorNoDialog, "WDialogPutString");
      return;
    }
    std::string_view trimmed = TrimTrailingBlanks(text);
    // A string_view need not end in a zero byte, which SetDlgItemTextA requires, hence the copy.
    std::vector<char> shown(trimmed.begin(), trimmed.end());
    shown.push_back('\0');
    SetDlgItemTextA(dialog_.Get(), field, shown.data());
  }

  void WNextEvent(int32_t& event_type, int32_t (&event_record)[kEventRecordSize]) override {
    // An event recorded between two waits is dropped here, so a wait reports only what happens
    // during it.
    pending_event_.reset();
    MSG message;
    while (!pending_event_) {
      BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == 0 || got == -1) {
        // Asked to quit, or the queue is gone: end as the close box would.
        pending_event_ = PushButtonEvent(dialog_number_, kCancelIdentifier, 0);
        // GetMessageW has taken WM_QUIT off the queue; posting it again lets the next wait end in
        // the same way.
        if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      HWND dialog = dialog_.Get();
      // Keyboard messages go to the control with the focus, not to the dialog, so its children
      // count too.
      bool in_dialog =
          dialog != nullptr && (message.hwnd == dialog || IsChild(dialog, message.hwnd));
      // The key message is consumed here and not dispatched, so one press gives one event.
      if (in_dialog && message.message == WM_KEYDOWN && message.wParam == VK_F1) {
        pending_event_ = PushButtonEvent(dialog_number_, kHelpIdentifier, 0);
        break;
      }
      if (in_dialog && message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
          IsEditWithoutReturn(message.hwnd)) {
        // Enter in an edit field is the dialog's default command. Not every edit control passes it
        // on when the default command has no button, so the kit reports it itself.
        pending_event_ = PushButtonEvent(dialog_number_, DefaultCommand(dialog), 0);
        break;
      }
      // IsDialogMessageW dispatches what it handles, such as Tab or Esc, so such a message must
      // not be dispatched again. Going back to the loop condition also notices an event that
      // DialogProcedure recorded meanwhile.
      if (dialog != nullptr && IsDialogMessageW(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // The loop ends only with an event present: each break follows a PushButtonEvent with
    // notification 0, which does return one.
    event_type = pending_event_->type;
    for (int i = 0; i < kEventRecordSize; ++i) event_record[i] = pending_event_->record[i];
  }

  void WClipboardPutString(std::string_view text) override {
    ClipboardSession clipboard(dialog_ ? dialog_.Get() : root_.Get());
    if (!clipboard.Opened()) {
      RecordKitError(kKitErrorClipboardBusy, "WClipboardPutString");
      return;
    }
    // Must come before SetClipboardData: it discards the old contents and gives the clipboard to
    // the window that opened it.
    EmptyClipboard();
    // SetClipboardData wants movable memory, and CF_TEXT ends in a zero byte, hence the extra one.
    UniqueGlobalMemory bytes(GlobalAlloc(GMEM_MOVEABLE, text.size() + 1));
    // The bytes are filled in before the handover, since the memory belongs to the clipboard once
    // SetClipboardData succeeds. If a step fails, the owner still holds the memory and frees it.
    if (bytes && CopyToGlobal(bytes.Get(), text.data(), text.size(), true) &&
        SetClipboardData(CF_TEXT, bytes.Get()) != nullptr) {
      bytes.Release();  // the clipboard owns it now
    }
    // The text's code page is that of the system locale, which the data box also uses; without
    // CF_LOCALE Windows would assume the active keyboard layout's.
    LCID locale = GetSystemDefaultLCID();
    UniqueGlobalMemory locale_memory(GlobalAlloc(GMEM_MOVEABLE, sizeof locale));
    // A locale identifier has a fixed size, so no terminator is written.
    if (locale_memory && CopyToGlobal(locale_memory.Get(), &locale, sizeof locale, false) &&
        SetClipboardData(CF_LOCALE, locale_memory.Get()) != nullptr) {
      locale_memory.Release();
    }
  }

  void WindowShut() override {
    // The dialog goes before its owner: destroying the root window would destroy the dialog too
    // and leave dialog_ with a dead handle. A second call finds both empty and does nothing.
    DestroyDialog();
    root_.Reset();
  }

 private:
  HICON LoadIconOfSize(int width_metric, int height_metric) const {
    // LR_SHARED leaves the icon to the system, so the kit keeps plain HICONs and must not destroy
    // them.
    return static_cast<HICON>(LoadImageA(instance_, kIconName, IMAGE_ICON,
                                         GetSystemMetrics(width_metric),
                                         GetSystemMetrics(height_metric), LR_SHARED));
  }

  // True for an edit control that has no use for Enter itself. A class name too long for the
  // buffer is cut to 15 characters and so cannot equal "Edit".
  static bool IsEditWithoutReturn(HWND window) {
    wchar_t window_class[16] = {};
    GetClassNameW(window, window_class, 16);
    return lstrcmpiW(window_class, L"Edit") == 0 &&
           (GetWindowLongW(window, GWL_STYLE) & ES_WANTRETURN) == 0;
  }

  static int32_t DefaultCommand(HWND dialog) {
    // The reply has DC_HASDEFID in its high word and the identifier in its low word when the
    // dialog has a default button; otherwise IDOK stands in.
    LRESULT default_id = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    return HIWORD(default_id) == DC_HASDEFID ? LOWORD(default_id) : IDOK;
  }

  // The memory must hold size bytes, and one more when terminate is set. The caller keeps
  // ownership whatever the result.
  static bool CopyToGlobal(HGLOBAL memory, const void* source, size_t size, bool terminate) {
    auto* destination = static_cast<char*>(GlobalLock(memory));
    if (destination == nullptr) return false;
    CopyMemory(destination, source, size);
    if (terminate) destination[size] = '\0';
    GlobalUnlock(memory);
    return true;
  }

  // Works with no dialog loaded too, so WDialogLoad and WindowShut call it unchecked.
  // dialog_number_ keeps its last value.
  void DestroyDialog() {
    dialog_.Reset();  // before the fonts and brushes it uses
    fonts_.clear();
    background_brushes_.clear();
    styling_ = FieldStyling();
  }

  void ApplyStyling(int32_t dialog_number) {
    // A dialog's styling is the RCDATA resource with the dialog's own number; without one the
    // dialog keeps its plain look.
    HRSRC found = FindResourceW(instance_, MAKEINTRESOURCEW(dialog_number), RT_RCDATA);
    HGLOBAL loaded = found != nullptr ? LoadResource(instance_, found) : nullptr;
    const char* bytes =
        loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr) return;
    // The length comes from the resource itself, as the data need not end in a zero byte. Resource
    // memory belongs to the module and is not freed.
    styling_ = ReadStyling(std::string_view(bytes, SizeofResource(instance_, found)));

    ScreenDeviceContext screen;
    int pixels_per_inch = GetDeviceCaps(screen.Get(), LOGPIXELSY);
    for (const FontStyle& style : styling_.fonts) {
      UniqueFont font(CreateFontA(CharacterHeightForPoints(style.points, pixels_per_inch), 0, 0, 0,
                                  style.weight, style.italic, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  FF_MODERN | VARIABLE_PITCH, style.face));
      // Without the font the field simply keeps the one it has.
      if (!font) continue;
      SendDlgItemMessageW(dialog_.Get(), style.field, WM_SETFONT,
                          reinterpret_cast<WPARAM>(font.Get()), FALSE);
      // WM_SETFONT does not hand over the font, so it must live as long as the field. Moving the
      // owner into the vector leaves the HFONT itself unchanged.
      fonts_.push_back(std::move(font));
    }
    for (const ColourStyle& colours : styling_.colours) {
      if (!colours.background) continue;
      const Rgb& rgb = *colours.background;
      // The brushes are made once here because ColourField is asked for one whenever a field is
      // painted, and the dialog does not delete what it gets.
      background_brushes_.push_back(
          {colours.field, UniqueBrush(CreateSolidBrush(RGB(rgb.red, rgb.green, rgb.blue)))});
    }
  }

  // Colours a field that the styling names; nullptr leaves it to the dialog manager.
  HBRUSH ColourField(UINT message, HDC dc, HWND field) {
    const ColourStyle* colours = styling_.ColoursOf(GetDlgCtrlID(field));
    if (colours == nullptr || (!colours->text && !colours->background)) return nullptr;
    if (colours->text) {
      SetTextColor(dc, RGB(colours->text->red, colours->text->green, colours->text->blue));
    }
    if (colours->background) {
      const Rgb& rgb = *colours->background;
      SetBkColor(dc, RGB(rgb.red, rgb.green, rgb.blue));
      for (const FieldBrush& brush : background_brushes_) {
        if (brush.field == colours->field) return brush.brush.Get();
      }
      return nullptr;
    }
    // A text colour alone still needs a brush returned, or the dialog manager would apply its own
    // colours. A read-only edit field sends WM_CTLCOLORSTATIC and so gets the button face, an
    // editable one the window colour.
    int system_colour =
        message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN ? COLOR_BTNFACE : COLOR_WINDOW;
    SetBkColor(dc, GetSysColor(system_colour));
    return GetSysColorBrush(system_colour);
  }

  static INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      return TRUE;  // the dialog manager focuses the first tab stop
    }
    auto* kit = reinterpret_cast<Win32WindowingKit*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Some messages arrive before WM_INITDIALOG, when no kit pointer is stored yet.
    if (kit == nullptr) return FALSE;
    switch (message) {
      case WM_COMMAND: {
        std::optional<KitEvent> event =
            PushButtonEvent(kit->dialog_number_, LOWORD(wparam), HIWORD(wparam));
        // The first event of a wait wins; a later command is dropped but still reported as
        // handled. An edit field's EN_CHANGE gives no event, so the result is FALSE.
        if (event && !kit->pending_event_) kit->pending_event_ = event;
        return event.has_value();
      }
      case WM_HELP:
        if (!kit->pending_event_) {
          kit->pending_event_ = PushButtonEvent(kit->dialog_number_, kHelpIdentifier, 0);
        }
        return TRUE;
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLOREDIT:
        // For the colour messages a dialog procedure returns the brush itself, not TRUE; null asks
        // for the default colours.
        return reinterpret_cast<INT_PTR>(kit->ColourField(message, reinterpret_cast<HDC>(wparam),
                                                          reinterpret_cast<HWND>(lparam)));
      default:
        return FALSE;
    }
  }

  struct FieldBrush {
    int32_t field;
    UniqueBrush brush;
  };

  HINSTANCE instance_ = nullptr;
  HICON big_icon_ = nullptr;
  HICON small_icon_ = nullptr;
  UniqueWindow root_;
  FieldStyling styling_;
  std::vector<UniqueFont> fonts_;
  std::vector<FieldBrush> background_brushes_;
  // Declared after the fonts and brushes: members are destroyed in reverse order, so the window
  // would go first here as well.
  UniqueWindow dialog_;
  int32_t dialog_number_ = 0;
  // The single slot through which DialogProcedure hands an event to WNextEvent.
  std::optional<KitEvent> pending_event_;
};

}  // namespace

std::unique_ptr<WindowingKit> MakeWin32WindowingKit() {
  return std::make_unique<Win32WindowingKit>();
}

}  // namespace machinedata
