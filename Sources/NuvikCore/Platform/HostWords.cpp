/*
 * Swaps whole sentences of the interface for their Linux wording when the program is not on a Mac.
 * The data is one compile-time table of pairs, and every lookup goes through a single linear
 * search keyed by the exact Mac text. Two of the public functions put the host check on top of
 * that search, one of them strict about unknown texts and the other lenient; a third ignores the
 * host and a fourth hands out the table itself. Nothing here changes at run time: the host is
 * asked for again at each lookup that depends on it, so no call has to come first.
 */
#include "NuvikCore/Platform/HostWords.h"

#include <array>
#include <stdexcept>

#include "NuvikCore/Platform/HostInfo.h"

namespace nuvik::HostWords {

namespace {

// The graphics guide's word here for both of the Mac's test sentences, which differ by display.
constexpr std::string_view gameUpscaler =
    "Where the game has an upscaler of its own, such as AMD FSR, turn it on instead: it draws the picture smaller and "
    "scales it up more sharply than a lower resolution alone.";

// The Mac's words on the left, exactly as the pages show them there; on the right what is true here.
// Command is Ctrl and Option is Alt; Finder is the file manager; Low Power Mode is the power-saver
// profile; Rosetta is not needed on x86-64; Metal-only features need a Mac with Apple silicon.

constexpr std::array pairs{
    // Keys.
    Pair{"Show or hide game metrics with \u2325\u2318M", "Show or hide game metrics with Ctrl+Alt+M"},
    Pair{"Metrics (FPS, frame time, memory) start hidden. While a game runs, \u2325\u2318M works even when the game "
         "is in front. With this off, games start without the metrics overlay loaded.",
         "Metrics (FPS, frame time, memory) start hidden. While a game runs, Ctrl+Alt+M works even when the game is "
         "in front. With this off, games start without the metrics overlay loaded."},
    Pair{"Metrics show FPS, frame time and memory. Press \u2325\u2318M while playing to show or hide them.",
         "Metrics show FPS, frame time and memory. Press Ctrl+Alt+M while playing to show or hide them."},

    // Places.
    Pair{"Reveal in Finder", "Reveal in File Manager"},
    Pair{"Show Game Files in Finder", "Show Game Files in File Manager"},

    // The machine.
    Pair{"This Mac", "This computer"},
    Pair{"Your Mac is ready for Windows games.", "This computer is ready for Windows games."},
    Pair{"Nuvik runs Windows games on your Mac. Setup takes a few minutes: read the terms, then one button installs "
         "the game engine and the Windows parts games need.",
         "Nuvik runs Windows games on your computer. Setup takes a few minutes: read the terms, then one button "
         "installs the game engine and the Windows parts games need."},
    Pair{"Apple silicon, macOS 14 or later and ", "An x86-64 processor and "},
    Pair{"Intel", "x86-64"},
    Pair{"Needs a supported Mac.", "Needs a supported computer."},
    Pair{"Your Mac is running slower", "Your computer is running slower"},
    Pair{" for the latest version number and sends nothing about you or your Mac. Nothing is installed until you "
         "click Install.",
         " for the latest version number and sends nothing about you or this computer. Nuvik never installs an "
         "update itself."},
    Pair{"Online modes protected by anti-cheat may refuse to run on a Mac; offline and single-player modes usually "
         "still work.",
         "Online modes protected by anti-cheat may refuse to run on Linux; offline and single-player modes usually "
         "still work."},
    Pair{". Anti-cheat software decides by itself whether to allow Wine on a Mac, and many games' online modes refuse "
         "it, while their offline modes still work. Nuvik does not get around anti-cheat.",
         ". Anti-cheat software decides by itself whether to allow Wine on Linux, and many games' online modes "
         "refuse it, while their offline modes still work. Nuvik does not get around anti-cheat."},
    Pair{"This Mac is not connected to the internet, so ", "This computer is not connected to the internet, so "},
    Pair{", which Wine on macOS cannot run.", ", which Wine on this computer cannot run."},
    Pair{"Limits the game to 60 FPS. Longer battery life and a cooler Mac.",
         "Limits the game to 60 FPS. Longer battery life and a cooler computer."},

    // Updates: a release's minimum system is a macOS version, and there is no Applications folder here.
    Pair{"Nuvik %1 needs a newer macOS", "Nuvik %1 needs a newer system"},
    Pair{"It needs macOS %1 or later. This version of Nuvik keeps working.",
         "It needs a newer system than this computer runs. This version of Nuvik keeps working."},
    Pair{"Nuvik can't replace itself from where it is. Download the new version and drag it into Applications.",
         "Nuvik can't replace itself from where it is. Download the new version and install it the way you "
         "installed this copy of Nuvik."},

    // Heat and power.
    Pair{"Your Mac is very hot and is slowing itself down a lot to cool. Let it rest, or use Battery Saver mode, "
         "which halves the work at 120 Hz.",
         "Your computer is very hot and is slowing itself down a lot to cool. Let it rest, or use Battery Saver mode, "
         "which halves the work at 120 Hz."},
    Pair{"Your Mac is hot and is slowing itself down to cool, so games run slower. Battery Saver mode keeps it cooler.",
         "Your computer is hot and is slowing itself down to cool, so games run slower. Battery Saver mode keeps it "
         "cooler."},
    Pair{"Low Power Mode is on, so macOS slows the Mac to save battery and games run slower. Turn it off in System "
         "Settings \u203a Battery for full speed.",
         "The power-saver profile is on, so the system slows the computer to save power and games run slower. Choose "
         "another power profile in your system's settings for full speed."},

    // Rosetta 2 is not needed on x86-64.
    Pair{"Not needed on Intel Macs", "Not needed on this computer"},
    Pair{"Apple's free translator. The game engine is built for Intel processors and runs through it.",
         "Apple's translator for Macs with Apple silicon. This computer runs the game engine itself."},
    Pair{"Intel Mac: the engine runs natively, without Rosetta.", "x86-64 build: runs natively on this processor."},
    Pair{"not found", "not needed"},

    // The system's name in the report.
    Pair{"macOS", "System"},

    // What renders here: WineD3D over OpenGL, or Vulkan through the system's loader.
    Pair{"WineD3D (Vulkan via MoltenVK)", "WineD3D (Vulkan)"},
    Pair{"Wine vkd3d (D3D12 via MoltenVK)", "Wine vkd3d (D3D12 via Vulkan)"},
    Pair{"DXVK-macOS (D3D10/11 via MoltenVK)", "DXVK (D3D10/11 via Vulkan)"},
    Pair{"zlib (DXVK) + Apache-2.0 (MoltenVK)", "zlib (DXVK)"},
    Pair{"Vulkan renderer over MoltenVK. Not always faster than OpenGL.",
         "Vulkan renderer through the system's Vulkan driver. Not always faster than OpenGL."},
    Pair{"Wine's built-in D3D12 over MoltenVK. Low game compatibility.",
         "Wine's built-in D3D12 over Vulkan. Low game compatibility."},
    Pair{"Needs DXVK-macOS DLLs installed into the prefix. Upstream DXVK 2.x/3.x does not run on MoltenVK.",
         "Needs DXVK DLLs installed into the prefix. DXVK 2.x needs a driver with Vulkan 1.3."},
    Pair{"DXVK-macOS build (optional)", "DXVK build (optional)"},
    Pair{"Install DXVK-macOS DLLs\u2026", "Install DXVK DLLs\u2026"},
    Pair{"Download a DXVK-macOS build yourself and select its folder (containing x64/ and x32/) in Settings.",
         "Download a DXVK build yourself and select its folder (containing x64/ and x32/) in Settings."},
    Pair{"Turn on if the game won't start or draws incorrectly. Slower than the default Metal graphics.",
         "Turn on if the game won't start or draws incorrectly. It draws through WineD3D with OpenGL, the most "
         "tolerant path."},
    Pair{"Enable the Metal HUD to see the active Metal device, or use Verbose logging.",
         "Show the metrics overlay to see the active graphics device, or use Verbose logging."},
    Pair{"The shader cache location is configurable per game only for DXVK (DXVK_STATE_CACHE_PATH). For D3DMetal and "
         "WineD3D, macOS manages Metal shader caches itself, and there is no supported setting.",
         "The shader cache location is configurable per game only for DXVK (DXVK_STATE_CACHE_PATH). For WineD3D, the "
         "graphics driver manages its shader caches itself, and there is no supported setting."},
    Pair{"Use this for a Game Porting Toolkit build you obtained from Apple yourself, or any other Wine install.",
         "Use this for any Wine install in a folder of its own, such as a build unpacked under /opt."},
    Pair{"A Vulkan-based graphics path was requested but no working Vulkan driver (MoltenVK) was found.",
         "A Vulkan-based graphics path was requested but no working Vulkan driver was found."},
    Pair{"Switch to WineD3D (OpenGL), or use a runtime that bundles MoltenVK.",
         "Switch to WineD3D (OpenGL), or install your distribution's Vulkan driver."},
    Pair{"The game asked for more memory than was free, and stopped. Games share memory with the graphics on a Mac, "
         "so high texture settings and other open apps both count.",
         "The game asked for more memory than was free, and stopped. High texture settings and other open apps both "
         "count."},
    Pair{
        "The game's graphics work stopped responding (Windows calls this \u201Cdevice removed\u201D), so the game gave "
        "up. This usually comes from one heavy setting or effect, not from the Mac.",
        "The game's graphics work stopped responding (Windows calls this \u201Cdevice removed\u201D), so the game gave "
        "up. This usually comes from one heavy setting or effect, not from the computer."},
    Pair{"Kernel-level or Windows-only anti-cheat usually blocks Wine on macOS.",
         "Kernel-level or Windows-only anti-cheat usually blocks Wine on Linux."},
    Pair{"The game used a processor instruction (usually AVX) that this Mac only provides through Rosetta 2 when the "
         "game is told it's there. Without it Windows stops the game straight away.",
         "The game used a processor instruction (usually AVX) that this computer's processor doesn't have. Without it "
         "Windows stops the game straight away."},
    Pair{"Turn on AVX for this game and start it again. If AVX is already on, the game needs an instruction set (such "
         "as AVX-512) that Rosetta 2 doesn't have.",
         "The game needs an instruction set (such as AVX or AVX-512) that this processor doesn't have."},

    // Metal-only features: nothing here provides them, so the texts say what they need.
    Pair{"DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or Vulkan.",
         "DXMT needs a Mac with Apple silicon. On Linux, games use OpenGL or Vulkan."},
    Pair{"The installed game engine has no Metal path for this game's DirectX version. ",
         "Faster graphics for this game's DirectX version need a Mac with Apple silicon. "},
    Pair{"To play it, add Apple's D3DMetal. It comes with Apple's Game Porting Toolkit, which Nuvik isn't allowed to "
         "include: download the toolkit from Apple, open its \u201C"
         "Evaluation environment\u201D disk image, accept Apple's licence, then choose the mounted volume.",
         "Nuvik plays DirectX 12 games through Apple's D3DMetal, which needs a Mac with Apple silicon."},
    Pair{"DirectX 12 games need Apple's D3DMetal, part of Apple's Game Porting Toolkit. Apple doesn't allow it to be "
         "redistributed, so you add it yourself: download the toolkit from developer.apple.com, open its \u201C"
         "Evaluation environment\u201D disk image, accept Apple's licence, then choose the mounted volume here.",
         "DirectX 12 games run through Wine's vkd3d over Vulkan, where the Wine runtime has it. It is experimental: "
         "pick it as the game's graphics backend under Advanced settings."},
    // The Environments page's D3DMetal block: what serves DirectX 12 here instead.
    Pair{"D3DMetal (Apple Game Porting Toolkit)", "DirectX 12 (Wine vkd3d)"},
    Pair{"Best DirectX 11/12 performance. Download the Toolkit from developer.apple.com, open its \u201C"
         "Evaluation environment\u201D image and accept Apple's licence, then select the mounted volume. Nuvik builds "
         "a separate runtime copy; nothing else is modified.",
         "DirectX 12 games run through Wine's vkd3d over Vulkan, where the Wine runtime has it: each runtime above "
         "shows whether it does. It is experimental."},
    Pair{"This game ships DLSS Frame Generation. To use it, add D3DMetal 4 from Apple's Game Porting Toolkit in Setup.",
         "This game ships DLSS Frame Generation. It runs with D3DMetal 4, which needs a Mac with Apple silicon."},
    Pair{"This game ships DLSS Frame Generation, which runs on its DirectX 12 path with D3DMetal 4. Switching makes a "
         "new environment; the current one stays on disk with its saves.",
         "This game ships DLSS Frame Generation. It runs with D3DMetal 4, which needs a Mac with Apple silicon."},
    Pair{"Unreal Engine games can usually run with DirectX 11 instead. Games that only have DirectX 12 need Apple's "
         "D3DMetal, which you add from the Game Porting Toolkit.",
         "Unreal Engine games can usually run with DirectX 11 instead. Games that only have DirectX 12 need Apple's "
         "D3DMetal, which needs a Mac with Apple silicon."},
    Pair{"The game needs DirectX 12 here. Unreal Engine games can usually use DirectX 11 instead; otherwise add "
         "Apple's D3DMetal.",
         "The game needs DirectX 12 here. Unreal Engine games can usually use DirectX 11 instead; otherwise it needs "
         "Apple's D3DMetal, on a Mac with Apple silicon."},
    Pair{
        " cannot run 32-bit programs, and Microsoft's installer is one. Create a new environment for this game (or use "
        "Switch to DXMT on the game page), then install Visual C++ there.",
        " cannot run 32-bit programs, and Microsoft's installer is one. Install a Wine that runs 32-bit programs, such "
        "as Debian's wine32 package, then create a new environment for this game and install Visual C++ there."},
    Pair{" cannot run 32-bit programs, which Microsoft's installer needs. Use a new environment for this game, then "
         "install Visual C++ there.",
         " cannot run 32-bit programs, which Microsoft's installer needs. Install a Wine that runs 32-bit programs, "
         "such as Debian's wine32 package, then use a new environment for this game and install Visual C++ there."},
    // Both loaders' variables are refused on every host.
    Pair{"Advanced: wrong values can stop a game from starting. DYLD_* and Nuvik-managed variables are blocked.",
         "Advanced: wrong values can stop a game from starting. LD_* (such as LD_PRELOAD), DYLD_* and Nuvik-managed "
         "variables are blocked."},
    Pair{"Fix errors in Diagnostics first and try another valid graphics backend (e.g. D3DMetal vs DXVK). "
         "Translation overhead often matters more than any setting.",
         "Fix errors in Diagnostics first and try another valid graphics backend (e.g. DXVK vs WineD3D). "
         "Translation overhead often matters more than any setting."},

    // Terms of use. Here the engine is the system's Wine and Rosetta is not needed: neither is downloaded.
    Pair{"With your permission, Nuvik downloads the game engine from its release site, the Visual C++ runtime from "
         "Microsoft, Wine Mono from WineHQ, Rosetta 2 from Apple, and store apps (Steam, Epic Games Launcher, EA app, "
         "Ubisoft Connect, GOG Galaxy, Battle.net) from their publishers. Each comes under its own terms.",
         "With your permission, Nuvik downloads the Visual C++ runtime from Microsoft, Wine Mono from WineHQ, and "
         "store apps (Steam, Epic Games Launcher, EA app, Ubisoft Connect, GOG Galaxy, Battle.net) from their "
         "publishers. Each comes under its own terms. The game engine is the Wine your system's packages install."},
    Pair{"The game engine, the Visual C++ runtime and Wine Mono are checked against a published checksum before they "
         "are used. Store apps are fetched over HTTPS from their publishers only, and a download that ends up "
         "anywhere else is refused.",
         "The Visual C++ runtime and Wine Mono are checked against a published checksum before they are used. Store "
         "apps are fetched over HTTPS from their publishers only, and a download that ends up anywhere else is "
         "refused."},
    Pair{"Nuvik connects to the internet only for the downloads above, the list of game engine releases, and the "
         "store reachability checks (the stores' sign-in servers and Apple's connectivity page). None of these "
         "sends anything about you.",
         "Nuvik connects to the internet only for the downloads above and the store reachability checks (the "
         "stores' sign-in servers and Apple's connectivity page). None of these sends anything about you."},
    Pair{"Nuvik runs Windows games and programs on your Mac using Wine, DXMT and other open-source components. "
         "Nuvik provides no games: you bring your own.",
         "Nuvik runs Windows games and programs on your computer using Wine and other open-source components. "
         "Nuvik provides no games: you bring your own."},
    Pair{"Logs and diagnostic reports stay on your Mac. Reports remove your home folder path and anything that looks "
         "like a password or token before you share them.",
         "Logs and diagnostic reports stay on your computer. Reports remove your home folder path and anything that "
         "looks like a password or token before you share them."},
    Pair{"Games themselves may connect to the internet, and macOS asks for your permission before a game searches "
         "your local network.",
         "Games themselves may connect to the internet and to your local network."},

    // Graphics guide.
    Pair{"Plug your Mac in and turn off Low Power Mode: on battery, macOS can slow the graphics down.",
         "Plug your computer in and turn off the power-saver profile: on battery, the system can slow the graphics "
         "down."},
    Pair{"Play in fullscreen, so that macOS turns on Game Mode.",
         "Play in fullscreen, so that the game has the display to itself."},
    Pair{"In the game's graphics options, lower shadows, volumetric fog and clouds, ambient occlusion, motion blur and "
         "ray tracing first. Textures can usually stay high if your Mac has 16 GB of memory or more.",
         "In the game's graphics options, lower shadows, volumetric fog and clouds, ambient occlusion, motion blur and "
         "ray tracing first. Textures can usually stay high if your computer has 16 GB of memory or more."},
    Pair{"Pick about half your screen's resolution in the game (for example 1512 \u00D7 982 on a 14-inch MacBook Pro) "
         "and choose **Sharp** in Nuvik. Apple's MetalFX then scales the picture back up to the full Retina "
         "resolution.",
         "Pick about half your screen's resolution in the game (for example 1280 \u00D7 720 on a 2560 \u00D7 1440 "
         "display), or lower its render scale where it has one. The game or your display then scales the picture up "
         "to fill the screen."},
    // Sharp and MetalFX need a Mac with Apple silicon: here the game's own upscaler is what a player has.
    Pair{"Still slow? Lower the resolution and choose Sharp", "Still slow? Lower the resolution"},
    Pair{"In Nuvik's GPU test, a lower resolution scaled up with MetalFX ran about 50% faster than full resolution: "
         "room for a heavy game to hold a steady 60 FPS. Sharp on its own, at full resolution, costs about 2 "
         "milliseconds per frame, so use it together with a lower resolution.",
         gameUpscaler},
    Pair{"In Nuvik's GPU test, rendering at 1200 \u00D7 778 and scaling up with MetalFX ran at 137 to 172 FPS, "
         "against 91 FPS at full resolution. Sharp on its own, at full resolution, costs about 2 milliseconds per "
         "frame, so use it together with a lower resolution.",
         gameUpscaler},
    Pair{"Where a game offers DLSS, you can try it instead: Nuvik passes it to Apple's MetalFX. Don't use DLSS and "
         "Sharp together.",
         "Nuvik doesn't set up DLSS on this computer. Where a game offers both DLSS and FSR, choose FSR."},
    Pair{"**Battery Saver** limits the game to 60 FPS. The Mac stays cooler and quieter and the battery lasts longer. "
         "Most single-player games still feel smooth at 60.",
         "**Battery Saver** limits the game to 60 FPS. The computer stays cooler and quieter and the battery lasts "
         "longer. Most single-player games still feel smooth at 60."},
    Pair{"It appears on Macs whose display runs faster than 60 Hz. On a 60 Hz display, Balanced already runs at 60.",
         "It appears when your display runs faster than 60 Hz. On a 60 Hz display, Balanced already runs at 60."},

    // Open-source licences: here the engine is the system's Wine, with Vulkan and video from the system.
    Pair{"Nuvik's own app uses only Apple's system frameworks. It runs the game engine as a separate program and "
         "links none of its code.",
         "Nuvik's own app is built on the open-source libraries and fonts listed first, which it links and ships "
         "with. It runs the game engine as a separate program and links none of its code."},
    Pair{"A separate download, installed from Setup. Its licences/ folder holds every licence text, and its source is "
         "published with each release.",
         "The system's Wine, installed from your distribution's packages. Its licence texts are in its package's "
         "documentation (/usr/share/doc/wine/copyright), and the distribution publishes its source."},
    Pair{"Runs Windows programs. Built from the open-source parts of CrossOver 26.3 that CodeWeavers publishes, with "
         "Nuvik's patches.",
         "Runs Windows programs: the system's Wine, as its package builds it."},
    Pair{"MoltenVK", "Vulkan loader"},
    Pair{"Vulkan on Metal.", "Vulkan for WineD3D, vkd3d and DXVK, through the system's graphics driver."},
    Pair{"https://github.com/KhronosGroup/MoltenVK", "https://github.com/KhronosGroup/Vulkan-Loader"},
    Pair{"Video playback in games. Video is decoded by macOS itself.",
         "Video playback in games, decoded by the system's GStreamer plug-ins."},
    Pair{"Full licence texts are in the engine's licences folder.",
         "Full licence texts are in each package's documentation, under /usr/share/doc."},
};

// Returns a pointer into the constant table, not a copy, so the result stays good for the life of
// the program and callers may pass views of its strings onwards. The scan runs from the top and
// stops at the first hit: if a Mac text were entered twice, the later entry would never be found
// here, though table() would still list it. Two keys may share one counterpart, as the two MetalFX
// test sentences do with gameUpscaler, so a search from the Linux text back to the Mac text would
// not be unique.
const Pair* find(std::string_view macText) {
    // The loop variable has to stay a reference. The address taken below is then that of the
    // table's own element; with a copy it would point at a local that is gone once the function
    // returns. The scan is linear and is repeated at each lookup, which suits a table of this size
    // and leaves the entries free to be grouped by subject instead of sorted.
    for (const Pair& pair : pairs) {
        // The whole text must match byte for byte: no trimming, no folding of case, no search
        // inside longer sentences. "Your Mac is running slower" is found, but the same words with
        // a full stop added are not. Some keys are fragments whose outer blanks count, such as
        // "Apple silicon, macOS 14 or later and " with its blank at the end. Keys with %1 must be
        // looked up before the number is filled in, because "Nuvik 2 needs a newer macOS" equals
        // no key. A changed comma in a caller's sentence therefore has to be changed in the table
        // as well.
        if (pair.mac == macText)
            return &pair;
    }
    // Null means that the text has no entry, and what follows is left to the caller: text() treats
    // it as an error, while counterpart() falls back to the text it was given. An empty text ends
    // here too, since no entry has an empty key.
    return nullptr;
}

} // namespace

// Asks HostInfo on each call and remembers nothing, so an override set by a test takes effect from
// the next lookup. Words already fetched do not follow: a view or string obtained before the host
// setting changed keeps the wording of that moment, and has to be fetched again to switch.
bool macHost() { return HostInfo::isMac(); }

// The strict lookup, for texts that are known to be in the table. Both possible results are views
// of the table's own literals and not of the argument, so the caller may pass a temporary string
// and still keep the result after that string is gone. textIfListed() and counterpart() do not
// promise this. On a host that is not a Mac, "It needs macOS %1 or later. This version of Nuvik
// keeps working." yields a sentence without any %1, so code that fills in the version must accept
// that there may be nothing to replace.
std::string_view text(std::string_view macText) {
    // The search comes before the question about the host, so a Mac does the same lookup as Linux
    // does even though its result has the same characters as the argument. Moving the host check
    // ahead of it as a shortcut would hide missing entries from anyone who runs the program on a
    // Mac.
    const Pair* pair = find(macText);
    // A sentence reworded at its point of use but not in the table ends here, on a Mac as well as
    // on Linux, instead of quietly showing Mac words to a Linux user. The exception carries the
    // text as it was asked for, which is what to search the sources for. The explicit std::string
    // is needed because the + of strings here starts from a literal, which does not join directly
    // with a string_view.
    if (!pair)
        throw std::logic_error("No counterpart for the text \"" + std::string(macText) + "\"");
    // For "This Mac", a Mac gets "This Mac" back and any other host gets "This computer". The left
    // side returns pair->mac instead of macText, although the two are equal in content, so that
    // the view refers to the table's storage on this branch too and does not depend on how long
    // the caller's string lives.
    return macHost() ? pair->mac : pair->here;
}

// The lenient lookup: a text without an entry passes through on every host, so a misspelt or
// outdated key raises no error and simply shows its Mac words on Linux. On a Mac the table is not
// consulted at all. The argument itself comes back on a Mac and on a miss, so the caller's string
// must outlive the result. A short key matches whatever its context: off a Mac, a text that is
// just "not found" becomes "not needed", which fits the Rosetta row but may not fit another use.
std::string_view textIfListed(std::string_view macText) { return macHost() ? macText : counterpart(macText); }

// Gives the Linux wording without asking about the host, so a Mac can also produce it;
// textIfListed() uses it once it knows that it is not on a Mac. "Reveal in Finder" becomes "Reveal
// in File Manager", and passing that result in again leaves it alone, because it is not a key
// itself. Keep it so when adding rows: a counterpart that was also some row's Mac text would be
// translated a second time if it came through here twice.
std::string_view counterpart(std::string_view macText) {
    // Only the complete text is looked up, so a paragraph put together from several pieces has to
    // be passed piece by piece, before joining. "macOS" alone gives "System", but a longer line
    // that merely contains the word is not touched.
    const Pair* pair = find(macText);
    // The two results differ in lifetime. A hit is a view of a literal in the table and stays
    // valid throughout, while a miss is the caller's own view and is valid only as long as the
    // string behind it. Code that passes a temporary and stores the result would work for listed
    // texts and be left with a dangling view for the others, so copy the result into a std::string
    // when in doubt.
    return pair ? pair->here : macText;
}

// Exposes both columns in the order written above, the same on every host, for code that needs to
// go through the entries rather than look one up. The span refers to the constant array and copies
// nothing; it stays valid for the whole run and its elements cannot be changed through it. Related
// rows are separate entries: the name "MoltenVK", its description and its web address each have
// their own, so a change to one of them does not carry over to the others.
std::span<const Pair> table() { return pairs; }

} // namespace nuvik::HostWords
