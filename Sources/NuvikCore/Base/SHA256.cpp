/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, either from bytes handed over in
 * pieces or from a whole file. Context owns the EVP state and is ready to hash once built. update
 * feeds that state, and finalizeHex reads the digest out and initialises it again. hexOfFile takes
 * a local object through the same steps.
 */
#include "NuvikCore/Base/SHA256.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace nuvik {

struct SHA256::Context {
    EVP_MD_CTX* md = nullptr;
    Context() : md(EVP_MD_CTX_new()) {
        if (md == nullptr || EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    ~Context() { EVP_MD_CTX_free(md); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

SHA256::SHA256() : context_(std::make_unique<Context>()) {}
SHA256::~SHA256() = default;
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

void SHA256::update(const void* data, std::size_t size) {
    // An empty piece never reaches OpenSSL, so a null pointer with size 0 is accepted.
    if (size > 0 && EVP_DigestUpdate(context_->md, data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string SHA256::finalizeHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A finished context takes no more data until it is initialised again, so both calls must
    // succeed before any digits are returned.
    if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1 ||
        EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 finalisation failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half goes first: byte 0xAF gives 'a' and then 'f'.
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 0x0f]);
    }
    return hex;
}

std::optional<std::string> SHA256::hexOfFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr std::size_t pieceSize = 4 * 1024 * 1024;
    std::vector<char> buffer(pieceSize);
    SHA256 hash;
    bool failed = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal can interrupt read before any byte arrives; nothing was hashed, so the call is
        // simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0)
            break;
        // read may return fewer bytes than the buffer holds, so only the first n are hashed.
        hash.update(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return hash.finalizeHex();
}

} // namespace nuvik
