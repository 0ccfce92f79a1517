/*
 * Puts Microsoft's Visual C++ runtime into a Wine environment and tells whether it is there. The
 * install takes each architecture in turn: a stored installer that still matches its recorded hash
 * is reused, otherwise one is downloaded and checked, and then it runs silently inside the
 * environment. The DLLs found on disk afterwards decide whether that worked, and the same DLL test
 * answers the status queries. Once every architecture has passed, a registry import tells Wine to
 * prefer the new DLLs. Versions come from the registry and are informative only: where none can be
 * read, the word "installed" stands in.
 */
#include "NuvikCore/Installers/VisualCppRuntime.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <unistd.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Installers/WineBehaviour.h"
#include "NuvikCore/Launch/LaunchSession.h"
#include "NuvikCore/Library/PEInspector.h"
#include "NuvikCore/Platform/DisplayInfo.h"
#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

using Architecture = VisualCppRuntime::Architecture;

// This name and the Windows path below denote one file: install writes it through drive_c on the
// host, and reg reads it through C:. Change them together, or the import looks for a file that was
// not written.
constexpr std::string_view registryFileName = "nuvik-vcruntime.reg";
constexpr std::string_view registryFileWindowsPath = "C:\\windows\\temp\\nuvik-vcruntime.reg";

std::string raw(Architecture architecture) { return std::string(rawValue(architecture)); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The path of an absolute address: from the first "/" after the authority to "?" or "#".
std::string_view addressPath(std::string_view text) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string_view::npos)
        return {};
    const std::size_t start = text.find_first_of("/?#", scheme + 3);
    if (start == std::string_view::npos || text[start] != '/')
        return {};
    const std::size_t end = text.find_first_of("?#", start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Takes an optional address because the host may be unknown; a missing address and an empty host
// both read "an unknown host" in the message.
NuvikError notFromTrustedHost(const std::optional<URL>& address) {
    const std::string host = address && !address->host().empty() ? address->host() : "an unknown host";
    return NuvikError::downloadFailed("The download did not come from " + std::string(VisualCppRuntime::trustedHost) +
                                      " (it came from " + host + "), so it was not used.");
}

// The text without its last UTF-8 character.
std::string_view droppingLastCharacter(std::string_view text) {
    if (text.empty())
        return text;
    std::size_t end = text.size() - 1;
    // UTF-8 continuation bytes have the form 10xxxxxx, so this steps back to the byte that begins
    // the character. For "aé" (61 C3 A9) it moves from A9 to C3 and leaves "a"; cutting one byte
    // would leave a broken character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Returns without waiting for the program. The caller keeps the session, because its final state
// and its log are read later.
std::shared_ptr<LaunchSession> started(LaunchCommand command) {
    auto session = LaunchSession::create(std::move(command));
    session->start();
    return session;
}

} // namespace

std::string VisualCppRuntime::fileName(Architecture architecture) { return "VC_redist." + raw(architecture) + ".exe"; }

// This address holds no checksum, so expectedHash finds nothing in it. The checksum has to come
// from the address the redirects end at.
URL VisualCppRuntime::downloadURL(Architecture architecture) {
    return *URL::parse("https://" + std::string(shortLinkHost) + "/vs/17/release/vc_redist." + raw(architecture) +
                       ".exe");
}

int VisualCppRuntime::approximateMegabytes(Architecture architecture) {
    return architecture == Architecture::x64 ? 26 : 14;
}

std::optional<std::string> VisualCppRuntime::sha256Hex(const fs::path& file) { return SHA256::hexOfFile(file); }

std::optional<std::string> VisualCppRuntime::expectedHash(const URL& address) {
    const std::string& text = address.absoluteString();
    // The scheme as the address writes it, not lower-cased.
    if (!text.starts_with("https:"))
        return std::nullopt;
    if (address.host().empty() || address.host() != trustedHost)
        return std::nullopt;
    for (std::string_view rest = addressPath(text); !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        // Either case is accepted and turned into lower case, because download compares the two
        // hashes as plain text.
        if (component.size() == 64 && std::all_of(component.begin(), component.end(), isHexDigit))
            return UnicodeText::asciiLowercased(component);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return std::nullopt;
}

fs::path VisualCppRuntime::download(Architecture architecture, const fs::path& folder) {
    const std::string name = fileName(architecture);
    // The download is written beside its final place so that the move into it is a rename.
    fs::create_directories(folder);

    Downloader::Options options;
    // Microsoft's links redirect to its download server; only the address the file came from is judged.
    options.checkAddress = [](const URL& address, const URL&) {
        if (address.scheme() != "https" || address.host().empty())
            throw notFromTrustedHost(address);
    };
    options.statusError = [](long status) {
        return NuvikError::downloadFailed("Microsoft's server answered with HTTP " + std::to_string(status) + ".");
    };
    // The checks go from origin to content: the final address must supply a checksum, the file
    // must match it, and the file must parse as a Windows program. A failure at any of them
    // throws, and then no hash record is written below.
    options.verify = [&](const DownloadedFile& file) {
        const auto expected = expectedHash(file.finalURL);
        if (!expected)
            throw notFromTrustedHost(file.finalURL);
        if (file.sha256 != *expected) {
            throw NuvikError::downloadFailed("The downloaded " + name +
                                             " does not match the checksum in Microsoft's download address, so it "
                                             "was not used.");
        }
        try {
            PEInspector::inspect(file.file);
        } catch (...) {
            throw NuvikError::downloadFailed("The downloaded " + name +
                                             " is not a Windows program, so it was not used.");
        }
    };
    const fs::path installer = folder / name;
    options.destination = installer;
    const DownloadedFile file = Downloader::downloadOnce(downloadURL(architecture), options);
    // The record is written last, and verifiedInstaller accepts no installer without a matching
    // one. If the run stops between the two writes, the installer is simply downloaded again next
    // time.
    writeFileAtomically(folder / (name + ".sha256"), file.sha256, LinkHandling::replaceLink);
    return installer;
}

// Gives callers one kind of error. A NuvikError already carries a message for the user and passes
// unchanged; other standard exceptions, such as a folder that cannot be created, are wrapped with
// the architecture's name.
fs::path VisualCppRuntime::fetchInstaller(Architecture architecture, const fs::path& folder) {
    try {
        return download(architecture, folder);
    } catch (const NuvikError&) {
        throw;
    } catch (const std::exception& error) {
        throw NuvikError::downloadFailed("Could not download Visual C++ (" + raw(architecture) + "): " + error.what());
    }
}

// Hashes the installer anew on each call and compares it with the record download left beside it.
// A missing record, an installer that cannot be hashed and a mismatch all give nothing, which
// makes install download it again.
std::optional<fs::path> VisualCppRuntime::verifiedInstaller(Architecture architecture, const fs::path& folder) {
    const fs::path installer = folder / fileName(architecture);
    const auto recorded = readWholeFile(folder / (fileName(architecture) + ".sha256"));
    if (!recorded)
        return std::nullopt;
    const auto actual = sha256Hex(installer);
    if (!actual || *actual != UnicodeText::trimWhitespaceAndNewlines(*recorded))
        return std::nullopt;
    return installer;
}

// Names without ".dll", as overridesRegistryFile writes them into Wine's override list. These are
// the DLLs to be preferred, not the ones whose presence is tested; testedDLLs holds that shorter
// list.
const std::vector<std::string>& VisualCppRuntime::nativeDLLs() {
    static const std::vector<std::string> names{
        "concrt140", "msvcp140",    "msvcp140_1", "msvcp140_2",   "msvcp140_atomic_wait", "msvcp140_codecvt_ids",
        "vcamp140",  "vccorlib140", "vcomp140",   "vcruntime140", "vcruntime140_1"};
    return names;
}

// As on 64-bit Windows, system32 holds the 64-bit DLLs and syswow64 the 32-bit ones, despite the
// numbers.
std::string_view VisualCppRuntime::dllFolder(Architecture architecture) {
    return architecture == Architecture::x64 ? WineBehaviour::system32 : WineBehaviour::syswow64;
}

const std::vector<std::string>& VisualCppRuntime::testedDLLs(Architecture architecture) {
    static const std::vector<std::string> x64{"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"};
    // Leaves out vcruntime140_1.dll, so its absence from the 32-bit folder does not count as a
    // failed install.
    static const std::vector<std::string> x86{"msvcp140.dll", "vcruntime140.dll"};
    return architecture == Architecture::x64 ? x64 : x86;
}

// The path carries no hive name: queryCommand puts HKLM in front of it, and registryVersion looks
// it up in the system registry file. The 32-bit key lies under Wow6432Node, where 64-bit Windows
// keeps the 32-bit view.
std::string_view VisualCppRuntime::registryKey(Architecture architecture) {
    return architecture == Architecture::x64
               ? "Software\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X64"
               : "Software\\Wow6432Node\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\X86";
}

// Tells the DLLs apart by what is absent: a file that parses as a Windows program and lacks the
// mark Wine puts in its own DLLs counts as Microsoft's. A file that is missing or cannot be opened
// does not.
bool VisualCppRuntime::isMicrosoftDLL(const fs::path& file) {
    std::error_code error;
    const int fd = openRegularFile(file, error);
    if (fd < 0)
        return false;
    // The buffer has to reach past the end of Wine's mark. If it were shorter, count would fall
    // below that end for every file, and the last test would take Wine's own DLLs for Microsoft's.
    std::uint8_t bytes[PEInspector::headerReadLimit];
    std::size_t count = 0;
    while (count < sizeof bytes) {
        // One read may return fewer bytes than asked for, so the loop goes on until the buffer is
        // full or the file ends. An interrupted call is repeated rather than taken for the end.
        const ssize_t n = ::read(fd, bytes + count, sizeof bytes - count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        count += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::span<const std::uint8_t> header(bytes, count);
    if (!PEInspector::inspect(header))
        return false;
    const std::size_t offset = WineBehaviour::builtinDLLMarkOffset;
    const std::string_view mark = WineBehaviour::builtinDLLMark;
    return count < offset + mark.size() ||
           std::string_view(reinterpret_cast<const char*>(bytes) + offset, mark.size()) != mark;
}

bool VisualCppRuntime::hasMicrosoftDLLs(Architecture architecture, const WinePrefix& prefix) {
    const fs::path folder = prefix.path / dllFolder(architecture);
    for (const auto& name : testedDLLs(architecture)) {
        if (!isMicrosoftDLL(folder / name))
            return false;
    }
    return true;
}

bool VisualCppRuntime::isInstalled(const WinePrefix& prefix) {
    return hasMicrosoftDLLs(Architecture::x64, prefix) && hasMicrosoftDLLs(Architecture::x86, prefix);
}

// A 32-bit kernel32.dll in syswow64 shows that the environment can run 32-bit programs, which the
// installers need even for the x64 runtime.
bool VisualCppRuntime::canInstall(const WinePrefix& prefix, const FileManager& fileManager) {
    return fileManager.fileExists(prefix.path / WineBehaviour::syswow64 / "kernel32.dll");
}

// Scans the text of the registry file for the architecture's section and gives its version only if
// the section also says installed. A section marked installed but without a version gives
// "installed"; no section, or another installed value, gives nothing.
std::optional<std::string> VisualCppRuntime::registryVersion(Architecture architecture,
                                                             std::string_view systemRegistry) {
    const std::string header =
        UnicodeText::asciiLowercased(WineBehaviour::registrySectionHeader(registryKey(architecture)));
    bool inside = false;
    bool installed = false;
    std::optional<std::string> version;
    constexpr std::string_view installedValue = "\"installed\"=dword:";
    constexpr std::string_view versionValue = "\"version\"=\"";
    for (const std::string_view line : UnicodeText::nonEmptyLines(systemRegistry)) {
        if (line.starts_with("[")) {
            // The next section header ends the wanted one, so values of the same name in later
            // sections are not picked up.
            if (inside)
                break;
            // Wine writes a timestamp after the bracket.
            inside = UnicodeText::asciiLowercased(line).starts_with(header);
            continue;
        }
        if (!inside)
            continue;
        const std::string lower = UnicodeText::asciiLowercased(line);
        if (lower.starts_with(installedValue))
            installed = lower.ends_with("00000001");
        // The prefix is matched in lower case, but the value is cut from the original line:
        // "Version"="v14.1" leaves v14.1" after the prefix, and dropping the last character
        // removes the closing quote.
        if (lower.starts_with(versionValue))
            version = std::string(droppingLastCharacter(line.substr(versionValue.size())));
    }
    if (!installed)
        return std::nullopt;
    return version ? *version : std::string("installed");
}

// The DLLs decide first, so a registry entry left behind without them does not count. Once they
// are there the result is never empty: a registry file that is unreadable, malformed or silent
// about the version gives "installed".
std::optional<std::string> VisualCppRuntime::installedVersion(Architecture architecture, const WinePrefix& prefix) {
    if (!hasMicrosoftDLLs(architecture, prefix))
        return std::nullopt;
    const auto text = readWholeFile(prefix.path / WineBehaviour::systemRegistryFile);
    if (!text || !UnicodeText::isWellFormedUTF8(*text))
        return std::string("installed");
    return registryVersion(architecture, *text).value_or("installed");
}

// Expects the line reg query prints for a value: name, type and data parted by blanks. "
// Version    REG_SZ    v14.1" splits into three words and gives "v14.1"; lines with fewer words,
// such as the key's own, are passed over.
std::optional<std::string> VisualCppRuntime::parseQuery(std::string_view output) {
    for (const std::string_view line : UnicodeText::nonEmptyLines(output)) {
        std::vector<std::string_view> words;
        std::size_t at = 0;
        while (at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            const std::size_t start = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t')
                ++at;
            if (at > start)
                words.push_back(line.substr(start, at - start));
        }
        if (words.size() >= 3 && UnicodeText::asciiLowercased(words[0]) == "version" && words[1] == "REG_SZ")
            return std::string(words[2]);
    }
    return std::nullopt;
}

std::string VisualCppRuntime::overridesRegistryFile() {
    std::string text = "REGEDIT4\r\n\r\n[" + std::string(WineBehaviour::dllOverridesKey) + "]\r\n";
    for (const auto& name : nativeDLLs())
        text += "\"" + name + "\"=\"native,builtin\"\r\n";
    return text;
}

Game VisualCppRuntime::installerGame(const fs::path& installer, const WinePrefix& prefix) {
    // A throwaway entry with a fresh id that lets the installer start through the same
    // launchCommand as a game. The arguments keep it silent and stop it from restarting the
    // system.
    return Game(Uuid::random(), "Visual C++ Runtime Setup", installer.parent_path(), installer.filename().string(),
                prefix.id, std::nullopt, {"/install", "/quiet", "/norestart"});
}

LaunchCommand VisualCppRuntime::queryCommand(Architecture architecture, const LaunchCommand& like) {
    return like.like({"reg", "query", "HKLM\\" + std::string(registryKey(architecture)), "/v", "Version"});
}

LaunchCommand VisualCppRuntime::importCommand(const std::string& windowsFile, const LaunchCommand& like) {
    return like.like({"reg", "import", windowsFile});
}

VisualCppRuntime::Versions VisualCppRuntime::install(const WinePrefix& prefix, const WineRuntime& runtime,
                                                     const WineBackend& backend, const fs::path& downloads,
                                                     const Progress& progress, const Timeouts& timeouts) {
    const auto report = [&](const std::string& text) {
        if (progress)
            progress(text);
    };
    // These checks come before any download, so an environment that cannot take the runtime costs
    // no time and stays unchanged: first ownership, then an initialised registry, then support for
    // 32-bit programs.
    if (prefix.origin == PrefixOrigin::crossover)
        throw NuvikError::prefixReadOnly(prefix.name);
    if (!FileManager::defaultManager().fileExists(prefix.path / WineBehaviour::systemRegistryFile))
        throw NuvikError::prefixNotInitialized(prefix.name);
    if (!canInstall(prefix)) {
        throw NuvikError::launchFailed(prefix.name +
                                       HostWords::string(" cannot run 32-bit programs, and Microsoft's installer is "
                                                         "one. Create a new environment for this game (or use Switch "
                                                         "to DXMT on the game page), then install Visual C++ there."));
    }

    // Each step waits, once it and every earlier step have ended, for the environment's server to end
    // too. A Wine program started while the server is still saving the registry and exiting finds
    // none to talk to and gives up after a few seconds, which that save can outlast on a busy machine.
    bool allEnded = true;
    const auto ended = [&](const std::shared_ptr<LaunchSession>& session, double timeout) {
        const LaunchState state = session->waitUntilExit(timeout);
        // Stays false once a step has outlasted its timeout. The server cannot be expected to end
        // while that program still runs, so later steps do not spend the server timeout waiting
        // for it.
        allEnded = allEnded && state.isFinal();
        if (allEnded)
            WineBackend::waitForPrefixServer(runtime, session->command(), WineBackend::serverWaitTimeout);
        return state;
    };

    Versions versions;
    LaunchCommand lastInstallerCommand;
    for (const Architecture architecture : allCases<Architecture>()) {
        const std::string name = raw(architecture);
        std::optional<fs::path> installer = verifiedInstaller(architecture, downloads);
        if (!installer) {
            report("Downloading Visual C++ (" + name + ") from Microsoft\u2026");
            installer = fetchInstaller(architecture, downloads);
        }
        report("Installing Visual C++ (" + name + ") in " + prefix.name + "\u2026");

        const LaunchOptions options{LogLevel::standard, DisplayInfo::refreshRate(), false, std::nullopt};
        const LaunchCommand command =
            backend.launchCommand(installerGame(*installer, prefix), prefix, runtime, options);
        const auto installerSession = started(command);
        const LaunchState installerState = ended(installerSession, timeouts.installer);

        const auto query = started(queryCommand(architecture, command));
        // The outcome is ignored on purpose of the result: a failed or late query only means that
        // parseQuery finds no version and "installed" is recorded.
        ended(query, timeouts.registry);
        lastInstallerCommand = command;

        // An exit code other than 0 is not a failure in itself; 3010, for instance, means success
        // with a restart pending. The state only goes into the error text when the DLLs are
        // absent.
        if (!hasMicrosoftDLLs(architecture, prefix)) {
            throwWithOutputOf(*installerSession, "The installer's state: " + installerState.summary() + ".",
                              NuvikError::launchFailed("Microsoft's Visual C++ (" + name + ") installer ended (" +
                                                       UnicodeText::lowercased(installerState.summary()) +
                                                       "), but its DLLs are not in " + prefix.name + "."));
        }
        versions[architecture] = parseQuery(query->fullLog()).value_or("installed");
    }

    report("Switching to Microsoft's Visual C++ DLLs\u2026");
    writeFileBelow(prefix.path, fs::path("drive_c") / "windows" / "temp" / registryFileName, overridesRegistryFile(),
                   true);
    // Built on the last installer's command so that it runs in the same environment. It comes
    // after the loop because any failed installer throws there, which leaves Wine's DLL settings
    // as they were.
    const auto import = started(importCommand(std::string(registryFileWindowsPath), lastInstallerCommand));
    // Nothing on disk shows whether the import worked, so here the exit code counts: anything but
    // 0, a timeout included, is an error.
    if (ended(import, timeouts.registry) != LaunchState::exited(0))
        throw NuvikError::launchFailed("Visual C++ is installed, but Wine's DLL settings could not be changed.");
    return versions;
}

} // namespace nuvik
