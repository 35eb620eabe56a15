#pragma once
// Everything the program's entry point does, on a given engine and plug-in
// table, so that it can run inside a test process:
//   wWinMain(...) { return RunHost(engineFactory, plugins); }
#include "engine/embedding.h"

#include <vector>

namespace tavrel::win32 {

// Gives the program's exit code: 0 after the window closed, 1 when the
// window or the engine's view could not be created. An engine ends the
// program early with PostQuitMessage(code); its code is the exit code.
int RunHost(const engine::ViewControllerFactory& createViewController, std::vector<engine::PluginEntry> plugins);

// The engine's project on the folder "data" beside the program.
engine::Project DefaultProject();

// A console of the process's own for standard output and error.
void OpenDebugConsole();

}  // namespace tavrel::win32
