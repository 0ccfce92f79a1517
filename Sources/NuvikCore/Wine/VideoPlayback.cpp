/*
 * Gets a Wine environment ready to play game videos through GStreamer and builds the variables a
 * launch needs for it. prepare drives the setup: needsSetup decides from the files on disk,
 * installDLLs copies the bridge DLL out of the runtime, and registrationCommands yields the
 * regsvr32 runs that prepare starts one after another. The copy has to come first, because the
 * commands are chosen by what is in the environment by then. environment stands apart from that
 * path and names the plug-in folder and the registry file.
 */
#include "NuvikCore/Wine/VideoPlayback.h"

#include <system_error>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Platform/PlatformPaths.h"

namespace nuvik::VideoPlayback {

namespace fs = std::filesystem;

namespace {

constexpr const char* dllName = "winegstreamer.dll";
// The temporary copy of earlier versions; one left by an interrupted run is cleared away.
constexpr const char* leftoverName = "winegstreamer.dll.nuvik-new";

fs::path windowsFolder(const WinePrefix& prefix, const char* name) {
    return prefix.path / "drive_c" / "windows" / name;
}

// Asks whether something exists at the path; an error, such as a parent folder that can't be
// searched, counts as absent instead of throwing.
bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Letters and numbers (any script) stay, as does "-"; every other character becomes "_".
std::string registryName(std::string_view folderName) {
    std::string out;
    std::int32_t i = 0;
    const auto size = static_cast<std::int32_t>(folderName.size());
    while (i < size) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one whole character and makes c negative for malformed UTF-8, which
        // then turns into "_". "GPTK 2.1" comes out as "GPTK_2_1".
        U8_NEXT(folderName.data(), i, size, c);
        const bool keep = c == '-' || (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0);
        if (keep)
            out.append(folderName.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            out.push_back('_');
    }
    // The name is empty when the root sits directly below "/", as "/opt" does.
    return out.empty() ? std::string("runtime") : out;
}

} // namespace

fs::path pluginFolder(const fs::path& root) { return root / "lib" / "gstreamer-1.0"; }

fs::path defaultCacheDirectory() {
    fs::path caches = PlatformPaths::userCachesDirectory();
    if (caches.empty())
        caches = PlatformPaths::temporaryDirectory();
    return caches / "Nuvik" / "gstreamer";
}

fs::path registryFile(const WineRuntime& runtime, const fs::path& cacheDirectory) {
    std::string root = runtime.root.string();
    // With a trailing slash, parent_path() would drop just the slash and the runtime's own folder
    // would pass for its holder. "/r/GPTK 2.1/wine/" is cut to "/r/GPTK 2.1/wine" first, so the
    // holder is "GPTK 2.1".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string holder = fs::path(root).parent_path().filename().string();
    return cacheDirectory / ("registry-" + registryName(holder) + ".x86_64.bin");
}

std::map<std::string, std::string> environment(const WineRuntime& runtime, const fs::path& cacheDirectory) {
    return {
        {"GST_PLUGIN_SYSTEM_PATH_1_0", pluginFolder(runtime.root).string()},
        {"GST_PLUGIN_PATH_1_0", ""},
        {"GST_REGISTRY_1_0", registryFile(runtime, cacheDirectory).string()},
        {"GST_REGISTRY_FORK", "no"},
    };
}

bool needsSetup(const WinePrefix& prefix, const WineRuntime& runtime) {
    if (!runtime.hasGStreamer || prefix.origin == PrefixOrigin::crossover)
        return false;
    const fs::path registry = prefix.path / "system.reg";
    if (!isFile(registry))
        return false;
    if (!isFile(windowsFolder(prefix, "system32") / dllName))
        return true;
    // A registry that can't be read counts as empty text, so setup is asked for. dllName is
    // already lower case, which the search in lowered text relies on.
    const std::string text = UnicodeText::lowercased(readWholeFile(registry).value_or(std::string()));
    return text.find(dllName) == std::string::npos;
}

void installDLLs(const WineRuntime& runtime, const WinePrefix& prefix) {
    const fs::path wineLib = runtime.root / "lib" / "wine";
    std::vector<std::pair<fs::path, const char*>> pairs{{wineLib / "x86_64-windows" / dllName, "system32"}};
    // kernel32.dll in syswow64 is taken as the sign of 32-bit support; the folder alone is not
    // enough.
    if (isFile(windowsFolder(prefix, "syswow64") / "kernel32.dll"))
        pairs.emplace_back(wineLib / "i386-windows" / dllName, "syswow64");

    for (const auto& [source, folder] : pairs) {
        // A runtime that lacks this half is passed over without an error.
        if (!isFile(source))
            continue;
        const fs::path relative = fs::path("drive_c") / "windows" / folder / dllName;
        if (contentsEqual(source, prefix.path / relative))
            continue;
        // Swapped in by rename, so a reader sees the old DLL or the new one; a link on the way
        // (system32 leading out of the environment) is refused, never written through.
        try {
            const fs::path target = copyFileBelow(source, prefix.path, relative, false);
            std::error_code ignored;
            fs::remove(target.parent_path() / leftoverName, ignored);
        } catch (const std::system_error& e) {
            throw NuvikError::persistenceFailed("Could not add video playback to " + prefix.name + ": " +
                                                describeError(e));
        }
    }
}

std::vector<LaunchCommand> registrationCommands(const WinePrefix& prefix, const LaunchCommand& command) {
    std::vector<LaunchCommand> commands{command.like({"regsvr32", "/s", dllName})};
    const fs::path syswow64 = windowsFolder(prefix, "syswow64");
    // The 32-bit registration needs both the 32-bit regsvr32 and the DLL in syswow64, so this list
    // is complete only after installDLLs has run.
    if (isFile(syswow64 / "regsvr32.exe") && isFile(syswow64 / dllName))
        commands.push_back(command.like({"C:\\windows\\syswow64\\regsvr32.exe", "/s", dllName}));
    return commands;
}

void prepare(const WinePrefix& prefix, const WineRuntime& runtime, const LaunchCommand& command, double timeout) {
    if (!needsSetup(prefix, runtime))
        return;
    installDLLs(runtime, prefix);
    for (const LaunchCommand& registration : registrationCommands(prefix, command)) {
        const auto session = LaunchSession::create(registration);
        session->start();
        // This is the state at the end of the wait, and the stop below does not refresh it. A
        // registration that overran still counts as running afterwards and ends in the throw,
        // whatever code it exits with once stopped.
        LaunchState state = session->waitUntilExit(timeout);
        if (state.isRunning()) {
            // Never leave it running: stop it and wait for the stop to take.
            session->stop(registrationStopGrace);
            session->waitUntilExit(registrationStopGrace + 5);
        }
        // A failure ends the loop, so a later registration is not tried, and the copied DLLs stay
        // where they are.
        const auto* exited = state.as<LaunchState::Exited>();
        if (exited == nullptr || exited->code != 0)
            throw NuvikError::launchFailed("Wine could not register its video decoders in " + prefix.name + ".");
    }
}

} // namespace nuvik::VideoPlayback
