/*
 * Two replaceable readers sit behind one lock, and each query takes the installed one or falls
 * back to a fixed answer.
 */
#include "NuvikCore/Platform/PowerState.h"

#include <memory>
#include <mutex>

namespace nuvik::PowerState {
namespace {

std::mutex readersLock;
std::shared_ptr<const std::function<ThermalState()>> thermalReader;
std::shared_ptr<const std::function<bool()>> lowPowerReader;

// Copies the pointer under the lock, so the reader runs outside it: it may install another reader
// without deadlock, and it stays alive if replaced during the call.
template <class T> std::shared_ptr<const T> current(const std::shared_ptr<const T>& slot) {
    std::lock_guard guard(readersLock);
    return slot;
}

template <class T> void install(std::shared_ptr<const T>& slot, T reader) {
    std::lock_guard guard(readersLock);
    // An empty function is stored as null, so the queries need test only the pointer.
    slot = reader ? std::make_shared<const T>(std::move(reader)) : nullptr;
}

} // namespace

ThermalState thermalState() {
    auto reader = current(thermalReader);
    return reader ? (*reader)() : ThermalState::nominal;
}

bool isLowPowerModeEnabled() {
    auto reader = current(lowPowerReader);
    return reader ? (*reader)() : false;
}

void setThermalStateReader(std::function<ThermalState()> reader) { install(thermalReader, std::move(reader)); }
void setLowPowerModeReader(std::function<bool()> reader) { install(lowPowerReader, std::move(reader)); }

} // namespace nuvik::PowerState
