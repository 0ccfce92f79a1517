/*
 * Pins down how a WineRuntime value names, identifies, compares and serialises itself, and how a
 * Wine loader's processor architectures are read from the bytes of its files. Most tests start
 * from makeRuntime, a made-up value that touches no disk, change something in it and compare the
 * result with a table. Answers that depend on the host are steered through overrides shared by the
 * whole process and held by scope objects, so an override must be in place before the call it is
 * to influence. The loader tests instead write small files to a temporary folder, because that
 * code looks at real headers on disk.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Wine/WineRuntime.h"
#include "Support/HostInfoScope.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

// The flags not named in the initialiser, such as hasD3DMetal and hasMSync, keep their defaults,
// and customName stays absent. The JSON test further down spells out this exact mix as text, so a
// flag changed here must be changed there too.
WineRuntime makeRuntime(RuntimeKind kind = RuntimeKind::custom, std::optional<std::string> version = std::nullopt,
                        std::vector<HostArchitecture> archs = {HostArchitecture::x86_64}) {
    return WineRuntime{.kind = kind,
                       .wineBinary = "/opt/wine/bin/wine",
                       .root = "/opt/wine",
                       .version = std::move(version),
                       .architectures = std::move(archs),
                       .hasMoltenVK = true,
                       .hasDXMT = true,
                       .hasESync = true,
                       .hasSteamWebHelperFix = true,
                       .hasGStreamer = true};
}

// Restores the real host reading when a test ends.
struct AppleSiliconScope {
    // The override is static state and reaches any runtime asked while the scope lives. Scopes
    // must not nest: the end of an inner one clears the override instead of bringing back the
    // outer value.
    explicit AppleSiliconScope(bool value) { HostInfo::setAppleSiliconOverride(value); }
    ~AppleSiliconScope() { HostInfo::setAppleSiliconOverride(std::nullopt); }
};

// A custom name replaces the kind's name, and the version then follows after a middle dot and the
// word Wine. Without a custom name the version follows the kind's name directly. Absent and empty
// differ: wineStable with "9.0" and an empty name gives " · Wine 9.0", not "Wine Stable 9.0".
TEST(WineRuntime, DisplayNameCombinesCustomNameKindAndVersion) {
    struct Case {
        RuntimeKind kind;
        std::optional<std::string> customName;
        std::optional<std::string> version;
        std::string expected;
    };
    const Case cases[] = {
        {RuntimeKind::custom, "My Wine", "9.0", "My Wine \u00B7 Wine 9.0"},
        {RuntimeKind::custom, "My Wine", std::nullopt, "My Wine"},
        {RuntimeKind::homebrew, std::nullopt, "9.0", "Wine (Homebrew) 9.0"},
        {RuntimeKind::custom, std::nullopt, std::nullopt, "Custom Wine"},
        {RuntimeKind::gamePortingToolkit, std::nullopt, "7.7", "Game Porting Toolkit 7.7"},
        // An empty custom name still counts as present.
        {RuntimeKind::wineStable, "", "9.0", " \u00B7 Wine 9.0"},
        {RuntimeKind::wineDevel, "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto r = makeRuntime(c.kind, c.version);
        r.customName = c.customName;
        EXPECT_EQ(r.displayName(), c.expected);
    }
}

// A Wine the system's packages installed reads as the system's Wine; a Mac keeps the kind's name.
TEST(WineRuntime, TheSystemsWineIsNamedAsTheSystems) {
    struct Case {
        const char* binary;
        RuntimeKind kind;
        std::optional<std::string> customName;
        std::optional<std::string> version;
        // The name expected on the machine running the test, against the one expected once the
        // host poses as macOS. The two differ just in the rows where a custom kind with a version
        // and no custom name lies in the system's own folders.
        std::string here;
        std::string mac;
    };
    // A distribution's version text has spaces and brackets of its own. It is carried over whole,
    // giving "Wine 8.0 (Debian 8.0~repack-4)".
    const std::string debian = "8.0 (Debian 8.0~repack-4)";
    // The dotted paths show that the place is judged after ".." is resolved.
    // "/usr/bin/../lib/wine/wine64" is really under /usr/lib and counts as the system's, while
    // "/usr/../opt/wine/bin/wine" starts with /usr but ends up in /opt and does not. A "usr/bin"
    // deeper in a path, as in a home folder, does not count either.
    const Case cases[] = {
        {"/usr/bin/wine", RuntimeKind::custom, std::nullopt, debian, "Wine " + debian, "Custom Wine " + debian},
        {"/usr/lib/wine/wine64", RuntimeKind::custom, std::nullopt, "9.0", "Wine 9.0", "Custom Wine 9.0"},
        {"/usr/bin/../lib/wine/wine64", RuntimeKind::custom, std::nullopt, "9.0", "Wine 9.0", "Custom Wine 9.0"},
        // Without a version it says nothing of the system's.
        {"/usr/bin/wine", RuntimeKind::custom, std::nullopt, std::nullopt, "Custom Wine", "Custom Wine"},
        // A user's own builds, and names given to a runtime, keep their names.
        {"/usr/local/bin/wine", RuntimeKind::custom, std::nullopt, "9.0", "Custom Wine 9.0", "Custom Wine 9.0"},
        {"/usr/../opt/wine/bin/wine", RuntimeKind::custom, std::nullopt, "9.0", "Custom Wine 9.0", "Custom Wine 9.0"},
        {"/opt/wine-stable/bin/wine", RuntimeKind::custom, std::nullopt, "9.0", "Custom Wine 9.0", "Custom Wine 9.0"},
        {"/home/a/usr/bin/wine", RuntimeKind::custom, std::nullopt, "9.0", "Custom Wine 9.0", "Custom Wine 9.0"},
        {"/usr/bin/wine", RuntimeKind::custom, "Mine", "9.0", "Mine \u00B7 Wine 9.0", "Mine \u00B7 Wine 9.0"},
        {"/usr/bin/wine", RuntimeKind::wineStaging, std::nullopt, "9.0", "Wine Staging 9.0", "Wine Staging 9.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.binary);
        WineRuntime runtime = makeRuntime(c.kind, c.version);
        runtime.wineBinary = c.binary;
        // Two levels up from the program: "/usr/bin/wine" gives "/usr", and "/usr/lib/wine/wine64"
        // gives "/usr/lib".
        runtime.root = std::filesystem::path(c.binary).parent_path().parent_path();
        runtime.customName = c.customName;
        EXPECT_EQ(runtime.displayName(), c.here);
        // Declared between the two checks so that the first name is taken from the real host. The
        // same runtime object is asked both times, which shows that the name is worked out at the
        // call and not stored.
        test::HostInfoScope mac;
        mac.system("macOS", 14, 6, 0);
        EXPECT_EQ(runtime.displayName(), c.mac);
    }
}

// The raw values are what the JSON form stores under "kind" and "architectures", so renaming one
// would make saved runtimes unreadable. The display names are free of that tie.
TEST(WineRuntime, KindsHaveTheirDisplayNamesAndRawValues) {
    struct Case {
        RuntimeKind kind;
        std::string raw;
        std::string display;
    };
    const Case cases[] = {
        {RuntimeKind::wineStable, "wineStable", "Wine Stable"},
        {RuntimeKind::wineDevel, "wineDevel", "Wine Devel"},
        {RuntimeKind::wineStaging, "wineStaging", "Wine Staging"},
        {RuntimeKind::gamePortingToolkit, "gamePortingToolkit", "Game Porting Toolkit"},
        {RuntimeKind::homebrew, "homebrew", "Wine (Homebrew)"},
        {RuntimeKind::custom, "custom", "Custom Wine"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.kind), c.raw);
        EXPECT_EQ(fromRaw<RuntimeKind>(c.raw), c.kind);
        EXPECT_EQ(displayName(c.kind), c.display);
    }
    // Matching is case-sensitive, and an unknown text gives nullopt instead of falling back to a
    // default kind.
    EXPECT_EQ(fromRaw<RuntimeKind>("Homebrew"), std::nullopt);
    EXPECT_EQ(allCases<HostArchitecture>(), (std::vector{HostArchitecture::arm64, HostArchitecture::x86_64}));
    EXPECT_EQ(rawValue(HostArchitecture::x86_64), "x86_64");
}

// Rosetta is needed when the list holds x86_64 without arm64 and the host is Apple Silicon. The
// position of arm64 in the list makes no difference, and an empty list, meaning nothing is known,
// does not ask for Rosetta.
TEST(WineRuntime, RequiresRosettaOnlyForIntelOnlyRuntimesOnAppleSilicon) {
    using A = HostArchitecture;
    struct Case {
        std::vector<A> archs;
        bool onAppleSilicon;
    };
    const Case cases[] = {
        {{A::x86_64}, true}, {{A::arm64}, false}, {{A::arm64, A::x86_64}, false}, {{A::x86_64, A::arm64}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        {
            // The block ends this override before the next one is set, so the two readings of the
            // same list stay apart.
            AppleSiliconScope scope(true);
            EXPECT_EQ(makeRuntime(RuntimeKind::custom, "9.0", c.archs).requiresRosetta(), c.onAppleSilicon);
        }
        AppleSiliconScope scope(false);
        EXPECT_FALSE(makeRuntime(RuntimeKind::custom, "9.0", c.archs).requiresRosetta());
    }
}

TEST(WineRuntime, IdIsThePlainPathAndWineserverSitsBesideTheBinary) {
    WineRuntime r = makeRuntime();
    // The space in the path shows that the id is not percent-encoded, unlike the file URLs in the
    // JSON form. For the server, the last path component is replaced, so "wine64" becomes
    // "wineserver" in the same folder.
    r.wineBinary = "/Applications/My Wine.app/Contents/Resources/wine/bin/wine64";
    EXPECT_EQ(r.id(), "/Applications/My Wine.app/Contents/Resources/wine/bin/wine64");
    EXPECT_EQ(r.wineserver(),
              std::filesystem::path("/Applications/My Wine.app/Contents/Resources/wine/bin/wineserver"));

    // The id says where a runtime is, equality says whether its whole content matches. A Wine
    // updated in place therefore keeps its id but compares as changed.
    WineRuntime other = r;
    other.version = "10.0";
    other.hasDXMT = !other.hasDXMT;
    EXPECT_EQ(other.id(), r.id());
    EXPECT_NE(other, r);
}

TEST(WineRuntime, EqualityAndHashingCoverEveryField) {
    // Starts with a version and two architectures because the changes below need them: resetting
    // an absent version or swapping within a one-element list would change nothing.
    const WineRuntime base =
        makeRuntime(RuntimeKind::wineStable, "9.0", {HostArchitecture::arm64, HostArchitecture::x86_64});
    // One entry per field, each changing that field alone. A field added to WineRuntime needs an
    // entry here, or leaving it out of the comparison would go unnoticed. The swap shows that the
    // order of architectures counts.
    std::vector<std::function<void(WineRuntime&)>> changes = {
        [](WineRuntime& r) { r.kind = RuntimeKind::wineDevel; },
        [](WineRuntime& r) { r.wineBinary = "/other/bin/wine"; },
        [](WineRuntime& r) { r.root = "/other"; },
        [](WineRuntime& r) { r.version.reset(); },
        [](WineRuntime& r) { std::swap(r.architectures[0], r.architectures[1]); },
        [](WineRuntime& r) { r.hasMoltenVK = !r.hasMoltenVK; },
        [](WineRuntime& r) { r.hasD3DMetal = !r.hasD3DMetal; },
        [](WineRuntime& r) { r.hasDXMT = !r.hasDXMT; },
        [](WineRuntime& r) { r.hasMSync = !r.hasMSync; },
        [](WineRuntime& r) { r.hasESync = !r.hasESync; },
        [](WineRuntime& r) { r.hasNVNGX = !r.hasNVNGX; },
        [](WineRuntime& r) { r.hasFrameInterpolation = !r.hasFrameInterpolation; },
        [](WineRuntime& r) { r.hasSteamWebHelperFix = !r.hasSteamWebHelperFix; },
        [](WineRuntime& r) { r.hasGnuTLS = !r.hasGnuTLS; },
        [](WineRuntime& r) { r.hasGStreamer = !r.hasGStreamer; },
        [](WineRuntime& r) { r.customName = "Named"; },
    };
    std::unordered_set<WineRuntime> set{base};
    for (const auto& change : changes) {
        WineRuntime r = base;
        change(r);
        EXPECT_NE(r, base);
        set.insert(r);
    }
    // The 16 variants and the base make 17 elements, so the variants also differ from one another
    // and not just from the base.
    EXPECT_EQ(set.size(), changes.size() + 1);
    EXPECT_EQ(set.count(base), 1u);
}

TEST(WineRuntime, JSONRoundTripsAndOmitsAbsentOptionals) {
    // Lists x86_64 first, against the enum's own order, so the round trip also shows that the
    // order of the list survives.
    WineRuntime r = makeRuntime(RuntimeKind::homebrew, "9.0", {HostArchitecture::x86_64, HostArchitecture::arm64});
    r.customName = "Mine";
    EXPECT_EQ(WineRuntime::decode(parseJSON(writeJSON(r.encode()))), r);

    WineRuntime bare = makeRuntime();
    // The text is compared character for character. Keys are sorted by byte value, which puts
    // "hasGStreamer" before "hasGnuTLS", slashes are escaped, and the absent version and
    // customName leave no key, not a null. The root is written as a folder URL with a closing
    // slash, which decoding must take off again for the result to equal "/opt/wine".
    const std::string expected = R"({
  "architectures" : [
    "x86_64"
  ],
  "hasD3DMetal" : false,
  "hasDXMT" : true,
  "hasESync" : true,
  "hasFrameInterpolation" : false,
  "hasGStreamer" : true,
  "hasGnuTLS" : false,
  "hasMSync" : false,
  "hasMoltenVK" : true,
  "hasNVNGX" : false,
  "hasSteamWebHelperFix" : true,
  "kind" : "custom",
  "root" : "file:\/\/\/opt\/wine\/",
  "wineBinary" : "file:\/\/\/opt\/wine\/bin\/wine"
})";
    EXPECT_EQ(writeJSON(bare.encode()), expected);
    EXPECT_EQ(WineRuntime::decode(parseJSON(expected)), bare);
}

TEST(WineRuntime, DecodingRequiresEveryKeyButVersionAndCustomName) {
    const Json full = makeRuntime(RuntimeKind::custom, "9.0").encode();
    for (auto it = full.begin(); it != full.end(); ++it) {
        // Erases from a fresh copy, which keeps the iterator over the full object valid and leaves
        // exactly one key missing per round.
        Json missing = full;
        missing.erase(it.key());
        if (it.key() == "version") {
            EXPECT_NO_THROW(WineRuntime::decode(missing));
        } else {
            EXPECT_THROW(WineRuntime::decode(missing), DecodingError) << it.key();
        }
    }
    struct Case {
        const char* key;
        Json value;
    };
    // Here the key is present but its value is not usable. The last row shows the limit of being
    // optional: a version may be left out, but a number in its place is an error and is not read
    // as absent.
    const Case bad[] = {
        {"kind", "Custom"}, {"architectures", Json::array({"i386"})}, {"hasDXMT", "true"}, {"wineBinary", "not a url"},
        {"version", 9},
    };
    for (const auto& c : bad) {
        Json j = full;
        j[c.key] = c.value;
        EXPECT_THROW(WineRuntime::decode(j), DecodingError) << c.key;
    }
}

// The first bytes of an ELF executable for a machine number, little-endian.
std::string elfHeader(unsigned machine) {
    // The literal is split because a hex escape takes as many hex digits as follow it, and the "E"
    // of "ELF" would be read as one.
    std::string bytes = "\x7f"
                        "ELF\x02\x01\x01";
    // The machine number of an ELF header sits at offset 18, so the bytes before it are filled
    // with zeros. It is written low byte first: 183 is 0xB7 and becomes B7 00.
    bytes.resize(18, '\0');
    bytes += static_cast<char>(machine & 0xFF);
    bytes += static_cast<char>(machine >> 8);
    bytes.resize(64, '\0');
    return bytes;
}

TEST(WineRuntime, LoaderArchitecturesFromTheExecutableOrTheLoadersAWrapperStarts) {
    const std::string wrapper = "#!/bin/sh -e\nexec /usr/lib/wine/wine64 \"$@\"\n";
    // The length of 8 is given because the bytes contain zeros, and a string built from the bare
    // literal would end at the first one, after five bytes. With the 24 zeros it reaches 32 bytes,
    // the size of a 64-bit Mach-O header.
    const std::string machO = std::string("\xcf\xfa\xed\xfe\x0c\x00\x00\x01", 8) + std::string(24, '\0');
    struct Case {
        const char* name;
        std::string binary;
        std::vector<std::pair<std::string, std::string>> loaders;
        std::vector<HostArchitecture> expected;
    };
    // A binary that is itself an executable settles the answer, so the Mach-O row ignores the
    // x86-64 loader beside it. A script leads on to the loaders under the root, but a loader that
    // is again a script is not followed. The truncated ELF stops at 12 bytes, before the machine
    // number, and gives an empty list even though a good loader lies beside it.
    const Case cases[] = {
        {"ELF x86-64 executable", elfHeader(62), {}, {HostArchitecture::x86_64}},
        {"ELF AArch64 executable", elfHeader(183), {}, {HostArchitecture::arm64}},
        {"Mach-O arm64 executable", machO, {{"lib/wine/wine64", elfHeader(62)}}, {HostArchitecture::arm64}},
        {"Debian's wrapper and wine64", wrapper, {{"lib/wine/wine64", elfHeader(62)}}, {HostArchitecture::x86_64}},
        {"a wrapper with 32-bit and 64-bit loaders",
         wrapper,
         {{"lib/wine/wine", elfHeader(3)}, {"lib/wine/wine64", elfHeader(62)}},
         {HostArchitecture::x86_64}},
        {"a wrapper of a newer layout",
         wrapper,
         {{"lib/wine/x86_64-unix/wine", elfHeader(62)}},
         {HostArchitecture::x86_64}},
        {"a wrapper without loaders", wrapper, {}, {}},
        {"a wrapper whose loader is a script", wrapper, {{"lib/wine/wine64", wrapper}}, {}},
        {"an ELF of another machine", elfHeader(40), {}, {}},
        {"a truncated ELF", elfHeader(62).substr(0, 12), {{"lib/wine/wine64", elfHeader(62)}}, {}},
    };
    for (const auto& c : cases) {
        // A new folder per case, so that no loader written for one row is found by the next.
        test::TempDir root;
        test::writeFile(root / "bin/wine", c.binary);
        for (const auto& [path, bytes] : c.loaders)
            test::writeFile(root / path, bytes);
        EXPECT_EQ(WineRuntime::loaderArchitectures(root / "bin/wine", root.path()), c.expected) << c.name;
    }
}

TEST(WineRuntime, ThisMachinesWineRunsSixtyFourBitPrograms) {
    // Reads the installed files instead of made-up ones, so a machine without them reports a skip,
    // not a pass.
    if (!std::filesystem::exists("/usr/bin/wine"))
        GTEST_SKIP() << "no Wine on this machine";
    // Debian's /usr/bin/wine is a shell wrapper around /usr/lib/wine/wine64.
    EXPECT_EQ(WineRuntime::loaderArchitectures("/usr/bin/wine", "/usr"),
              std::vector<HostArchitecture>{HostArchitecture::x86_64});
}

} // namespace
} // namespace nuvik
