/*
 * An engine package passes through here from its address to an installed folder: fetchManifest
 * yields the packages, install obtains and hashes the archive, unpack turns it into a folder, and
 * a marker records the result. unpack judges an archive twice, by its headers before tar runs and
 * by the files on disk afterwards, and moves the folder into place as its last step. Failures
 * travel as exceptions, while sha256Hex, Marker::read and firstEscapingLink answer with an empty
 * optional. No state stays in memory between calls: what is installed is read back from the marker
 * files.
 */
#include "NuvikCore/Installers/RuntimeInstaller.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <limits>
#include <memory>
#include <system_error>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/FolderWalker.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

constexpr const char* tarProgram = "/usr/bin/tar";

NuvikError notOfferedOverHTTPS(const std::string& name) {
    return NuvikError::downloadFailed(name + " is not offered over HTTPS, so it was not downloaded.");
}

NuvikError checksumMismatch(const std::string& name) {
    return NuvikError::downloadFailed(
        "The downloaded " + name +
        " does not match its published checksum, so it was not installed. Try again; if it keeps failing, the "
        "download server has a different file than this Nuvik release expects.");
}

NuvikError notARuntime() {
    return NuvikError::downloadFailed("The package does not contain a Nuvik runtime (one folder with wine/bin/wine).");
}

NuvikError escapingLink(const std::string& description) {
    return NuvikError::downloadFailed("The package was not installed: it contains a link that points outside it (" +
                                      description + ").");
}

NuvikError notUnpacked(const std::string& reason) {
    return NuvikError::downloadFailed("The package could not be unpacked: " + reason);
}

NuvikError tooLargeUnpacked(std::uintmax_t ceiling) {
    return notUnpacked("its contents are larger than " +
                       RuntimeInstaller::megabytes(static_cast<std::int64_t>(ceiling)) +
                       ", far more than a package of its size holds");
}

NuvikError manifestNotOverHTTPS(const URL& address) {
    return NuvikError::downloadFailed("Components are only downloaded over HTTPS (" + address.absoluteString() +
                                      " is not).");
}

// Empty parts give an empty string, so root / joined({}) still names the root.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : "/") + part;
    return out;
}

void removeIgnoringFailure(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Compares whole components: "a..b" passes, while "a/../b" is refused even though it would end up
// inside.
bool climbsOut(std::string_view path) {
    const auto parts = pathComponents(path);
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

NuvikError notAFileFolderOrLink(const std::string& name) {
    return notUnpacked(name + ": Member is not a file, folder or link");
}

// Names that tar would alter or refuse (absolute, ".."), hard links to anything outside the link's
// own top folder, members that are neither files, folders nor links (devices and FIFOs, which tar
// run as root would create), and contents larger than the ceiling, found in the archive's headers
// before anything is unpacked. An archive that cannot be read here is left to tar, which words the
// failure itself.
void refuseUnsafeMembers(const fs::path& archive) {
    std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), archive_read_free);
    if (!reader)
        return;
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
        return;
    std::error_code sizeError;
    const std::uintmax_t archiveBytes = fs::file_size(archive, sizeError);
    // With an unreadable size the ceiling falls back to its fixed part, 67,108,864 bytes.
    const std::uintmax_t ceiling = RuntimeInstaller::unpackedByteCeiling(sizeError ? 0 : archiveBytes);
    std::uintmax_t unpacked = 0;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (name.starts_with("/"))
            throw notUnpacked(name + ": Member name is absolute");
        if (climbsOut(name))
            throw notUnpacked(name + ": Member name contains '..'");
        // A hard link's stored target is counted from the top of the archive, not from the link's
        // folder, so both names can be compared by their first component: "engine/a" may link to
        // "engine/b" but not to "other/b". Symbolic links are let through here, because where they
        // lead depends on the other links; firstEscapingLink follows them once they are on disk.
        if (const char* target = archive_entry_hardlink(entry)) {
            const std::string stored = target;
            const auto own = pathComponents(name);
            const auto theirs = pathComponents(stored);
            if (stored.starts_with("/") || climbsOut(stored) || own.empty() || theirs.empty() ||
                own.front() != theirs.front()) {
                const std::string fileName = own.empty() ? name : std::string(own.back());
                throw escapingLink(fileName + " \u2192 " + stored);
            }
        } else {
            const auto type = archive_entry_filetype(entry);
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
                throw notAFileFolderOrLink(name);
        }
        // The sum uses the sizes the headers declare, so an oversized archive is refused before
        // tar has written anything.
        unpacked += RuntimeInstaller::unpackedEntryCost(archive_entry_size(entry));
        if (unpacked > ceiling)
            throw tooLargeUnpacked(ceiling);
        // Moves past the member's data to the next header; damaged data ends the check here and
        // tar meets the same archive next.
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
            return;
    }
}

// What tar produced beyond the headers' word: anything but files, folders and links is refused.
void refuseSpecialFiles(const fs::path& root) {
    std::optional<std::string> found;
    // Hidden files and the insides of packages are walked too, since a device or FIFO could sit in
    // either.
    FolderWalker::walk(root, {.skipsHiddenFiles = false, .skipsPackageDescendants = false},
                       [&](const FolderWalker::Item& item) {
                           if (item.type != FolderWalker::ItemType::other)
                               return FolderWalker::Step::proceed;
                           found = std::string(item.relativePath);
                           return FolderWalker::Step::stop;
                       });
    if (found)
        throw notAFileFolderOrLink(root.filename().string() + "/" + *found);
}

std::string readToEnd(int fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives, which is not the end of the
        // stream.
        if (n < 0 && errno == EINTR)
            continue;
        // A real read error ends the text like the end of the stream does: what has arrived so far
        // is still useful in a message.
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Success is judged by tar's exit alone; what it wrote to its error stream only words the failure.
// A tar killed by a signal counts as failed whatever its status says.
void runTar(const fs::path& archive, const fs::path& staging) {
    Pipe errors = Pipe::make();
    // The program may run as root: owners and modes from the archive are never applied.
    auto process =
        Process::spawn({tarProgram,
                        {"-xf", archive.string(), "-C", staging.string(), "--no-same-owner", "--no-same-permissions"},
                        Process::environment({}, {}),
                        std::nullopt,
                        -1,
                        errors.writeEnd.get()});
    // This process must give up its own copy of the write end, or the read below would never see
    // the end of the stream and would wait for ever.
    errors.writeEnd.reset();
    // Read first, then wait, so a talkative tar never blocks on a full pipe.
    const std::string complaint = readToEnd(errors.readEnd.get());
    const ProcessTermination end = process->waitForTermination();
    if (end.bySignal || end.status != 0)
        throw notUnpacked(
            std::string(UnicodeText::trimWhitespaceAndNewlines(UnicodeText::withReplacementCharacters(complaint))));
}

// Links are followed, so wine may itself be a link to a program. The regular file test is needed
// because a folder normally passes the X_OK test as well.
bool isExecutableFile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A plain GET through the one download road, held to the manifest's rule on every hop.
std::string fetchManifestBytes(const URL& address) {
    std::optional<Downloader::Response> response;
    try {
        response = Downloader::fetch(address, Downloader::httpsOnly(manifestNotOverHTTPS));
    } catch (const TransferError& e) {
        throw NuvikError::downloadFailed(std::string("Could not reach the game engine download server: ") + e.what());
    }
    if (response->status != 200)
        throw NuvikError::downloadFailed("The components server answered with HTTP " +
                                         std::to_string(response->status) + ".");
    return std::move(response->body);
}

} // namespace

std::optional<std::string> RuntimeInstaller::sha256Hex(const fs::path& file) { return SHA256::hexOfFile(file); }

// Megabytes are cut off while gigabytes are rounded to one decimal: 999,999,999 gives "999 MB",
// 1,000,000,000 gives "1.0 GB" and 2,360,000,000 gives "2.4 GB".
std::string RuntimeInstaller::megabytes(std::int64_t bytes) {
    if (bytes >= 1'000'000'000) {
        char buffer[64];
        // to_chars never looks at the locale: the separator is always a full stop.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / 1e9,
                                          std::chars_format::fixed, 1);
        return std::string(buffer, result.ptr) + " GB";
    }
    return std::to_string(bytes / 1'000'000) + " MB";
}

// fetchManifest and install both ask this before they touch an address. It judges the first
// address only; redirects are held to their rule by the check given to the downloader.
bool RuntimeInstaller::isAllowedSource(const URL& address) {
    const std::string& scheme = address.scheme();
    if (scheme == "https")
        return !address.host().empty();
    if (scheme == "http")
        return isLoopbackHost(address.host());
    return scheme == "file";
}

ComponentManifest RuntimeInstaller::fetchManifest(const URL& address) {
    if (!isAllowedSource(address))
        throw manifestNotOverHTTPS(address);
    std::string bytes;
    if (address.isFileURL()) {
        const std::optional<fs::path> path = address.filePath();
        // Cleared so that an old error is not reported as the cause. If the read fails without
        // setting errno, or the address has no path, EISDIR is reported instead.
        errno = 0;
        std::optional<std::string> read = path ? readWholeFile(*path) : std::nullopt;
        if (!read)
            throw std::system_error(errno != 0 ? errno : EISDIR, std::generic_category(),
                                    "Could not read " + address.absoluteString());
        bytes = std::move(*read);
    } else {
        bytes = fetchManifestBytes(address);
    }
    const ComponentManifest manifest = decodeJSONText<ComponentManifest>(bytes);
    // Any version but the supported one is refused, a lower one included. The text has been
    // decoded by then, so a manifest whose shape does not fit fails as a decoding error first.
    if (manifest.formatVersion != ComponentManifest::supportedFormatVersion)
        throw NuvikError::downloadFailed(
            "This version of Nuvik is too old for the available components. Download the latest Nuvik.");
    // Package addresses may be relative to the manifest, so their schemes can be judged only after
    // this step.
    ComponentManifest resolved = manifest.resolved(address);
    // A manifest from the network may not point at files on this machine.
    if (!address.isFileURL()) {
        for (const auto& package : resolved.runtimes) {
            if (package.url.isFileURL())
                throw notOfferedOverHTTPS(package.name);
        }
    }
    return resolved;
}

// The first code point of a character decides for the whole character, so a letter keeps the marks
// that follow it, and a refused character becomes one "-" however many code points it has. "wine
// 9.0/arm" becomes "wine-9.0-arm"; with the slash gone, an id cannot add a folder to the path.
// Different ids can share a name ("a b" and "a/b"), in which case the checksum in install tells
// their archives apart.
std::string RuntimeInstaller::fileSafeName(std::string_view id) {
    const icu::UnicodeString text = UnicodeText::icuString(id);
    std::string out;
    for (const auto& [start, end] : UnicodeText::characterRanges(text)) {
        const icu::UnicodeString character = text.tempSubStringBetween(start, end);
        const UChar32 first = character.char32At(0);
        const bool keep = (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || character == u"-" ||
                          character == u"_" || character == u".";
        if (keep)
            out += UnicodeText::utf8(character);
        else
            out.push_back('-');
    }
    return out;
}

// A fixed allowance plus 40 times the archive: 1,000,000 bytes may unpack to 67,108,864 +
// 40,000,000 = 107,108,864. The fixed part leaves room for tiny archives, where the 512 bytes
// charged for each entry weigh heavily.
std::uintmax_t RuntimeInstaller::unpackedByteCeiling(std::uintmax_t archiveBytes) {
    constexpr std::uintmax_t floor = 64u << 20;
    constexpr std::uintmax_t ratio = 40;
    const std::uintmax_t limit = std::numeric_limits<std::uintmax_t>::max();
    // The division tests for overflow before the multiplication could wrap round to a small
    // ceiling; beyond that point the largest value is used.
    return archiveBytes > (limit - floor) / ratio ? limit : floor + archiveBytes * ratio;
}

// A negative size counts as zero, because converted to unsigned it would become a huge number. At
// the lowest ceiling, 67,108,864 / 512 = 131,072 empty entries still pass and the next one is
// refused.
std::uintmax_t RuntimeInstaller::unpackedEntryCost(std::int64_t size) {
    // Every entry counts at least one block, so a flood of empty entries reaches the ceiling too.
    return 512 + static_cast<std::uintmax_t>(std::max<std::int64_t>(size, 0));
}

namespace {

// Whether the link at `relative` (below the resolved root) leads outside the root when the file system
// follows it: every link met on the way is followed in turn, so "d -> ." makes "d/d/.." the root's
// parent. A chain of more than 40 links counts as leading outside.
bool leadsOutside(const fs::path& root, const std::string& rootPath, std::string_view relative) {
    // `at` is the place reached so far, as components below the root, and `pending` holds what is
    // still to be walked. For a link a/b with target "../../x", `at` becomes [a] and `pending`
    // [.., .., x]; the first ".." empties `at` and the second one leads outside. With "../x" the
    // walk ends at [x], inside.
    std::vector<std::string> at = pathComponents(relative);
    std::deque<std::string> pending;
    int hops = 0;
    // Takes the place of the link at the end of `at` with its target's components; false when the
    // target is absolute and outside the root.
    const auto follow = [&]() {
        std::error_code ec;
        const fs::path target = fs::read_symlink(root / joined(at), ec);
        // A relative target is counted from the folder that holds the link, so the link's own name
        // goes first.
        at.pop_back();
        if (ec)
            return true; // unreadable: the file system could not follow it either
        std::string text = target.string();
        if (target.is_absolute()) {
            // The closing slash keeps a neighbour from matching: for the root /r/e, "/r/e2/" does
            // not start with "/r/e/", while a link to the root itself does match and leaves an
            // empty rest.
            const std::string absolute = standardizedPath(target).string() + "/";
            if (!absolute.starts_with(rootPath))
                return false;
            // An absolute target starts again from the root, whatever was walked before.
            at.clear();
            text = absolute.substr(rootPath.size());
        }
        const auto parts = pathComponents(text);
        // The target goes in front of what is pending, since the rest of the path continues from
        // wherever the link leads.
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return true;
    };
    if (!follow())
        return true;
    while (!pending.empty()) {
        std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            // An empty `at` is the root itself, so one more step up leaves it, even if later
            // components would come back in.
            if (at.empty())
                return true;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(part));
        struct stat st {};
        // Each component is tested as soon as it is added, so a ".." after a link climbs from the
        // link's target and not from the folder that holds the link. A missing file is no link and
        // is simply walked over by name.
        if (::lstat((root / joined(at)).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (++hops > 40 || !follow())
                return true;
        }
    }
    return false;
}

} // namespace

// A root that cannot be resolved gives nothing, the same answer as a folder with no escaping link.
std::optional<std::string> RuntimeInstaller::firstEscapingLink(const fs::path& root) {
    std::error_code ec;
    // Resolved first so that links above the root have no part in the comparison with absolute
    // targets.
    const fs::path resolvedRoot = fs::canonical(root, ec);
    if (ec)
        return std::nullopt;
    const std::string rootPath = standardizedPath(resolvedRoot).string() + "/";
    std::optional<std::string> found;
    FolderWalker::walk(resolvedRoot, {.skipsHiddenFiles = false, .skipsPackageDescendants = false},
                       [&](const FolderWalker::Item& item) {
                           if (item.type != FolderWalker::ItemType::symbolicLink)
                               return FolderWalker::Step::proceed;
                           std::error_code readError;
                           // Read here for the message, which quotes the stored target and not the
                           // place the link finally leads to.
                           const fs::path target = fs::read_symlink(fs::path(item.path), readError);
                           if (readError || !leadsOutside(resolvedRoot, rootPath, item.relativePath))
                               return FolderWalker::Step::proceed;
                           found = std::string(item.name) + " \u2192 " + target.string();
                           return FolderWalker::Step::stop;
                       });
    return found;
}

// The order matters: headers are checked before tar writes, the tree is checked while it is still
// in staging, and the rename comes last, so an engine appears under its final name only after
// passing every check.
fs::path RuntimeInstaller::unpack(const fs::path& archive, const fs::path& runtimes) {
    fs::create_directories(runtimes);
    // Staging lies inside the runtimes folder, so the final rename stays within one folder and
    // needs no copy. The random name keeps parallel runs apart.
    const fs::path staging = runtimes / (".staging-" + Uuid::random().uuidString());
    fs::create_directory(staging);
    // Runs on success too, when the engine has already been moved out and just the empty staging
    // folder is left.
    RemoveOnExit removeStaging(staging);

    refuseUnsafeMembers(archive);
    runTar(archive, staging);

    std::vector<fs::path> entries;
    // A second entry beside the engine folder makes the package invalid, so the whole listing is
    // collected and not just the first name.
    const auto listing = FolderWalker::list(staging, true);
    if (!listing)
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), staging.string());
    for (const auto& item : *listing)
        entries.push_back(staging / item.name);
    // The one entry must be a real folder: a link at the top would install a folder from elsewhere.
    if (entries.size() != 1 || !fs::is_directory(fs::symlink_status(entries.front())) ||
        !isExecutableFile(entries.front() / "wine" / "bin" / "wine"))
        throw notARuntime();
    const fs::path entry = entries.front();
    if (std::optional<std::string> link = firstEscapingLink(entry))
        throw escapingLink(*link);
    refuseSpecialFiles(entry);

    const fs::path target = runtimes / entry.filename();
    std::error_code ec;
    // The link itself is looked at, so even a dangling link counts as taken. Without this test the
    // rename could silently replace an empty folder of that name.
    if (fs::exists(fs::symlink_status(target, ec)))
        throw NuvikError::downloadFailed(entry.filename().string() + " is already installed.");
    fs::rename(entry, target);
    return target;
}

// Reports fractions up to 0.8 while the archive is brought in, 0.85 before unpacking and 1.0 at
// the end. A verified archive already in `downloads` skips straight to 0.85.
fs::path RuntimeInstaller::install(const RuntimePackage& package, const fs::path& runtimes, const fs::path& downloads,
                                   const Progress& progress) {
    const auto report = [&](double fraction, const std::string& text) {
        if (progress)
            progress(fraction, text);
    };
    if (!isAllowedSource(package.url))
        throw notOfferedOverHTTPS(package.name);
    fs::create_directories(downloads);
    const fs::path archive = downloads / (fileSafeName(package.id) + ".tar.xz");
    // sha256Hex yields lower-case digits, so a checksum published in capitals has to be lowered
    // before the two are compared.
    const std::string expected = UnicodeText::asciiLowercased(package.sha256);

    // A missing or unreadable archive hashes to nothing, which differs from any text, so it takes
    // the same way as a stale one: removed if there, then fetched anew.
    if (sha256Hex(archive) != expected) {
        removeIgnoringFailure(archive);
        if (!package.url.isFileURL()) {
            const std::string total = megabytes(package.downloadBytes);
            // At least 1, so a package without a stated size does not divide by zero.
            const double denominator = static_cast<double>(std::max<std::int64_t>(package.downloadBytes, 1));
            Downloader::Options options;
            // Receiving 50,000,000 of 200,000,000 bytes reports 0.25 * 0.8 = 0.2. The cap holds
            // the fraction at 0.8 when more arrives than the manifest stated. The callbacks refer
            // to locals of this block and must not be kept beyond it.
            options.onProgress = [&](std::int64_t received) {
                report(std::min(static_cast<double>(received) / denominator, 1.0) * 0.8,
                       "Downloading " + package.name + "\u2026 " + megabytes(received) + " of " + total);
            };
            options.checkAddress = Downloader::httpsOnly([&](const URL&) { return notOfferedOverHTTPS(package.name); });
            // Hashed while the bytes arrived; the archive only takes its name once it matches.
            options.verify = [&](const DownloadedFile& file) {
                report(0.8, "Checking the download\u2026");
                if (file.sha256 != expected)
                    throw checksumMismatch(package.name);
            };
            options.destination = archive;
            if (package.downloadBytes > 0)
                options.expectedBytes = package.downloadBytes;
            Downloader::download(package.url, options);
        } else {
            const fs::path source = package.url.filePath().value_or(fs::path());
            // The copy is hashed, not the source, so the bytes that were checked are the ones
            // unpacked even if the source changes meanwhile.
            const fs::path partial = downloads / ("nuvik-" + Uuid::random().uuidString() + ".download");
            RemoveOnExit removePartial(partial);
            fs::copy_file(source, partial);
            report(0.8, "Checking the download\u2026");
            if (sha256Hex(partial) != expected)
                throw checksumMismatch(package.name);
            // Copy and archive share a folder, so the rename puts the whole file in place at once
            // and a half-written copy never bears the archive's name.
            fs::rename(partial, archive);
            removePartial.release();
        }
    }

    report(0.85, "Unpacking " + package.name + "\u2026");
    const fs::path engine = unpack(archive, runtimes);
    Marker{package.id, package.version, expected, Date::now()}.write(engine / Marker::fileName);
    // Removed only after the marker is written: if unpacking fails, the verified archive stays and
    // the next attempt needs no download.
    removeIgnoringFailure(archive);
    report(1.0, "Installed " + package.name + ".");
    return engine;
}

std::map<std::string, RuntimeInstaller::Marker> RuntimeInstaller::installedMarkers(const fs::path& runtimes) {
    std::map<std::string, Marker> markers;
    // A runtimes folder that cannot be listed counts as empty, and an entry without a readable
    // marker is passed over.
    for (const auto& entry : FolderWalker::list(runtimes).value_or(std::vector<FolderWalker::Entry>{})) {
        if (std::optional<Marker> marker = Marker::read(runtimes / entry.name / Marker::fileName))
            markers.insert_or_assign(marker->id, *marker);
    }
    return markers;
}

Json RuntimeInstaller::Marker::encode() const {
    return Json{{"id", id}, {"version", version}, {"sha256", sha256}, {"installedAt", installedAt.iso8601()}};
}

RuntimeInstaller::Marker RuntimeInstaller::Marker::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    Marker m;
    m.id = r.required<std::string>("id");
    m.version = r.required<std::string>("version");
    m.sha256 = r.required<std::string>("sha256");
    const auto text = r.required<std::string>("installedAt");
    auto date = Date::fromISO8601(text);
    // Text that is no date is reported as a decoding error, so read treats such a marker like any
    // other undecodable one.
    if (!date)
        throw DecodingError("expected an ISO 8601 date", {"installedAt"});
    m.installedAt = *date;
    return m;
}

std::optional<RuntimeInstaller::Marker> RuntimeInstaller::Marker::read(const std::filesystem::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes)
        return std::nullopt;
    try {
        return decodeJSONText<Marker>(*bytes);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

void RuntimeInstaller::Marker::write(const std::filesystem::path& file) const {
    try {
        // A link at the marker's name is replaced, never written through.
        writeFileAtomically(file, writeJSON(encode(), JSONStyle::pretty), LinkHandling::replaceLink);
    } catch (const std::system_error& e) {
        throw NuvikError::persistenceFailed(describeError(e.code()));
    }
}

} // namespace nuvik
