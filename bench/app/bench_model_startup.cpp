// The model's start-up (settings, stores, 50 environments, cached traits and runtime discovery up to
// its published result) with a library of 1,000 games, against the same start-up with an empty
// library, in the same run.
#include "BenchSupport.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikCore/Library/ExecutableValidator.h"
#include "NuvikCore/Platform/SystemPaths.h"
#include "Support/AppTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace nuvik;

namespace {

constexpr int gameCount = 1'000, environmentCount = 50, rounds = 15;

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
}

// Settings, environments and, when asked, the library with a valid scan-cache entry per game.
void fill(const apptest::TemporaryHome& home, int games) {
    const fs::path support = home.supportFolder().toStdString();
    const AppSettings settings(support);
    JSONFileStore<AppSettings>(support / AppSettings::fileName).save(settings);
    PrefixManager prefixes(settings.prefixStorageLocation, std::nullopt);
    std::vector<Uuid> environments;
    for (int i = 0; i < environmentCount; ++i)
        environments.push_back(prefixes.createPrefix("Environment " + std::to_string(i)).id);

    GameLibrary::Document library;
    GameScanCache::File scans;
    for (int i = 0; i < games; ++i) {
        const std::string name = "Game " + std::to_string(i);
        const fs::path folder = fs::path(home.path().toStdString()) / "games" / std::to_string(i);
        writeFile(folder / "Binaries" / "game.exe", "MZ" + name);
        Game game(Uuid::random(), name, folder, "Binaries/game.exe",
                  environments[std::size_t(i) % environments.size()]);
        game.arguments = {"-windowed", "-novid"};
        GameTraits traits;
        traits.isUnreal = i % 3 == 0;
        // Every game has valid cached traits, so the start-up publishes all of them.
        scans.entries[game.id] = {*ExecutableValidator::fingerprint(game.executableURL()), traits};
        library.games.push_back(std::move(game));
    }
    JSONFileStore<GameLibrary::Document>(settings.libraryLocation).save(library);
    JSONFileStore<GameScanCache::File>(support / AppModel::scanCacheFileName).save(scans);
}

// One start-up in the home, until runtime discovery and the cached traits have been published.
void startUp(std::size_t expectedGames) {
    AppModelServices services;
    services.isApplicationActive = [] { return true; };
    services.startsRefreshTimer = false;
    bool discovered = false;
    AppModel model(std::move(services));
    QObject::connect(&model, &AppModel::runtimesChanged, [&] { discovered = true; });
    QElapsedTimer waited;
    waited.start();
    const auto done = [&] { return discovered && model.traits().size() == expectedGames; };
    while (!done()) {
        if (waited.elapsed() > 60'000) {
            std::fprintf(stderr, "runtime discovery or the traits did not arrive\n");
            std::exit(1);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::usleep(200);
    }
    if (model.games().size() != expectedGames || model.prefixes().size() < std::size_t(environmentCount)) {
        std::fprintf(stderr, "start-up loaded %zu games and %zu environments\n", model.games().size(),
                     model.prefixes().size());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // No installer record: the first-run wizard is set, as on a fresh machine, in both homes alike.
    SystemPaths::setAcceptedTermsRecordOverride(fs::path("/nonexistent/AcceptedTerms"));

    // The two homes live side by side; each start-up points the environment at its own.
    auto full = std::make_unique<apptest::TemporaryHome>();
    fill(*full, gameCount);
    const QByteArray fullHome = qgetenv("HOME"), fullData = qgetenv("XDG_DATA_HOME");
    auto empty = std::make_unique<apptest::TemporaryHome>();
    fill(*empty, 0);
    const QByteArray emptyHome = qgetenv("HOME"), emptyData = qgetenv("XDG_DATA_HOME");
    const auto enter = [](const QByteArray& home, const QByteArray& data) {
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", data);
    };

    const auto times = bench::interleaved(
        rounds,
        [&] {
            enter(fullHome, fullData);
            startUp(gameCount);
        },
        [&] {
            enter(emptyHome, emptyData);
            startUp(0);
        });
    const double withGames = bench::best(times[0]), withoutGames = bench::best(times[1]);
    std::printf("model start-up with %d games and %d environments: %.1f ms (best of %d, interleaved)\n", gameCount,
                environmentCount, withGames * 1e3, rounds);
    std::printf("the same start-up with an empty library: %.1f ms\n", withoutGames * 1e3);
    bench::printRatio("start-up 1,000 games / empty", withGames / withoutGames, "<=", 1.2);
    empty.reset();
    full.reset();
    return 0;
}
