/*
 * Carries out HTTP transfers through libcurl, into a file with its SHA-256 or into a string in
 * memory. `download` is a retry loop around `downloadOnce`; `downloadOnce` and `fetch` each build
 * a `Transfer` for a single run, which walks the redirect chain itself and pushes body bytes into
 * a sink the caller supplies. `PartialFile` holds the bytes under a temporary name until the
 * verifier has accepted them and any rename has succeeded. An exception raised in a sink is stored
 * and rethrown once libcurl has returned. The process-wide settings sit behind a mutex, and a
 * transfer works on its own copy.
 */
#include "NuvikCore/Installers/Downloader.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <curl/curl.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Base/SHA256.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik {

namespace fs = std::filesystem;

namespace {

// Held for every access to the object in `sharedSettings`, which hands out a bare reference and
// does no locking itself.
std::mutex settingsMutex;
Downloader::Settings& sharedSettings() {
    static Downloader::Settings settings;
    return settings;
}

// libcurl's global set-up has to come before the first easy handle. `call_once` makes threads that
// start their first transfers together wait until it is done.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A null flag means the caller offers no way to cancel.
bool isCancelled(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

// The grouping decides what is retried: `download` looks the result up in `retryableCodes`. Broken
// streams such as a partial file or an empty reply become `networkConnectionLost` and get another
// attempt, while a certificate failure does not. Codes not listed fall to `other`, which ends the
// download at once.
TransferError::Code codeFor(CURLcode code) {
    using C = TransferError::Code;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return C::cannotFindHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
        return C::dnsLookupFailed;
    case CURLE_COULDNT_CONNECT:
        return C::cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return C::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
        return C::secureConnectionFailed;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return C::networkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return C::serverCertificateUntrusted;
    case CURLE_TOO_MANY_REDIRECTS:
        return C::tooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return C::badURL;
    default:
        return C::other;
    }
}

// Other 3xx answers, such as 304, count as final and go back to the caller with their status.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One transfer: GET requests along a redirect chain, each address checked before it is asked for,
// with only the body of a final 200 answer handed on.
class Transfer {
public:
    // Returns false to stop the transfer; the reason is kept in `bodyError`.
    using BodySink = std::function<bool(const char*, std::size_t)>;

    // Builds the handle and the option lists once; `perform` applies them anew on each hop. Throws
    // `TransferError` when libcurl gives no handle.
    Transfer(const Downloader::Settings& settings, const std::atomic<bool>* cancelled,
             const Downloader::FetchOptions& request = {})
        : settings_(settings), cancelled_(cancelled) {
        initialiseCurlOnce();
        easy_.reset(curl_easy_init());
        if (!easy_)
            throw TransferError(TransferError::Code::other, "The HTTP client could not be started.");
        // `curl_slist_append` takes the old head and returns the head of the extended list, so
        // ownership is given up for the call and taken back from its result. The two loops below
        // work the same way.
        for (const auto& entry : settings_.resolve)
            resolve_.reset(curl_slist_append(resolve_.release(), entry.c_str()));
        for (const auto& entry : settings_.connectTo)
            connectTo_.reset(curl_slist_append(connectTo_.release(), entry.c_str()));
        for (const auto& header : request.headers)
            headers_.reset(curl_slist_append(headers_.release(), header.c_str()));
        // Fixed here as a point in time, not a duration, so that all hops of a redirect chain draw
        // on the same allowance.
        if (request.timeout)
            deadline_ = std::chrono::steady_clock::now() + *request.timeout;
        everyStatus_ = request.keepsEveryStatusBody;
    }

    struct Outcome {
        long status = 0;
        URL finalURL;
    };

    // Runs before each request; where every answer's body is handed on, the sink starts afresh there.
    std::function<void()> hopStarted;

    // Requests one address per round until an answer is not a redirect or names no target. The
    // check runs before the request, so a refused address is never contacted. `first` stays the
    // original address throughout, which lets the check judge a hop by where the chain began.
    Outcome run(const URL& first, const Downloader::AddressCheck& check, BodySink sink) {
        sink_ = std::move(sink);
        URL address = first;
        for (int hop = 0;; ++hop) {
            check(address, first);
            if (hopStarted)
                hopStarted();
            const long status = perform(address);
            if (!isRedirect(status))
                return {status, address};
            // libcurl gives the target as a full address, with a relative Location already
            // resolved. The string belongs to the handle, so it is parsed before the next
            // `perform` resets that handle.
            char* location = nullptr;
            curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location);
            if (location == nullptr)
                return {status, address};
            // `hop` counts the redirects already followed. With a limit of 10, hops 0 to 10 make
            // eleven requests, and a redirect in the eleventh answer throws.
            if (hop >= settings_.maxRedirects)
                throw TransferError(TransferError::Code::tooManyRedirects, "Too many redirects.");
            std::optional<URL> next = URL::parse(location);
            if (!next)
                throw TransferError(TransferError::Code::badURL, std::string("Bad redirect address: ") + location);
            address = *next;
        }
    }

    // Set by `onWrite` when the sink throws, and rethrown by `perform`.
    std::exception_ptr bodyError;

private:
    // Makes one request and returns its HTTP status, whatever that is; only failures below HTTP,
    // cancellation and sink errors throw. The reset drops every option of the previous hop but
    // keeps the handle's open connections and name cache, so everything needed must be set again
    // here.
    long perform(const URL& address) {
        CURL* e = easy_.get();
        curl_easy_reset(e);
        errorBuffer_[0] = '\0';
        // libcurl copies string options, so the temporary text may go away after this statement.
        curl_easy_setopt(e, CURLOPT_URL, address.absoluteString().c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one checked hop at a time, never by the client on its own.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
        // threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
        // Rounded up to whole seconds, the unit libcurl takes here: 1500 ms gives 2, and 0 ms
        // gives 1, because a time of 0 would switch the idle check off. With the limit of 1 byte
        // per second it ends a transfer that has stalled.
        const long idleSeconds = std::max<long>(1, static_cast<long>((settings_.idleTimeout.count() + 999) / 1000));
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, idleSeconds);
        if (settings_.caFile)
            curl_easy_setopt(e, CURLOPT_CAINFO, settings_.caFile->c_str());
        // Unlike strings, lists are not copied: libcurl keeps the pointer, so the members must
        // hold them until the transfer is over. The same goes for the next two lists.
        if (resolve_)
            curl_easy_setopt(e, CURLOPT_RESOLVE, resolve_.get());
        if (connectTo_)
            curl_easy_setopt(e, CURLOPT_CONNECT_TO, connectTo_.get());
        if (headers_)
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_.get());
        if (deadline_) {
            // What is left of the whole exchange's time for this hop, at least a millisecond.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            // A deadline already passed gives a negative remainder, and 0 would mean no limit at
            // all to libcurl; 1 ms makes such a hop time out almost at once.
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, left.count())));
        }
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        // Progress reports are off by default. They are switched on only so that `onProgress` is
        // called and can see the cancellation flag.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);

        const CURLcode code = curl_easy_perform(e);
        // Comes before the code is looked at: a sink that threw shows up in libcurl only as a
        // write error, which would hide the real cause.
        if (bodyError)
            std::rethrow_exception(bodyError);
        // Not a `TransferError`, so the retry loop in `download` lets it through.
        if (code == CURLE_ABORTED_BY_CALLBACK && isCancelled(cancelled_))
            throw CancellationError();
        if (code != CURLE_OK) {
            // The buffer holds the more detailed text but can be empty for some failures; then the
            // generic wording for the code is used.
            std::string description = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(code);
            while (!description.empty() && (description.back() == '\n' || description.back() == ' '))
                description.pop_back();
            throw TransferError(codeFor(code), description);
        }
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // Called by libcurl for each piece of body. Returning anything but the full length makes it
    // abort with a write error, so ignored bodies still report `n` and are read to their end.
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t n = size * count;
        long status = 0;
        curl_easy_getinfo(self->easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        // Bodies of redirects and error answers are not the file.
        if (status != 200 && !self->everyStatus_)
            return n;
        try {
            if (!self->sink_(data, n))
                return 0;
        } catch (...) {
            // An exception must not unwind through libcurl's C frames, so it is parked here and
            // the transfer stopped.
            self->bodyError = std::current_exception();
            return 0;
        }
        return n;
    }

    // A non-zero result makes libcurl stop with `CURLE_ABORTED_BY_CALLBACK`, which `perform` turns
    // into `CancellationError`.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return isCancelled(static_cast<Transfer*>(user)->cancelled_) ? 1 : 0;
    }

    const Downloader::Settings settings_;
    const std::atomic<bool>* cancelled_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    std::unique_ptr<curl_slist, SlistDeleter> resolve_;
    std::unique_ptr<curl_slist, SlistDeleter> connectTo_;
    std::unique_ptr<curl_slist, SlistDeleter> headers_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    BodySink sink_;
    bool everyStatus_ = false;
    // libcurl writes into this array through a stored pointer, as it also stores `this` for the
    // callbacks, so the object must stay in place while it runs.
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

// The unfinished file of one attempt; removed unless it was handed on.
class PartialFile {
public:
    // `O_EXCL` refuses a name that already exists instead of overwriting it. When this throws, the
    // destructor does not run, so such an existing file is not removed either. `O_CLOEXEC` keeps
    // the descriptor out of programs started meanwhile.
    explicit PartialFile(fs::path path) : path_(std::move(path)) {
        fd_ = FileDescriptor(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!fd_)
            throw std::system_error(errno, std::generic_category(), "Could not create " + path_.string());
    }
    ~PartialFile() {
        fd_.reset();
        if (!kept_)
            ::unlink(path_.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void write(const char* data, std::size_t size) {
        if (!writeAll(fd_.get(), std::string_view(data, size)))
            throw std::system_error(errno, std::generic_category(), "Could not write " + path_.string());
    }
    // The descriptor is released first so that the destructor cannot close it a second time, even
    // when this throws. A failed close can be the first report of a lost write, so it counts as an
    // error; an interrupted one does not.
    void close() {
        const int fd = fd_.release();
        if (::close(fd) != 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "Could not write " + path_.string());
    }
    // To be called only when nothing can fail any more, since from then on the destructor leaves
    // the file alone.
    void keep() { kept_ = true; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    FileDescriptor fd_;
    bool kept_ = false;
};

// Sleeps in slices of at most 20 ms so that a raised flag is noticed quickly. The check after the
// loop covers a flag raised during the last slice, and a delay of zero.
void waitBeforeRetry(std::chrono::milliseconds delay, const std::atomic<bool>* cancelled) {
    const auto end = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < end) {
        if (isCancelled(cancelled))
            throw CancellationError();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), end - std::chrono::steady_clock::now()));
    }
    if (isCancelled(cancelled))
        throw CancellationError();
}

} // namespace

// Returns a copy, so a later `setSettings` does not change a transfer already under way.
Downloader::Settings Downloader::settings() {
    std::lock_guard lock(settingsMutex);
    return sharedSettings();
}

void Downloader::setSettings(Settings settings) {
    std::lock_guard lock(settingsMutex);
    sharedSettings() = std::move(settings);
}

// Splits the list at commas and each entry at colons, and keeps an entry only if it has exactly
// four parts. For example, "cdn:443:localhost:8443" is taken, while "cdn:443:localhost" is dropped
// for having three. An empty first part, which libcurl would read as any host, is dropped too. Bad
// entries are skipped without an error.
bool Downloader::useLoopbackFromEnvironment(const std::map<std::string, std::string>& environment) {
    const auto connectTo = environment.find(connectToVariable);
    if (connectTo == environment.end())
        return false;
    std::vector<std::string> entries;
    std::string_view rest = connectTo->second;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // Without a further comma, `find` gives `npos` and `substr` takes all that is left. The
        // colon loop below relies on the same behaviour for its last part.
        const std::string_view entry = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // host:port:connect-host:connect-port, the connect host a loopback address.
        std::vector<std::string_view> parts;
        for (std::string_view piece = entry;;) {
            const std::size_t colon = piece.find(':');
            parts.push_back(piece.substr(0, colon));
            if (colon == std::string_view::npos)
                break;
            piece = piece.substr(colon + 1);
        }
        if (parts.size() == 4 && !parts[0].empty() && (parts[2] == "127.0.0.1" || parts[2] == "localhost"))
            entries.emplace_back(entry);
    }
    if (entries.empty())
        return false;
    Settings changed = settings();
    // Replaces any earlier entries instead of adding to them; the settings not touched here keep
    // their values.
    changed.connectTo = std::move(entries);
    if (const auto ca = environment.find(caFileVariable); ca != environment.end() && !ca->second.empty())
        changed.caFile = std::filesystem::path(ca->second);
    setSettings(std::move(changed));
    return true;
}

const std::set<TransferError::Code>& Downloader::retryableCodes() {
    using C = TransferError::Code;
    static const std::set<C> codes{C::secureConnectionFailed, C::networkConnectionLost, C::timedOut,
                                   C::cannotConnectToHost,    C::dnsLookupFailed,       C::cannotFindHost};
    return codes;
}

// The host list binds https addresses only and is compared exactly; an empty list admits any host.
// A chain that began with https cannot drop to http, even on a loopback host, because `first` must
// be http as well. Any other scheme leaves `allowed` false.
Downloader::AddressCheck Downloader::httpsOnly(std::function<NuvikError(const URL&)> refusal,
                                               std::vector<std::string> allowedHosts) {
    return [refusal = std::move(refusal), hosts = std::move(allowedHosts)](const URL& address, const URL& first) {
        const bool hostAllowed = hosts.empty() || std::find(hosts.begin(), hosts.end(), address.host()) != hosts.end();
        bool allowed = false;
        if (address.scheme() == "https")
            allowed = !address.host().empty() && hostAllowed;
        else if (address.scheme() == "http")
            allowed = isLoopbackHost(address.host()) && first.scheme() == "http" && isLoopbackHost(first.host());
        if (!allowed)
            throw refusal(address);
    };
}

// Only `expected` needs lower-casing, once, because the computed digest is lower case already.
Downloader::Verifier Downloader::expectSHA256(std::string expected, NuvikError mismatch) {
    return [expected = UnicodeText::asciiLowercased(expected),
            mismatch = std::move(mismatch)](const DownloadedFile& file) {
        if (file.sha256 != expected)
            throw mismatch;
    };
}

// The order matters: the body is received, the file closed, verified, moved, and only then kept.
// An exception at any point before `keep` makes `PartialFile` remove the temporary file, so an
// existing destination stays untouched until the rename.
DownloadedFile Downloader::downloadOnce(const URL& url, const Options& options) {
    const Settings current = settings();
    const AddressCheck check = options.checkAddress ? options.checkAddress : httpsOnly([](const URL& address) {
        return NuvikError::downloadFailed("The download failed: " + address.absoluteString() +
                                          " is not offered over HTTPS.");
    });
    // Placing the temporary file beside the destination keeps the rename within one folder; a
    // rename across file systems would fail.
    const fs::path folder = options.destination ? options.destination->parent_path() : fs::temp_directory_path();
    PartialFile partial(folder / ("nuvik-" + Uuid::random().uuidString() + ".download"));

    SHA256 hash;
    std::int64_t received = 0;
    // A declared size takes the place of `maxBytes`; a negative one is ignored. A declared size of
    // 0 is valid and refuses the first body byte.
    const std::int64_t limit =
        options.expectedBytes && *options.expectedBytes >= 0 ? *options.expectedBytes : options.maxBytes;
    Transfer transfer(current, options.cancelled);
    const Transfer::Outcome outcome = transfer.run(url, check, [&](const char* data, std::size_t size) {
        // Tested before writing, so the file never grows past the limit: with a limit of 100 and
        // 90 received, a piece of 10 passes and one of 11 throws. The code `other` keeps it from
        // being retried.
        if (static_cast<std::uint64_t>(received) + size > static_cast<std::uint64_t>(limit))
            throw TransferError(TransferError::Code::other,
                                "The server sent more than the " + std::to_string(limit) + " bytes expected.");
        partial.write(data, size);
        hash.update(data, size);
        received += static_cast<std::int64_t>(size);
        if (options.onProgress)
            options.onProgress(received);
        return true;
    });
    // Also reached by a redirect status without a target. Being no `TransferError`, the error is
    // not retried.
    if (outcome.status != 200) {
        if (options.statusError)
            throw options.statusError(outcome.status);
        throw NuvikError::downloadFailed("The download server answered with HTTP " + std::to_string(outcome.status) +
                                         ".");
    }
    partial.close();

    // During verification `file` is still the temporary path; it changes to the destination only
    // after the move.
    DownloadedFile result{partial.path(), hash.finalizeHex(), outcome.finalURL, received};
    if (options.verify)
        options.verify(result);
    if (options.destination) {
        std::error_code ec;
        fs::rename(partial.path(), *options.destination, ec);
        if (ec)
            throw std::system_error(ec, "Could not move the download to " + options.destination->string());
        result.file = *options.destination;
    }
    partial.keep();
    return result;
}

// Each attempt starts from nothing with a new temporary file. With 3 attempts and a delay of 2 s,
// it waits 2 s after the first failure and 4 s after the second, and the third is reported at
// once. Only `TransferError` is caught; other errors leave directly.
DownloadedFile Downloader::download(const URL& url, const Options& options) {
    const Settings current = settings();
    for (int attempt = 1;; ++attempt) {
        try {
            return downloadOnce(url, options);
        } catch (const TransferError& error) {
            if (attempt >= current.maxAttempts || !retryableCodes().contains(error.code()))
                throw NuvikError::downloadFailed(std::string("The download failed: ") + error.what());
        }
        waitBeforeRetry(attempt * current.retryDelay, options.cancelled);
    }
}

Downloader::Response Downloader::fetch(const URL& url, const AddressCheck& checkAddress, std::size_t maxBytes,
                                       const std::atomic<bool>* cancelled) {
    return fetch(url, checkAddress, maxBytes, cancelled, FetchOptions{});
}

// Returns the final status without judging it. Unless `keepsEveryStatusBody` is set, an answer
// other than 200 comes back with an empty body.
Downloader::Response Downloader::fetch(const URL& url, const AddressCheck& checkAddress, std::size_t maxBytes,
                                       const std::atomic<bool>* cancelled, const FetchOptions& fetchOptions) {
    std::string body;
    Transfer transfer(settings(), cancelled, fetchOptions);
    // Only the final answer's body is kept.
    transfer.hopStarted = [&] { body.clear(); };
    const Transfer::Outcome outcome = transfer.run(url, checkAddress, [&](const char* data, std::size_t size) {
        // The body never exceeds `maxBytes`, so the subtraction below cannot wrap. When truncating
        // with a limit of 100 and 95 held, a piece of 20 adds 5 bytes and later pieces add none,
        // while the transfer still runs to its end.
        if (body.size() + size > maxBytes) {
            if (!fetchOptions.truncates)
                throw TransferError(TransferError::Code::other,
                                    "The answer is larger than " + std::to_string(maxBytes) + " bytes.");
            body.append(data, maxBytes - body.size());
            return true;
        }
        body.append(data, size);
        return true;
    });
    return Response{outcome.status, std::move(body), outcome.finalURL};
}

} // namespace nuvik
