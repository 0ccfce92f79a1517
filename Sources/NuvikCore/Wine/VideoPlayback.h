// Game videos play through Wine's GStreamer bridge: the launch variables that point GStreamer at
// the runtime's own plug-ins and a registry file of its own, and the once-per-environment step that
// copies winegstreamer.dll into the environment and registers it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik::VideoPlayback {

// How long one registration may take before it counts as failed and is stopped.
inline constexpr double registrationTimeout = 120;
// Between SIGTERM and SIGKILL for a registration that outlived its wait.
inline constexpr double registrationStopGrace = 3;

// root + "lib/gstreamer-1.0".
std::filesystem::path pluginFolder(const std::filesystem::path& root);
// The user's caches folder + "Nuvik/gstreamer"; not created here.
std::filesystem::path defaultCacheDirectory();
// "registry-" + the name of the folder holding the runtime's root (letters, numbers and "-" kept,
// anything else "_") + ".x86_64.bin", in the cache folder.
std::filesystem::path registryFile(const WineRuntime& runtime, const std::filesystem::path& cacheDirectory);
// GST_PLUGIN_SYSTEM_PATH_1_0, GST_PLUGIN_PATH_1_0 (empty), GST_REGISTRY_1_0 and GST_REGISTRY_FORK ("no").
// The runtime's GStreamer flag is not looked at; the caller adds these only for runtimes that have it.
std::map<std::string, std::string> environment(const WineRuntime& runtime, const std::filesystem::path& cacheDirectory);

// Whether the environment still lacks the bridge: false for a runtime without GStreamer, a
// CrossOver bottle or an environment that is not initialised; true when system32 has no
// winegstreamer.dll or system.reg does not mention it.
bool needsSetup(const WinePrefix& prefix, const WineRuntime& runtime);

// Copies the runtime's 64-bit DLL into system32, and its 32-bit one into syswow64 when the
// environment has 32-bit support, each replaced in one step; identical files are left alone.
// Throws NuvikError::persistenceFailed.
void installDLLs(const WineRuntime& runtime, const WinePrefix& prefix);

// The regsvr32 commands, built like `command` (same wine, same variables).
std::vector<LaunchCommand> registrationCommands(const WinePrefix& prefix, const LaunchCommand& command);

// The whole preparation; blocks up to `timeout` seconds per registration. Throws the error of
// installDLLs, of a registration that cannot start, or NuvikError::launchFailed when a registration
// does not exit with code 0 in time (one that is still running is stopped first, never left running).
void prepare(const WinePrefix& prefix, const WineRuntime& runtime, const LaunchCommand& command,
             double timeout = registrationTimeout);

} // namespace nuvik::VideoPlayback
