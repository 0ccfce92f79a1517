/*
 * Carries out an installation as a fixed chain on the calling thread: claim the store, set up the
 * environment, download the installer, run it, find the launcher, build the library entry. Each
 * step needs the one before it, and a failure leaves `install` as an exception while the claim is
 * released by its destructor. Whether the installer ends by itself selects how the launcher is
 * waited for: one long wait for the exit, or repeated looks at the disk. The result is judged by
 * the launcher's file and not by the installer's exit state.
 */
#include "NuvikCore/Stores/StoreInstaller.h"

#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Platform/DisplayInfo.h"

namespace nuvik::StoreInstaller {

namespace fs = std::filesystem;

namespace {

// An address may lack a host, so the message falls back to "another site" and still reads as a
// sentence.
NuvikError redirected(GameStore store, const URL& address) {
    const std::string host = address.hostAsWritten().empty() ? "another site" : address.hostAsWritten();
    return NuvikError::downloadFailed("The " + std::string(displayName(store)) + " download was redirected to " + host +
                                      ", which is not " + std::string(vendor(store)) +
                                      "'s, so it was not used. A network filter may be answering in its place; try "
                                      "another network.");
}

// Holds a store's installation for as long as it runs.
class InstallationClaim {
public:
    // Looking up and claiming are one `insert` under the lock, so two threads cannot both find the
    // store free. When the constructor throws, no destructor runs for this object, and the claim
    // of the installation already running stays in place.
    explicit InstallationClaim(GameStore store) : store_(store) {
        std::lock_guard lock(mutex());
        if (!running().insert(store).second)
            throw NuvikError::downloadFailed(std::string(displayName(store)) +
                                             " is already being installed. Wait for that installation to finish.");
    }
    ~InstallationClaim() {
        std::lock_guard lock(mutex());
        running().erase(store_);
    }
    // A copy would release the claim when it is destroyed, while the original still counts on
    // holding it.
    InstallationClaim(const InstallationClaim&) = delete;
    InstallationClaim& operator=(const InstallationClaim&) = delete;

private:
    // Function-local statics are created on first use, and the language makes that creation
    // thread-safe. The set lives in memory, so it covers this process only.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::set<GameStore>& running() {
        static std::set<GameStore> stores;
        return stores;
    }
    GameStore store_;
};

[[noreturn]] void setUpFailed(const WinePrefix& prefix, const LaunchSession& session, const std::string& how) {
    throwWithOutputOf(session, how,
                      NuvikError::launchFailed("Wine could not set up the " + prefix.name + " environment."));
}

void setUpEnvironment(const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
                      const Timing& timing) {
    // The registry file is the sign of a finished set-up, so an environment that has it is used as
    // it is and Wine is not started for it.
    if (fs::exists(prefix.path / "system.reg"))
        return;
    const LaunchCommand command = backend.initializePrefixCommand(prefix, runtime);
    auto session = LaunchSession::create(command);
    session->start();
    const LaunchState state = session->waitUntilExit(timing.setupTimeout);
    // Only an exit with code 0 passes. Every other state, including that of a set-up still running
    // after the wait, ends the installation before anything is downloaded.
    if (state != LaunchState::exited(0))
        setUpFailed(prefix, *session, "The set-up's state: " + state.summary() + ".");
    // Wine writes the registry only when its server flushes: an environment counts as set up once it has.
    const bool serverEnded = WineBackend::waitForPrefixServer(runtime, command, WineBackend::serverWaitTimeout);
    // The file decides, not the outcome of the wait: `serverEnded` only chooses the wording of the
    // failure.
    if (!fs::exists(prefix.path / "system.reg"))
        setUpFailed(prefix, *session,
                    std::string("The set-up exited normally, but system.reg is missing: ") +
                        (serverEnded ? "the Wine server ended." : "the wait for the Wine server failed or timed out."));
}

// A file that vanished or cannot be examined counts as 0 bytes, which the polling below never
// accepts as a complete launcher.
std::int64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// For installers the user clicks through: the launcher counts once it exists and its size held across
// one pause, so a file still being written is not taken.
std::optional<fs::path> pollForLauncher(GameStore store, const WinePrefix& prefix, LaunchSession& installer,
                                        const Timing& timing) {
    // The steady clock keeps the wait's length right when the system time is changed meanwhile.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(timing.pollingTimeout));
    // Holds the size seen at the previous look, none before the first. The -1 set while no
    // launcher exists can never equal a size of 1 or more, so the first sighting alone is never
    // enough.
    std::optional<std::int64_t> remembered;
    for (;;) {
        // At the deadline only the launcher's presence counts; the installer the user may still be
        // working through is left running.
        if (std::chrono::steady_clock::now() >= deadline)
            return executable(store, prefix);
        if (const std::optional<fs::path> found = executable(store, prefix)) {
            const std::int64_t size = sizeOf(*found);
            // With sizes of 4096, 9000 and 9000 bytes at three looks, the third returns the
            // launcher. An empty file is never taken, however long it stays empty.
            if (remembered && size >= 1 && size == *remembered)
                return found;
            remembered = size;
        } else {
            // The installer's state matters only while no launcher is there. Once it has ended
            // without placing one, going on would only use up the time limit; with a launcher
            // present, the size check continues even after the installer's exit.
            if (!installer.state().isRunning())
                return std::nullopt;
            if (!remembered)
                remembered = -1;
        }
        std::this_thread::sleep_for(timing.pollInterval);
    }
}

// Lets a foreign error text be followed by another sentence without doubling its closing mark.
std::string withFullStop(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

} // namespace

void download(GameStore store, const fs::path& destination) {
    fs::create_directories(destination.parent_path());
    Downloader::Options options;
    options.destination = destination;
    // Every hop must be https; where the chain ends decides whose file it is.
    options.checkAddress = [store](const URL& address, const URL&) {
        if (address.scheme() != "https" || address.host().empty())
            throw redirected(store, address);
    };
    options.statusError = [store](long status) {
        return NuvikError::downloadFailed(std::string(vendor(store)) + "'s server answered with HTTP " +
                                          std::to_string(status) + ".");
    };
    options.verify = [store](const DownloadedFile& file) {
        // Looks at the address that finally delivered the file. Hosts in between may be foreign,
        // for instance a redirect service, as long as the last one belongs to the store.
        if (file.finalURL.scheme() != "https" || !isDownloadHost(store, file.finalURL.host()))
            throw redirected(store, file.finalURL);
    };
    Downloader::downloadOnce(installerURL(store), options);
}

Game install(GameStore store, const WinePrefix& prefix, const WineRuntime& runtime, const WineBackend& backend,
             const GraphicsConfiguration& graphics, const fs::path& installer, const Progress& progress,
             const Timing& timing) {
    // The claim needs a name: an unnamed temporary would be released at the end of this statement.
    // It comes first, so a refused second call has not yet touched the environment or the
    // installer file.
    const InstallationClaim claim(store);
    const std::string name(displayName(store));

    progress("Setting up the " + prefix.name + " environment\u2026");
    setUpEnvironment(prefix, runtime, backend, timing);

    progress("Downloading " + name + " from " + std::string(vendor(store)) + "\u2026");
    try {
        // Errors of the app's own type already carry a message for the user and pass unchanged.
        // Others, such as transfer or file system errors, are wrapped below so that callers see
        // one error type with advice.
        download(store, installer);
    } catch (const NuvikError&) {
        throw;
    } catch (const std::exception& error) {
        throw NuvikError::downloadFailed("Could not download " + name + ": " + withFullStop(error.what()) +
                                         " If this network blocks game stores or inspects HTTPS, try another network.");
    }

    // The same answer chooses the progress text and the way of waiting, so the user is asked to
    // follow steps only when the installer needs them.
    const bool exitsWhenDone = installerExitsWhenDone(store);
    progress(exitsWhenDone ? "Installing " + name + "\u2026" : "Follow the " + name + " installer\u2019s steps\u2026");

    LaunchOptions options;
    options.logLevel = LogLevel::standard;
    options.displayRefreshRate = DisplayInfo::refreshRate();
    const LaunchCommand command =
        backend.launchCommand(installerGame(store, installer, prefix, graphics), prefix, runtime, options);
    auto session = LaunchSession::create(command);
    session->start();

    std::optional<fs::path> launcher;
    if (exitsWhenDone) {
        // How the installer ended does not matter: one that fails after placing the launcher still did its
        // job, and one still running after the wait is left to finish.
        session->waitUntilExit(timing.installerTimeout);
        launcher = executable(store, prefix);
    } else {
        launcher = pollForLauncher(store, prefix, *session, timing);
    }
    // Both ways of waiting meet here, and none means that no launcher was found at any of the
    // store's known paths.
    if (!launcher)
        throw NuvikError::launchFailed("The " + name + " installer finished but its app was not found in " +
                                       prefix.name + ".");
    return libraryEntry(store, *launcher, prefix, graphics);
}

Game installerGame(GameStore store, const fs::path& installer, const WinePrefix& prefix,
                   const GraphicsConfiguration& graphics) {
    std::string extension = installer.extension().string();
    // The extension is compared in lower case, so "Setup.MSI" is recognised too.
    const bool isMSI = UnicodeText::lowercased(extension) == ".msi";
    fs::path folder = installer.parent_path();
    std::string executable = installer.filename().string();
    std::vector<std::string> arguments = installerArguments(store);
    // An .msi is a package and not a program, so Wine has to run msiexec on it. "/i" and the
    // package's path go ahead of the store's own arguments, and the path is in Windows form
    // because msiexec reads it inside Wine.
    if (isMSI) {
        folder = prefix.path / "drive_c" / "windows" / "system32";
        executable = "msiexec.exe";
        arguments.insert(arguments.begin(), {"/i", windowsPath(installer)});
    }
    return Game(Uuid::random(), std::string(displayName(store)) + " Setup", folder, executable, prefix.id, std::nullopt,
                arguments, {}, graphics, std::nullopt, "", Date::now());
}

Game libraryEntry(GameStore store, const fs::path& executable, const WinePrefix& prefix,
                  const GraphicsConfiguration& graphics) {
    const std::string notes = "Installed by Nuvik. Games you install in " + std::string(displayName(store)) +
                              " run in the \u201c" + prefix.name + "\u201d environment.";
    return Game(Uuid::random(), std::string(environmentName(store)), executable.parent_path(),
                executable.filename().string(), prefix.id, std::nullopt, launchArguments(store), {}, graphics,
                std::nullopt, notes, Date::now());
}

std::optional<fs::path> executable(GameStore store, const WinePrefix& prefix, const FileManager& fileManager) {
    // The order of the store's path list is the order of preference when more than one of them
    // exists.
    for (const std::string& relative : executablePaths(store)) {
        const fs::path candidate = prefix.path / "drive_c" / relative;
        if (fileManager.fileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Wine maps drive Z: to the root of the Mac's file system by default, so "/Users/Shared/a.msi"
// becomes "Z:\Users\Shared\a.msi".
std::string windowsPath(const fs::path& path) { return WineBehaviour::windowsPath(standardizedPath(path)); }

} // namespace nuvik::StoreInstaller
