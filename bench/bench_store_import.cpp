// Times the store library import of a Steam library of 2,000 app manifests and an Epic folder of
// 2,000 item manifests against `cat` of the same files to /dev/null, in the same run with a warm page
// cache, and prints the ratio.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "NuvikCore/Stores/StoreLibraryScanner.h"

namespace fs = std::filesystem;
using namespace nuvik;

namespace {

// Builds a Wine prefix in a temporary folder with the files of both stores in it, then times the
// import of both stores against one cat process. The loop that writes the manifests also collects
// their paths as cat's arguments, so both sides are given the same files. Having just been
// written, those files are normally still in the page cache when the first round starts. The
// number of games found is printed next to the times, and the folder is removed before the results
// appear.
void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A manifest shaped like Steam's: the app's own keys, then depots, user config and shared depots.
std::string steamManifest(int app) {
    const std::string id = std::to_string(app);
    // The id also goes into the name and the install folder, so app 1000 is "Game 1000" in both.
    // Every tenth app gets state 1026 instead of 4, which makes 200 of the 2,000. Four backslashes
    // in the source leave two in the file, the escaped form of one.
    std::string text = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id +
                       "\"\n\t\"universe\"\t\t\"1\"\n\t\"LauncherPath\"\t\t"
                       "\"C:\\\\Program Files (x86)\\\\Steam\\\\steam.exe\"\n\t\"name\"\t\t\"Game " +
                       id + "\"\n\t\"StateFlags\"\t\t\"" + (app % 10 == 0 ? "1026" : "4") +
                       "\"\n\t\"installdir\"\t\t\"Game " + id +
                       "\"\n\t\"LastUpdated\"\t\t\"1700000000\"\n\t\"SizeOnDisk\"\t\t\"12345678901\"\n"
                       "\t\"BytesToDownload\"\t\t\"1000000\"\n\t\"BytesDownloaded\"\t\t\"250000\"\n"
                       "\t\"InstalledDepots\"\n\t{\n";
    // Nested blocks that a reader has to get past: app 1000 lists depots 1001 to 1004.
    for (int d = 1; d <= 4; ++d) {
        text += "\t\t\"" + std::to_string(app + d) + "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"72384623846238" +
                std::to_string(d) + "\"\n\t\t\t\"size\"\t\t\"1234567\"\n\t\t}\n";
    }
    // The first brace closes the depots and the last one closes AppState; the braces must balance
    // for the text to parse.
    text += "\t}\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n\t\"MountedConfig\"\n\t{\n\t}\n}\n";
    return text;
}

std::string epicItem(int item) {
    const std::string id = std::to_string(item);
    // Items 0, 10, 20 and so on are marked incomplete, 200 in all. The std::string around the
    // choice is needed because two C strings cannot be joined with +.
    return "{\n\t\"FormatVersion\": 0,\n\t\"bIsIncompleteInstall\": " + std::string(item % 10 == 0 ? "true" : "false") +
           ",\n\t\"LaunchCommand\": \"\",\n\t\"LaunchExecutable\": \"Game/Binaries/Win64/Game.exe\",\n"
           "\t\"ManifestLocation\": \"C:\\\\ProgramData\\\\Epic\\\\EpicGamesLauncher\\\\Data\\\\Manifests\",\n"
           "\t\"bIsApplication\": true,\n\t\"bIsExecutable\": true,\n\t\"bIsManaged\": false,\n"
           "\t\"bNeedsValidation\": false,\n\t\"bRequiresAuth\": true,\n\t\"DisplayName\": \"Epic Game " +
           id + "\",\n\t\"InstallLocation\": \"C:\\\\Program Files\\\\Epic Games\\\\Game" + id +
           "\",\n\t\"InstallSize\": 123456789,\n\t\"CatalogNamespace\": \"ns" + id +
           "\",\n\t\"CatalogItemId\": \"4fe75bbc5a674f4f9b356b5c9056" + id + "\",\n\t\"AppName\": \"App" + id +
           "\",\n\t\"AppVersionString\": \"1.0.0\",\n\t\"MainGameCatalogNamespace\": \"ns" + id +
           "\",\n\t\"OwnershipToken\": \"\",\n\t\"AppCategories\": [\"public\", \"games\", \"applications\"]\n}\n";
}

} // namespace

int main() {
    // mkdtemp fills in the X's in place and returns the same buffer, so this must be a writable
    // array that lives as long as base is used.
    char pattern[] = "/tmp/nuvik-bench-store-XXXXXX";
    const char* base = mkdtemp(pattern);
    if (!base) {
        std::perror("mkdtemp");
        return 1;
    }
    const WinePrefix prefix(Uuid::random(), "Stores", fs::path(base) / "prefix", "win64", Date::now(),
                            PrefixOrigin::nuvik);
    const fs::path steam = prefix.path / "drive_c/Program Files (x86)/Steam";
    // The constant must be a relative path, since joining an absolute one would drop the prefix
    // and lead outside the temporary folder.
    const fs::path epic = prefix.path / StoreLibraryScanner::epicManifestsFolder;
    // Also creates the Steam folder itself, which has to exist before steam.exe is written, as an
    // ofstream makes no folders.
    fs::create_directories(steam / "steamapps");
    fs::create_directories(epic);
    writeText(steam / "steam.exe", "MZ");
    std::vector<std::string> cat = {"cat"};
    // The number in the file name matches the appid inside, 1000 to 2999. All 4,000 paths go into
    // one command line, so each round starts cat only once.
    for (int i = 0; i < 2000; ++i) {
        const fs::path acf = steam / "steamapps" / ("appmanifest_" + std::to_string(1000 + i) + ".acf");
        const fs::path item = epic / ("ITEM" + std::to_string(i) + ".item");
        writeText(acf, steamManifest(1000 + i));
        writeText(item, epicItem(i));
        cat.push_back(acf.string());
        cat.push_back(item.string());
    }

    std::size_t found = 0;
    const auto times = bench::interleaved(
        9,
        [&] {
            // Both stores are imported within one timing, to match the single cat over both sets
            // of files.
            found = StoreLibraryScanner::installedGames(GameStore::steam, prefix).size() +
                    StoreLibraryScanner::installedGames(GameStore::epic, prefix).size();
        },
        [&] {
            if (bench::runTool(cat) != 0) {
                std::fprintf(stderr, "cat failed\n");
                std::exit(1);
            }
        });
    // Seconds become milliseconds, and the index follows the order of the lambdas above.
    const double importing = bench::best(times[0]) * 1000;
    const double catting = bench::best(times[1]) * 1000;

    std::error_code ec;
    // With an error code passed in, a failed clean-up does not throw and the results are still
    // printed.
    fs::remove_all(base, ec);

    std::printf("manifests: 2000 Steam + 2000 Epic, games found: %zu\n", found);
    std::printf("StoreLibraryScanner.installedGames (both stores): %.2f ms (best of 9)\n", importing);
    std::printf("cat of the same files > /dev/null (LC_ALL=C): %.2f ms (best of 9)\n", catting);
    // An import of 30 ms against 10 ms for cat gives 3, within the limit of 5.
    bench::printRatio("store import / cat", importing / catting, "<=", 5);
    return 0;
}
