#include "run_host.h"

#include "host_window.h"
#include "utf8.h"

#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

namespace tavrel::win32 {

engine::Project DefaultProject() {
  engine::Project project;
  project.assetsPath = L"data\\assets";
  project.libraryPath = L"data\\app.dll";
  project.entryArguments = CollectEntryArguments();
  return project;
}

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  engine::ResyncStandardStreams();
}

int RunHost(const engine::ViewControllerFactory& createViewController, std::vector<engine::PluginEntry> plugins) {
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();

  // Only a successful initialisation is balanced, so a thread that already
  // had another apartment keeps it.
  const bool comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

  auto window = std::make_unique<HostWindow>(DefaultProject(), createViewController, std::move(plugins));
  if (!window->CreateTopLevel(L"Tavrel", Point{10, 10}, Size{1280, 720})) {
    window.reset();
    if (comInitialized) CoUninitialize();
    return 1;
  }
  window->SetExitOnClose(true);

  // GetMessageW gives -1 on failure: a loop that only stops on 0 would spin.
  MSG message;
  BOOL got = 0;
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  if (comInitialized) CoUninitialize();
  window.reset();
  // The window posts 0 when it closes; an engine whose entry point failed
  // before the UI started posts 1 instead of leaving a hidden process behind.
  if (got != 0) return 1;
  return static_cast<int>(message.wParam);
}

}  // namespace tavrel::win32
