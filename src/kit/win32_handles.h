// Owners for the Win32 handles the kit creates: each releases its handle when it goes.
#pragma once

#include <windows.h>

#include <utility>

namespace machinedata {

// Ties each Win32 resource to a C++ scope. UniqueHandle stores a raw handle and closes it through
// its Traits parameter, which picks the Win32 call for that kind of handle; null means that
// nothing is owned, so Close is not called for it. Ownership can move but not be copied.
// ScreenDeviceContext and ClipboardSession do the same for two resources whose release is not a
// plain close of one handle.
template <typename Handle, typename Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  // Empties other before closing the handle held here, so moving an owner onto itself keeps its
  // handle.
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  Handle Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up the handle without closing it; from here on the caller must close it or pass it on.
  Handle Release() { return std::exchange(handle_, nullptr); }
  // Closes the old handle before storing the new one, so the argument must not be the handle
  // already held.
  void Reset(Handle handle = nullptr) {
    if (handle_ != nullptr) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = nullptr;
};

struct WindowTraits {
  static void Close(HWND window) { DestroyWindow(window); }
};
struct GdiObjectTraits {
  static void Close(HGDIOBJ object) { DeleteObject(object); }
};
struct GlobalMemoryTraits {
  static void Close(HGLOBAL memory) { GlobalFree(memory); }
};
struct RegistryKeyTraits {
  static void Close(HKEY key) { RegCloseKey(key); }
};

using UniqueWindow = UniqueHandle<HWND, WindowTraits>;
using UniqueFont = UniqueHandle<HFONT, GdiObjectTraits>;
using UniqueBrush = UniqueHandle<HBRUSH, GdiObjectTraits>;
using UniqueGlobalMemory = UniqueHandle<HGLOBAL, GlobalMemoryTraits>;
using UniqueRegistryKey = UniqueHandle<HKEY, RegistryKeyTraits>;

// The screen's device context for as long as the owner lives.
class ScreenDeviceContext {
 public:
  ScreenDeviceContext() : dc_(GetDC(nullptr)) {}
  ~ScreenDeviceContext() {
    // ReleaseDC takes the window the context was got for, here null for the whole screen.
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  ScreenDeviceContext(const ScreenDeviceContext&) = delete;
  ScreenDeviceContext& operator=(const ScreenDeviceContext&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// An open clipboard, closed when the owner goes; Opened() tells whether it could be opened.
class ClipboardSession {
 public:
  explicit ClipboardSession(HWND owner) : opened_(OpenClipboard(owner) != FALSE) {}
  ~ClipboardSession() {
    if (opened_) CloseClipboard();
  }
  ClipboardSession(const ClipboardSession&) = delete;
  ClipboardSession& operator=(const ClipboardSession&) = delete;
  bool Opened() const { return opened_; }

 private:
  bool opened_;
};

}  // namespace machinedata
