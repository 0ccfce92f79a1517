// Built-in documents as data: the terms of use (with the installer's pages made from them) and the
// graphics guide. The app draws the sections; the Markdown and HTML renderings are for documentation
// and the installer package.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvik {

struct GuideSection {
    std::string symbol; // an SF Symbol name drawn beside the section
    std::string title;
    std::vector<std::string> paragraphs; // "**" pairs mark bold text

    const std::string& id() const { return title; }
    bool operator==(const GuideSection&) const = default;
};

namespace Terms {

inline constexpr int version = 3;
inline constexpr std::string_view updated = "2 November 2026";
inline constexpr std::string_view title = "Nuvik Terms of Use";
inline constexpr std::string_view intro =
    "Nuvik is free, open-source software. These terms explain what it does, what it doesn't, and what you agree "
    "to by using it. They are written to be read.";

// The thirteen sections, made once.
const std::vector<GuideSection>& sections();
// Where the installer package records the accepted version (a platform path).
std::filesystem::path installerRecord();
std::string markdown();
// The version in the installer's record: a decimal integer between optional blanks; nothing for
// anything else, a missing or unreadable file included.
std::optional<long long> acceptedByInstaller(const std::filesystem::path& record);

} // namespace Terms

namespace InstallerPages {

std::string welcome();
std::string license();
std::string conclusion();

// A complete HTML document around `body`.
std::string page(std::string_view title, std::string_view body);
// Escapes "&", "<" and ">" (quotes stay).
std::string escapeHTML(std::string_view text);
// Escapes a paragraph and turns every second piece between "**" marks bold.
std::string inlineHTML(std::string_view paragraph);

} // namespace InstallerPages

namespace GraphicsGuide {

inline constexpr std::string_view title = "Graphics Guide";
inline constexpr std::string_view intro =
    "Most games run well with Nuvik's defaults. If a game feels slow or looks wrong, go through these steps in "
    "order and stop when it plays the way you like.";

// Five steps on a known display of 60 Hz or less, six otherwise.
std::vector<GuideSection> steps(std::optional<int> displayRefreshRate);
std::string markdown();

} // namespace GraphicsGuide

} // namespace nuvik

template <> struct std::hash<nuvik::GuideSection> {
    std::size_t operator()(const nuvik::GuideSection& s) const noexcept {
        std::size_t h = std::hash<std::string>{}(s.symbol);
        auto mix = [&](const std::string& t) { h = (h * 1099511628211ull) ^ std::hash<std::string>{}(t); };
        mix(s.title);
        for (const auto& p : s.paragraphs)
            mix(p);
        return h;
    }
};
