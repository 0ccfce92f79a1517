/*
 * Judges a finished launch by its running time first, then by how it ended.
 */
#include "NuvikCore/Wine/DLSSSafety.h"

#include <csignal>

namespace nuvik::DLSSSafety {

bool shouldTurnOff(const LaunchState& finalState, double ranFor) {
    // The negated comparison also answers false for a NaN time; exactly 180 seconds is already too
    // long.
    if (!(ranFor < window))
        return false;
    if (finalState.is<LaunchState::Failed>())
        return true;
    if (const auto* exited = finalState.as<LaunchState::Exited>())
        return exited->code != 0;
    if (const auto* signalled = finalState.as<LaunchState::TerminatedBySignal>()) {
        const int s = signalled->signal;
        return s == SIGILL || s == SIGABRT || s == SIGBUS || s == SIGSEGV;
    }
    return false;
}

} // namespace nuvik::DLSSSafety
