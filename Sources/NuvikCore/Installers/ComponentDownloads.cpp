/*
 * Works out which Windows component installers still have to be downloaded, and downloads them.
 * missing and fetch run the same checks on the same subfolders, so an installer that fetch would
 * skip is one that missing does not count. Nothing is remembered between calls: the state is the
 * files on disk, so a fetch after a failure goes on from what is already there.
 */
#include "NuvikCore/Installers/ComponentDownloads.h"

#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineMono.h"

namespace nuvik {

namespace fs = std::filesystem;

fs::path ComponentDownloads::folder(WindowsComponent component, const fs::path& downloads) {
    return downloads / (component == WindowsComponent::visualCpp ? "vcredist" : "wine-mono");
}

int ComponentDownloads::approximateMegabytes() {
    int total = WineMono::approximateMegabytes;
    for (const auto architecture : allCases<VisualCppRuntime::Architecture>())
        total += VisualCppRuntime::approximateMegabytes(architecture);
    return total;
}

std::vector<WindowsComponent> ComponentDownloads::missing(const WineRuntime& runtime, const fs::path& downloads) {
    std::vector<WindowsComponent> components;
    const fs::path vcredist = folder(WindowsComponent::visualCpp, downloads);
    for (const auto architecture : allCases<VisualCppRuntime::Architecture>()) {
        if (!VisualCppRuntime::verifiedInstaller(architecture, vcredist)) {
            components.push_back(WindowsComponent::visualCpp);
            // One absent or unverified architecture is enough; stopping here keeps visualCpp from
            // being listed twice.
            break;
        }
    }
    const auto expectation = WineMono::expectation(runtime);
    if (expectation && !WineMono::cachedInstaller(*expectation, folder(WindowsComponent::dotNet, downloads)))
        components.push_back(WindowsComponent::dotNet);
    return components;
}

void ComponentDownloads::fetch(const WineRuntime& runtime, const fs::path& downloads, const Progress& progress) {
    // Calling an empty std::function throws std::bad_function_call, so the test lets a caller pass
    // no progress handler.
    const auto report = [&](const std::string& text) {
        if (progress)
            progress(text);
    };
    const fs::path vcredist = folder(WindowsComponent::visualCpp, downloads);
    for (const auto architecture : allCases<VisualCppRuntime::Architecture>()) {
        // Checked per architecture: with x64 in place and x86 absent, just x86 is downloaded.
        if (VisualCppRuntime::verifiedInstaller(architecture, vcredist))
            continue;
        const std::string name(rawValue(architecture));
        report("Downloading Visual C++ (" + name + ") from Microsoft\u2026");
        VisualCppRuntime::fetchInstaller(architecture, vcredist);
    }
    const auto expectation = WineMono::expectation(runtime);
    if (!expectation)
        return;
    const fs::path mono = folder(WindowsComponent::dotNet, downloads);
    if (WineMono::cachedInstaller(*expectation, mono))
        return;
    report("Downloading Wine Mono " + expectation->version + " from WineHQ\u2026");
    WineMono::download(*expectation, mono);
}

} // namespace nuvik
