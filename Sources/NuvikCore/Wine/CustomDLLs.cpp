#include "NuvikCore/Wine/CustomDLLs.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik {

namespace fs = std::filesystem;

std::string CustomDLL::id() const { return name + "-" + std::string(rawValue(machine)); }

std::string CustomDLL::folder() const {
    return machine == PEMachine::x64 ? "drive_c/windows/system32" : "drive_c/windows/syswow64";
}

std::string CustomDLL::architectureName() const { return machine == PEMachine::x64 ? "64-bit" : "32-bit"; }

Json CustomDLL::encode() const { return Json{{"name", name}, {"machine", JSONCodec<PEMachine>::encode(machine)}}; }

CustomDLL CustomDLL::decode(const JSONValue& json) {
    JSONObjectReader reader(json);
    CustomDLL dll{reader.required<std::string>("name"), reader.required<PEMachine>("machine")};
    // The name is joined to an environment's path and put into Wine's overrides: only a plain
    // DLL file name, as inspect makes them, is accepted.
    if (!CustomDLLs::isPlainDLLName(dll.name))
        throw DecodingError("not a plain DLL file name: " + dll.name, {"name"});
    return dll;
}

namespace CustomDLLs {

namespace {

std::string describe(Problem::Case c, const std::string& file, const std::string& machine) {
    switch (c) {
    case Problem::Case::notADLL:
        return file + " isn't a Windows DLL.";
    case Problem::Case::driver:
        return file + " is a Windows driver. Wine can't load Windows drivers, so programs that need one "
                      "(anti-cheat, hardware dongles, VPNs) can't work in Nuvik.";
    case Problem::Case::unsupportedName:
        return file + " has a name Nuvik can't use. Keep the DLL's original file name.";
    case Problem::Case::protectedName:
        return file + " is part of Wine itself. Replacing it with a Windows copy would stop every program in this "
                      "environment, so Nuvik doesn't allow it.";
    case Problem::Case::architecture:
        return file + " is built for " + machine + ". Only 32-bit and 64-bit Intel (x86) DLLs work.";
    }
    return {};
}

// A dangling link still occupies the name, so it counts as present.
bool entryExists(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("cannot read", path, ec);
    return fs::exists(status);
}

fs::path backupPath(const fs::path& target) {
    fs::path backup = target;
    backup += ".";
    backup += backupExtension;
    return backup;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One to 64 of [a-z0-9_.+-], then ".dll": the whole name, with nothing after it.
bool matchesNamePattern(std::string_view lower) {
    constexpr std::string_view suffix = ".dll";
    if (lower.size() <= suffix.size() || lower.size() > 64 + suffix.size() || !lower.ends_with(suffix))
        return false;
    return std::all_of(lower.begin(), lower.end() - suffix.size(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '+' || c == '-';
    });
}

} // namespace

bool isPlainDLLName(std::string_view name) { return matchesNamePattern(name); }

Problem::Problem(Case c, std::string file, std::string machine)
    : case_(c), file_(std::move(file)), machine_(std::move(machine)), message_(describe(case_, file_, machine_)) {}

const std::set<std::string>& protectedNames() {
    static const std::set<std::string> names = {
        "ntdll.dll",    "kernel32.dll",  "kernelbase.dll", "user32.dll",     "gdi32.dll",    "win32u.dll",
        "advapi32.dll", "wow64.dll",     "wow64cpu.dll",   "wow64win.dll",   "winex11.drv",  "winemac.drv",
        "wineboot.exe", "rpcrt4.dll",    "ole32.dll",      "combase.dll",    "sechost.dll",  "ucrtbase.dll",
        "msvcrt.dll",   "shell32.dll",   "ws2_32.dll",     "winevulkan.dll", "opengl32.dll", "dxgi.dll",
        "d3d11.dll",    "d3d10core.dll", "d3d12.dll",      "nvngx.dll",      "nvapi64.dll",
    };
    return names;
}

CustomDLL inspect(const fs::path& file) {
    const std::string fileName = file.filename().string();
    const std::string lower = UnicodeText::lowercased(fileName);
    if (endsWith(lower, ".sys"))
        throw Problem::driver(fileName);
    if (!matchesNamePattern(lower)) {
        if (endsWith(lower, ".dll"))
            throw Problem::unsupportedName(fileName);
        throw Problem::notADLL(fileName);
    }
    if (protectedNames().contains(lower))
        throw Problem::protectedName(fileName);

    PEInfo info;
    try {
        info = PEInspector::inspect(file);
    } catch (const NuvikError&) {
        throw Problem::notADLL(fileName);
    }
    if (!info.isDLL)
        throw Problem::notADLL(fileName);
    if (info.machine == PEMachine::x64 || info.machine == PEMachine::x86)
        return CustomDLL{lower, info.machine};
    throw Problem::architecture(fileName, std::string(rawValue(info.machine)));
}

CustomDLL install(const fs::path& file, const WinePrefix& prefix) {
    if (prefix.isReadOnly())
        throw NuvikError::prefixReadOnly(prefix.name);
    CustomDLL record = inspect(file);
    try {
        // No link inside the environment is followed: system32 leading elsewhere is refused.
        const fs::path folder = realFolderBelow(prefix.path, record.folder(), true);
        const fs::path target = folder / record.name;
        // The environment's own file is copied aside and stays in place until the new copy replaces
        // it by rename, so a failed copy never leaves the environment without it. An existing
        // backup holds the environment's own file from an earlier install and is never replaced.
        if (entryExists(target) && !entryExists(backupPath(target)))
            copyEntryAtomically(target, backupPath(target));
        copyFileAtomically(file, target);
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(describeError(e));
    }
    return record;
}

void remove(const CustomDLL& dll, const WinePrefix& prefix) {
    if (prefix.isReadOnly())
        throw NuvikError::prefixReadOnly(prefix.name);
    // The record comes from library.json: a name with a path in it must not reach the file system.
    if (!isPlainDLLName(dll.name))
        throw Problem::unsupportedName(dll.name);
    try {
        fs::path folder;
        try {
            folder = realFolderBelow(prefix.path, dll.folder(), false);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::no_such_file_or_directory)
                return; // nothing was ever installed there
            throw;
        }
        const fs::path target = folder / dll.name;
        const fs::path backup = backupPath(target);
        if (entryExists(backup)) {
            // The restored file replaces the copy in one rename, so a failed copy leaves the
            // environment with a file at target and the backup still in place.
            copyEntryAtomically(backup, target);
            fs::remove(backup);
        } else if (entryExists(target) && !WineBehaviour::isBuiltinDLL(target)) {
            // Wine's own file was never ours to delete: a record that names a DLL the program did
            // not place in this environment leaves it alone.
            fs::remove(target);
        }
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(describeError(e));
    }
}

std::optional<std::string> overrides(const std::vector<CustomDLL>& dlls) {
    std::set<std::string> names;
    for (const auto& dll : dlls) {
        // A stored "=" or "," would change what the override says about other DLLs.
        if (isPlainDLLName(dll.name))
            names.insert(fs::path(dll.name).stem().string());
    }
    if (names.empty())
        return std::nullopt;
    std::string entry;
    for (const auto& name : names) {
        if (!entry.empty())
            entry += ",";
        entry += name;
    }
    return entry + "=n,b";
}

} // namespace CustomDLLs

} // namespace nuvik
