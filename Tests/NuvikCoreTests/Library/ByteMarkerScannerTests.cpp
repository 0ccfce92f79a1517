#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "NuvikCore/Library/ByteMarkerScanner.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t chunk = static_cast<std::int64_t>(byteMarkerChunkSize);

// Filler bytes with no marker in them, and the marker written at `at`.
std::string bytesWith(std::size_t size, std::size_t at, const std::string& marker) {
    std::string bytes(size, 'z');
    bytes.replace(at, marker.size(), marker);
    return bytes;
}

TEST(ByteMarkerScanner, FindsMarkersAcrossChunkEdgesButNeverBeyondTheLimit) {
    const std::string marker = "d3d11.dll";
    struct Case {
        const char* label;
        std::size_t size;
        std::size_t at;
        std::int64_t maxBytes;
        bool found;
    };
    const Case cases[] = {
        {"3 bytes before the first chunk's end", 2 * byteMarkerChunkSize, byteMarkerChunkSize - 3, 1 << 30, true},
        {"first byte is the chunk's last", 2 * byteMarkerChunkSize, byteMarkerChunkSize - 1, 1 << 30, true},
        {"wholly in the second chunk", 2 * byteMarkerChunkSize, byteMarkerChunkSize + 5, 1 << 30, true},
        {"ends exactly at the limit", 4096, 100, 109, true},
        {"begins within the limit, ends beyond", 4096, 100, 108, false},
        {"begins beyond the limit", 4096, 200, 150, false},
        {"straddles the limit at a chunk edge", 3 * byteMarkerChunkSize, byteMarkerChunkSize - 3, chunk, false},
        {"limit below one", 4096, 0, 0, false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        const fs::path file = dir / "f.bin";
        test::writeFile(file, bytesWith(c.size, c.at, marker));
        const std::string_view markers[] = {marker};
        EXPECT_EQ(byteMarkersFound(markers, file, c.maxBytes), c.found ? std::set<int>{0} : std::set<int>{}) << c.label;
    }
}

TEST(ByteMarkerScanner, LargeFilesKeepEveryChunkEdge) {
    // Large enough to be scanned on several cores; markers straddle the edges of chunks 1, 4 and 7.
    std::string bytes(8 * byteMarkerChunkSize, 'z');
    const std::string markers[] = {"d3d9.dll", "D3D11.DLL", "vcruntime140.dll", "mscoree.dll"};
    bytes.replace(byteMarkerChunkSize - 3, 8, markers[0]);
    bytes.replace(4 * byteMarkerChunkSize - 1, 9, markers[1]);
    bytes.replace(7 * byteMarkerChunkSize - 15, 16, markers[2]);
    test::TempDir dir;
    test::writeFile(dir / "big.exe", bytes);
    const std::string_view lower[] = {"d3d9.dll", "d3d11.dll", "vcruntime140.dll", "mscoree.dll"};
    EXPECT_EQ(byteMarkersFound(lower, dir / "big.exe", 1LL << 40), (std::set<int>{0, 1, 2}));
    // A limit per marker, in one pass: each is looked for only in its own first bytes.
    const std::int64_t limits[] = {chunk + 5, chunk + 4, 1LL << 40, 1LL << 40};
    EXPECT_EQ(byteMarkersFound(lower, dir / "big.exe", limits), (std::set<int>{0, 2}));
    const std::int64_t small[] = {chunk, chunk, chunk, chunk};
    EXPECT_EQ(byteMarkersFound(lower, dir / "big.exe", small), std::set<int>{});
}

// A large file is scanned on several cores, each reading its own chunks: whatever chunk a marker
// lies in, at an edge, in the short last chunk or past a marker's own limit, the answer is a plain
// search's.
TEST(ByteMarkerScanner, LargeFilesScannedInParallelFindWhatAPlainSearchFinds) {
    const std::vector<std::string> markers = {"d3d11.dll", "vcruntime140.dll", "steam_api64.dll", "xinput1_3.dll",
                                              "eac"};
    const std::vector<std::string_view> views(markers.begin(), markers.end());
    test::TempDir dir;
    const fs::path file = dir / "big.exe";
    std::uint32_t state = 777;
    auto random = [&] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 12; ++round) {
        // Between 5 and 11 chunks, rarely a whole number of them.
        const std::size_t size = 5 * byteMarkerChunkSize + random() % (6 * byteMarkerChunkSize);
        std::string bytes(size, 'z');
        for (std::size_t i = 0; i < size; i += 4096)
            bytes[i] = static_cast<char>(random() >> 24);
        for (int k = 0; k < 3; ++k) {
            const std::string& marker = markers[random() % markers.size()];
            const std::size_t edge = (1 + random() % (size / byteMarkerChunkSize)) * byteMarkerChunkSize;
            std::size_t at = k == 0   ? edge - 1 - random() % marker.size() // across a chunk edge
                             : k == 1 ? size - marker.size() - random() % 3 // in the last chunk
                                      : random() % (size - marker.size());
            at = std::min(at, size - marker.size());
            bytes.replace(at, marker.size(), marker);
        }
        test::writeFile(file, bytes);
        std::vector<std::int64_t> limits;
        std::set<int> expected;
        for (std::size_t i = 0; i < markers.size(); ++i) {
            limits.push_back(random() % 3 == 0 ? static_cast<std::int64_t>(random() % size) : std::int64_t(1) << 40);
            const std::size_t limit =
                static_cast<std::size_t>(std::min<std::int64_t>(limits.back(), std::int64_t(size)));
            if (bytes.substr(0, limit).find(markers[i]) != std::string::npos)
                expected.insert(static_cast<int>(i));
        }
        EXPECT_EQ(byteMarkersFound(views, file, limits), expected) << "round " << round;
    }
}

// Marker sets whose first bytes differ in their low four bits are searched through one table,
// others pair by pair: both give what a plain search of the lower-cased bytes gives.
TEST(ByteMarkerScanner, EveryKindOfMarkerSetFindsWhatAPlainSearchFinds) {
    struct Case {
        const char* label;
        std::vector<std::string> markers;
    };
    const Case cases[] = {
        {"pairs with distinct first nibbles", {"vcruntime140.dll", "msvcp140.dll", "mscoree.dll", "d3d9.dll", "d3d10"}},
        {"first bytes share a nibble", {"d3d12.dll", "toml", "dx", "t5"}},
        {"one marker per pair", {"ab", "cd", "ef", "gh", "ij", "kl"}},
    };
    test::TempDir dir;
    std::uint32_t state = 12345;
    auto random = [&] { return state = state * 1664525u + 1013904223u; };
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            // Filler of every byte value, with some markers dropped in, some in upper case, and some
            // cut short so only their head is there.
            std::string bytes(3000 + random() % 3000, '\0');
            for (char& b : bytes)
                b = static_cast<char>(random() >> 24);
            // Limits that cut off a few bytes, and markers near the limit where the vector search
            // leaves the last bytes to a byte-by-byte one.
            const std::int64_t limit = static_cast<std::int64_t>(bytes.size() - random() % 200);
            for (int k = 0; k < 3; ++k) {
                std::string marker = c.markers[random() % c.markers.size()];
                if (random() % 2 == 0)
                    std::transform(marker.begin(), marker.end(), marker.begin(), ::toupper);
                if (random() % 3 == 0)
                    marker.pop_back();
                const std::size_t at = k == 0 ? static_cast<std::size_t>(limit) - marker.size() - random() % 40
                                              : random() % (bytes.size() - marker.size());
                bytes.replace(at, marker.size(), marker);
            }
            const fs::path file = dir / "f.bin";
            test::writeFile(file, bytes);
            std::string lowered = bytes.substr(0, static_cast<std::size_t>(limit));
            for (char& b : lowered)
                b = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : b;
            std::set<int> expected;
            for (std::size_t i = 0; i < c.markers.size(); ++i) {
                if (lowered.find(c.markers[i]) != std::string::npos)
                    expected.insert(static_cast<int>(i));
            }
            const std::vector<std::string_view> views(c.markers.begin(), c.markers.end());
            EXPECT_EQ(byteMarkersFound(views, file, limit), expected) << c.label << ", round " << round;
        }
    }
}

TEST(ByteMarkerScanner, LowerCasesOnlyTheFilesASCIILetters) {
    test::TempDir dir;
    const fs::path file = dir / "f.bin";
    // "\xC3\x84" is Ä: its bytes are left as they are, so a lower-case ä marker does not match it.
    test::writeFile(file, "xx D3D9.DLL yy Mscoree.Dll zz \xC3\x84rger");
    const std::string_view markers[] = {"d3d9.dll", "mscoree.dll", "\xC3\xA4rger", "absent"};
    EXPECT_EQ(byteMarkersFound(markers, file, 1 << 20), (std::set<int>{0, 1}));

    // The texts come back as the caller wrote them, whatever their case.
    const std::vector<std::string> texts = {"D3D9.dll", "MSCOREE.DLL", "vcruntime140.dll"};
    EXPECT_EQ(markersFound(texts, file, 1 << 20), (std::set<std::string>{"D3D9.dll", "MSCOREE.DLL"}));
}

TEST(ByteMarkerScanner, GivesNothingForEmptyMarkersAndFilesItCannotRead) {
    test::TempDir dir;
    const fs::path file = dir / "f.bin";
    test::writeFile(file, "d3d11.dll d3d9.dll");
    fs::create_directories(dir / "folder.dll");
    ASSERT_EQ(::mkfifo((dir / "pipe.dll").c_str(), 0600), 0);

    const std::string_view withEmpty[] = {"d3d11.dll", "", "d3d9.dll"};
    EXPECT_TRUE(byteMarkersFound(withEmpty, file, 1 << 20).empty());
    EXPECT_TRUE(byteMarkersFound(std::span<const std::string_view>(), file, 1 << 20).empty());

    const std::string_view markers[] = {"d3d11.dll"};
    EXPECT_TRUE(byteMarkersFound(markers, dir / "missing.dll", 1 << 20).empty());
    EXPECT_TRUE(byteMarkersFound(markers, dir / "folder.dll", 1 << 20).empty());
    // A named pipe must neither block the open nor the read.
    auto pipe = std::async(std::launch::async, [&] { return byteMarkersFound(markers, dir / "pipe.dll", 1 << 20); });
    ASSERT_EQ(pipe.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(pipe.get().empty());

    const fs::path locked = dir / "locked.dll";
    test::writeFile(locked, "d3d11.dll");
    fs::permissions(locked, fs::perms::none);
    if (::access(locked.c_str(), R_OK) != 0) { // root reads anything
        EXPECT_TRUE(byteMarkersFound(markers, locked, 1 << 20).empty());
    }
}

} // namespace
} // namespace nuvik
