// The Windows component installers fetched ahead of time by the one-click setup: both Visual C++
// redistributables and the Wine Mono release the game engine pins, kept verified in subfolders of the
// downloads folder where the installers later find them. Installs nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "NuvikCore/Installers/WindowsComponent.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::ComponentDownloads {

// <downloads>/vcredist for visualCpp, <downloads>/wine-mono for dotNet.
std::filesystem::path folder(WindowsComponent component, const std::filesystem::path& downloads);
// Both Visual C++ sizes and Wine Mono's, in whole megabytes: 126.
int approximateMegabytes();

// The components whose installers are not present and verified, visualCpp before dotNet; dotNet only
// when the runtime pins a Wine Mono release. Hashes what is present; never touches the network.
std::vector<WindowsComponent> missing(const WineRuntime& runtime, const std::filesystem::path& downloads);

using Progress = std::function<void(const std::string& text)>;
// Downloads what is absent or damaged: Visual C++ x64, x86, then Wine Mono; `progress` is called on
// this thread before each download. The first failure ends it (NuvikError, or downloadFailed naming
// the architecture for another Visual C++ failure); what was downloaded before stays.
void fetch(const WineRuntime& runtime, const std::filesystem::path& downloads, const Progress& progress);

} // namespace nuvik::ComponentDownloads
