#include "NuvikCore/Installers/AppUpdate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/PropertyList.h"
#include "NuvikCore/BuildInfo.h"
#include "NuvikCore/Installers/Downloader.h"
#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "NuvikCore/Platform/Process.h"
#include "NuvikCore/Platform/Trash.h"

namespace nuvik {

namespace fs = std::filesystem;

Json AppRelease::encode() const {
    Json j = Json::object();
    j["version"] = version;
    if (build)
        j["build"] = *build;
    j["url"] = url.absoluteString();
    j["sha256"] = sha256;
    if (size)
        j["size"] = *size;
    if (notes)
        j["notes"] = JSONCodec<std::vector<std::string>>::encode(*notes);
    if (minimumSystemVersion)
        j["minimumSystemVersion"] = *minimumSystemVersion;
    return j;
}

AppRelease AppRelease::decode(const JSONValue& j) {
    if (!j.isObject())
        throw DecodingError("expected an object");
    auto required = [&](const char* key) {
        auto member = j.find(key);
        if (!member)
            throw DecodingError(std::string("missing key ") + key);
        return *member;
    };
    auto optional = [&](const char* key) {
        auto member = j.find(key);
        return member && !member->isNull() ? member : std::nullopt;
    };
    std::optional<URL> url = URL::parse(JSONCodec<std::string>::decode(required("url")));
    if (!url)
        throw DecodingError("expected a URL");
    AppRelease release{JSONCodec<std::string>::decode(required("version")), std::nullopt, *url,
                       JSONCodec<std::string>::decode(required("sha256"))};
    if (const auto v = optional("build"))
        release.build = JSONCodec<long long>::decode(*v);
    if (const auto v = optional("size"))
        release.size = JSONCodec<long long>::decode(*v);
    if (const auto v = optional("notes"))
        release.notes = JSONCodec<std::vector<std::string>>::decode(*v);
    if (const auto v = optional("minimumSystemVersion"))
        release.minimumSystemVersion = JSONCodec<std::string>::decode(*v);
    return release;
}

namespace AppUpdate {

namespace {

NuvikError untrusted() { return NuvikError::downloadFailed("Updates can only come from " + updateHost() + "."); }

NuvikError unreadable() {
    return NuvikError::downloadFailed("The update information from " + updateHost() + " couldn't be read.");
}

NuvikError checksumMismatch() {
    return NuvikError::downloadFailed(
        "The downloaded update didn't match the published checksum, so it wasn't installed.");
}

NuvikError notUnpacked() { return NuvikError::downloadFailed("The update couldn't be unpacked."); }

NuvikError notTheApp() {
    return NuvikError::downloadFailed("The download doesn't contain the Nuvik app, so it wasn't installed.");
}

NuvikError notNewer() {
    return NuvikError::downloadFailed("The download isn't a newer version of Nuvik, so it wasn't installed.");
}

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool isLoopback(const URL& url) { return loopbackHosts().contains(lowercased(url.host())); }

// Every hop of a redirect chain is held to the same rule, and a redirect leads only to https on the
// update host, so the bytes only ever come from the maker. A chain that starts on this machine (a
// release folder under test) may stay on it.
void checkTrusted(const URL& address, const URL& first) {
    if (!isTrusted(address))
        throw untrusted();
    if (address.absoluteString() == first.absoluteString())
        return;
    const bool fromTheMaker = address.scheme() == "https" && trustedHosts().contains(lowercased(address.host()));
    if (!fromTheMaker && !(isLoopback(address) && isLoopback(first)))
        throw untrusted();
}

// One update at a time: a second download or install while one runs is refused at once.
std::atomic<bool> updateBusy{false};

class BusyScope {
public:
    BusyScope() {
        if (updateBusy.exchange(true))
            throw NuvikError::downloadFailed("An update is already being installed.");
    }
    ~BusyScope() { updateBusy.store(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

// A relative name that stays inside the unpack folder: no leading "/" and no "..".
bool isPlainName(std::string_view name) {
    if (name.empty() || name.front() == '/')
        return false;
    const auto parts = pathComponents(name);
    return !parts.empty() && std::find(parts.begin(), parts.end(), "..") == parts.end();
}

// Whether a link stored at `name` with this target points inside the unpack folder.
bool linkStaysInside(std::string_view name, std::string_view target) {
    if (target.empty() || target.front() == '/')
        return false;
    std::vector<std::string> where = pathComponents(name);
    where.pop_back();
    for (const std::string& part : pathComponents(target)) {
        if (part != "..")
            where.push_back(part);
        else if (where.empty())
            return false;
        else
            where.pop_back();
    }
    return true;
}

// Creates the parent folders of `relative` below `root`, refusing to pass through anything that is
// not a real folder, so that no entry is ever written through a link.
fs::path makeParents(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path at = root;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        at /= parts[i];
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw notUnpacked();
        } else if (::mkdir(at.c_str(), 0755) != 0) {
            throw notUnpacked();
        }
    }
    return at / parts.back();
}

// Counts what an archive unpacks to against the ceiling of its size.
class UnpackBudget {
public:
    explicit UnpackBudget(const fs::path& archive) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(archive, ec);
        ceiling_ = RuntimeInstaller::unpackedByteCeiling(ec ? 0 : size);
    }
    void spend(std::uintmax_t bytes) {
        used_ += bytes;
        if (used_ > ceiling_)
            throw notUnpacked();
    }

private:
    std::uintmax_t ceiling_ = 0;
    std::uintmax_t used_ = 0;
};

void writeData(archive* reader, const fs::path& target, mode_t mode, UnpackBudget& budget) {
    FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        throw notUnpacked();
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw notUnpacked();
        // Sparse entries leave holes between blocks.
        if (offset < written)
            throw notUnpacked();
        // A sparse hole counts as written: a huge offset is as much a bomb as huge data.
        budget.spend(static_cast<std::uintmax_t>(offset - written) + size);
        if (offset != written && ::lseek(fd.get(), offset, SEEK_SET) < 0)
            throw notUnpacked();
        if (!writeAll(fd.get(), std::string_view(static_cast<const char*>(block), size)))
            throw notUnpacked();
        written = offset + static_cast<la_int64_t>(size);
    }
    if (::ftruncate(fd.get(), written) != 0)
        throw notUnpacked();
}

// Unpacks the zip entry by entry, refusing absolute names, "..", links that leave the folder and
// anything that is not a file, folder or link. Owners and special mode bits are never applied.
void unzip(const fs::path& zip, const fs::path& folder) {
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    if (!reader)
        throw notUnpacked();
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), zip.c_str(), 1 << 16) != ARCHIVE_OK)
        throw notUnpacked();
    UnpackBudget budget(zip);
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw notUnpacked();
        const char* rawName = archive_entry_pathname(entry);
        const std::string name = rawName ? rawName : "";
        if (!isPlainName(name))
            throw notUnpacked();
        budget.spend(RuntimeInstaller::unpackedEntryCost(0));
        const auto parts = pathComponents(name);
        const fs::path target = makeParents(folder, parts);
        const mode_t mode = archive_entry_perm(entry) & 0777;
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            if (!isPlainName(hardlink))
                throw notUnpacked();
            // Only an unpacked file, reached through real folders, may be linked again.
            const auto source = pathComponents(hardlink);
            fs::path from;
            try {
                from = realFolderBelow(folder, fs::path(hardlink).parent_path(), false) / source.back();
            } catch (const std::system_error&) {
                throw notUnpacked();
            }
            struct stat st {};
            if (::lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::link(from.c_str(), target.c_str()) != 0)
                throw notUnpacked();
            continue;
        }
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR: {
            struct stat st {};
            if (::lstat(target.c_str(), &st) == 0 ? !S_ISDIR(st.st_mode) : ::mkdir(target.c_str(), 0755) != 0)
                throw notUnpacked();
            break;
        }
        case AE_IFREG:
            writeData(reader.get(), target, mode == 0 ? 0644 : mode, budget);
            break;
        case AE_IFLNK: {
            const char* linkTarget = archive_entry_symlink(entry);
            if (!linkTarget || !linkStaysInside(name, linkTarget) || ::symlink(linkTarget, target.c_str()) != 0)
                throw notUnpacked();
            break;
        }
        default:
            throw notUnpacked();
        }
    }
}

struct BundleRecord {
    std::string identifier;
    std::string version;
};

// "CFBundleIdentifier" and "CFBundleShortVersionString" of the folder's Contents/Info.plist (XML or
// binary); nothing when the file or either string is missing.
std::optional<BundleRecord> readBundleRecord(const fs::path& app) {
    std::error_code ec;
    const std::optional<std::string> bytes = readWholeFile(app / "Contents" / "Info.plist", ec);
    if (!bytes || bytes->size() > (16u << 20))
        return std::nullopt;
    const auto list = PropertyList::parseDictionary(*bytes);
    if (!list)
        return std::nullopt;
    auto string = [&](const char* key) { return list->string(key); };
    std::optional<std::string> identifier = string("CFBundleIdentifier");
    std::optional<std::string> version = string("CFBundleShortVersionString");
    if (!identifier || !version)
        return std::nullopt;
    return BundleRecord{*identifier, *version};
}

bool isWritable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

} // namespace

std::string updateHost() { return lowercased(BuildInfo::updateHost); }

URL feed() { return *URL::parse("https://" + updateHost() + "/nuvik/latest.json"); }

const std::set<std::string>& bundleIdentifiers() {
    static const std::set<std::string> identifiers{BuildInfo::releaseIdentifier, localBuildIdentifier};
    return identifiers;
}

const std::set<std::string>& trustedHosts() {
    static const std::set<std::string> hosts{updateHost(), "www." + updateHost()};
    return hosts;
}

const std::set<std::string>& loopbackHosts() {
    static const std::set<std::string> hosts{"127.0.0.1", "localhost", "::1"};
    return hosts;
}

bool isTrusted(const URL& url) {
    const std::string host = lowercased(url.host());
    if (host.empty())
        return false;
    // The scheme as written: "HTTPS:" is not "https:".
    const std::string& text = url.absoluteString();
    const std::string scheme = text.substr(0, text.find(':'));
    if (scheme == "https" && trustedHosts().contains(host))
        return true;
    return (scheme == "http" || scheme == "https") && loopbackHosts().contains(host);
}

URL feedURL(const std::map<std::string, std::string>& environment) {
    auto it = environment.find(feedEnvironmentVariable);
    if (it != environment.end() && !it->second.empty()) {
        std::optional<URL> url = URL::parse(it->second);
        if (url && isTrusted(*url))
            return *url;
    }
    return feed();
}

std::vector<long long> versionParts(std::string_view version) {
    std::vector<std::string_view> parts;
    while (!version.empty()) {
        const std::size_t dot = version.find('.');
        if (dot != 0)
            parts.push_back(version.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        version.remove_prefix(dot + 1);
    }
    std::vector<long long> out;
    for (const std::string_view piece : parts) {
        std::size_t digits = 0;
        while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9')
            ++digits;
        long long value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + digits, value);
        out.push_back(error == std::errc() && end == piece.data() + digits ? value : 0);
    }
    return out;
}

bool isNewer(std::string_view candidate, std::string_view current) {
    const std::vector<long long> a = versionParts(candidate);
    const std::vector<long long> b = versionParts(current);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const long long x = i < a.size() ? a[i] : 0;
        const long long y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

AppRelease decode(std::string_view data) {
    try {
        return decodeJSONText<AppRelease>(data);
    } catch (const DecodingError&) {
        throw unreadable();
    }
}

Result result(const AppRelease& release, std::string_view currentVersion,
              const HostInfo::OperatingSystemVersion& systemVersion) {
    if (!isNewer(release.version, currentVersion))
        return UpToDate{release.version};
    // The feed's minimum is a macOS version: another system's version (a Linux kernel's, or none
    // read at all) says nothing about it, so it neither refuses nor offers the release there.
    const bool isMacOS = systemVersion.name == "macOS";
    const std::string running = std::to_string(systemVersion.major) + "." + std::to_string(systemVersion.minor) + "." +
                                std::to_string(systemVersion.patch);
    if (isMacOS && release.minimumSystemVersion && isNewer(*release.minimumSystemVersion, running))
        return NeedsNewerMacOS{release};
    return Available{release};
}

Result check(std::string_view currentVersion, const URL& feedAddress) {
    if (!isTrusted(feedAddress))
        throw untrusted();
    std::optional<Downloader::Response> response;
    try {
        response = Downloader::fetch(feedAddress, checkTrusted, 1 << 20, nullptr,
                                     {{"Accept: application/json"}, std::chrono::milliseconds(feedTimeout)});
    } catch (const NuvikError&) {
        throw;
    } catch (const std::exception&) {
        throw NuvikError::downloadFailed("Nuvik couldn't reach " + updateHost() +
                                         ". Check your internet connection and try again.");
    }
    if (response->status != 200)
        throw NuvikError::downloadFailed(updateHost() + " didn't return update information. Try again later.");
    return result(decode(response->body), currentVersion, HostInfo::operatingSystemVersion());
}

namespace {

// The one way a release is fetched: only from the trusted host, with progress against the size the
// feed states, which is also the most the archive may be (below 2 it states nothing).
Downloader::Options releaseDownloadOptions(const AppRelease& release, const std::function<void(double)>& progress) {
    if (!isTrusted(release.url))
        throw untrusted();
    const bool sized = release.size && *release.size >= 2;
    const double expected = sized ? static_cast<double>(*release.size) : 1.0;
    Downloader::Options options;
    options.checkAddress = checkTrusted;
    options.onProgress = [progress, expected](std::int64_t bytes) {
        if (progress)
            progress(std::min(1.0, static_cast<double>(bytes) / expected));
    };
    if (sized)
        options.expectedBytes = *release.size;
    return options;
}

} // namespace

fs::path download(const AppRelease& release, std::string_view currentVersion,
                  const std::function<void(double)>& progress) {
    BusyScope busy;
    const DownloadedFile file = Downloader::download(release.url, releaseDownloadOptions(release, progress));
    RemoveOnExit removeZip(file.file);
    return prepare(file.file, release, currentVersion);
}

std::string archiveFileName(const AppRelease& release) {
    const std::string path = release.url.path();
    const std::size_t slash = path.find_last_of('/');
    std::string name = RuntimeInstaller::fileSafeName(slash == std::string::npos ? path : path.substr(slash + 1));
    // A hidden, empty or dotted name would not be the archive the user looks for.
    if (name.empty() || name.front() == '.')
        name = RuntimeInstaller::fileSafeName("Nuvik-" + release.version) + ".zip";
    return name;
}

fs::path downloadArchive(const AppRelease& release, const fs::path& folder,
                         const std::function<void(double)>& progress) {
    BusyScope busy;
    Downloader::Options options = releaseDownloadOptions(release, progress);
    fs::create_directories(folder);
    // The file takes its name only once its checksum matches, so a wrong file never sits there.
    options.verify = [&](const DownloadedFile& file) {
        if (lowercased(file.sha256) != lowercased(release.sha256))
            throw checksumMismatch();
    };
    options.destination = folder / archiveFileName(release);
    return Downloader::download(release.url, options).file;
}

fs::path prepare(const fs::path& zip, const AppRelease& release, std::string_view currentVersion) {
    const std::optional<std::string> digest = RuntimeInstaller::sha256Hex(zip);
    if (!digest || lowercased(*digest) != lowercased(release.sha256))
        throw checksumMismatch();

    const fs::path folder = fs::temp_directory_path() / ("nuvik-update-" + Uuid::random().uuidString());
    fs::create_directories(folder);
    // A refused update leaves nothing behind.
    RemoveOnExit removeFolder(folder);

    unzip(zip, folder);
    if (RuntimeInstaller::firstEscapingLink(folder))
        throw notUnpacked();

    const fs::path app = folder / appFolderName;
    struct stat st {};
    if (::lstat(app.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw notTheApp();
    const std::optional<BundleRecord> record = readBundleRecord(app);
    if (!record || !bundleIdentifiers().contains(record->identifier))
        throw notTheApp();
    if (record->version != release.version || !isNewer(record->version, currentVersion))
        throw notNewer();
    removeFolder.release();
    return app;
}

bool canReplace(const fs::path& app) {
    if (app.extension() != ".app")
        return false;
    fs::path parent = app.parent_path();
    if (parent.empty())
        parent = ".";
    return isWritable(parent) && isWritable(app);
}

std::optional<fs::path> install(const fs::path& newApp, const fs::path& current) {
    BusyScope busy;
    const auto notPutInPlace = [](const std::string& reason) {
        return NuvikError::downloadFailed("The update couldn't be put in place: " + reason);
    };
    // A rename cannot cross file systems: an update prepared elsewhere is first copied beside the
    // app, while the old copy is still in place.
    fs::path incoming = newApp;
    std::optional<RemoveOnExit> removeStaged;
    const fs::path parent = current.parent_path().empty() ? fs::path(".") : current.parent_path();
    struct stat from {};
    struct stat to {};
    if (::lstat(newApp.c_str(), &from) == 0 && ::stat(parent.c_str(), &to) == 0 && from.st_dev != to.st_dev) {
        incoming = parent / ("." + current.filename().string() + ".nuvik-update-" + Uuid::random().uuidString());
        removeStaged.emplace(incoming);
        std::error_code copyError;
        fs::copy(newApp, incoming, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
        if (copyError)
            throw notPutInPlace(copyError.message());
    }
    fs::path trashed;
    try {
        trashed = Trash::moveToTrash(current);
    } catch (const std::system_error& e) {
        throw notPutInPlace(describeError(e));
    }
    std::error_code moveError;
    fs::rename(incoming, current, moveError);
    if (moveError) {
        std::error_code ignored;
        fs::rename(trashed, current, ignored);
        if (!ignored) {
            // Back in place: the Trash no longer holds it.
            const fs::path info =
                trashed.parent_path().parent_path() / "info" / (trashed.filename().string() + ".trashinfo");
            fs::remove(info, ignored);
        }
        throw notPutInPlace(moveError.message());
    }
    if (removeStaged) {
        removeStaged->release();
        // The prepared copy was moved in spirit: it is not left behind on the other file system.
        std::error_code ignored;
        fs::remove_all(newApp, ignored);
    }
    return trashed;
}

void relaunch(const fs::path& app, pid_t processID) {
    Process::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", relaunchScript, "nuvik-relaunch", std::to_string(processID), app.string()};
    options.environment = Process::environment({}, {});
    // Its own group, so that a signal to the quitting program's group does not stop it.
    options.newProcessGroup = true;
    Process::spawn(options);
}

} // namespace AppUpdate

} // namespace nuvik
