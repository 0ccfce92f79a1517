/*
 * Finds Wine installations, works out what each can do from the files inside it, and asks each
 * binary for its version. Discovery goes through application bundles, then install roots, then the
 * managed folder, and drops an executable it has already met, so the earlier place decides a
 * runtime's kind. The list then goes to describeAndProbe, which fills in flags and versions on
 * several threads. The game engine choice builds on those results, and off the Mac it needs the
 * version to have been probed. Removing a managed runtime works on paths alone and moves its whole
 * folder to the Trash.
 */
#include "NuvikCore/Wine/WineBackend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "NuvikCore/Base/FileSearch.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/JSONFileStore.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/ManagedRuntimeManifest.h"
#include "NuvikCore/Platform/HostInfo.h"
#include "NuvikCore/Platform/PlatformPaths.h"
#include "NuvikCore/Platform/Process.h"
#include "NuvikCore/Platform/Trash.h"
#include "NuvikCore/Platform/WinePlaces.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// The file manager's "executable file": something that can be run, links followed; folders are not.
bool isExecutableFile(const fs::path& path) {
    // The regular-file test is needed because access() with X_OK also succeeds for a folder that
    // can be searched.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// bin/wine wins when both names are present; bin/wine64 is the fallback for builds that have no
// plain loader.
std::optional<fs::path> wineExecutable(const fs::path& root) {
    for (const char* name : {"bin/wine", "bin/wine64"}) {
        fs::path candidate = root / name;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool pathExists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// One-level listing through the walker: `visit` sees every entry of `folder`.
bool listFolder(const fs::path& folder, bool skipHidden, const std::function<void(const FolderWalker::Item&)>& visit) {
    // The walker would go deeper by itself; answering skipDescendants for every entry is what
    // keeps the listing to one level.
    return FolderWalker::walk(folder, {.skipsHiddenFiles = skipHidden, .skipsPackageDescendants = true},
                              [&](const FolderWalker::Item& item) {
                                  visit(item);
                                  return FolderWalker::Step::skipDescendants;
                              });
}

// Wine's own folder inside a runtime: lib/wine, the 64-bit one of the /opt/wine-* builds, and Debian's
// multiarch place.
const std::array<const char*, 3> wineLibraryFolders = {"lib/wine", "lib64/wine", "lib/x86_64-linux-gnu/wine"};
// The four library folders, then Debian's place for Wine's own libraries.
const std::array<const char*, 5> libraryFolders = {"lib", "lib64", "lib/external", "lib/wine",
                                                   "lib/x86_64-linux-gnu/wine"};
const std::array<const char*, 2> gstreamerFolders = {"lib/gstreamer-1.0", "lib/x86_64-linux-gnu/gstreamer-1.0"};

// Whether any of Wine's library folders under the root satisfies the test.
template <class Test> bool anyWineFolder(const fs::path& root, Test test) {
    // The test gets one folder at a time, so a test that wants two files is met only when both lie
    // in the same Wine folder, not when they are spread over two.
    return std::any_of(wineLibraryFolders.begin(), wineLibraryFolders.end(),
                       [&](const char* folder) { return test(root / folder); });
}

// Spells ASCII text the way Windows binaries store wide strings, a zero byte after each character:
// "st" becomes 's', 0, 't', 0. Characters beyond ASCII would come out wrong.
std::string utf16LE(std::string_view ascii) {
    std::string bytes;
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// Remembers the executables met during one discovery, so that two places linking to the same file
// give one runtime.
class SeenPaths {
public:
    // True the first time an executable (links resolved) is met.
    bool accept(const fs::path& executable) {
        std::error_code ec;
        fs::path resolved = fs::canonical(executable, ec);
        // When the links can't be resolved, the path as written serves as the key, so the
        // executable is still accepted once.
        return seen_.insert(ec ? executable.string() : resolved.string()).second;
    }

private:
    std::set<std::string> seen_;
};

// Tidies a path by its text alone, without touching the disk: "." and ".." are folded and trailing
// slashes go, so "/R/a/../b/" becomes "/R/b". Symbolic links are not resolved.
std::string standardised(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

WineBackend::WineBackend() : WineBackend(Places{}) {}

WineBackend::WineBackend(Places places) {
    // A list that is given but empty is kept as it is and means no folder is searched; the
    // defaults apply when the list is left out.
    if (places.applicationDirectories) {
        applicationDirectories = std::move(*places.applicationDirectories);
    } else {
        applicationDirectories = {"/Applications", PlatformPaths::homeDirectory() / "Applications"};
    }
    if (places.installRoots) {
        installRoots = std::move(*places.installRoots);
    } else {
        installRoots = {"/opt/homebrew", "/usr/local", "/usr/local/opt/game-porting-toolkit"};
        // The platform's own places may repeat a default, so a root already in the list is skipped
        // and the defaults keep their place at the front. A list from the caller is not extended
        // this way.
        for (auto& root : WinePlaces::installRoots()) {
            if (std::find(installRoots.begin(), installRoots.end(), root) == installRoots.end())
                installRoots.push_back(std::move(root));
        }
    }
    managedRuntimesDirectory = std::move(places.managedRuntimesDirectory);
    // An empty probe is replaced here, so skipping versions altogether takes clearing the public
    // field after construction. The lambda picks the one-argument probeVersion out of its two
    // overloads.
    versionProbe = places.versionProbe ? std::move(places.versionProbe)
                                       : VersionProbe([](const fs::path& binary) { return probeVersion(binary); });
    serverProbe = &WineBackend::defaultServerProbe;
}

WineServer::State WineBackend::defaultServerProbe(const WinePrefix& prefix) { return WineServer::state(prefix); }

RuntimeKind WineBackend::runtimeKind(std::string_view name) {
    // The first match wins, so a name holding several of these words gets the kind tested
    // earliest. The tests are case-sensitive and count on a lower-cased name.
    if (name.find("game porting toolkit") != std::string_view::npos)
        return RuntimeKind::gamePortingToolkit;
    if (name.find("staging") != std::string_view::npos)
        return RuntimeKind::wineStaging;
    if (name.find("devel") != std::string_view::npos)
        return RuntimeKind::wineDevel;
    if (name.find("stable") != std::string_view::npos)
        return RuntimeKind::wineStable;
    return RuntimeKind::custom;
}

RuntimeKind WineBackend::installRootKind(const fs::path& root) {
    const std::string& path = root.native();
    // The toolkit has to be tested before Homebrew, because its folder can lie below Homebrew's:
    // "/opt/homebrew/opt/game-porting-toolkit" would otherwise count as homebrew. "/usr/local"
    // must match exactly, so other folders below it are custom.
    if (path.find("game-porting-toolkit") != std::string::npos)
        return RuntimeKind::gamePortingToolkit;
    if (path.starts_with("/opt/homebrew") || path == "/usr/local")
        return RuntimeKind::homebrew;
    return RuntimeKind::custom;
}

std::vector<WineRuntime> WineBackend::discoverRuntimes() const {
    std::vector<WineRuntime> runtimes;
    SeenPaths seen;

    for (const auto& folder : applicationDirectories) {
        std::vector<std::pair<fs::path, std::string>> bundles;
        listFolder(folder, false, [&](const FolderWalker::Item& item) {
            if (item.extension() != "app")
                return;
            // Cuts the four characters of ".app", so "Wine Staging.app" is looked at as "wine
            // staging".
            std::string_view stem = item.name.substr(0, item.name.size() - 4);
            std::string lower = UnicodeText::lowercased(stem);
            if (lower.find("wine") != std::string::npos || lower.find("game porting toolkit") != std::string::npos)
                bundles.emplace_back(fs::path(item.path), std::move(lower));
        });
        for (const auto& [bundle, lower] : bundles) {
            const fs::path root = bundle / "Contents" / "Resources" / "wine";
            auto binary = wineExecutable(root);
            if (binary && seen.accept(*binary))
                runtimes.push_back({.kind = runtimeKind(lower), .wineBinary = *binary, .root = root});
        }
    }

    for (const auto& root : installRoots) {
        auto binary = wineExecutable(root);
        if (binary && seen.accept(*binary))
            runtimes.push_back({.kind = installRootKind(root), .wineBinary = *binary, .root = root});
    }

    if (managedRuntimesDirectory) {
        std::vector<fs::path> entries;
        listFolder(*managedRuntimesDirectory, true,
                   [&](const FolderWalker::Item& item) { entries.emplace_back(item.path); });
        // Sorting by the path's text gives the same order on each run, whatever order the folder
        // is listed in. It also settles which of two entries sharing an executable is kept.
        std::sort(entries.begin(), entries.end(),
                  [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
        for (const auto& entry : entries) {
            // Discovery takes a translation layer it does not know (read as absent) as D3DMetal.
            const JSONFileStore<StoredRuntimeManifest> store(entry / ManagedRuntimeManifest::fileName);
            // An entry without a manifest is not dropped. It counts as gamePortingToolkit through
            // the default layer and gets no custom name, provided its wine folder holds an
            // executable.
            const auto manifest = store.load(StoredRuntimeManifest{}).manifest;
            const TranslationLayer layer =
                manifest && manifest->translationLayer ? *manifest->translationLayer : TranslationLayer::d3dMetal;
            const RuntimeKind kind =
                layer == TranslationLayer::d3dMetal ? RuntimeKind::gamePortingToolkit : RuntimeKind::custom;
            const fs::path root = entry / "wine";
            auto binary = wineExecutable(root);
            if (!binary || !seen.accept(*binary))
                continue;
            WineRuntime runtime{.kind = kind, .wineBinary = *binary, .root = root};
            if (manifest)
                runtime.customName = "Nuvik \u00B7 " + manifest->name;
            runtimes.push_back(std::move(runtime));
        }
    }
    // The entries so far carry just kind, paths and perhaps a custom name; flags and versions are
    // filled in here, after duplicates are gone, so no binary is run twice.
    describeAndProbe(runtimes);
    return runtimes;
}

void WineBackend::describeAndProbe(std::vector<WineRuntime>& runtimes) const {
    if (runtimes.empty())
        return;
    // Each probe mostly waits on its child, so several runtimes are looked at at once, one's files
    // while another's probe waits. Each is still probed once, after its file checks, and the list
    // keeps its order.
    const std::size_t workers =
        std::min<std::size_t>(runtimes.size(), std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    // Hands out the indexes. Each worker takes the next one atomically and writes to that element
    // alone, so the vector needs no lock as long as its size stays fixed.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < runtimes.size(); i = next++) {
            WineRuntime& runtime = runtimes[i];
            // describeFiles builds a fresh runtime that knows nothing of the custom name, so the
            // name is set aside and put back after the assignment.
            std::optional<std::string> customName = std::move(runtime.customName);
            runtime = describeFiles(runtime.kind, runtime.wineBinary, runtime.root);
            runtime.customName = std::move(customName);
            if (versionProbe)
                runtime.version = versionProbe(runtime.wineBinary);
        }
    };
    // Declared after the counter and the work they use, so these threads are joined on return
    // before either goes away. The calling thread is a worker too: three runtimes and eight cores
    // make three workers, two of them threads started here.
    std::vector<std::jthread> threads;
    for (std::size_t t = 1; t < workers; ++t)
        threads.emplace_back(work);
    work();
}

WineRuntime WineBackend::makeRuntime(RuntimeKind kind, const fs::path& binary, const fs::path& root) const {
    WineRuntime runtime = describeFiles(kind, binary, root);
    // The version comes after every file check.
    if (versionProbe)
        runtime.version = versionProbe(binary);
    return runtime;
}

WineRuntime WineBackend::describeFiles(RuntimeKind kind, const fs::path& binary, const fs::path& root) {
    // Runs on several threads at once during discovery, so it reads files and its arguments and
    // changes no shared state.
    WineRuntime runtime{.kind = kind, .wineBinary = binary, .root = root};
    runtime.architectures = WineRuntime::loaderArchitectures(binary, root);

    auto inSomeLibraryFolder = [&](const char* name) {
        return std::any_of(libraryFolders.begin(), libraryFolders.end(),
                           [&](const char* folder) { return pathExists(root / folder / name); });
    };
    runtime.hasMoltenVK = inSomeLibraryFolder("libMoltenVK.dylib");
    runtime.hasD3DMetal = inSomeLibraryFolder("D3DMetal.framework");
    runtime.hasDXMT = anyWineFolder(root, [](const fs::path& wine) {
        return pathExists(wine / "x86_64-windows/winemetal.dll") && pathExists(wine / "x86_64-unix/winemetal.so");
    });
    runtime.hasMSync = anyWineFolder(
        root, [](const fs::path& wine) { return fileContains(wine / "x86_64-unix/ntdll.so", "WINEMSYNC"); });
    runtime.hasESync = anyWineFolder(
        root, [](const fs::path& wine) { return fileContains(wine / "x86_64-unix/ntdll.so", "WINEESYNC"); });
    runtime.hasNVNGX = anyWineFolder(root, [](const fs::path& wine) {
        const fs::path windows = wine / "x86_64-windows";
        return (pathExists(windows / "nvngx.dll") || pathExists(windows / "nvngx-on-metalfx.dll")) &&
               pathExists(windows / "nvapi64.dll");
    });
    // The first folder that has the library decides the flag; a copy in a later folder is not
    // searched.
    for (const char* folder : libraryFolders) {
        const fs::path library = root / folder / "D3DMetal.framework/D3DMetal";
        if (pathExists(library)) {
            runtime.hasFrameInterpolation = fileContains(library, "MTLFXFrameInterpolatorDescriptor");
            break;
        }
    }
    // Built once, on first use; the language makes that initialisation safe when several workers
    // arrive together.
    static const std::string steamWebHelper = utf16LE("steamwebhelper.exe");
    runtime.hasSteamWebHelperFix = anyWineFolder(root, [](const fs::path& wine) {
        return fileContains(wine / "x86_64-windows/kernelbase.dll", steamWebHelper);
    });
    runtime.hasGnuTLS = anyWineFolder(
        root, [](const fs::path& wine) { return fileContains(wine / "x86_64-unix/bcrypt.so", "libgnutls"); });
    // Both parts are needed: Wine's own bridge library and a folder of GStreamer plug-ins for it
    // to load.
    runtime.hasGStreamer =
        anyWineFolder(root, [](const fs::path& wine) { return pathExists(wine / "x86_64-unix/winegstreamer.so"); }) &&
        std::any_of(gstreamerFolders.begin(), gstreamerFolders.end(),
                    [&](const char* folder) { return pathExists(root / folder); });

    return runtime;
}

bool WineBackend::runs64BitPrograms(const WineRuntime& runtime) {
    return anyWineFolder(runtime.root, [](const fs::path& wine) {
        return pathExists(wine / "x86_64-windows/ntdll.dll") && pathExists(wine / "x86_64-unix/ntdll.so");
    });
}

bool WineBackend::isGameEngine(const WineRuntime& runtime) const {
    if (HostInfo::isMac())
        return capabilities(runtime).status(GraphicsBackendKind::dxmt).isUsable();
    // The version is read from the runtime, not probed here, so a runtime described without a
    // probe is never the engine off the Mac.
    return runtime.version.has_value() && runs64BitPrograms(runtime);
}

std::optional<WineRuntime> WineBackend::gameEngine(const std::vector<WineRuntime>& runtimes) const {
    for (const auto& runtime : runtimes) {
        if (isGameEngine(runtime))
            return runtime;
    }
    return std::nullopt;
}

std::optional<std::string> WineBackend::parseVersion(std::string_view output) {
    const auto lines = UnicodeText::nonEmptyLines(output);
    // Empty output leaves an empty line, which fails the prefix test. "wine-9.0 (Staging)" gives
    // "9.0 (Staging)": whatever follows the number is kept.
    const std::string_view first = UnicodeText::trimBlanks(lines.empty() ? std::string_view() : lines.front());
    if (!first.starts_with("wine-"))
        return std::nullopt;
    return std::string(first.substr(5));
}

std::optional<std::string> WineBackend::probeVersion(const fs::path& wineBinary) {
    return probeVersion(wineBinary, versionProbeTimeout, versionProbeGrace);
}

std::optional<std::string> WineBackend::probeVersion(const fs::path& wineBinary, std::chrono::milliseconds timeout,
                                                     std::chrono::milliseconds grace) {
    using Clock = std::chrono::steady_clock;
    Pipe output;
    Pipe errors;
    try {
        output = Pipe::make();
        errors = Pipe::make();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::shared_ptr<Process> process;
    try {
        // The child leads a process group of its own, so the signals further down reach what it
        // started as well and leave this program alone.
        process = Process::spawn({.executable = wineBinary,
                                  .arguments = {"--version"},
                                  .environment = Process::environment({}, {}),
                                  .standardOutput = output.writeEnd.get(),
                                  .standardError = errors.writeEnd.get(),
                                  .newProcessGroup = true});
    } catch (const ProcessStartError&) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + timeout;
    // This process has to close its own copies of the write ends; while they are open, the pipes
    // would never report end of file.
    output.writeEnd.reset();
    errors.writeEnd.reset();

    // Only the first line matters; the rest is read and dropped so the child never blocks on a full pipe.
    constexpr std::size_t keptBytes = 64 * 1024;
    std::string text;
    std::array<pollfd, 2> fds = {pollfd{output.readEnd.get(), POLLIN, 0}, pollfd{errors.readEnd.get(), POLLIN, 0}};
    // Reads what is ready; false when nothing was.
    auto drain = [&](int waitMilliseconds) {
        for (auto& fd : fds)
            fd.revents = 0;
        // A time-out and a failed poll both come back as "nothing read", and the callers' loops
        // check their deadlines again.
        if (::poll(fds.data(), fds.size(), waitMilliseconds) <= 0)
            return false;
        char buffer[16384];
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN, because a closed pipe may report a
            // hang-up alone and the read is what finds the end of file.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fds[i].fd = -1; // end of file (or a broken pipe): poll skips negative descriptors
                continue;
            }
            // Standard error is drained but not kept. With 61,440 bytes held, a read of 16,384
            // adds the 4,096 that still fit under the limit.
            if (i == 0 && text.size() < keptBytes)
                text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), keptBytes - text.size()));
        }
        return true;
    };
    auto pipesOpen = [&] { return fds[0].fd >= 0 || fds[1].fd >= 0; };
    auto millisecondsUntil = [](Clock::time_point end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // Waits are cut into slices of at most 50 ms, so the loops soon notice a child that has
        // exited while something it started still holds a pipe open.
        return static_cast<int>(std::clamp<long long>(left, 0, 50));
    };

    bool exited = false;
    while (!(exited = process->hasExited()) && Clock::now() < deadline) {
        if (pipesOpen()) {
            drain(millisecondsUntil(deadline));
        } else {
            // Both pipes ended, so the child is about to be gone.
            process->waitForExit(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
        }
    }
    // What the child wrote before it ended is in the pipes already; take it without waiting for
    // anything it left running.
    while (exited && pipesOpen() && Clock::now() < deadline && drain(0)) {
    }

    // Stop the child and whatever it started: a polite signal, then a kill once the grace is over.
    process->signalGroup(SIGTERM);
    // A child that has exited with both pipes at their end leaves no sign of anything running, so
    // the grace and the kill are skipped. Otherwise draining goes on, so that a process blocked on
    // a full pipe can still finish.
    if (!exited || pipesOpen()) {
        const auto graceEnd = Clock::now() + grace;
        while (Clock::now() < graceEnd && (pipesOpen() || !process->hasExited())) {
            if (pipesOpen())
                drain(millisecondsUntil(graceEnd));
            else
                process->waitForExit(std::chrono::ceil<std::chrono::milliseconds>(graceEnd - Clock::now()));
        }
        // Sent even when the grace loop ended early, to catch group members that closed their
        // output but ignored SIGTERM.
        process->signalGroup(SIGKILL);
    }
    process->waitForTermination();
    // A child that overran gives nothing, even if it had printed a version before the deadline.
    if (!exited)
        return std::nullopt;
    return parseVersion(text);
}

void WineBackend::trashManagedRuntime(const WineRuntime& runtime, const std::vector<WinePrefix>& usedBy) const {
    const std::string root = standardised(runtime.root);
    const std::string managed = managedRuntimesDirectory ? standardised(*managedRuntimesDirectory) : std::string();
    // The added slash keeps the match to whole folder names: with "/R/Runtimes" managed,
    // "/R/Runtimes2/x/wine" is refused. The managed folder itself is refused too, having nothing
    // after its name.
    if (!managedRuntimesDirectory || !root.starts_with(managed + "/")) {
        throw NuvikError::runtimeUnavailable(runtime.displayName() +
                                             " isn't a Nuvik-managed runtime; remove it yourself.");
    }
    // Every environment is checked before anything moves, so a refusal leaves the runtime as it
    // was.
    const std::string runtimeID = runtime.id();
    for (const auto& prefix : usedBy) {
        if (prefix.runtimeID && *prefix.runtimeID == runtimeID) {
            throw NuvikError::runtimeUnavailable(runtime.displayName() + " is still used by the environment " +
                                                 prefix.name + ".");
        }
    }
    // The entry of the managed folder that holds the runtime: <Runtimes>/<folder> for <Runtimes>/<folder>/wine.
    const std::string_view rest = std::string_view(root).substr(managed.size() + 1);
    // With "/R" managed and "/R/gptk/wine" as the root, rest is "gptk/wine" and "/R/gptk" is
    // moved, manifest included. A root directly in the managed folder has no further slash and is
    // taken whole.
    const fs::path folder = fs::path(managed) / std::string(rest.substr(0, rest.find('/')));
    Trash::moveToTrash(folder);
}

} // namespace nuvik
