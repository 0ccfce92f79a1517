// The Windows software the program adds to an environment on a game's behalf: which a game needs,
// which an environment already holds, and which are still missing there. Installing is done by the
// Visual C++ and Wine Mono installers.
#pragma once

#include <string_view>
#include <vector>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Library/GameTraits.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik {

enum class WindowsComponent { visualCpp, dotNet };

template <> struct EnumTraits<WindowsComponent> {
    static constexpr std::pair<WindowsComponent, std::string_view> raw[] = {
        {WindowsComponent::visualCpp, "visualCpp"},
        {WindowsComponent::dotNet, "dotNet"},
    };
};

std::string_view displayName(WindowsComponent component);
std::string_view summary(WindowsComponent component);

// visualCpp: Microsoft's 64-bit runtime DLLs in system32; dotNet: Wine Mono's folder. Reads the disk.
bool isInstalled(WindowsComponent component, const WinePrefix& prefix);

namespace WindowsComponents {

// visualCpp when the game ships or imports the runtime, then dotNet for a .NET game.
std::vector<WindowsComponent> needed(const GameTraits& traits);
// The needed components that the environment does not hold, in the same order.
std::vector<WindowsComponent> missing(const GameTraits& traits, const WinePrefix& prefix);

} // namespace WindowsComponents

} // namespace nuvik
