// The one road to HTTP(S): every file and document the program fetches comes through here, with its
// SHA-256 computed while the bytes arrive, every address of a redirect chain checked before it is
// asked for, bounded retries of transient failures, and a destination that only ever holds a
// complete, verified file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/URL.h"

namespace nuvik {

// A failure below HTTP (connection, TLS, time-out, name look-up, redirects), sorted into the kinds
// that the retry rule tells apart. The description is the HTTP client's own wording.
class TransferError : public std::runtime_error {
public:
    enum class Code {
        secureConnectionFailed,
        networkConnectionLost,
        timedOut,
        cannotConnectToHost,
        dnsLookupFailed,
        cannotFindHost,
        serverCertificateUntrusted,
        tooManyRedirects,
        badURL,
        other,
    };
    TransferError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

// The caller raised its cancellation flag; the operation stopped and left nothing behind.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// A finished download.
struct DownloadedFile {
    std::filesystem::path file;
    // Of exactly the bytes in `file`, 64 lower-case hexadecimal digits.
    std::string sha256;
    // Where the redirects ended: the address the bytes came from.
    URL finalURL;
    std::int64_t byteCount = 0;
};

class Downloader {
public:
    // The running count of body bytes received in the current attempt; starts again at 0 on a retry.
    using Progress = std::function<void(std::int64_t bytesReceived)>;
    // Called with each address before it is requested (the first one and every redirect target),
    // together with the first one; throws to refuse it. Its error is passed on unchanged.
    using AddressCheck = std::function<void(const URL& address, const URL& firstAddress)>;
    // Called once the body is complete with HTTP 200, before the file takes its final name; throws to
    // refuse it (the file is then removed). Its error is passed on unchanged.
    using Verifier = std::function<void(const DownloadedFile&)>;

    // No file the program fetches comes near this; a body that does is refused, not left to fill the disk.
    static constexpr std::int64_t defaultMaxBytes = std::int64_t{4} << 30;

    struct Options {
        Progress onProgress;
        // Checked while the transfer runs and while waiting between attempts.
        const std::atomic<bool>* cancelled = nullptr;
        // Without one, `httpsOnly` with a refusal naming the address.
        AddressCheck checkAddress;
        Verifier verify;
        // Words the error of a final status other than 200; without one, "The download server answered
        // with HTTP <n>.".
        std::function<NuvikError(long status)> statusError;
        // The body's size as the source declares it (a manifest, a feed): a body that grows past it is
        // cut off and refused. Without one, `maxBytes` is the limit.
        std::optional<std::int64_t> expectedBytes;
        std::int64_t maxBytes = defaultMaxBytes;
        // Where the verified file goes (its folder must exist; an existing file is replaced). Without one,
        // the file is `<temporary folder>/nuvik-<UUID>.download` and the caller owns it.
        std::optional<std::filesystem::path> destination;
    };

    // How every transfer reaches the network. Tests point it at a loopback server of their own.
    struct Settings {
        // Certificate authorities to trust instead of the system's.
        std::optional<std::filesystem::path> caFile;
        // "host:port:address" entries that pin names to addresses (CURLOPT_RESOLVE).
        std::vector<std::string> resolve;
        // "host:port:connect-host:connect-port" entries that send a name's port elsewhere
        // (CURLOPT_CONNECT_TO), so a fixed https address can reach a test server.
        std::vector<std::string> connectTo;
        std::chrono::milliseconds connectTimeout{60'000};
        // A transfer that receives nothing for this long has timed out (whole seconds, at least 1).
        std::chrono::milliseconds idleTimeout{60'000};
        // Attempt n waits n times this before the next one.
        std::chrono::milliseconds retryDelay{2'000};
        int maxRedirects = 10;
        int maxAttempts = 3;
    };
    static Settings settings();
    static void setSettings(Settings settings);

    // Lets a run of the whole program (the end-to-end test) reach a loopback server in place of the
    // real hosts: `NUVIK_DOWNLOAD_CONNECT_TO` holds comma-separated "host:port:connect-host:connect-port"
    // entries and `NUVIK_DOWNLOAD_CA_FILE` the certificate authorities to trust instead of the system's.
    // Only entries whose connect host is a loopback address are taken, and the CA file only together
    // with at least one of them, so these variables can send requests nowhere but to this machine.
    // Returns whether the settings changed.
    static bool useLoopbackFromEnvironment(const std::map<std::string, std::string>& environment);
    static constexpr const char* connectToVariable = "NUVIK_DOWNLOAD_CONNECT_TO";
    static constexpr const char* caFileVariable = "NUVIK_DOWNLOAD_CA_FILE";

    // The transfer failures that are worth another attempt.
    static const std::set<TransferError::Code>& retryableCodes();

    // Downloads with up to three attempts. Errors: "The download server answered with HTTP <n>." for a
    // final status other than 200 (no retry); "The download failed: <description>" for a transfer
    // failure that is not retried or still fails on the last attempt; CancellationError; the address
    // check's and the verifier's errors; std::system_error when the file cannot be written or moved. A
    // body larger than allowed is a transfer failure that is not retried.
    static DownloadedFile download(const URL& url, const Options& options);
    // One attempt; transfer failures are thrown as TransferError.
    static DownloadedFile downloadOnce(const URL& url, const Options& options);

    struct Response {
        long status = 0;
        std::string body;
        URL finalURL;
    };
    struct FetchOptions {
        // Request header lines, "Name: value".
        std::vector<std::string> headers;
        // For the whole exchange, redirects included; without one only the connect and idle limits hold.
        std::optional<std::chrono::milliseconds> timeout;
        // Keeps the final answer's body whatever its status (a 403 page, a 302 without a location);
        // otherwise only a 200 answer's body is kept.
        bool keepsEveryStatusBody = false;
        // Keeps the first `maxBytes` of a larger body and reads past the rest, instead of failing.
        bool truncates = false;
    };
    // One GET of a small document into memory, following redirects under the same address check,
    // without retries or a status check: the caller words its own messages. Throws TransferError
    // (also for a body over `maxBytes`), CancellationError or the address check's error.
    static Response fetch(const URL& url, const AddressCheck& checkAddress, std::size_t maxBytes,
                          const std::atomic<bool>* cancelled, const FetchOptions& fetchOptions);
    // The same with no options (a default argument cannot name this class's own member initialisers).
    static Response fetch(const URL& url, const AddressCheck& checkAddress, std::size_t maxBytes = 64 << 20,
                          const std::atomic<bool>* cancelled = nullptr);

    // Allows https with a host (one of `allowedHosts`, lower case, when any are given), and plain http
    // only to a loopback host and only when the first address was plain http to a loopback host.
    static AddressCheck httpsOnly(std::function<NuvikError(const URL&)> refusal,
                                  std::vector<std::string> allowedHosts = {});
    // Refuses a file whose SHA-256 differs from `expected` (compared in lower case) with `mismatch`.
    static Verifier expectSHA256(std::string expected, NuvikError mismatch);
};

} // namespace nuvik
