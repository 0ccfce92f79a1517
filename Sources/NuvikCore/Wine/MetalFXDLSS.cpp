/*
 * Prepares a runtime and an environment so that DLSS calls reach MetalFX. installShims() checks
 * the environment, has provideD3DMetalShim() fill in a missing loader if the runtime may be
 * changed, then copies the DLLs into system32 with a backup of what they replace. Separately,
 * hasRegistryPath() looks for the registry value that registryCommand() would add.
 */
#include "NuvikCore/Wine/MetalFXDLSS.h"

#include <array>
#include <exception>
#include <system_error>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik::MetalFXDLSS {

namespace fs = std::filesystem;

namespace {

constexpr std::array<const char*, 2> environmentDLLs = {"nvngx.dll", "nvapi64.dll"};
// Lower case, because it is compared with lowercased text. The registry file doubles its
// backslashes, hence four in the source. It must name the same key as registryKey.
constexpr std::string_view sectionHeader = "[software\\\\nvidia corporation\\\\global\\\\ngxcore]";
constexpr std::string_view fullPathValue = "\"fullpath\"=";

fs::path windowsDLLFolder(const fs::path& root) { return root / "lib" / "wine" / "x86_64-windows"; }

bool pathExists(const fs::path& path) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as missing.
    return fs::exists(path, ec);
}

std::string errorText(const std::exception& e) {
    if (const auto* fsError = dynamic_cast<const fs::filesystem_error*>(&e))
        return describeError(fsError->code());
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&e))
        return describeError(systemError->code());
    return e.what();
}

} // namespace

std::optional<std::string> environmentKey(GraphicsBackendKind backend) {
    switch (backend) {
    case GraphicsBackendKind::dxmt:
        return "DXMT_ENABLE_NVEXT";
    case GraphicsBackendKind::d3dMetal:
        return "D3DM_ENABLE_METALFX";
    default:
        return std::nullopt;
    }
}

void provideD3DMetalShim(const fs::path& wineRoot) {
    const std::array<std::pair<const char*, const char*>, 2> pairs = {
        {{"x86_64-windows", "dll"}, {"x86_64-unix", "so"}}};
    for (const auto& [folder, extension] : pairs) {
        const fs::path base = wineRoot / "lib" / "wine" / folder;
        const fs::path shim = base / (std::string("nvngx-on-metalfx.") + extension);
        const fs::path target = base / (std::string("nvngx.") + extension);
        // Each pair is judged alone, so the .dll may be copied where the .so is already there. A
        // runtime without the shim is passed over silently.
        if (pathExists(shim) && !pathExists(target))
            fs::copy_file(shim, target);
    }
}

void installShims(const WineRuntime& runtime, const WinePrefix& prefix, bool runtimeIsManaged) {
    // Both environment checks come before the first change, so a refused environment leaves the
    // runtime untouched too.
    if (prefix.isReadOnly())
        throw NuvikError::prefixReadOnly(prefix.name);
    if (!pathExists(prefix.path / "system.reg"))
        throw NuvikError::prefixNotInitialized(prefix.name);
    const fs::path source = windowsDLLFolder(runtime.root);
    if (!pathExists(source / "nvngx.dll")) {
        // A runtime that Nuvik does not manage is never altered; it must bring its own nvngx.dll.
        if (!runtimeIsManaged) {
            throw NuvikError::graphicsBackendUnavailable(
                std::string(featureName),
                runtime.displayName() + " has no nvngx.dll, and Nuvik only changes runtimes it manages.");
        }
        // Runs outside the try block, so a copy error reaches the caller unwrapped. If there was
        // no shim to copy, the loop below reports the missing DLL.
        provideD3DMetalShim(runtime.root);
    }

    try {
        // No link inside the environment is followed: a backup folder or system32 leading
        // elsewhere is refused rather than written through.
        const fs::path backup = realFolderBelow(prefix.path, fs::path("nuvik-backup") / "nvngx", true);
        const fs::path system32 = realFolderBelow(prefix.path, fs::path("drive_c") / "windows" / "system32", true);
        for (const char* name : environmentDLLs) {
            if (!pathExists(source / name)) {
                throw NuvikError::graphicsBackendUnavailable(std::string(featureName),
                                                             runtime.displayName() + " has no " + name + ".");
            }
            const fs::path target = system32 / name;
            // An identical DLL is skipped, so running this again neither rewrites it nor saves the
            // runtime's own DLL as the environment's original.
            if (contentsEqual(source / name, target))
                continue;
            // The first replaced version is the environment's own; later ones are not saved.
            if (fs::exists(fs::symlink_status(target)) && !fs::exists(fs::symlink_status(backup / name)))
                copyEntryAtomically(target, backup / name);
            // Replaced by rename, so a failed copy leaves the old DLL whole.
            copyFileAtomically(source / name, target);
        }
    } catch (const NuvikError&) {
        // Passed on unchanged, so that a missing DLL is still reported as
        // graphicsBackendUnavailable and not as a persistence failure.
        throw;
    } catch (const std::exception& e) {
        throw NuvikError::persistenceFailed("Could not install the DLSS \xE2\x86\x92 MetalFX files: " + errorText(e));
    }
}

bool hasRegistryPath(const WinePrefix& prefix) {
    const auto text = readWholeFile(prefix.path / "system.reg");
    if (!text)
        return false;
    // Registry names ignore case, so the text is lowercased to match whatever spelling was
    // written.
    const std::string lower = UnicodeText::lowercased(*text);
    bool inSection = false;
    // A line starting with "[" opens a new section and so ends the previous one; a "FullPath"
    // under another key is not counted. The header is matched as a prefix because Wine writes a
    // time after the bracket. Only the presence of the value is tested, not the path in it.
    for (std::string_view line : UnicodeText::nonEmptyLines(lower)) {
        if (line.starts_with("["))
            inSection = line.starts_with(sectionHeader);
        else if (inSection && line.starts_with(fullPathValue))
            return true;
    }
    return false;
}

LaunchCommand registryCommand(const LaunchCommand& command) {
    // "/f" makes reg overwrite an existing value without asking, as a prompt would leave the
    // command waiting for an answer.
    return command.like({"reg", "add", std::string(registryKey), "/v", "FullPath", "/t", "REG_SZ", "/d",
                         std::string(registryPath), "/f"});
}

} // namespace nuvik::MetalFXDLSS
