#pragma once
#include "engine/embedding.h"

#include <array>

namespace tavrel::plugins {

void registerFileDialogs(PluginRegistrar* registrar);
void registerClipboard(PluginRegistrar* registrar);
void registerUrlLauncher(PluginRegistrar* registrar);
void registerWindowManager(PluginRegistrar* registrar);

// The native halves, in the order the engine registers them. Of the usual
// list only these four have a user in the application: there is no web view,
// engine-context, screen-information, sharing or bring-to-front plug-in
// (screen sizes and raising the window are part of the window manager), and
// the secret store lives inside the library.
inline constexpr std::array<engine::PluginEntry, 4> kPlugins{{
    {"file_dialogs", &registerFileDialogs},
    {"clipboard", &registerClipboard},
    {"url_launcher", &registerUrlLauncher},
    {"window_manager", &registerWindowManager},
}};

}  // namespace tavrel::plugins
