/*
 * Works out which Windows components a game calls for and which of them an environment lacks.
 * needed() builds an ordered list from the game's traits alone, without touching the disk;
 * missing() passes that list through isInstalled(), which hands the question to the Visual C++ or
 * the Wine Mono code. No result is kept here, so a later call asks again.
 */
#include "NuvikCore/Installers/WindowsComponent.h"

#include "NuvikCore/Installers/VisualCppRuntime.h"
#include "NuvikCore/Installers/WineMono.h"

namespace nuvik {

std::string_view displayName(WindowsComponent component) {
    switch (component) {
    case WindowsComponent::visualCpp:
        return "Microsoft Visual C++ runtime";
    case WindowsComponent::dotNet:
        return ".NET support (Wine Mono)";
    }
    // Reached only by a value outside the enumerators; the caller then gets an empty text.
    return {};
}

std::string_view summary(WindowsComponent component) {
    switch (component) {
    case WindowsComponent::visualCpp:
        return "Needed by most recent games. Downloaded from Microsoft and checked against Microsoft's checksum.";
    case WindowsComponent::dotNet:
        return "For games and launchers written in C# or XNA. Downloaded from WineHQ and checked against the checksum "
               "built into Wine.";
    }
    return {};
}

bool isInstalled(WindowsComponent component, const WinePrefix& prefix) {
    switch (component) {
    case WindowsComponent::visualCpp:
        // Only the 64-bit DLLs decide here, whereas VisualCppRuntime::isInstalled asks for both
        // architectures.
        return VisualCppRuntime::hasMicrosoftDLLs(VisualCppRuntime::Architecture::x64, prefix);
    case WindowsComponent::dotNet:
        return WineMono::isInstalled(prefix);
    }
    return false;
}

std::vector<WindowsComponent> WindowsComponents::needed(const GameTraits& traits) {
    std::vector<WindowsComponent> components;
    // Either trait is enough, and a game with both still gets a single entry.
    if (traits.shipsVisualCppInstaller || traits.importsVisualCpp)
        components.push_back(WindowsComponent::visualCpp);
    if (traits.isDotNet)
        components.push_back(WindowsComponent::dotNet);
    return components;
}

std::vector<WindowsComponent> WindowsComponents::missing(const GameTraits& traits, const WinePrefix& prefix) {
    std::vector<WindowsComponent> components;
    for (const WindowsComponent component : needed(traits)) {
        if (!isInstalled(component, prefix))
            components.push_back(component);
    }
    return components;
}

} // namespace nuvik
