#include <gtest/gtest.h>

#include <clocale>

#include "NuvikCore/Installers/RuntimeInstaller.h"
#include "Support/TestSupport.h"

using namespace nuvik;

namespace {

TEST(RuntimeInstaller, SizeTexts) {
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 MB"},
        {999'999, "0 MB"},
        {1'500'000, "1 MB"},
        {999'999'999, "999 MB"},
        {1'000'000'000, "1.0 GB"},
        {1'260'000'000, "1.3 GB"},
        {12'340'000'000, "12.3 GB"},
        {-2'000'000, "-2 MB"},
        {-999'999, "0 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuntimeInstaller::megabytes(c.bytes), c.text) << c.bytes;
}

TEST(RuntimeInstaller, SizeTextIgnoresTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "no German locale here";
    EXPECT_EQ(RuntimeInstaller::megabytes(2'500'000'000), "2.5 GB");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
