/*
 * Texts that mention the Mac have a second wording for other computers, and these tests read them
 * as either kind of host would. The table in HostWords pairs each Mac text with its counterpart,
 * and macHost decides which one a lookup returns. A HostInfoScope pretends to be another host
 * while it lives, so a text has to be produced after simulate and before the scope ends. The tests
 * move from the pairs themselves to texts made by other parts of the library, and finally to whole
 * documents compared with stored Mac versions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "NuvikCore/Base/EnumTable.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Benchmarks/OptimizationAdvisor.h"
#include "NuvikCore/Diagnostics/DiagnosticFinding.h"
#include "NuvikCore/Diagnostics/DiagnosticReport.h"
#include "NuvikCore/Diagnostics/DiagnosticService.h"
#include "NuvikCore/Diagnostics/GraphicsVerifier.h"
#include "NuvikCore/Guides/Guides.h"
#include "NuvikCore/Library/Game.h"
#include "NuvikCore/Platform/HostWords.h"
#include "NuvikCore/Stores/StoreConnectivity.h"
#include "NuvikCore/Wine/FrameGeneration.h"
#include "NuvikCore/Wine/GraphicsBackend.h"
#include "NuvikCore/Wine/MacConditions.h"
#include "NuvikCore/Wine/PlayMode.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

using test::HostInfoScope;

using Host = test::HostKind;

TEST(HostWords, TheRealHostIsNoMac) {
    // Nothing is simulated yet, so the first check sees the machine running the tests, which
    // therefore must not be a Mac.
    HostInfoScope scope;
    EXPECT_FALSE(HostWords::macHost());
    scope.simulate(Host::intelMac);
    EXPECT_TRUE(HostWords::macHost());
    HostInfoScope apple;
    // Sets the Apple silicon flag by itself instead of simulating a complete host; that has to
    // count as a Mac too.
    apple.appleSilicon(true);
    EXPECT_TRUE(HostWords::macHost());
}

TEST(HostWords, EveryPairIsDistinctAndItsCounterpartNamesNoMacOnlyThing) {
    // What a counterpart may still say: that a Metal-only feature needs a Mac with Apple silicon, and
    // Apple's own products (D3DMetal, the Game Porting Toolkit, MetalFX, Rosetta) by name.
    const std::regex allowed(R"(a Mac with Apple silicon|Macs with Apple silicon)");
    // The key symbols as their UTF-8 bytes: a regex's own \u escape would cut them to one byte ("%").
    const std::regex macOnly(R"(\bMacs?\b|macOS|Finder|)"
                             "\u2318|\u2325"
                             R"(|MoltenVK|Retina|MacBook|Low Power Mode|)"
                             R"(System Settings|Applications|\bDock\b|Spotlight|\bIntel\b|Metal HUD)");
    // Holds views into the table's texts, not copies, and is used just while the loop runs over
    // that table.
    std::set<std::string_view> seen;
    for (const auto& pair : HostWords::table()) {
        SCOPED_TRACE(std::string(pair.mac));
        // insert reports false for a text already present. A Mac text serves as the lookup key, so
        // a second entry for it would leave its counterpart ambiguous.
        EXPECT_TRUE(seen.insert(pair.mac).second) << "listed twice";
        EXPECT_NE(pair.mac, pair.here);
        EXPECT_FALSE(pair.here.empty());
        // Allowed phrases are cut out before the search. "DXMT needs a Mac with Apple silicon. On
        // Linux, ..." becomes "DXMT needs . On Linux, ...", which passes, while another Mac left
        // in the sentence would still be found.
        const std::string here = std::regex_replace(std::string(pair.here), allowed, "");
        EXPECT_FALSE(std::regex_search(here, macOnly)) << pair.here;
    }
}

TEST(HostWords, EachHostReadsItsOwnWordsAndAnUnlistedTextIsADefect) {
    for (Host host : {Host::thisHost, Host::appleSilicon, Host::intelMac}) {
        SCOPED_TRACE(name(host));
        HostInfoScope scope;
        scope.simulate(host);
        for (const auto& pair : HostWords::table()) {
            // Both lookups must agree for a listed text; they differ only in how they treat one
            // that is not listed.
            EXPECT_EQ(HostWords::text(pair.mac), host == Host::thisHost ? pair.here : pair.mac);
            EXPECT_EQ(HostWords::textIfListed(pair.mac), host == Host::thisHost ? pair.here : pair.mac);
        }
        // The throw is expected on the Mac hosts as well, although no replacement is needed there,
        // so a forgotten entry shows up whichever host runs the code. textIfListed is for callers
        // whose text may have no pair, and hands it back unchanged.
        EXPECT_THROW(HostWords::text("Not a listed text"), std::logic_error);
        EXPECT_EQ(HostWords::textIfListed("Not a listed text"), "Not a listed text");
    }
}

// Empty search lists and a probe that finds no version keep a Wine installed on the test machine
// from influencing the texts.
WineBackend quietBackend() {
    return WineBackend({.applicationDirectories = std::vector<std::filesystem::path>{},
                        .installRoots = std::vector<std::filesystem::path>{},
                        .versionProbe = [](const std::filesystem::path&) { return std::optional<std::string>(); }});
}

// A runtime with x86-64 as its single architecture, on which the notes about running natively and
// about DXMT depend. Fields not named here keep their defaults; the case that needs Vulkan sets
// hasMoltenVK on its own copy.
WineRuntime x86Runtime() {
    return WineRuntime{.kind = RuntimeKind::custom,
                       .wineBinary = "/usr/bin/wine",
                       .root = "/usr",
                       .version = "8.0",
                       .architectures = {HostArchitecture::x86_64}};
}

// Ends each note with a bar, so an additional, missing or reordered note changes the result.
std::string capabilitiesNotes() {
    std::string joined;
    for (const auto& note : quietBackend().capabilities(x86Runtime()).notes)
        joined += note + "|";
    return joined;
}

// Runs the analysis on a single log line and joins the two texts a user would read. With no
// finding it returns an empty string, because front() on an empty list is undefined; the
// comparison then fails normally.
std::string firstFinding(const std::string& line) {
    const auto findings = DiagnosticService::analyze(line, std::nullopt, std::nullopt);
    return findings.empty() ? std::string() : findings.front().detail + " " + findings.front().suggestion;
}

// Each changed text where it is made, read on a Mac that is not Apple silicon and on this machine. The
// Apple silicon host has rows of its own below: several texts exist only off Apple silicon.
TEST(HostWords, CoreTextsInTheirContexts) {
    // read is a function and not a finished string because the text depends on the host at the
    // moment it is made. Calling it while the table is being built would give the real host's
    // wording in both runs.
    struct Case {
        const char* where;
        std::function<std::string()> read;
        std::string mac;
        std::string here;
    };
    using Thermal = PowerState::ThermalState;
    // Each row gives the place, how to produce the text, and the wording expected on an Intel Mac
    // and here. Some rows pin a choice as well. The serious-heat row passes true for power saving
    // and still expects the heat text, so heat comes first, and the power text appears at nominal
    // heat. Battery Saver at 120 Hz must name 60 FPS, half the display's rate. The benchmark
    // advice is looked up by the row itself, through textIfListed.
    const Case cases[] = {
        {"runtime notes", capabilitiesNotes, "Intel Mac: the engine runs natively, without Rosetta.|",
         "x86-64 build: runs natively on this processor.|"},
        {"Vulkan backends' notes",
         [] {
             WineRuntime runtime = x86Runtime();
             runtime.hasMoltenVK = true; // Vulkan on every host: the notes are what differs
             // Asked once for three backends. The display name is joined to the reason because
             // both change with the host, and it shows which backend a mismatch belongs to.
             const auto capabilities = quietBackend().capabilities(runtime);
             std::string joined;
             for (auto kind :
                  {GraphicsBackendKind::wined3dVulkan, GraphicsBackendKind::vkd3d, GraphicsBackendKind::dxvk})
                 joined += std::string(displayName(kind)) + ": " + capabilities.status(kind).reason + "|";
             return joined;
         },
         "WineD3D (Vulkan via MoltenVK): Vulkan renderer over MoltenVK. Not always faster than OpenGL.|Wine vkd3d "
         "(D3D12 via MoltenVK): Wine's built-in D3D12 over MoltenVK. Low game compatibility.|DXVK-macOS (D3D10/11 via "
         "MoltenVK): Needs DXVK-macOS DLLs installed into the prefix. Upstream DXVK 2.x/3.x does not run on "
         "MoltenVK.|",
         "WineD3D (Vulkan): Vulkan renderer through the system's Vulkan driver. Not always faster than OpenGL.|Wine "
         "vkd3d (D3D12 via Vulkan): Wine's built-in D3D12 over Vulkan. Low game compatibility.|DXVK (D3D10/11 via "
         "Vulkan): Needs DXVK DLLs installed into the prefix. DXVK 2.x needs a driver with Vulkan 1.3.|"},
        {"DXMT's reason",
         [] { return quietBackend().capabilities(x86Runtime()).status(GraphicsBackendKind::dxmt).reason; },
         "DXMT needs a Mac with Apple silicon. On Intel Macs, games use OpenGL or Vulkan.",
         "DXMT needs a Mac with Apple silicon. On Linux, games use OpenGL or Vulkan."},
        {"heat, critical", [] { return *MacConditions::notice(Thermal::critical, false); },
         std::string(MacConditions::criticalText),
         "Your computer is very hot and is slowing itself down a lot to cool. Let it rest, or use Battery Saver "
         "mode, which halves the work at 120 Hz."},
        {"heat, serious", [] { return *MacConditions::notice(Thermal::serious, true); },
         std::string(MacConditions::seriousText),
         "Your computer is hot and is slowing itself down to cool, so games run slower. Battery Saver mode keeps it "
         "cooler."},
        {"power saving", [] { return *MacConditions::notice(Thermal::nominal, true); },
         std::string(MacConditions::lowPowerModeText),
         "The power-saver profile is on, so the system slows the computer to save power and games run slower. "
         "Choose another power profile in your system's settings for full speed."},
        {"backend names",
         [] {
             // Includes the backends whose names are the same on both hosts, so an unwanted change
             // to one of those is noticed too. The order is that of allCases.
             std::string all;
             for (GraphicsBackendKind kind : allCases<GraphicsBackendKind>())
                 all += std::string(displayName(kind)) + "|";
             return all;
         },
         "WineD3D (OpenGL)|WineD3D (Vulkan via MoltenVK)|Wine vkd3d (D3D12 via MoltenVK)|DXVK-macOS (D3D10/11 via "
         "MoltenVK)|D3DMetal (Apple GPTK)|DXMT (D3D10/11 \u2192 Metal)|",
         "WineD3D (OpenGL)|WineD3D (Vulkan)|Wine vkd3d (D3D12 via Vulkan)|DXVK (D3D10/11 via Vulkan)|D3DMetal "
         "(Apple GPTK)|DXMT (D3D10/11 \u2192 Metal)|"},
        {"DXVK's licence", [] { return std::string(licence(GraphicsBackendKind::dxvk)); },
         "zlib (DXVK) + Apache-2.0 (MoltenVK)", "zlib (DXVK)"},
        {"Battery Saver", [] { return PlayModes::summary(PlayMode::batterySaver, 120); },
         "Limits the game to 60 FPS. Longer battery life and a cooler Mac.",
         "Limits the game to 60 FPS. Longer battery life and a cooler computer."},
        {"frame generation without D3DMetal 4", [] { return std::string(summary(FrameGeneration::needsD3DMetal4)); },
         "This game ships DLSS Frame Generation. To use it, add D3DMetal 4 from Apple's Game Porting Toolkit in "
         "Setup.",
         "This game ships DLSS Frame Generation. It runs with D3DMetal 4, which needs a Mac with Apple silicon."},
        {"report facts",
         [] {
             // Architecture and memory differ between test machines, so just the keys are
             // compared. Rosetta 2 is the exception: its value is part of the wording, "not found"
             // on the Intel Mac and "not needed" here.
             const auto facts = DiagnosticReport::systemInfo();
             std::string keys;
             for (const auto& [key, value] : facts)
                 keys += key + (key == "Rosetta 2" ? "=" + value : "") + "|";
             return keys;
         },
         "Architecture|Physical memory|Rosetta 2=not found|macOS|",
         "Architecture|Physical memory|Rosetta 2=not needed|System|"},
        {"offline store",
         [] { return *StoreConnectivity::explanation(StoreConnectivity::Status::offline, GameStore::steam); },
         "This Mac is not connected to the internet, so Steam cannot sign in.",
         "This computer is not connected to the internet, so Steam cannot sign in."},
        {"foreign executable", [] { return NuvikError::unsupportedExecutableArchitecture("ARM64").errorDescription(); },
         "This executable targets ARM64, which Wine on macOS cannot run.",
         "This executable targets ARM64, which Wine on this computer cannot run."},
        {"unconfirmed graphics",
         [] { return GraphicsVerifier::verify(GraphicsBackendKind::dxvk, "nothing to see")->suggestion; },
         "Enable the Metal HUD to see the active Metal device, or use Verbose logging.",
         "Show the metrics overlay to see the active graphics device, or use Verbose logging."},
        {"no Vulkan", [] { return firstFinding("err:vulkan:wine_vk_init"); },
         "A Vulkan-based graphics path was requested but no working Vulkan driver (MoltenVK) was found. Switch to "
         "WineD3D (OpenGL), or use a runtime that bundles MoltenVK.",
         "A Vulkan-based graphics path was requested but no working Vulkan driver was found. Switch to WineD3D "
         "(OpenGL), or install your distribution's Vulkan driver."},
        {"DirectX 12 refused", [] { return firstFinding("D3D12CreateDevice failed"); },
         "The game wanted DirectX 12 (or a newer DirectX 11 feature level) and the graphics path it's set to doesn't "
         "provide it, so it stopped. Unreal Engine games can usually run with DirectX 11 instead. Games that only "
         "have DirectX 12 need Apple's D3DMetal, which you add from the Game Porting Toolkit.",
         "The game wanted DirectX 12 (or a newer DirectX 11 feature level) and the graphics path it's set to doesn't "
         "provide it, so it stopped. Unreal Engine games can usually run with DirectX 11 instead. Games that only "
         "have DirectX 12 need Apple's D3DMetal, which needs a Mac with Apple silicon."},
        {"out of memory", [] { return firstFinding("err: out of memory"); },
         "The game asked for more memory than was free, and stopped. Games share memory with the graphics on a Mac, "
         "so high texture settings and other open apps both count. Close other apps (browsers especially), lower "
         "the game's texture quality or resolution, then try again.",
         "The game asked for more memory than was free, and stopped. High texture settings and other open apps both "
         "count. Close other apps (browsers especially), lower the game's texture quality or resolution, then try "
         "again."},
        {"anti-cheat in the log", [] { return firstFinding("EasyAntiCheat launcher started"); },
         "Kernel-level or Windows-only anti-cheat usually blocks Wine on macOS. Online modes protected by this "
         "anti-cheat are unlikely to work. Offline modes sometimes do.",
         "Kernel-level or Windows-only anti-cheat usually blocks Wine on Linux. Online modes protected by this "
         "anti-cheat are unlikely to work. Offline modes sometimes do."},
        {"benchmark advice",
         [] { return std::string(HostWords::textIfListed(OptimizationAdvisor::fallbackOrder().front().advice)); },
         "Fix errors in Diagnostics first and try another valid graphics backend (e.g. D3DMetal vs DXVK). "
         "Translation overhead often matters more than any setting.",
         "Fix errors in Diagnostics first and try another valid graphics backend (e.g. DXVK vs WineD3D). "
         "Translation overhead often matters more than any setting."},
    };
    // The whole table runs once per host, so a row passes only if its text really switches between
    // the two wordings.
    for (Host host : {Host::thisHost, Host::intelMac}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.where) + " on " + name(host));
            // A new scope for each row, so settings made for one cannot reach the next.
            HostInfoScope scope;
            scope.simulate(host);
            scope.vulkanLoader(true); // Vulkan for the backends' notes wherever it comes from
            // The text is produced here, while the simulated host is in force.
            EXPECT_EQ(c.read(), host == Host::thisHost ? c.here : c.mac);
        }
    }
}

TEST(HostWords, D3DMetalIsOfferedAsAFixOnAnyMacAndNeverHere) {
    // A default game with no further details, so that the answer depends on the host and the flags
    // passed below.
    const Game game;
    for (Host host : {Host::thisHost, Host::appleSilicon, Host::intelMac}) {
        SCOPED_TRACE(name(host));
        HostInfoScope scope;
        scope.simulate(host);
        // The Intel Mac is offered the fix as well, so the condition is being a Mac and not having
        // Apple silicon.
        EXPECT_EQ(applies(DiagnosticFix::addD3DMetal, game, std::nullopt, std::nullopt, true, true, false),
                  host != Host::thisHost);
        // With the last flag set, the fix is not offered on any of the three hosts, whatever the
        // other arguments say.
        EXPECT_FALSE(applies(DiagnosticFix::addD3DMetal, game, std::nullopt, std::nullopt, true, true, true));
    }
}

// The documents differ from the Mac's only by the listed pairs: every other word stays.
TEST(HostWords, DocumentsChangeOnlyTheListedTexts) {
    // Reads the stored Mac version of a document, which serves both as the expected Mac output and
    // as the base for the other wording.
    const auto golden = [](const char* name) { return test::readFile(test::fixturesDir() / "golden" / name); };
    struct Case {
        const char* golden;
        std::function<std::string()> render;
        // How many replacements the document must receive, counting repeated uses of one text
        // separately.
        std::size_t changed;
    };
    const Case cases[] = {
        {"terms.md", [] { return Terms::markdown(); }, 6},
        {"graphics-guide.md", [] { return GraphicsGuide::markdown(); }, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string mac = golden(c.golden);
        // The expected text is derived from the Mac version by applying the pairs, so a difference
        // outside a listed text fails the comparison below.
        std::string expected = mac;
        std::size_t replaced = 0;
        for (const auto& pair : HostWords::table()) {
            if (pair.mac.size() < 40)
                continue; // short fragments belong to sentences of other texts
            // A text can occur several times, so the search goes on until nothing is found.
            // Continuing behind the inserted words keeps a counterpart that contains its own Mac
            // text from being replaced again without end.
            for (auto at = expected.find(pair.mac); at != std::string::npos; at = expected.find(pair.mac, at)) {
                expected.replace(at, pair.mac.size(), pair.here);
                at += pair.here.size();
                ++replaced;
            }
        }
        // Without the count, a pair that no longer matches the document would go unnoticed if the
        // rendered text had stopped switching too: both sides would then hold the Mac wording and
        // agree.
        EXPECT_EQ(replaced, c.changed);
        // Rendered before any scope exists, so this is the real host's version. It relies on the
        // scope of the previous round having restored the host when it ended.
        EXPECT_EQ(c.render(), expected);
        HostInfoScope scope;
        scope.simulate(Host::intelMac);
        // The same function must give back the stored Mac text unchanged once the host is a Mac.
        EXPECT_EQ(c.render(), mac);
    }
}

} // namespace
} // namespace nuvik
