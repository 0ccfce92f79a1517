// The one SHA-256: fed piece by piece (a download hashes its bytes as they arrive), or over a whole file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nuvik {

class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(SHA256&&) noexcept;
    SHA256& operator=(SHA256&&) noexcept;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t size);
    // 64 lower-case hexadecimal digits; the hash starts over afterwards.
    std::string finalizeHex();

    // The file's digest, read 4 MiB at a time; nothing when it cannot be opened or a read fails
    // part way (never the digest of the bytes read so far).
    static std::optional<std::string> hexOfFile(const std::filesystem::path& path);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace nuvik
