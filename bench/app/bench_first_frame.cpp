// Time from starting the program to the first painted frame of its main window, with a library of
// 1,000 games against an empty library, in the same run and under the same X server (a private
// Xvfb when no display is set). Each start is a fresh process of this program that builds the
// application as main does and reports when the main window has painted.
#include "BenchSupport.h"

#include "NuvikApp/Kit/Theme.h"
#include "NuvikApp/Model/AppModel.h"
#include "NuvikApp/Shell/MainWindow.h"
#include "NuvikApp/Shell/NuvikApp.h"
#include "NuvikCore/Library/AppSettings.h"
#include "NuvikCore/Library/GameLibrary.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using nuvik::bench::Clock;

namespace {

constexpr const char* startVariable = "NUVIK_BENCH_STARTED_NS";

long long nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Reports, once, when the window has finished its first paint.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the paint event has been handled and the frame handed to the server.
            QTimer::singleShot(0, this, [] {
                const long long started = std::stoll(qEnvironmentVariable(startVariable).toStdString());
                std::printf("%lld\n", nowNanoseconds() - started);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

int child(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvik"));
    QApplication::setOrganizationName(QStringLiteral("Nuvik"));
    nuvik::Theme::applyTheme(app);
    nuvik::NuvikApp nuvikApp;
    FirstPaint watcher;
    nuvikApp.mainWindow().installEventFilter(&watcher);
    nuvikApp.show();
    return QApplication::exec();
}

// A home whose library holds `count` games and whose terms are accepted, so no wizard covers the page.
fs::path makeHome(const fs::path& root, int count) {
    const fs::path support = root / ".local/share/Nuvik";
    fs::create_directories(support);
    nuvik::AppSettings settings(support);
    settings.acceptedTermsVersion = 99;
    nuvik::JSONFileStore<nuvik::AppSettings>(support / nuvik::AppSettings::fileName).save(settings);
    nuvik::GameLibrary::Document library;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Game " + std::to_string(i);
        library.games.emplace_back(nuvik::Uuid::random(), name, "/games/" + name, "Game.exe", std::nullopt);
    }
    nuvik::JSONFileStore<nuvik::GameLibrary::Document>(settings.libraryLocation).save(library);
    return root;
}

// Starts this program as a child with the home; returns seconds from the spawn to its first frame.
double firstFrame(const std::string& self, const fs::path& home) {
    std::string output = (home / "first-frame.txt").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv(startVariable, std::to_string(nowNanoseconds()).c_str(), 1);
    if (nuvik::bench::runTool({self, "--child"}, output) != 0) {
        std::fprintf(stderr, "the program did not start\n");
        std::exit(1);
    }
    std::FILE* file = std::fopen(output.c_str(), "r");
    long long nanoseconds = 0;
    if (!file || std::fscanf(file, "%lld", &nanoseconds) != 1) {
        std::fprintf(stderr, "the program reported no frame\n");
        std::exit(1);
    }
    std::fclose(file);
    return double(nanoseconds) / 1e9;
}

// A private X server when there is no display; its process id, or 0.
pid_t startXvfb() {
    if (std::getenv("DISPLAY"))
        return 0;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // Up to the newline: the server writes the number and the newline apart, and dies if the pipe
    // is closed in between.
    std::string number;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeFds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        std::exit(1);
    }
    std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    return pid;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        unsetenv("QT_QPA_PLATFORM");
        return child(argc, argv);
    }
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return 1;
    const pid_t xvfb = startXvfb();
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("WAYLAND_DISPLAY");
    char pattern[] = "/tmp/nuvik-bench-frame-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    // Qt wants a private runtime folder; the temporary root is one (mkdtemp makes it 0700).
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    const fs::path empty = makeHome(root / "empty", 0);
    const fs::path full = makeHome(root / "full", 1000);
    // One start of each first, so both read warm files.
    firstFrame(self, empty);
    firstFrame(self, full);
    std::vector<double> emptyTimes, fullTimes;
    for (int round = 0; round < 7; ++round) {
        emptyTimes.push_back(firstFrame(self, empty));
        fullTimes.push_back(firstFrame(self, full));
    }
    const double emptyMedian = nuvik::bench::median(emptyTimes);
    const double fullMedian = nuvik::bench::median(fullTimes);
    std::printf("first frame, empty library:  %.0f ms (median of 7)\n", emptyMedian * 1000);
    std::printf("first frame, 1,000 games:    %.0f ms (median of 7)\n", fullMedian * 1000);
    nuvik::bench::printRatio("1,000 games vs empty", fullMedian / emptyMedian, "<=", 1.5);
    if (std::getenv("NUVIK_BENCH_KEEP"))
        std::printf("homes kept in %s\n", root.c_str());
    else
        fs::remove_all(root);
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return 0;
}
