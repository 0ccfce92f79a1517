/*
 * Checks a byte search over files larger than one read, by planting a needle at chosen offsets
 * around 1 MiB edges and comparing the answer with whether it was planted. Paths that are missing,
 * a folder or a FIFO must answer false.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "NuvikCore/Base/FileSearch.h"
#include "Support/TestSupport.h"

namespace nuvik {
namespace {

TEST(FileSearch, FindsBytesAnywhereIncludingAcrossReadChunks) {
    test::TempDir dir;
    constexpr std::size_t chunk = 1 << 20;
    const std::string needle = "WINEMSYNC";
    struct Case {
        const char* name;
        std::size_t at; // where the needle starts; npos for nowhere
        std::size_t size;
    };
    // At `chunk - 4` the needle is split, with `WINE` before the edge and `MSYNC` after it, so a
    // search that looks at each chunk alone misses it. The offsets ending in `- 9` subtract the
    // needle's length.
    const Case cases[] = {
        {"at the start", 0, 100},
        {"at the very end", 100 - 9, 100},
        {"straddling the first chunk edge", chunk - 4, chunk * 2},
        {"ending exactly at the chunk edge", chunk - 9, chunk * 2},
        {"starting exactly at the chunk edge", chunk, chunk * 2},
        {"in the third chunk", chunk * 2 + 17, chunk * 3},
        {"absent from a large file", std::string::npos, chunk * 3 + 5},
    };
    for (const auto& c : cases) {
        std::string bytes(c.size, 'W'); // a near-miss prefix everywhere
        if (c.at != std::string::npos)
            bytes.replace(c.at, needle.size(), needle);
        test::writeFile(dir / "file", bytes);
        EXPECT_EQ(fileContains(dir / "file", needle), c.at != std::string::npos) << c.name;
    }
    EXPECT_FALSE(fileContains(dir / "missing", needle));
    EXPECT_FALSE(fileContains(dir.path(), needle));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(fileContains(dir / "fifo", needle)); // returns at once rather than waiting for a writer
}

} // namespace
} // namespace nuvik
