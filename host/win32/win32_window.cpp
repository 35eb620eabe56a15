/*
 * Implements the host's top-level window on the Win32 API. The registrar registers the class
 * lazily from CreateTopLevel and drops it once the process-wide object count reaches zero; the
 * constructor raises that count and the destructor lowers it. CreateTopLevel passes the object as
 * the creation parameter, the static window procedure stores it in the window's user data at
 * WM_NCCREATE and hands later messages to the virtual HandleMessage. The content window is
 * stretched over the client area on WM_SIZE and given focus on activation.
 */
#include "win32_window.h"

#include "engine/embedding.h"
#include "resource.h"

#include <dwmapi.h>

namespace tavrel::win32 {

namespace {

// Counts Win32Window objects, not open windows: an object whose window is already destroyed still
// counts until it is deleted.
int liveWindowCount = 0;

// Not in older SDK headers.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// Non-client DPI scaling for per-monitor v1 systems; looked up at run time
// because older systems lack it.
void EnableNonClientScaling(HWND window) {
  // Holding a module reference keeps User32 loaded while the function runs; where the export does
  // not exist the lookup gives null and nothing is called.
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) return;
  using Function = BOOL(WINAPI*)(HWND);
  auto function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (function != nullptr) function(window);
  FreeLibrary(user32);
}

}  // namespace

// Example: 1280 logical pixels at 144 DPI (scale 1.5) give 1920; 101 at scale 1.25 gives 126.25,
// truncated to 126.
int ScaleToPhysical(int logical, double scale) { return static_cast<int>(logical * scale); }

std::optional<bool> DarkTitleBarWanted() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  if (status != ERROR_SUCCESS) return std::nullopt;
  // A value of 0 means apps should not use the light theme, so the title bar goes dark; any other
  // value gives light.
  return value == 0;
}

WindowClassRegistrar& WindowClassRegistrar::Instance() {
  static WindowClassRegistrar instance;
  return instance;
}

const wchar_t* WindowClassRegistrar::GetWindowClass() {
  // Registers at most once until UnregisterWindowClass clears the flag; each later registration
  // increments registrations_ again.
  if (!registered_) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassExW(&windowClass);
    registered_ = true;
    ++registrations_;
  }
  return kWindowClassName;
}

void WindowClassRegistrar::UnregisterWindowClass() {
  UnregisterClassW(kWindowClassName, nullptr);
  registered_ = false;
}

Win32Window::Win32Window() { ++liveWindowCount; }

Win32Window::~Win32Window() {
  --liveWindowCount;
  Teardown();
}

int Win32Window::LiveWindowCount() { return liveWindowCount; }

bool Win32Window::CreateTopLevel(const std::wstring& title, const Point& origin, const Size& size) {
  // Calling this again on the same object first destroys its previous window.
  Teardown();
  const wchar_t* windowClass = WindowClassRegistrar::Instance().GetWindowClass();

  const POINT target{origin.x, origin.y};
  HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
  // 96 DPI is the 100% baseline, so a monitor at 144 DPI gives 1.5; the monitor is the one nearest
  // the logical origin.
  const double scale = engine::MonitorDpi(monitor) / 96.0;

  // Without WS_VISIBLE the window stays hidden until ShowNormal; `this` travels as the creation
  // parameter that WindowProcedure picks up.
  HWND window = CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, ScaleToPhysical(origin.x, scale),
                                ScaleToPhysical(origin.y, scale), ScaleToPhysical(size.width, scale),
                                ScaleToPhysical(size.height, scale), nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  ApplyTitleBarTheme(window);
  return AfterCreate();
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages arriving before WM_NCCREATE find no object in the user data and go to the default
  // procedure below.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<Win32Window*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    EnableNonClientScaling(window);
    // Set here so `handle` is already valid in HandleMessage calls made while CreateWindowExW is
    // still running.
    self->handle = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
    return self->HandleMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // The content window goes with its parent; a stale handle could later
      // name someone else's window.
      handle = nullptr;
      contentWindow = nullptr;
      BeforeDestroy();
      if (liveWindowCount == 0) WindowClassRegistrar::Instance().UnregisterWindowClass();
      if (exitOnClose) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      // lparam holds the system's suggested window rectangle for the new DPI, already in physical
      // pixels, so it is applied unchanged.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      if (contentWindow != nullptr) {
        const RECT client = ClientRect();
        MoveWindow(contentWindow, client.left, client.top, client.right - client.left, client.bottom - client.top,
                   TRUE);
      }
      return 0;
    case WM_ACTIVATE:
      if (contentWindow != nullptr) SetFocus(contentWindow);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(window);
      return 0;
  }
  // The message's own window: after WM_DESTROY `handle` is gone, but the
  // window still needs the system's own clean-up (WM_NCDESTROY).
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::ApplyTitleBarTheme(HWND window) {
  const std::optional<bool> dark = DarkTitleBarWanted();
  if (!dark) return;
  const BOOL useDark = *dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &useDark, sizeof(useDark));
}

void Win32Window::Teardown() {
  // BeforeDestroy runs here unconditionally and again from WM_DESTROY when DestroyWindow below
  // sends it, so overrides must tolerate repeated calls.
  BeforeDestroy();
  if (handle != nullptr) {
    DestroyWindow(handle);
    handle = nullptr;
    contentWindow = nullptr;
  }
  if (liveWindowCount == 0) WindowClassRegistrar::Instance().UnregisterWindowClass();
}

RECT Win32Window::ClientRect() const {
  RECT rect{};
  GetClientRect(handle, &rect);
  return rect;
}

void Win32Window::EmbedChild(HWND child) {
  contentWindow = child;
  // Reparenting makes the child move and close with this window; it then fills the client area at
  // once instead of waiting for the next WM_SIZE.
  SetParent(child, handle);
  const RECT client = ClientRect();
  MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
  SetFocus(child);
}

void Win32Window::ShowNormal() { ShowWindow(handle, SW_SHOWNORMAL); }

}  // namespace tavrel::win32
