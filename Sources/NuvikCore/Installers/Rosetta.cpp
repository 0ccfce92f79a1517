/*
 * Tells whether Rosetta 2 is present and installs it by running `softwareupdate`. Both jobs reach
 * the machine through the functions in a `System`, so a caller can pass substitutes for `host()`.
 */
#include "NuvikCore/Installers/Rosetta.h"

#include <system_error>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/SystemCheck.h"

namespace nuvik::Rosetta {

namespace {
// How much of the tool's output the error quotes, in characters.
constexpr std::size_t quotedOutputLength = 300;
} // namespace

const std::string& licenceURL() {
    static const std::string url = "https://www.apple.com/legal/sla/";
    return url;
}

const std::vector<std::string>& installArguments() {
    static const std::vector<std::string> arguments{"--install-rosetta", "--agree-to-license"};
    return arguments;
}

// The file check uses the `error_code` overload, so a path that cannot be examined counts as
// absent instead of throwing.
const System& System::host() {
    static const System system{
        [](const std::filesystem::path& path) {
            std::error_code ec;
            return std::filesystem::exists(path, ec);
        },
        [](const std::vector<std::string>& arguments) { return SoftwareUpdate::run(arguments); },
    };
    return system;
}

// Off Apple silicon the answer is true without a file check, as nothing needs installing there.
bool isInstalled(const System& system) {
    if (!SystemCheck::isAppleSilicon())
        return true;
    return system.fileExists(std::filesystem::path(runtimePath));
}

void install(const System& system) {
    SoftwareUpdate::Result result;
    try {
        result = system.softwareUpdate(installArguments());
    } catch (const ProcessStartError& e) {
        throw NuvikError::launchFailed("softwareupdate: " + std::string(e.what()));
    }
    // A clean exit is not enough: the runtime must also be found afterwards, or the failure is
    // reported with the tool's output.
    const bool exitedCleanly = !result.termination.bySignal && result.termination.status == 0;
    if (exitedCleanly && isInstalled(system))
        return;

    // The output may not be valid text, so bad bytes are replaced before trimming. `trimmed` is a
    // view into `output`, which must outlive it. The end is quoted, not the start.
    const std::string output = UnicodeText::withReplacementCharacters(result.output);
    const std::string_view trimmed = UnicodeText::trimWhitespaceAndNewlines(output);
    std::string message = "Rosetta 2 could not be installed";
    if (!trimmed.empty())
        message += ": " + UnicodeText::lastCharacters(trimmed, quotedOutputLength);
    message +=
        ". You can install it in Terminal with: softwareupdate " + installArguments()[0] + " " + installArguments()[1];
    throw NuvikError::runtimeUnavailable(message);
}

} // namespace nuvik::Rosetta
