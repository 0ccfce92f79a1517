// A game's extra Windows DLLs: the stored record of each, the checks a file must pass, copying it
// into the game's environment while keeping the file it replaces, and the Wine override entry.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "NuvikCore/Base/JSON.h"
#include "NuvikCore/Library/PEInspector.h"

namespace nuvik {

struct WinePrefix;

struct CustomDLL {
    // Lower-cased file name with its ".dll" extension.
    std::string name;
    PEMachine machine = PEMachine::x64;

    // Identity in lists: the name, "-" and the machine's raw value.
    std::string id() const;
    // Relative to the environment folder; only the machine decides.
    std::string folder() const;
    // "64-bit" or "32-bit", shown to the user.
    std::string architectureName() const;

    // Both keys are required; other keys are ignored.
    Json encode() const;
    static CustomDLL decode(const JSONValue& json);

    bool operator==(const CustomDLL&) const = default;
};

namespace CustomDLLs {

// Extension of the kept copy of an environment file that an extra DLL replaces.
inline constexpr std::string_view backupExtension = "nuvik-original";

// Lower-case names that no extra DLL may replace.
const std::set<std::string>& protectedNames();

// Why a file was refused; the description names the file as the user's file spells it.
class Problem : public std::exception {
public:
    enum class Case { notADLL, driver, unsupportedName, protectedName, architecture };

    static Problem notADLL(std::string file) { return {Case::notADLL, std::move(file), {}}; }
    static Problem driver(std::string file) { return {Case::driver, std::move(file), {}}; }
    static Problem unsupportedName(std::string file) { return {Case::unsupportedName, std::move(file), {}}; }
    static Problem protectedName(std::string file) { return {Case::protectedName, std::move(file), {}}; }
    static Problem architecture(std::string file, std::string machine) {
        return {Case::architecture, std::move(file), std::move(machine)};
    }

    Case problemCase() const { return case_; }
    const std::string& file() const { return file_; }
    // The machine's raw value; empty for every case but `architecture`.
    const std::string& machine() const { return machine_; }
    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const Problem& other) const {
        return case_ == other.case_ && file_ == other.file_ && machine_ == other.machine_;
    }

private:
    Problem(Case c, std::string file, std::string machine);
    Case case_;
    std::string file_;
    std::string machine_;
    std::string message_;
};

// Whether the text is a lower-case DLL file name of the accepted form ("[a-z0-9_.+-]{1,64}.dll"):
// no folder, no "=" or ",". Every stored name is checked before it is used.
bool isPlainDLLName(std::string_view name);

// Checks one file and returns its record; throws Problem. Reads the header only, changes nothing.
CustomDLL inspect(const std::filesystem::path& file);

// Checks the file, copies it into the environment (the file it replaces is first copied beside it
// under the backup extension, then the copy replaces it by rename) and returns the record. Throws
// NuvikError::prefixReadOnly, a Problem, or NuvikError::persistenceFailed for a file-system failure
// or a symbolic link inside the environment (never followed).
CustomDLL install(const std::filesystem::path& file, const WinePrefix& prefix);

// Deletes the copy and puts the replaced file back; nothing present is not an error, and one of
// Wine's own DLLs without a backup beside it is left in place (the program never put it there). Throws
// NuvikError::prefixReadOnly, Problem::unsupportedName for a stored name that is not a plain DLL
// name, or NuvikError::persistenceFailed.
void remove(const CustomDLL& dll, const WinePrefix& prefix);

// The DLL-override entry ("a,b=n,b") for a game's list; names that are not plain DLL names are
// left out; nothing for a list without names.
std::optional<std::string> overrides(const std::vector<CustomDLL>& dlls);

} // namespace CustomDLLs

} // namespace nuvik

template <> struct std::hash<nuvik::CustomDLL> {
    std::size_t operator()(const nuvik::CustomDLL& dll) const noexcept {
        const std::size_t h = std::hash<std::string>()(dll.name);
        return h ^ (std::hash<std::string_view>()(nuvik::rawValue(dll.machine)) + 0x9e3779b97f4a7c15ull + (h << 6) +
                    (h >> 2));
    }
};
