/*
 * Holds the licence notices as groups of components and renders them as a Markdown page with one
 * table per group. The main list is written for a Mac; on first use a second one is derived from
 * it by putting the app's own libraries in front, removing the rows that apply only to a Mac and
 * rewording the rest through HostWords. groups() picks between the two on each call and markdown()
 * draws whatever it returns. Rows are removed before they are reworded, because the removal goes
 * by the original names.
 */
#include "NuvikCore/Guides/OpenSourceNotices.h"

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik::OpenSourceNotices {

namespace {

constexpr std::string_view macIntro =
    "Nuvik's own app uses only Apple's system frameworks. It runs the game engine as a separate program and links "
    "none of its code.";

// What the nuvik program links and ships with off a Mac, where the distribution's packages install it.
Group appItself() {
    // Becomes the first group of the list used off a Mac. Its texts are added as they stand,
    // without a pass through HostWords, so they must already be right for that host.
    return {"Nuvik itself",
            "Linked into the nuvik program or shipped with it. Each licence's full text is in the file named beside "
            "it, which the distribution's package installs.",
            {
                {"Qt 6 (Core, Gui, Widgets, DBus, Concurrent)", "LGPL-3.0, or GPL-2.0 or later",
                 "The app's windows, controls and drawing. Licence text: /usr/share/doc/libqt6core6/copyright.",
                 "https://www.qt.io/"},
                {"ICU", "Unicode licence",
                 "Unicode text and the patterns that read Wine's logs. Licence text: "
                 "/usr/share/doc/libicu72/copyright.",
                 "https://icu.unicode.org/"},
                {"libcurl", "curl licence (MIT-style)",
                 "Downloads over HTTPS. Licence text: /usr/share/doc/libcurl4/copyright.", "https://curl.se/"},
                {"OpenSSL", "Apache-2.0",
                 "Secure connections and the checksums of downloads. Licence text: /usr/share/doc/libssl3/copyright.",
                 "https://www.openssl.org/"},
                {"libarchive", "BSD-2-Clause",
                 "Unpacks downloaded archives. Licence text: /usr/share/doc/libarchive13/copyright.",
                 "https://www.libarchive.org/"},
                {"libplist", "LGPL-2.1 or later",
                 "Reads the property lists of runtimes and redistributables. Licence text: "
                 "/usr/share/doc/libplist3/copyright.",
                 "https://libimobiledevice.org/"},
                {"libX11", "MIT/X11",
                 "The metrics hot key on X11 desktops. Licence text: /usr/share/doc/libx11-6/copyright.",
                 "https://www.x.org/"},
                {"simdjson", "Apache-2.0",
                 "Reads the app's JSON files. Licence text: /usr/share/doc/libsimdjson14/copyright.",
                 "https://simdjson.org/"},
                {"nlohmann-json", "MIT",
                 "Holds the JSON values the app's files are read into and written from. Built into the program; "
                 "licence text: /usr/share/doc/nlohmann-json3-dev/copyright.",
                 "https://github.com/nlohmann/json"},
                {"Inter", "SIL Open Font License 1.1",
                 "The app's typeface. Licence text: /usr/share/doc/fonts-inter/copyright.", "https://rsms.me/inter/"},
                {"JetBrains Mono", "SIL Open Font License 1.1",
                 "The typeface of logs and paths. Licence text: /usr/share/doc/fonts-jetbrains-mono/copyright.",
                 "https://www.jetbrains.com/lp/mono/"},
            }};
}

// What only a Mac's engine contains or needs: the system's Wine has no Metal, and x86-64 needs no
// translator.
// Nothing stands in for these off a Mac, so their rows are left out rather than reworded.
bool macOnly(const Component& component) {
    // Compares whole names, so a row renamed in groups() must be renamed here as well, or it would
    // stay in the list off a Mac.
    return component.name == "DXMT" || component.name == "Rosetta 2" ||
           component.name == "D3DMetal (Apple Game Porting Toolkit)";
}

} // namespace

// Asks HostWords on each call, so unlike the group lists nothing is kept here from the first one.
std::string_view intro() { return HostWords::text(macIntro); }

const std::vector<Group>& groups() {
    // Built once and then constant, so callers can keep the returned reference. An empty address,
    // as for the store apps, means a row without a link.
    static const std::vector<Group> list = {
        {"The game engine",
         "A separate download, installed from Setup. Its licences/ folder holds every licence text, and its source "
         "is published with each release.",
         {
             {"Wine", "LGPL-2.1 or later",
              "Runs Windows programs. Built from the open-source parts of CrossOver 26.3 that CodeWeavers "
              "publishes, with Nuvik's patches.",
              "https://www.winehq.org/"},
             {"vkd3d", "LGPL-2.1 or later", "Part of Wine: Direct3D 12 shader support.",
              "https://gitlab.winehq.org/wine/vkd3d"},
             {"DXMT", "zlib", "Turns Direct3D 10 and 11 into Metal.", "https://github.com/3Shain/dxmt"},
             {"MoltenVK", "Apache-2.0", "Vulkan on Metal.", "https://github.com/KhronosGroup/MoltenVK"},
             {"GStreamer", "LGPL-2.1 or later", "Video playback in games. Video is decoded by macOS itself.",
              "https://gstreamer.freedesktop.org/"},
             {"GLib, proxy-libintl", "LGPL-2.1 or later", "Used by GStreamer.", "https://gitlab.gnome.org/GNOME/glib"},
             {"libffi", "MIT", "Used by GLib.", "https://sourceware.org/libffi/"},
             {"PCRE2", "BSD-3-Clause", "Used by GLib.", "https://github.com/PCRE2Project/pcre2"},
             {"GnuTLS", "LGPL-2.1 or later", "Secure connections for Windows programs (HTTPS, certificate checks).",
              "https://www.gnutls.org/"},
             {"Nettle, GMP", "LGPL-3.0 or later, or GPL-2.0 or later", "Cryptography used by GnuTLS.",
              "https://www.lysator.liu.se/~nisse/nettle/"},
             {"FreeType", "FreeType Licence", "Font rendering.", "https://freetype.org/"},
         }},
        {"Downloaded when needed",
         "Not part of Nuvik. Downloaded from their publishers with your permission, under their own terms.",
         {
             {"Wine Mono", "MIT, with GPL and LGPL parts", ".NET support for games and launchers. From WineHQ.",
              "https://wiki.winehq.org/Mono"},
             {"Microsoft Visual C++ Redistributable", "Microsoft software licence",
              "Needed by many games. From Microsoft.",
              "https://learn.microsoft.com/cpp/windows/latest-supported-vc-redist"},
             {"Game store apps", "Each store's own terms",
              "Steam, Epic Games Launcher, EA app, Ubisoft Connect, GOG Galaxy, Battle.net. From their publishers.",
              ""},
             {"Rosetta 2", "Apple software licence",
              "Runs the Intel-built engine on Apple silicon. Installed by macOS.", "https://support.apple.com/102527"},
         }},
        {"Never included",
         "Nuvik never ships or downloads these.",
         {
             {"D3DMetal (Apple Game Porting Toolkit)", "Apple licence; not redistributable",
              "Optional, for DirectX 12. You download Apple's toolkit yourself and accept Apple's licence; Nuvik "
              "only uses the copy you add.",
              "https://developer.apple.com/games/game-porting-toolkit/"},
         }},
    };
    // Made once, so it reads the counterparts rather than the host of the moment.
    static const std::vector<Group> here = [] {
        std::vector<Group> copy{appItself()};
        // Takes each group by value: list is const and has to keep the Mac wording, so the edits
        // go to a copy that is then moved into the result.
        for (Group group : list) {
            group.note = HostWords::counterpart(group.note);
            // Comes before the rewording loop, since macOnly() knows only the original names. It
            // takes DXMT from the engine group, Rosetta 2 from the downloads and D3DMetal from the
            // last group.
            std::erase_if(group.components, macOnly);
            for (Component& component : group.components) {
                // Goes through pointers so that the assignment reaches the component's own four
                // fields. A group's title is not reworded.
                for (std::string* text : {&component.name, &component.licence, &component.use, &component.url})
                    *text = HostWords::counterpart(*text);
            }
            // "Never included" held D3DMetal alone, so it is empty by now and is left out, heading
            // and all. The result is three groups: the app itself, the engine with 10 of its 11
            // rows and the downloads with 3 of 4.
            if (!group.components.empty())
                copy.push_back(std::move(group));
        }
        return copy;
    }();
    // Both lists exist after the first call on either host; only the choice between them is made
    // afresh.
    return HostWords::macHost() ? list : here;
}

std::string markdown() {
    std::string out = "<!-- Generated from Sources/NuvikCore/Guides/OpenSourceNotices by `zorirevi write-docs docs`. "
                      "Edit that file instead. -->\n\n# Third-party notices\n\n";
    out += std::string(intro()) + "\n";
    for (const auto& group : groups()) {
        // The blank line after the note sets the table apart; without it the header row could be
        // read as part of that paragraph.
        out += "\n## " + group.title + "\n\n" + group.note + "\n\n";
        out += "| Component | Licence | Use |\n|---|---|---|\n";
        // A table row must stay on one line, so the texts may hold no line break either. A
        // component without an address is written as a plain name, because a link with an empty
        // target would lead nowhere.
        for (const auto& c : group.components) {
            // The fixed texts hold no "|", so nothing is escaped.
            const std::string name = c.url.empty() ? c.name : "[" + c.name + "](" + c.url + ")";
            out += "| " + name + " | " + c.licence + " | " + c.use + " |\n";
        }
    }
    return out;
}

} // namespace nuvik::OpenSourceNotices
