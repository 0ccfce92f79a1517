// The interface through which the application gets everything that depends on the compatibility
// layer: the installations it can use, what each offers, and the commands that initialise an
// environment, stop it and run a game.
#pragma once

#include <string>
#include <vector>

#include "NuvikCore/Launch/LaunchRecords.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/WinePrefix.h"
#include "NuvikCore/Wine/WineRuntime.h"

namespace nuvik {

class CompatibilityBackend {
public:
    virtual ~CompatibilityBackend() = default;

    virtual std::string id() const = 0;
    virtual std::string displayName() const = 0;
    // Every usable installation found; blocks while it probes them.
    virtual std::vector<WineRuntime> discoverRuntimes() const = 0;
    virtual BackendCapabilities capabilities(const WineRuntime& runtime) const = 0;
    // Creates or updates an environment. Throws NuvikError.
    virtual LaunchCommand initializePrefixCommand(const WinePrefix& prefix, const WineRuntime& runtime) const = 0;
    // Stops every program of an environment; never fails.
    virtual LaunchCommand stopPrefixCommand(const WinePrefix& prefix, const WineRuntime& runtime) const = 0;
    // Runs a game. Throws NuvikError.
    virtual LaunchCommand launchCommand(const Game& game, const WinePrefix& prefix, const WineRuntime& runtime,
                                        const LaunchOptions& options) const = 0;

protected:
    CompatibilityBackend() = default;
    CompatibilityBackend(const CompatibilityBackend&) = default;
    CompatibilityBackend& operator=(const CompatibilityBackend&) = default;
};

} // namespace nuvik
