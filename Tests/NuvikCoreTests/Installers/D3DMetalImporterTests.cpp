/*
 * Exercises the importers that copy a Wine installation into a managed runtime folder and merge
 * D3DMetal or DXMT files into it, working on throwaway folder trees. Helpers build small fake
 * installations whose files hold telling text such as "base kernel32", so a test can see which
 * source won after a merge. The main path runs from locating a release, through the version check,
 * copy and merge, to the written manifest, and then reads the result back through WineBackend
 * discovery. Failure tests swap in FileManager subclasses that throw at a chosen step, and compare
 * folder snapshots taken before and after.
 */
#include <gtest/gtest.h>

#include <map>
#include <plist/plist.h>
#include <regex>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Installers/D3DMetalImporter.h"
#include "NuvikCore/Wine/WineBackend.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Execute permission matters because the importers refuse a root whose bin/wine is not executable.
// The bits are added to those the new file already has, not put in their place.
void makeExecutable(const fs::path& path) {
    writeFile(path, "#!/bin/sh\necho wine-9.0\n");
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// A property list as the framework would carry it, in XML or binary form.
std::string propertyList(const std::map<std::string, std::string>& strings, bool binary,
                         std::optional<std::pair<std::string, int64_t>> integer = std::nullopt) {
    // The dictionary takes ownership of each node set into it, so freeing the dictionary at the
    // end releases the values too and no node is freed alone.
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : strings)
        plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    // The optional entry exists to give a key a value that is not a string. The cast to unsigned
    // would turn a negative number into a huge one, so callers pass non-negative values.
    if (integer)
        plist_dict_set_item(dict, integer->first.c_str(), plist_new_uint(static_cast<uint64_t>(integer->second)));
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &bytes, &length);
    else
        plist_to_xml(dict, &bytes, &length);
    // The length must come from the library: a binary property list can contain NUL bytes, and
    // building the string from the pointer alone would cut it at the first one.
    std::string text(bytes, length);
    std::free(bytes);
    plist_free(dict);
    return text;
}

// Every entry below `root` with its kind and bytes (or link target), to show that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // A sorted map makes two snapshots comparable with ==, whatever order the file system lists
    // its entries in.
    std::map<std::string, std::string> entries;
    // The default iterator options do not descend into folders reached by symbolic links, so a
    // linked tree appears as one link entry and a link cycle cannot trap the walk.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        // The link test has to come first, because is_directory follows links. Without this order
        // a link to a folder would be recorded as a plain folder, and a dangling link would be
        // handed to readFile.
        if (it->is_symlink())
            entries[rel] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[rel] = "folder";
        else
            entries[rel] = readFile(it->path());
    }
    return entries;
}

// The Game Porting Toolkit's redistributable: lib/external with the framework and the shared library.
fs::path makeRedistributable(const fs::path& lib, const std::string& version) {
    // The version sits in a binary list under Versions/A/Resources, so a located redistributable
    // reports a version only if that deeper path is searched and the binary form is understood.
    writeFile(lib / "external/D3DMetal.framework/Versions/A/Resources/Info.plist",
              propertyList({{"CFBundleShortVersionString", version}}, true));
    writeFile(lib / "external/D3DMetal.framework/D3DMetal", "new framework");
    writeFile(lib / "external/libd3dshared.dylib", "shared");
    // The shim is shipped under this longer name. The import is expected to provide it as
    // nvngx.dll as well, which is the name the tests read back.
    writeFile(lib / "wine/x86_64-windows/nvngx-on-metalfx.dll", "shim");
    writeFile(lib / "wine/x86_64-windows/kernel32.dll", "redist kernel32");
    return lib;
}

// Each file checks one merge rule: kernel32.dll also exists in the redistributable and must be
// replaced, user32.dll exists only here and must survive, and Old must vanish because the
// framework folder is replaced rather than merged.
WineRuntime makeBase(const fs::path& root, std::optional<std::string> version = "9.0") {
    makeExecutable(root / "bin/wine");
    writeFile(root / "lib/wine/x86_64-windows/kernel32.dll", "base kernel32");
    writeFile(root / "lib/wine/x86_64-windows/user32.dll", "base user32");
    writeFile(root / "lib/external/D3DMetal.framework/Old", "old framework");
    return {.kind = RuntimeKind::custom, .wineBinary = root / "bin/wine", .root = root, .version = std::move(version)};
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    // Iterating a folder that does not exist throws, so a missing folder is reported as having no
    // entries.
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            entries.push_back(entry.path());
    return entries;
}

TEST(D3DMetalImporter, LocateSearchesBreadthFirstAndEntersOnlyRealFolders) {
    TempDir dir;
    const fs::path volume = dir / "Evaluation environment for Windows games 2.1";
    makeRedistributable(volume / "redist/lib", "2.1");
    // A lib folder lacking libd3dshared.dylib is no hit, but is still searched below.
    writeFile(dir / "partial/lib/external/D3DMetal.framework/Info.plist", "x");
    makeRedistributable(dir / "partial/lib/deeper/lib", "1.1");
    // None of these may be entered.
    makeRedistributable(dir / "skipped/.hidden/lib", "0.1");
    makeRedistributable(dir / "skipped/Kit.framework/lib", "0.2");
    makeRedistributable(dir / "skipped/Tool.app/lib", "0.3");
    // This complete redistributable lies outside the searched root and can be reached only through
    // the link made next, so a hit under "skipped" would mean that a link was followed.
    makeRedistributable(dir / "elsewhere/lib", "0.4");
    fs::create_directory_symlink(dir / "elsewhere", dir / "skipped/link");

    // Depth counts the levels below the root that are still tested. The lib folder lies two levels
    // under the volume, so depth 2 finds it and depth 1 does not, while depth 0 tests the root
    // itself and nothing below. A missing root gives no result instead of an error.
    struct Case {
        fs::path root;
        int depth;
        std::optional<fs::path> lib;
        std::optional<std::string> version;
    } cases[] = {
        {volume, 4, volume / "redist/lib", "2.1"},
        {volume, 2, volume / "redist/lib", "2.1"},
        {volume, 1, std::nullopt, std::nullopt},
        {volume / "redist/lib", 0, volume / "redist/lib", "2.1"},
        {volume / "redist", 0, std::nullopt, std::nullopt},
        {dir / "partial", 4, dir / "partial/lib/deeper/lib", "1.1"},
        {dir / "skipped", 4, std::nullopt, std::nullopt},
        {dir / "missing", 4, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = D3DMetalImporter::locate(c.root, c.depth);
        // The assertion ends the test when a hit and an expectation disagree, so the expected lib
        // is dereferenced below only when it holds a value.
        ASSERT_EQ(found.has_value(), c.lib.has_value()) << c.root << " depth " << c.depth;
        if (found) {
            EXPECT_EQ(found->lib, *c.lib);
            EXPECT_EQ(found->version, c.version);
        }
    }
}

TEST(D3DMetalImporter, FrameworkVersionComesFromTheFirstReadableDictionary) {
    // The cases fix the lookup order: Resources/Info.plist is tried before the framework's own
    // Info.plist, and the first list that parses as a dictionary ends the search. In the third
    // case that yields no version even though a later file says 9.9.
    struct Case {
        const char* what;
        std::map<std::string, std::string> files; // path in the framework -> bytes
        std::optional<std::string> version;
    } cases[] = {
        {"binary, short version",
         {{"Resources/Info.plist",
           propertyList({{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "20"}}, true)}},
         "2.0"},
        {"XML, bundle version only",
         {{"Versions/A/Resources/Info.plist", propertyList({{"CFBundleVersion", "1.1b3"}}, false)}},
         "1.1b3"},
        {"first readable one wins though it holds no version",
         {{"Resources/Info.plist", propertyList({{"CFBundleName", "D3DMetal"}}, false)},
          {"Info.plist", propertyList({{"CFBundleShortVersionString", "9.9"}}, false)}},
         std::nullopt},
        {"malformed and non-dictionary lists are passed over",
         {{"Resources/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>"},
          {"Versions/A/Resources/Info.plist", "<?xml version=\"1.0\"?><plist><string>3.0</string></plist>"},
          {"Info.plist", propertyList({{"CFBundleShortVersionString", "3.0"}}, false)}},
         "3.0"},
        {"nothing readable", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path framework = dir / "D3DMetal.framework";
        // The folder is created explicitly so that the case without files still passes an
        // existing, empty framework.
        fs::create_directories(framework);
        for (const auto& [path, bytes] : c.files)
            writeFile(framework / path, bytes);
        EXPECT_EQ(D3DMetalImporter::frameworkVersion(framework), c.version) << c.what;
    }
    // A short version that is not a string falls back to the bundle version.
    std::optional<std::string> version;
    // The return value tells whether a dictionary could be read, while the version travels through
    // the second argument. Here the short version is the integer 5, so the string "7" is the one
    // reported.
    EXPECT_TRUE(
        D3DMetalImporter::bundleVersion(propertyList({{"CFBundleVersion", "7"}}, true,
                                                     std::pair<std::string, int64_t>{"CFBundleShortVersionString", 5}),
                                        version));
    EXPECT_EQ(version, "7");

    // A string holding a NUL character ends there rather than stopping the program.
    const std::string withNul = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                            "<key>CFBundleShortVersionString</key><string>2.1") +
                                std::string(1, '\0') + "b</string></dict></plist>";
    // The variable still holds "7" from the call above, so reading "2.1" also shows that an
    // earlier value is overwritten.
    EXPECT_TRUE(D3DMetalImporter::bundleVersion(withNul, version));
    EXPECT_EQ(version, "2.1");
}

TEST(D3DMetalImporter, MajorVersionAndIncompatibility) {
    // The major version is the leading run of ASCII digits, so "7.7 (Staging)" gives 7. Text that
    // starts otherwise gives none, as does a number too large for an int. In the "3½" case the
    // half sign spoils the whole number instead of ending it after the 3.
    const std::pair<std::optional<std::string>, std::optional<int>> majors[] = {
        {"4.1", 4},
        {"7.7 (Staging)", 7},
        {"10", 10},
        {"beta 2", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"\xD9\xA4.0", std::nullopt}, // ARABIC-INDIC DIGIT FOUR
        {"99999999999999999999", std::nullopt},
        {"3\xC2\xBD", std::nullopt}, // 3½: numeric, not a decimal
    };
    for (const auto& [text, major] : majors)
        EXPECT_EQ(D3DMetalImporter::majorVersion(text), major) << text.value_or("(none)");

    // Refusal needs both versions to be known and both to fall in the bad range: D3DMetal 4.0 is
    // refused on Wine 7.7 but accepted on 8.0, and D3DMetal 3.0 is accepted on 7.7. When either
    // version is absent or has no leading number, the pair is let through.
    struct Case {
        std::optional<std::string> d3dMetal, wine;
        bool refused;
    } cases[] = {{"4.0", "7.7", true},   {"4.1", "7.7 (Staging)", true}, {"3.0", "7.7", false},
                 {"4.0", "8.0", false},  {std::nullopt, "7.7", false},   {"4.0", std::nullopt, false},
                 {"beta", "7.7", false}, {"4.0", "devel", false}};
    for (const auto& c : cases) {
        const WineRuntime base{.wineBinary = "/w/bin/wine", .root = "/w", .version = c.wine};
        const D3DMetalRedistributable redist{.lib = "/r/lib", .version = c.d3dMetal};
        EXPECT_EQ(D3DMetalImporter::incompatibility(base, redist).has_value(), c.refused)
            << c.d3dMetal.value_or("-") << " on " << c.wine.value_or("-");
    }
    // The full text is compared because makeManagedRuntime passes it on unchanged as the error's
    // payload. It quotes both version strings, the Wine one twice.
    EXPECT_EQ(D3DMetalImporter::incompatibility({.version = "7.7"}, {.lib = "/r/lib", .version = "4.0"}),
              "D3DMetal 4.0 needs a newer Wine than 7.7 (it fails to load in Wine 7.7). Use the D3DMetal bundled with "
              "this Toolkit build instead.");
}

TEST(D3DMetalImporter, RefusedPairWritesNothing) {
    TempDir dir;
    const WineRuntime base = makeBase(dir / "base", "7.7");
    const D3DMetalRedistributable redist{.lib = makeRedistributable(dir / "redist/lib", "4.0"), .version = "4.0"};
    try {
        D3DMetalImporter::makeManagedRuntime("D3DMetal 4.0", base, redist, dir / "Runtimes");
        // FAIL returns from the test at once, so a missing exception is reported here and the
        // checks after the handler are not run.
        FAIL() << "expected a refusal";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, NuvikError::runtimeUnavailable(*D3DMetalImporter::incompatibility(base, redist)));
    }
    // The folder was not created beforehand, so its absence shows that the version check runs
    // before anything is made on disk.
    EXPECT_FALSE(fs::exists(dir / "Runtimes"));
}

TEST(D3DMetalImporter, BuildsARuntimeThatDiscoveryFindsWithD3DMetal) {
    TempDir dir;
    // The base is reached through a link: its resolved target is what gets copied.
    const WineRuntime real = makeBase(dir / "installs/wine-9.0");
    fs::create_directory_symlink(dir / "installs/wine-9.0", dir / "wine-current");
    const WineRuntime base{.wineBinary = dir / "wine-current/bin/wine", .root = dir / "wine-current", .version = "9.0"};
    // Searching before the volume exists must return nothing rather than throw. The same call
    // succeeds once the files are there, so no negative result is kept between calls.
    const auto redist = D3DMetalImporter::locate(dir / "volume", 4);
    ASSERT_FALSE(redist);
    makeRedistributable(dir / "volume/redist/lib", "2.1");
    const auto found = D3DMetalImporter::locate(dir / "volume", 4);
    ASSERT_TRUE(found);

    const fs::path runtimes = dir / "Runtimes";
    const fs::path folder = D3DMetalImporter::makeManagedRuntime("D3DMetal 2.1", base, *found, runtimes);
    EXPECT_EQ(folder.parent_path(), runtimes);
    // The folder name is the runtime's name in lower case, with the space and the dot turned into
    // hyphens, followed by eight upper-case hexadecimal digits. "D3DMetal 2.1" thus begins
    // "d3dmetal-2-1-".
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("d3dmetal-2-1-[0-9A-F]{8}")))
        << folder.filename();
    const fs::path wine = folder / "wine";
    // Copying the link itself would leave the merge writing into the user's installation, so the
    // result must be a real folder.
    EXPECT_FALSE(fs::is_symlink(wine));
    // Merged: the redistributable's files replace the base's, the framework is replaced whole.
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-windows/kernel32.dll"), "redist kernel32");
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-windows/user32.dll"), "base user32");
    EXPECT_EQ(readFile(wine / "lib/external/D3DMetal.framework/D3DMetal"), "new framework");
    EXPECT_FALSE(fs::exists(wine / "lib/external/D3DMetal.framework/Old"));
    // The shim must answer to the name nvngx.dll, although the redistributable holds it only as
    // nvngx-on-metalfx.dll.
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-windows/nvngx.dll"), "shim");
    // Read through the real path, the original DLL still has its old text, so the merge touched
    // only the copy.
    EXPECT_EQ(readFile(real.root / "lib/wine/x86_64-windows/kernel32.dll"), "base kernel32");

    const std::string text = readFile(folder / "nuvik-runtime.json");
    // The creation time differs on every run, so it is replaced by a fixed letter before the
    // comparison. The pattern accepts digits and dots only, which also checks that the value is
    // written as a plain decimal number.
    const std::string createdAt = std::regex_replace(text, std::regex(R"("createdAt" : [0-9.]+)"), "\"createdAt\" : T");
    // This pins the exact manifest format: keys in alphabetical order, a space on both sides of
    // the colon, and each slash written as \/. The base path is the one the caller gave, through
    // wine-current, not the resolved target, and no translationLayer key is written for a D3DMetal
    // runtime.
    EXPECT_EQ(createdAt,
              "{\n  \"baseRuntimePath\" : \"" + std::regex_replace(base.wineBinary.string(), std::regex("/"), "\\/") +
                  "\",\n  \"baseRuntimeVersion\" : \"9.0\",\n  \"createdAt\" : T,\n  \"d3dMetalSource\" : \"" +
                  std::regex_replace(found->lib.string(), std::regex("/"), "\\/") +
                  "\",\n  \"d3dMetalVersion\" : \"2.1\",\n  \"name\" : \"D3DMetal 2.1\"\n}");

    // Empty search lists keep Wine installations on the test machine out of the result, so the
    // count of one depends on the managed folder alone. The probe answers with a fixed version in
    // place of asking the binary.
    const auto discovered =
        WineBackend({.applicationDirectories = std::vector<fs::path>{},
                     .installRoots = std::vector<fs::path>{},
                     .managedRuntimesDirectory = runtimes,
                     .versionProbe = [](const fs::path&) { return std::optional<std::string>("9.0"); }})
            .discoverRuntimes();
    ASSERT_EQ(discovered.size(), 1u);
    EXPECT_EQ(discovered[0].root, wine);
    EXPECT_EQ(discovered[0].kind, RuntimeKind::gamePortingToolkit);
    EXPECT_TRUE(discovered[0].hasD3DMetal);
    EXPECT_EQ(discovered[0].customName, "Nuvik \u00B7 D3DMetal 2.1");
    // A runtime that already carries D3DMetal is not offered as a base for another layer, and it
    // does not count as a plain build either.
    EXPECT_FALSE(D3DMetalImporter::isLayerableBase(discovered[0]));
    EXPECT_FALSE(D3DMetalImporter::isPlainManagedBuild(discovered[0]));
    EXPECT_EQ(D3DMetalImporter::manifest(discovered[0])->d3dMetalVersion, "2.1");
}

TEST(D3DMetalImporter, LinksInTheBaseAreNeverWrittenThrough) {
    TempDir dir;
    // A Homebrew-like base: lib and one DLL folder are links into folders the import must not touch.
    const fs::path shared = dir / "shared";
    writeFile(shared / "lib/wine/x86_64-windows/kernel32.dll", "shared kernel32");
    writeFile(shared / "lib/wine/x86_64-windows/user32.dll", "shared user32");
    writeFile(shared / "lib/external/D3DMetal.framework/Old", "shared framework");
    writeFile(shared / "lib/libd3dshared.target", "shared dylib");
    // The library is itself a link, so copying the new one onto this name without removing the
    // link first would overwrite libd3dshared.target.
    fs::create_symlink(shared / "lib/libd3dshared.target", shared / "lib/external/libd3dshared.dylib");
    writeFile(shared / "unix/ntdll.so", "shared ntdll");
    writeFile(shared / "elsewhere.txt", "shared elsewhere");
    // This puts a second link below the first: base/lib leads to shared/lib, whose x86_64-unix
    // leads to shared/unix. Making only the top folder real would still let the merge write
    // through the inner one.
    fs::create_directory_symlink(shared / "unix", shared / "lib/wine/x86_64-unix");
    // A dangling loader link: providing the shim must not create the file it names.
    fs::create_symlink(dir / "outside/nvngx.so", shared / "unix/nvngx.so");
    // The parent folder has to exist for the check to mean anything: without it, a write through
    // the dangling link would fail by itself and leave no trace to find.
    fs::create_directories(dir / "outside");
    // Taken once the shared tree is complete and before the import runs, so a later difference can
    // only come from the import.
    const auto before = snapshot(shared);

    makeExecutable(dir / "base/bin/wine");
    fs::create_directory_symlink(shared / "lib", dir / "base/lib");
    // Dangling links on either side must not abort the copy. They are carried over as links, which
    // the last two checks confirm.
    fs::create_symlink(dir / "missing", dir / "base/dangling");
    const WineRuntime base{.wineBinary = dir / "base/bin/wine", .root = dir / "base", .version = "9.0"};
    const fs::path lib = makeRedistributable(dir / "redist/lib", "2.0");
    writeFile(lib / "wine/x86_64-unix/nvngx-on-metalfx.so", "unix shim");
    writeFile(lib / "wine/x86_64-unix/ntdll.so", "redist ntdll");
    fs::create_symlink(dir / "missing-too", lib / "dangling-in-redist");

    const fs::path folder =
        D3DMetalImporter::makeManagedRuntime("D3DMetal 2.0", base, {.lib = lib, .version = "2.0"}, dir / "Runtimes");
    EXPECT_EQ(snapshot(shared), before);
    const fs::path wine = folder / "wine";
    // Folders the merge writes into have become real ones at both levels, while user32.dll below
    // shows that their earlier contents were copied in and not lost.
    EXPECT_FALSE(fs::is_symlink(wine / "lib"));
    EXPECT_FALSE(fs::is_symlink(wine / "lib/wine/x86_64-unix"));
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-windows/kernel32.dll"), "redist kernel32");
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-windows/user32.dll"), "shared user32");
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-unix/ntdll.so"), "redist ntdll");
    EXPECT_EQ(readFile(wine / "lib/wine/x86_64-unix/nvngx.so"), "unix shim");
    // The dangling link was replaced by a regular file, and the folder it pointed into is still
    // empty.
    EXPECT_FALSE(fs::is_symlink(wine / "lib/wine/x86_64-unix/nvngx.so"));
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    // The replaced link is gone, not its target; the framework link folder was replaced whole.
    EXPECT_FALSE(fs::is_symlink(wine / "lib/external/libd3dshared.dylib"));
    EXPECT_EQ(readFile(wine / "lib/external/libd3dshared.dylib"), "shared");
    EXPECT_FALSE(fs::exists(wine / "lib/external/D3DMetal.framework/Old"));
    EXPECT_TRUE(fs::is_symlink(wine / "dangling"));
    EXPECT_TRUE(fs::is_symlink(wine / "lib/dangling-in-redist"));
}

// Fails the chosen operation the way a full disk would, after the others have run for real.
struct FailingFileManager : FileManager {
    // The two copy modes separate the steps of a build: the first copyItem call brings over the
    // base, and the second belongs to the merge.
    enum class Fail { copy, secondCopy, list, create } fail;
    // Mutable because the overridden methods are const. The count is never reset, so an instance
    // set to fail a copy does so once and each use needs a fresh one.
    mutable int copies = 0;
    explicit FailingFileManager(Fail f) : fail(f) {}
    // The exception is thrown before the real copy starts, so the failing call itself writes
    // nothing, while the calls before it have left real files for the importer to clean up.
    void copyItem(const fs::path& from, const fs::path& to) const override {
        ++copies;
        if ((fail == Fail::copy && copies == 1) || (fail == Fail::secondCopy && copies == 2))
            throw fs::filesystem_error("cannot copy", from, to, std::make_error_code(std::errc::no_space_on_device));
        FileManager::copyItem(from, to);
    }
    std::vector<Entry> contentsOfDirectory(const fs::path& folder, bool skipsHidden) const override {
        if (fail == Fail::list)
            throw fs::filesystem_error("cannot list", folder, std::make_error_code(std::errc::permission_denied));
        return FileManager::contentsOfDirectory(folder, skipsHidden);
    }
    void createDirectory(const fs::path& folder, bool intermediates) const override {
        if (fail == Fail::create)
            throw fs::filesystem_error("cannot create", folder, std::make_error_code(std::errc::read_only_file_system));
        FileManager::createDirectory(folder, intermediates);
    }
};

// Leaves a folder where the manifest goes, so saving it fails after everything else worked.
struct BlockedManifestFileManager : FileManager {
    // The base copy is recognised by its target name, "wine". The folder is given a child because
    // a non-empty folder can neither be overwritten by a file nor removed by a plain remove, so
    // the manifest cannot take its place.
    void copyItem(const fs::path& from, const fs::path& to) const override {
        FileManager::copyItem(from, to);
        if (to.filename() == "wine")
            fs::create_directories(to.parent_path() / "nuvik-runtime.json" / "blocker");
    }
};

TEST(D3DMetalImporter, AnyFailureLeavesNoRuntimeFolder) {
    TempDir dir;
    const WineRuntime base = makeBase(dir / "base");
    const D3DMetalRedistributable redist{.lib = makeRedistributable(dir / "redist/lib", "2.0"), .version = "2.0"};
    FailingFileManager fullDisk(FailingFileManager::Fail::copy), fullDiskInMerge(FailingFileManager::Fail::secondCopy),
        unlistable(FailingFileManager::Fail::list), readOnly(FailingFileManager::Fail::create);
    BlockedManifestFileManager blocked;
    const std::pair<const char*, FileManager*> cases[] = {{"full disk copying the base", &fullDisk},
                                                          {"full disk merging", &fullDiskInMerge},
                                                          {"unlistable redistributable", &unlistable},
                                                          {"read-only runtimes folder", &readOnly},
                                                          {"manifest not saved", &blocked}};
    // The parent folder exists before the snapshot, so the comparison expects it to stay, empty,
    // after each failure. Cleanup may remove the new runtime but not the folder that holds them.
    fs::create_directories(dir / "Runtimes");
    const auto withRuntimes = snapshot(dir.path());
    for (const auto& [what, manager] : cases) {
        try {
            D3DMetalImporter::makeManagedRuntime("D3DMetal 2.0", base, redist, dir / "Runtimes", *manager);
            ADD_FAILURE() << what << ": expected a failure";
        } catch (const NuvikError& e) {
            // The file system exception must not escape as it is: it arrives as a
            // persistenceFailed error. Only the start of the message is compared, since rfind with
            // position 0 tests a prefix and the rest depends on the system's wording.
            EXPECT_EQ(e.errorCase(), NuvikError::Case::persistenceFailed) << what;
            EXPECT_EQ(e.payload().at(0).rfind("Could not build the D3DMetal runtime: ", 0), 0u) << e.payload().at(0);
        }
        EXPECT_TRUE(entriesOf(dir / "Runtimes").empty()) << what;
        // The snapshot covers the whole temporary folder, so it also catches changes to the base
        // and the redistributable, and leftovers beside the runtimes folder.
        EXPECT_EQ(snapshot(dir.path()), withRuntimes) << what;
    }
}

TEST(D3DMetalImporter, ManifestReadsTellManagedRuntimesApart) {
    // A manifest that is absent, unparsable or lacks createdAt counts as none, and such a runtime
    // is treated as an ordinary installation: layerable, but not a managed build. With a readable
    // manifest, only the exact value "none" makes it layerable. A missing layer means D3DMetal,
    // and "None" is read without error but matches nothing.
    struct Case {
        const char* what;
        std::optional<std::string> json;
        bool hasManifest, layerable, plain;
    } cases[] = {
        {"not built by the program", std::nullopt, false, true, false},
        {"D3DMetal runtime", R"({"name":"D","createdAt":1})", true, false, false},
        {"plain build", R"({"name":"W","createdAt":1,"translationLayer":"none"})", true, true, true},
        {"DXMT runtime", R"({"name":"X","createdAt":1,"translationLayer":"dxmt"})", true, false, false},
        {"letter case differs", R"({"name":"N","createdAt":1,"translationLayer":"None"})", true, false, false},
        {"no createdAt", R"({"name":"N","translationLayer":"none"})", false, true, false},
        {"not JSON", "{", false, true, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The manifest lies beside the wine folder, not inside it: for the root r/wine it is read
        // from r/nuvik-runtime.json. No binary is created here, so the three answers do not depend
        // on one.
        const WineRuntime runtime{.wineBinary = dir / "r/wine/bin/wine", .root = dir / "r/wine"};
        fs::create_directories(runtime.root);
        if (c.json)
            writeFile(dir / "r/nuvik-runtime.json", *c.json);
        EXPECT_EQ(D3DMetalImporter::manifest(runtime).has_value(), c.hasManifest) << c.what;
        EXPECT_EQ(D3DMetalImporter::isLayerableBase(runtime), c.layerable) << c.what;
        EXPECT_EQ(D3DMetalImporter::isPlainManagedBuild(runtime), c.plain) << c.what;
    }
}

// A DXMT release as its archive unpacks: the architecture folders under a "v<version>" folder.
fs::path makeDXMTRelease(const fs::path& root, bool withI386 = true) {
    // A folder counts as a release only when winemetal.so is joined by the Windows side, as the
    // "half" case in the locate test shows. The 32-bit folder is optional.
    writeFile(root / "x86_64-unix/winemetal.so", "winemetal unix");
    writeFile(root / "x86_64-windows/d3d11.dll", "dxmt d3d11");
    writeFile(root / "x86_64-windows/winemetal.dll", "winemetal windows");
    if (withI386)
        writeFile(root / "i386-windows/d3d11.dll", "dxmt d3d11 32");
    return root;
}

std::vector<WineRuntime> discoverManaged(const fs::path& runtimes) {
    return WineBackend({.applicationDirectories = std::vector<fs::path>{},
                        .installRoots = std::vector<fs::path>{},
                        .managedRuntimesDirectory = runtimes,
                        .versionProbe = [](const fs::path&) { return std::optional<std::string>("9.0"); }})
        .discoverRuntimes();
}

TEST(WineBuildImporter, ImportedBuildIsAPlainLayerableBase) {
    TempDir dir;
    // The file exists but lacks execute permission, so presence alone must not satisfy the check.
    // The later makeBase call rewrites the same path and adds the permission, which turns the
    // refused folder into an accepted one.
    writeFile(dir / "build/bin/wine", "not executable");
    try {
        WineBuildImporter::importBuild(dir / "build", "Wine 9.0", "download", dir / "Runtimes");
        FAIL() << "expected a refusal";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, NuvikError::runtimeUnavailable((dir / "build").string() + " has no executable bin/wine."));
    }
    EXPECT_FALSE(fs::exists(dir / "Runtimes"));

    makeBase(dir / "build");
    const fs::path folder =
        WineBuildImporter::importBuild(dir / "build", "Wine 9.0", "wine-9.0.tar.xz", dir / "Runtimes");
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("wine-9-0-[0-9A-F]{8}")));
    EXPECT_EQ(readFile(folder / "wine/lib/wine/x86_64-windows/kernel32.dll"), "base kernel32");
    const auto runtimes = discoverManaged(dir / "Runtimes");
    ASSERT_EQ(runtimes.size(), 1u);
    const auto manifest = D3DMetalImporter::manifest(runtimes[0]);
    ASSERT_TRUE(manifest);
    // The manifest records where the build came from, but leaves the base version empty. The
    // source label goes into d3dMetalSource even though no D3DMetal is involved.
    EXPECT_EQ(manifest->baseRuntimePath, (dir / "build/bin/wine").string());
    EXPECT_EQ(manifest->baseRuntimeVersion, std::nullopt);
    EXPECT_EQ(manifest->d3dMetalSource, "wine-9.0.tar.xz");
    EXPECT_EQ(manifest->translationLayer, TranslationLayer::none);
    EXPECT_TRUE(D3DMetalImporter::isLayerableBase(runtimes[0]));
    EXPECT_TRUE(D3DMetalImporter::isPlainManagedBuild(runtimes[0]));

    // It serves as the base of a D3DMetal import.
    const fs::path lib = makeRedistributable(dir / "redist/lib", "2.0");
    // The base is the runtime as discovery returned it, so this covers the whole chain from an
    // imported build to a layered one. The new runtime gets its own folder, and the plain build
    // stays available, which makes two.
    const fs::path layered = D3DMetalImporter::makeManagedRuntime("D3DMetal 2.0", runtimes[0],
                                                                  {.lib = lib, .version = "2.0"}, dir / "Runtimes");
    EXPECT_EQ(readFile(layered / "wine/lib/wine/x86_64-windows/kernel32.dll"), "redist kernel32");
    EXPECT_EQ(discoverManaged(dir / "Runtimes").size(), 2u);

    // Two good runtimes are already present, so the final count also checks that cleanup removes
    // only the folder of the failed import.
    FailingFileManager fullDisk(FailingFileManager::Fail::copy);
    try {
        WineBuildImporter::importBuild(dir / "build", "Wine 9.0", "x", dir / "Runtimes", fullDisk);
        ADD_FAILURE() << "expected a failure";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.payload().at(0).rfind("Could not import the Wine build: ", 0), 0u) << e.payload().at(0);
    }
    EXPECT_EQ(entriesOf(dir / "Runtimes").size(), 2u);
}

TEST(DXMTImporter, LocateTestsEveryFolderInPathOrder) {
    TempDir dir;
    // The later path is created first, so the result shows that candidates are taken in path order
    // and not in order of creation. The hidden folder would sort before both, and is skipped.
    makeDXMTRelease(dir / "downloads/b/v0.70");
    makeDXMTRelease(dir / "downloads/a/dxmt-0.60");
    makeDXMTRelease(dir / "downloads/.hidden/v0.1");
    // Unlike the D3DMetal search, this one does enter a folder ending in .app.
    makeDXMTRelease(dir / "bundle/Tools.app/v0.5");
    writeFile(dir / "half/x86_64-unix/winemetal.so", "only one of the two");
    // A version is read only from a folder named "v" plus the version: v0.70 gives "0.70", while
    // dxmt-0.60 is found without one. From "downloads" the releases lie two levels down, so depth
    // 1 finds none.
    struct Case {
        fs::path root;
        int depth;
        std::optional<DXMTRelease> release;
    } cases[] = {
        {dir / "downloads", 2, DXMTRelease{dir / "downloads/a/dxmt-0.60", std::nullopt}},
        {dir / "downloads/b", 1, DXMTRelease{dir / "downloads/b/v0.70", "0.70"}},
        {dir / "downloads/b/v0.70", 0, DXMTRelease{dir / "downloads/b/v0.70", "0.70"}},
        {dir / "downloads", 1, std::nullopt},
        {dir / "bundle", 2, DXMTRelease{dir / "bundle/Tools.app/v0.5", "0.5"}},
        {dir / "half", 3, std::nullopt},
        {dir / "missing", 3, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DXMTImporter::locate(c.root, c.depth), c.release) << c.root << " depth " << c.depth;
}

TEST(DXMTImporter, RefusesOldWineAndBuildsADXMTRuntime) {
    TempDir dir;
    // Built without the 32-bit folder, so the import must cope with its absence and must not
    // create an i386-windows folder in the result.
    const DXMTRelease release{.root = makeDXMTRelease(dir / "v0.70", false), .version = "0.70"};
    const WineRuntime old = makeBase(dir / "old", "7.7");
    try {
        DXMTImporter::makeManagedRuntime("DXMT", old, release, "v0.70", dir / "Runtimes");
        FAIL() << "expected a refusal";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e, NuvikError::runtimeUnavailable("DXMT needs a modern Wine (8 or newer); " + old.displayName() +
                                                    " is too old."));
    }
    EXPECT_FALSE(fs::exists(dir / "Runtimes"));

    // lib/wine of the base is a link into a folder that must stay untouched.
    writeFile(dir / "shared/x86_64-windows/d3d11.dll", "wine d3d11");
    writeFile(dir / "shared/x86_64-windows/user32.dll", "wine user32");
    const auto before = snapshot(dir / "shared");
    // These are the two accepted edges: 8.0 is the lowest version allowed, and an unknown version
    // is let through rather than refused. Both bases link to the same shared folder, which is
    // compared once after both builds.
    for (const std::optional<std::string>& version :
         {std::optional<std::string>("8.0"), std::optional<std::string>()}) {
        const fs::path root = dir / ("base-" + version.value_or("unknown"));
        makeExecutable(root / "bin/wine");
        fs::create_directories(root / "lib");
        fs::create_directory_symlink(dir / "shared", root / "lib/wine");
        const WineRuntime base{.wineBinary = root / "bin/wine", .root = root, .version = version};
        const fs::path folder = DXMTImporter::makeManagedRuntime("DXMT " + version.value_or("?"), base, release,
                                                                 "dxmt-v0.70.tar.gz", dir / "Runtimes");
        const fs::path wine = folder / "wine/lib/wine";
        // Three outcomes of the merge: a DLL present on both sides comes from DXMT, one that only
        // Wine has is kept, and a folder that only the release has is added.
        EXPECT_EQ(readFile(wine / "x86_64-windows/d3d11.dll"), "dxmt d3d11");
        EXPECT_EQ(readFile(wine / "x86_64-windows/user32.dll"), "wine user32");
        EXPECT_EQ(readFile(wine / "x86_64-unix/winemetal.so"), "winemetal unix");
        EXPECT_FALSE(fs::exists(wine / "i386-windows"));
        const auto manifest =
            D3DMetalImporter::manifest({.wineBinary = folder / "wine/bin/wine", .root = folder / "wine"});
        ASSERT_TRUE(manifest);
        // The creation time cannot be predicted, so it is copied from the manifest just read and
        // the comparison covers the remaining fields. The DXMT version is not stored in
        // d3dMetalVersion, which stays empty.
        EXPECT_EQ(*manifest, (ManagedRuntimeManifest{.name = "DXMT " + version.value_or("?"),
                                                     .baseRuntimePath = base.wineBinary.string(),
                                                     .baseRuntimeVersion = version,
                                                     .d3dMetalVersion = std::nullopt,
                                                     .d3dMetalSource = "dxmt-v0.70.tar.gz",
                                                     .createdAt = manifest->createdAt,
                                                     .translationLayer = TranslationLayer::dxmt}));
    }
    EXPECT_EQ(snapshot(dir / "shared"), before);
    const auto runtimes = discoverManaged(dir / "Runtimes");
    ASSERT_EQ(runtimes.size(), 2u);
    for (const auto& runtime : runtimes) {
        // A DXMT runtime is recognised by its flag while its kind stays custom, unlike a D3DMetal
        // one, which is reported as gamePortingToolkit.
        EXPECT_TRUE(runtime.hasDXMT);
        EXPECT_EQ(runtime.kind, RuntimeKind::custom);
        EXPECT_FALSE(D3DMetalImporter::isLayerableBase(runtime));
    }

    FailingFileManager fullDisk(FailingFileManager::Fail::secondCopy);
    try {
        // The base here is itself a DXMT runtime, for which isLayerableBase is false. The call
        // still gets as far as the failing copy, so callers have to apply that test themselves.
        DXMTImporter::makeManagedRuntime("DXMT", runtimes[0], release, "x", dir / "Runtimes", fullDisk);
        ADD_FAILURE() << "expected a failure";
    } catch (const NuvikError& e) {
        EXPECT_EQ(e.payload().at(0).rfind("Could not build the DXMT runtime: ", 0), 0u) << e.payload().at(0);
    }
    EXPECT_EQ(entriesOf(dir / "Runtimes").size(), 2u);
}

} // namespace
} // namespace nuvik
