#pragma once
// The host's top-level window: registers its class once per process,
// creates itself scaled to the monitor's DPI, keeps one content window
// filling its client area, and follows the system's light/dark app theme in
// its title bar.
#include <windows.h>

#include <optional>
#include <string>

namespace tavrel::win32 {

inline constexpr const wchar_t* kWindowClassName = L"RUNNER_WIN32_WINDOW";

struct Point {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};

// Logical to physical pixels at the given scale, truncated toward zero.
int ScaleToPhysical(int logical, double scale);

// What "AppsUseLightTheme" asks of the title bar: dark (true), light
// (false), or nothing when the value cannot be read as a DWORD.
std::optional<bool> DarkTitleBarWanted();

// The process-wide window class, registered on first use and unregistered
// once the last window object is gone.
class WindowClassRegistrar {
 public:
  static WindowClassRegistrar& Instance();
  const wchar_t* GetWindowClass();
  void UnregisterWindowClass();
  bool registered() const { return registered_; }
  int registrations() const { return registrations_; }

 private:
  bool registered_ = false;
  int registrations_ = 0;
};

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden; true when it exists and AfterCreate agreed.
  bool CreateTopLevel(const std::wstring& title, const Point& origin, const Size& size);
  void Teardown();
  RECT ClientRect() const;
  void EmbedChild(HWND child);
  void SetExitOnClose(bool flag) { exitOnClose = flag; }
  void ShowNormal();

  HWND Handle() const { return handle; }
  HWND ContentWindow() const { return contentWindow; }

  static void ApplyTitleBarTheme(HWND window);
  static int LiveWindowCount();
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool AfterCreate() { return true; }
  virtual void BeforeDestroy() {}

 private:
  bool exitOnClose = false;
  HWND handle = nullptr;
  HWND contentWindow = nullptr;
};

}  // namespace tavrel::win32
