/*
 * Composes the user-facing message of an error once, at construction, from its case and its
 * payload strings. The factories in the class fix how many strings a case has and in which order,
 * and the message code indexes them on that basis.
 */
#include "NuvikCore/Base/NuvikError.h"

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

namespace {
// The payload is indexed without a length check, so a branch may use only as many strings as the
// factory of its case supplies.
std::string makeMessage(NuvikError::Case c, const std::vector<std::string>& p) {
    using C = NuvikError::Case;
    // Without a default label, compilers can warn when a new case has no branch; the empty string
    // after the switch serves a value outside the enumeration.
    switch (c) {
    case C::executableNotFound:
        return "The executable could not be found at " + p[0] + ". It may have been moved, renamed or deleted.";
    case C::executableOutsideGameFolder:
        return "The executable " + p[0] +
               " is outside the game folder. Choose an executable inside the selected folder.";
    case C::notAWindowsExecutable:
        return p[0] + " is not a Windows executable (no valid PE header).";
    case C::unsupportedExecutableArchitecture:
        return "This executable targets " + p[0] + HostWords::string(", which Wine on macOS cannot run.");
    case C::runtimeUnavailable:
        return "No usable Wine runtime: " + p[0];
    case C::prefixReadOnly:
        return p[0] + " is an external environment (for example a CrossOver bottle). Nuvik does not modify it.";
    case C::prefixNotInitialized:
        return "The environment " + p[0] +
               " has not been initialised yet. Use \u201CInitialise\u201D on the Environments page first.";
    case C::prefixRuntimeMismatch:
        return p[0] + " was created with " + p[1] + ". Running it with " + p[2] +
               " can corrupt it. Create a separate environment for that runtime.";
    case C::invalidEnvironmentKey:
        return "\u201C" + p[0] + "\u201D is not a valid environment variable name.";
    case C::blockedEnvironmentKey:
        return "\u201C" + p[0] + "\u201D is blocked for security reasons.";
    case C::graphicsBackendUnavailable:
        return p[0] + " cannot be used: " + p[1];
    case C::launchFailed:
        return "Launch failed: " + p[0];
    case C::downloadFailed:
        // The text is shown as it is, with no lead-in, so the thrower has to supply a complete
        // sentence.
        return p[0];
    case C::persistenceFailed:
        return "Could not save data: " + p[0];
    case C::prefixNotFound:
        return "The compatibility environment (prefix) for this game no longer exists.";
    case C::alreadyRunning:
        return "This game is already running.";
    }
    return {};
}
} // namespace

// The message is made from the members, not the parameters, because `payload` has already been
// moved from by then.
NuvikError::NuvikError(Case c, std::vector<std::string> payload)
    : case_(c), payload_(std::move(payload)), message_(makeMessage(case_, payload_)) {}

} // namespace nuvik
