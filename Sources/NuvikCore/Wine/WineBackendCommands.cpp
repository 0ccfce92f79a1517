// The Wine commands of the backend. They come with the launch environment (the variables, the sync
// switches and the checks of environment and runtime); until those exist every command is refused
// rather than run half-built.
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Wine/WineBackend.h"

namespace nuvik {

namespace {
NuvikError notBuiltYet(const WineRuntime& runtime) {
    return NuvikError::runtimeUnavailable(runtime.displayName() + " cannot run Wine commands in this build.");
}
} // namespace

LaunchCommand WineBackend::initializePrefixCommand(const WinePrefix&, const WineRuntime& runtime) const {
    throw notBuiltYet(runtime);
}

LaunchCommand WineBackend::stopPrefixCommand(const WinePrefix&, const WineRuntime& runtime) const {
    throw notBuiltYet(runtime);
}

LaunchCommand WineBackend::launchCommand(const Game&, const WinePrefix&, const WineRuntime& runtime,
                                         const LaunchOptions&) const {
    throw notBuiltYet(runtime);
}

} // namespace nuvik
