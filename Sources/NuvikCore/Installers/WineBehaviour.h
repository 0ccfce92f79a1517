// What the installers, the store code and the preflight checks rely on from a Wine installation and
// the environments it creates, stated once: the files that show an environment's state, the mark of
// Wine's own DLLs, how a host path is named inside Wine, and the registry's text form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nuvik::WineBehaviour {

inline constexpr std::string_view systemRegistryFile = "system.reg";
inline constexpr std::string_view driveC = "drive_c";
inline constexpr std::string_view system32 = "drive_c/windows/system32";
inline constexpr std::string_view syswow64 = "drive_c/windows/syswow64";
// Installed Wine Mono.
inline constexpr std::string_view monoFolder = "drive_c/windows/mono/mono-2.0";
// Where a runtime keeps the Wine Mono package it expects (its file name and SHA-256 digests), in the
// order they are read; Debian keeps Wine's library folder under its multiarch one.
inline constexpr std::string_view appwizPaths[] = {
    "lib/wine/x86_64-windows/appwiz.cpl", "lib/wine/i386-windows/appwiz.cpl",
    "lib/x86_64-linux-gnu/wine/x86_64-windows/appwiz.cpl", "lib/x86_64-linux-gnu/wine/i386-windows/appwiz.cpl"};
// Values "native,builtin" here make Wine load Microsoft's DLLs before its own.
inline constexpr std::string_view dllOverridesKey = "HKEY_CURRENT_USER\\Software\\Wine\\DllOverrides";
// At this offset of every DLL that Wine places in system32 and syswow64.
inline constexpr std::string_view builtinDLLMark = "Wine builtin DLL";
inline constexpr std::size_t builtinDLLMarkOffset = 64;

// The environment has been set up by Wine: it holds system.reg and drive_c.
bool isInitialized(const std::filesystem::path& prefix);

// The environment can run 32-bit Windows programs: it holds syswow64/kernel32.dll.
bool supports32Bit(const std::filesystem::path& prefix);

// The file is one of Wine's own DLLs (it carries the builtin mark), not one that an installer put there.
// False when it cannot be read.
bool isBuiltinDLL(const std::filesystem::path& file);

// The name of a host file inside Wine: "Z:" and the path with every "/" turned into "\".
std::string windowsPath(const std::filesystem::path& hostPath);

// The line that opens a key's section in system.reg: "[" + the key with each "\" doubled + "]".
std::string registrySectionHeader(std::string_view key);

} // namespace nuvik::WineBehaviour
