// Tests of the Windows host, run under Wine against the stand-in engine.
// TAVREL_EXPECT_DPI names the DPI the run was started at (tools/wine-run.sh);
// the program is started with the arguments: alpha "two words".
#include "fake_engine.h"
#include "host_window.h"
#include "resource.h"
#include "run_host.h"
#include "utf8.h"
#include "win32_window.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::win32;
using tavrel::test::fakeLog;
using tavrel::test::FakeEngineFactory;
using tavrel::test::FakeEngineOptions;

namespace {

// Thrown by every check in this file and caught by main, which prints `what` after the test's
// name; it does not derive from std::exception, so main catches it in its own handler.
struct Failure {
  std::string what;
};

// Compares with ==, and on a mismatch builds a message from the source text of the expression and
// both values, so each type used with CHECK_EQ must also support <<.
template <class A, class B>
void checkEqual(const A& actual, const B& expected, const char* expression, int line) {
  if (actual == expected) return;
  std::ostringstream out;
  out << "line " << line << ": " << expression << ": got " << actual << ", expected " << expected;
  throw Failure{out.str()};
}

// The do/while(0) wrapper makes the macro one statement, so it can follow an unbraced if;
// #condition puts the failed expression's text into the message.
#define CHECK(condition) \
  do { \
    if (!(condition)) throw Failure{"line " + std::to_string(__LINE__) + ": " #condition}; \
  } while (0)
#define CHECK_EQ(actual, expected) checkEqual((actual), (expected), #actual, __LINE__)

// Renders a list as "[a|b]", so an empty list is "[]" and an empty item stays visible, as in
// "[first||last]"; this lets CHECK_EQ compare and print whole argument lists.
std::string join(const std::vector<std::string>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) text += (i ? "|" : "") + items[i];
  return text + "]";
}

// Turns each byte into two lowercase hex digits, so that byte strings compare and print readably:
// "ü" in UTF-8 becomes "c3bc". The buffer of 4 holds two digits and the terminator.
std::string hex(const std::string& bytes) {
  std::string text;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", c);
    text += buffer;
  }
  return text;
}

// Dispatches what is queued until `done` holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, DWORD milliseconds = 5000) {
  // GetTickCount64 does not wrap, so the deadline stays valid however long the system has run; a
  // timeout returns false rather than throwing, leaving the caller to decide.
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    // Each round drains the whole queue before `done` is checked again; Sleep(1) keeps the loop
    // from spinning while posted frame messages are still to come.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(1);
  }
  return true;
}

// Asks whether the host's window class is currently registered in this module, independently of
// the registrar's own count.
bool classRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

// GetWindowRect gives screen coordinates; mapping the RECT as two POINTs into the parent's client
// space makes it comparable with the host's ClientRect.
RECT childRectInParent(HWND child) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Formats as "(left,top widthxheight)", so a failed comparison shows both position and size.
std::string rectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top) + ")";
}

// Records the name the host passed to RegistrarForPlugin; the downcast holds only because every
// registrar here comes from the fake engine.
void registerFileDialogs(PluginRegistrar* registrar) {
  fakeLog().registeredPlugins.push_back(static_cast<test::FakeRegistrar*>(registrar)->name);
}
// The clipboard and URL launcher entries only need to be logged, so they reuse the same recorder.
void registerClipboard(PluginRegistrar* registrar) { registerFileDialogs(registrar); }
void registerUrlLauncher(PluginRegistrar* registrar) { registerFileDialogs(registrar); }
// The window manager answers one message itself, as the real one answers
// move, size and close.
constexpr UINT kWindowManagerMessage = WM_APP + 7;
// Logs the name, then installs a top-level delegate that answers kWindowManagerMessage with 42 and
// declines every other message with nullopt.
void registerWindowManager(PluginRegistrar* registrar) {
  registerFileDialogs(registrar);
  registrar->addTopLevelDelegate([](const engine::TopLevelMessage& message) -> std::optional<LRESULT> {
    if (message.message == kWindowManagerMessage) return 42;
    return std::nullopt;
  });
}

// The order of this table is the order the plug-ins test expects them to be registered in.
std::vector<engine::PluginEntry> pluginTable() {
  return {{"file_dialogs", &registerFileDialogs},
          {"clipboard", &registerClipboard},
          {"url_launcher", &registerUrlLauncher},
          {"window_manager", &registerWindowManager}};
}

// Resets the shared log first, so that counts and sizes belong to this host alone; a failed
// CreateTopLevel throws before the host is returned.
std::unique_ptr<HostWindow> createHost(FakeEngineOptions options = {}) {
  fakeLog() = {};
  auto host = std::make_unique<HostWindow>(engine::Project{}, FakeEngineFactory(options), pluginTable());
  CHECK(host->CreateTopLevel(L"Tavrel", Point{10, 10}, Size{640, 480}));
  return host;
}

// ---------------------------------------------------------------- tests

void wideToUtf8Conversion() {
  struct Case {
    const wchar_t* text;
    std::string utf8;
  } cases[] = {
      {nullptr, ""},
      {L"", ""},
      {L"plain ascii", "plain ascii"},
      {L"Z\u00fcrich \u20ac", "Z\xc3\xbcrich \xe2\x82\xac"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      {L"a\xD800" L"b", ""},  // unpaired high surrogate
      {L"a\xDC00", ""},       // unpaired low surrogate
  };
  // Null, empty and unpaired-surrogate input all map to an empty string; hex makes the multi-byte
  // cases readable when they differ.
  for (const Case& c : cases) CHECK_EQ(hex(WideToUtf8(c.text)), hex(c.utf8));
}

void entryArgumentsFromCommandLine() {
  struct Case {
    const wchar_t* commandLine;
    std::vector<std::string> arguments;
  } cases[] = {
      {L"Tavrel.exe", {}},
      {L"\"C:\\Program Files\\Tavrel\\Tavrel.exe\" one \"two words\"", {"one", "two words"}},
      {L"Tavrel.exe K\u00f6ln", {"K\xc3\xb6ln"}},
      {L"Tavrel.exe first bad\xD800 last", {"first", "", "last"}},
  };
  // The program name is dropped, quotes group "two words" into one argument, and an argument that
  // cannot be converted becomes an empty string in its place rather than being removed.
  for (const Case& c : cases) CHECK_EQ(join(EntryArgumentsFromCommandLine(c.commandLine)), join(c.arguments));
  // This process was started with two arguments.
  CHECK_EQ(join(CollectEntryArguments()), join({"alpha", "two words"}));
}

void scalingTruncatesTowardZero() {
  struct Case {
    int logical;
    double scale;
    int physical;
  } cases[] = {{10, 1.0, 10}, {10, 1.25, 12}, {1280, 1.25, 1600}, {720, 1.25, 900}, {10, 1.5, 15},
               {1280, 1.5, 1920}, {7, 1.25, 8}, {10, 1.75, 17}, {0, 2.0, 0}};
  for (const Case& c : cases) CHECK_EQ(ScaleToPhysical(c.logical, c.scale), c.physical);
}

void createdAtMonitorDpi() {
  // With the variable unset, the run is assumed to be at 96 DPI.
  const char* expectText = std::getenv("TAVREL_EXPECT_DPI");
  const int expected = expectText ? std::atoi(expectText) : 96;
  CHECK_EQ(static_cast<int>(engine::MonitorDpi(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST))), expected);

  // Each row is the outer rectangle expected at one DPI for a window asked for at (10,10)
  // 1280x720: at 120 DPI the scale is 1.25, so 10 becomes 12, 1280 becomes 1600 and 720 becomes
  // 900.
  struct Case {
    int dpi;
    RECT rect;
  } cases[] = {{96, {10, 10, 10 + 1280, 10 + 720}}, {120, {12, 12, 12 + 1600, 12 + 900}},
               {144, {15, 15, 15 + 1920, 15 + 1080}}};
  // Only the row for the run's DPI is checked; a DPI with no row falls through to the Failure
  // below.
  for (const Case& c : cases) {
    if (c.dpi != expected) continue;
    Win32Window window;
    CHECK(window.CreateTopLevel(L"Tavrel", Point{10, 10}, Size{1280, 720}));
    RECT actual{};
    GetWindowRect(window.Handle(), &actual);
    CHECK_EQ(rectText(actual), rectText(c.rect));
    // Creation alone must leave the window hidden.
    CHECK(!IsWindowVisible(window.Handle()));
    return;
  }
  throw Failure{"no expected size for " + std::to_string(expected) + " DPI"};
}

void titleBarThemeFollowsRegistry() {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  HKEY personalize = nullptr;
  CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &personalize, nullptr) ==
        ERROR_SUCCESS);
  // Writes AppsUseLightTheme as a DWORD, where 0 means dark apps and 1 means light apps.
  auto setDword = [&](DWORD value) {
    RegSetValueExW(personalize, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
  };
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* wanted;
  } cases[] = {
      {"dark apps", [&] { setDword(0); }, "dark"},
      {"light apps", [&] { setDword(1); }, "light"},
      {"missing value", [&] { RegDeleteValueW(personalize, L"AppsUseLightTheme"); }, "unchanged"},
      {"value of another type",
       [&] {
         // A string value under the same name must be ignored just like a missing value.
         const wchar_t text[] = L"0";
         RegSetValueExW(personalize, L"AppsUseLightTheme", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        sizeof(text));
       },
       "unchanged"},
  };
  // Failures are collected instead of thrown, so every case runs and the value is always deleted
  // and the key closed before the single check at the end.
  std::string failures;
  for (const Case& c : cases) {
    c.prepare();
    const std::optional<bool> dark = DarkTitleBarWanted();
    // A nullopt from DarkTitleBarWanted means the title bar is left as it is.
    const std::string got = !dark ? "unchanged" : *dark ? "dark" : "light";
    if (got != c.wanted) failures += std::string(c.name) + ": " + got + "; ";
  }
  RegDeleteValueW(personalize, L"AppsUseLightTheme");
  RegCloseKey(personalize);
  CHECK_EQ(failures, std::string());
}

// Starts with no live windows and no registered class, so the registration count read next is a
// clean baseline.
void classRegisteredOnceWhileWindowsLive() {
  CHECK_EQ(Win32Window::LiveWindowCount(), 0);
  CHECK(!classRegistered());
  const int before = WindowClassRegistrar::Instance().registrations();
  {
    Win32Window window;
    CHECK(window.CreateTopLevel(L"first", Point{10, 10}, Size{200, 100}));
    // After Teardown the class must stay registered, and creating a second window must not
    // register it again.
    window.Teardown();
    CHECK(classRegistered());
    CHECK(window.CreateTopLevel(L"second", Point{10, 10}, Size{200, 100}));
    {
      Win32Window other;
      CHECK(other.CreateTopLevel(L"other", Point{20, 20}, Size{200, 100}));
    }
    CHECK(classRegistered());
    // Three windows were created across this block, yet only one registration happened.
    CHECK_EQ(WindowClassRegistrar::Instance().registrations(), before + 1);

    WNDCLASSEXW info{};
    info.cbSize = sizeof(info);
    CHECK(GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info));
    // The registered class must carry an icon.
    CHECK(info.hIcon != nullptr);
  }
  // Once the last window is destroyed, the class is unregistered both in the system and in the
  // registrar's own state.
  CHECK(!classRegistered());
  CHECK(!WindowClassRegistrar::Instance().registered());
}

void contentFillsClientAreaAndTakesFocus() {
  auto host = createHost();
  HWND window = host->Handle();
  HWND content = host->ContentWindow();
  CHECK(content != nullptr);
  CHECK(GetParent(content) == window);
  CHECK_EQ(rectText(childRectInParent(content)), rectText(host->ClientRect()));
  // The client rectangle starts at 0,0, so its right and bottom are the size the engine was
  // created with.
  CHECK(fakeLog().width == host->ClientRect().right && fakeLog().height == host->ClientRect().bottom);

  const RECT before = host->ClientRect();
  // Resizing the frame must change the client width and keep the content matched to it.
  SetWindowPos(window, nullptr, 0, 0, 900, 650, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  CHECK(host->ClientRect().right != before.right);
  CHECK_EQ(rectText(childRectInParent(content)), rectText(host->ClientRect()));

  // Moved to a monitor of another DPI: the window takes the suggested
  // rectangle, and the content follows.
  RECT suggested{40, 50, 40 + 1000, 50 + 700};
  // WM_DPICHANGED carries the suggested outer rectangle in lParam; SendMessage handles it
  // synchronously, so the results can be checked right after.
  SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT actual{};
  GetWindowRect(window, &actual);
  CHECK_EQ(rectText(actual), rectText(suggested));
  CHECK_EQ(rectText(childRectInParent(content)), rectText(host->ClientRect()));

  ShowWindow(window, SW_SHOW);
  SetFocus(window);
  CHECK(GetFocus() == window);
  // Activation must hand focus on from the top-level window to the content window.
  SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
  CHECK(GetFocus() == content);
}

void shownOnlyByTheFirstFrame() {
  struct Case {
    const char* name;
    bool maximiseBeforeFrame;
  } cases[] = {{"nobody shows it", false}, {"library maximised it", true}};
  // The window starts hidden, and only the engine's first frame may show it; a maximise done
  // before that frame must survive the showing.
  for (const Case& c : cases) {
    auto host = createHost();
    HWND window = host->Handle();
    CHECK(!IsWindowVisible(window));
    if (c.maximiseBeforeFrame) ShowWindow(window, SW_MAXIMIZE);
    // The fake engine delivers a frame as a posted message, so the queue must be pumped for it to
    // arrive.
    CHECK(pumpUntil([] { return fakeLog().framesDelivered > 0; }));
    CHECK(fakeLog().visibleAfterFrame);
    if (static_cast<bool>(IsZoomed(window)) != c.maximiseBeforeFrame) throw Failure{std::string(c.name) + ": zoom state"};
  }
}

void pluginsRegisteredInOrderAndOfferedMessagesFirst() {
  auto host = createHost();
  HWND window = host->Handle();
  // Registration follows pluginTable's order.
  CHECK_EQ(join(fakeLog().registeredPlugins), join({"file_dialogs", "clipboard", "url_launcher", "window_manager"}));

  // A message that a plug-in delegate answers returns that delegate's result to the sender.
  CHECK_EQ(SendMessageW(window, kWindowManagerMessage, 0, 0), 42);
  // Clearing the list first proves that one sent message is offered exactly once and that nothing
  // else is offered.
  fakeLog().offeredMessages.clear();
  SendMessageW(window, WM_APP + 8, 0, 0);
  CHECK(fakeLog().offeredMessages == std::vector<UINT>{WM_APP + 8});

  // A font change must reach the engine as exactly one ReloadSystemFonts.
  SendMessageW(window, WM_FONTCHANGE, 0, 0);
  CHECK_EQ(fakeLog().fontReloads, 1);
}

void closeReleasesEngineBeforeLoopEnds() {
  auto host = createHost();
  host->SetExitOnClose(true);
  HWND window = host->Handle();
  // The close is handled synchronously, so the engine must already be released when SendMessage
  // returns.
  SendMessageW(window, WM_CLOSE, 0, 0);
  CHECK(!IsWindow(window));
  CHECK(host->Handle() == nullptr);
  CHECK(!host->HasEngine());
  CHECK_EQ(fakeLog().controllersReleased, 1);
  // No WM_QUIT was queued when the engine was released, and the engine saw no messages during its
  // release, so the release happens before the loop is asked to end.
  CHECK(!fakeLog().quitPendingAtRelease);
  CHECK_EQ(fakeLog().offersWhileReleasing, 0);
  MSG quit;
  // PM_REMOVE takes the quit message off the queue, so it cannot end a later test's loop; its exit
  // code must be 0.
  CHECK(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  CHECK_EQ(static_cast<int>(quit.wParam), 0);
  // Destroying the host afterwards must not release the engine a second time.
  host.reset();
  CHECK_EQ(fakeLog().controllersReleased, 1);
  CHECK_EQ(Win32Window::LiveWindowCount(), 0);
}

// A test that would otherwise hang in the message loop ends it instead.
bool loopTimedOut = false;
// A thread timer with no window ends a stuck loop; the flag tells this apart from a real exit,
// which could also return 0.
void CALLBACK endLoop(HWND, UINT, UINT_PTR, DWORD) {
  loopTimedOut = true;
  PostQuitMessage(0);
}

void runHostExitsWithZeroOnClose() {
  fakeLog() = {};
  loopTimedOut = false;
  // The 20-second timer bounds RunHost's message loop in case the window is never closed.
  const UINT_PTR timer = SetTimer(nullptr, 0, 20000, &endLoop);
  FakeEngineOptions options;
  // The engine closes the top-level window after its first frame, which should make RunHost return
  // 0.
  options.closeAfterFirstFrame = true;
  const int exitCode = RunHost(FakeEngineFactory(options), pluginTable());
  KillTimer(nullptr, timer);
  CHECK(!loopTimedOut);
  CHECK_EQ(exitCode, 0);

  const test::FakeEngineLog& log = fakeLog();
  CHECK_EQ(log.controllersCreated, 1);
  CHECK_EQ(log.controllersReleased, 1);
  CHECK(log.visibleAfterFrame);
  // The engine must be created on a single-threaded COM apartment.
  CHECK(log.apartmentKnown && (log.apartment == APTTYPE_MAINSTA || log.apartment == APTTYPE_STA));
  CHECK(log.project.assetsPath == std::filesystem::path(L"data\\assets"));
  CHECK(log.project.libraryPath == std::filesystem::path(L"data\\app.dll"));
  CHECK_EQ(log.project.entryPoint, std::string());
  // The entry arguments come from this process's own command line.
  CHECK_EQ(join(log.project.entryArguments), join({"alpha", "two words"}));
  CHECK(log.width > 0 && log.height > 0);
  CHECK_EQ(Win32Window::LiveWindowCount(), 0);
}

// Any window of ours that is shown during a run.
int windowsShown = 0;
// A WH_CALLWNDPROC hook sees each message sent to the thread's windows; it counts WM_SHOWWINDOW
// with a non-zero wParam, which means shown, and only for windows of the host's class.
LRESULT CALLBACK watchShow(int code, WPARAM wparam, LPARAM lparam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && sent->message == WM_SHOWWINDOW && sent->wParam) {
    wchar_t name[64] = {};
    GetClassNameW(sent->hwnd, name, 64);
    if (std::wstring(name) == kWindowClassName) ++windowsShown;
  }
  // Passing the call on keeps any other hooks in the chain working.
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

void runHostExitsWithOneWhenTheEngineCannotStart() {
  struct Case {
    const char* name;
    bool engine, view, entryPointFails;
  } cases[] = {{"no view", true, false, false},
               {"no engine", false, true, false},
               {"entry point failed", true, true, true}};
  // Each case resets the log, the counter and the flag, and installs its own timer and hook, so
  // one case cannot affect the next.
  for (const Case& c : cases) {
    fakeLog() = {};
    windowsShown = 0;
    loopTimedOut = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20000, &endLoop);
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &watchShow, nullptr, GetCurrentThreadId());
    FakeEngineOptions options;
    options.createEngine = c.engine;
    options.createView = c.view;
    options.entryPointFails = c.entryPointFails;
    const int exitCode = RunHost(FakeEngineFactory(options), pluginTable());
    UnhookWindowsHookEx(hook);
    KillTimer(nullptr, timer);
    const std::string name = c.name;
    if (loopTimedOut) throw Failure{name + ": the loop did not end"};
    if (exitCode != 1) throw Failure{name + ": exit code " + std::to_string(exitCode)};
    if (windowsShown != 0) throw Failure{name + ": window was shown"};
    // Plug-ins are registered only when both engine and view exist, which here is the entry-point
    // case alone; in the other two cases the list must stay empty.
    if (fakeLog().registeredPlugins.empty() == c.entryPointFails) throw Failure{name + ": plug-ins"};
    CHECK_EQ(fakeLog().controllersReleased, 1);
    CHECK_EQ(Win32Window::LiveWindowCount(), 0);
    // Even a failed start must release the engine, destroy every window and unregister the class.
    CHECK(!classRegistered());
  }
}

std::wstring versionString(const std::vector<BYTE>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"<none>";
  return static_cast<const wchar_t*>(value);
}

std::string narrow(const std::wstring& text) { return WideToUtf8(text.c_str()); }

void resourcesCarryIconManifestAndVersion() {
  HMODULE module = GetModuleHandleW(nullptr);
  CHECK(LoadIconW(module, MAKEINTRESOURCEW(APP_ICON)) != nullptr);

  // The manifest must exist and contain the asInvoker execution level, the PerMonitorV2 DPI
  // awareness and the listed identifier.
  HRSRC manifestResource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  CHECK(manifestResource != nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module, manifestResource))),
                             SizeofResource(module, manifestResource));
  for (const char* needle : {"level=\"asInvoker\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    if (manifest.find(needle) == std::string::npos) throw Failure{std::string("manifest lacks ") + needle};

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(module, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  CHECK(size > 0);
  std::vector<BYTE> info(size);
  CHECK(GetFileVersionInfoW(path, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  CHECK(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  CHECK_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(3, 1)));
  CHECK_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(0));
  CHECK_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(MAKELONG(3, 1)));
  for (const wchar_t* name : {L"ProductName", L"FileDescription", L"InternalName"})
    CHECK_EQ(narrow(versionString(info, name)), std::string("Tavrel"));
  CHECK_EQ(narrow(versionString(info, L"ProductVersion")), std::string("1.3.0"));
}

}  // namespace

// Runs every test in order and counts one pass or failure for each; only Failure and
// std::exception are caught, so any other exception ends the run.
int main() {
  const struct {
    const char* name;
    void (*run)();
  } tests[] = {
      {"wideToUtf8Conversion", &wideToUtf8Conversion},
      {"entryArgumentsFromCommandLine", &entryArgumentsFromCommandLine},
      {"scalingTruncatesTowardZero", &scalingTruncatesTowardZero},
      {"createdAtMonitorDpi", &createdAtMonitorDpi},
      {"titleBarThemeFollowsRegistry", &titleBarThemeFollowsRegistry},
      {"classRegisteredOnceWhileWindowsLive", &classRegisteredOnceWhileWindowsLive},
      {"contentFillsClientAreaAndTakesFocus", &contentFillsClientAreaAndTakesFocus},
      {"shownOnlyByTheFirstFrame", &shownOnlyByTheFirstFrame},
      {"pluginsRegisteredInOrderAndOfferedMessagesFirst", &pluginsRegisteredInOrderAndOfferedMessagesFirst},
      {"closeReleasesEngineBeforeLoopEnds", &closeReleasesEngineBeforeLoopEnds},
      {"runHostExitsWithZeroOnClose", &runHostExitsWithZeroOnClose},
      {"runHostExitsWithOneWhenTheEngineCannotStart", &runHostExitsWithOneWhenTheEngineCannotStart},
      {"resourcesCarryIconManifestAndVersion", &resourcesCarryIconManifestAndVersion},
  };
  int passed = 0, failed = 0;
  for (const auto& test : tests) {
    try {
      test.run();
      ++passed;
      std::printf("PASS %s\n", test.name);
    } catch (const Failure& failure) {
      ++failed;
      std::printf("FAIL %s: %s\n", test.name, failure.what.c_str());
    } catch (const std::exception& error) {
      ++failed;
      std::printf("FAIL %s: exception %s\n", test.name, error.what());
    }
    // Flushing after each result keeps the output already printed if a later test hangs or
    // crashes.
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  // The process exits with 0 only when no test failed.
  return failed == 0 ? 0 : 1;
}
