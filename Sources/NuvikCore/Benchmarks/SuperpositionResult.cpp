/*
 * Finds the last results marker in a log and decodes the binary record that follows it. `parse`
 * picks the lines and trims them; `readRecord` restores the Base64 padding, decodes, and checks
 * sizes and values before returning anything. The record is little-endian: minimum, maximum and
 * average as 32-bit floats at bytes 0, 4 and 8, the scene count at byte 12, then one float per
 * scene.
 */
#include "NuvikCore/Benchmarks/SuperpositionResult.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "NuvikCore/Base/UnicodeText.h"

namespace nuvik {

namespace {

constexpr std::string_view marker = "Benchmark results:";
constexpr std::size_t linesSearched = 4;
// A cheap first filter: 24 characters decode to at most 18 bytes, while the smallest accepted
// record takes 16 + 4 = 20. The byte counts in `readRecord` decide.
constexpr std::size_t minimumLineLength = 24;
constexpr std::size_t headerBytes = 16;
constexpr std::uint32_t maximumScenes = 255;
constexpr double maximumFPS = 10000;

// Standard Base64 with "=" padding only at the end; any other character fails.
std::optional<std::string> decodeBase64(std::string_view text) {
    static constexpr auto values = [] {
        std::array<std::int8_t, 256> t{};
        // -1 marks characters outside the alphabet. "=" is one of them, so it fails wherever it
        // isn't counted as padding.
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return t;
    }();
    if (text.size() % 4 != 0)
        return std::nullopt;
    // At most two; a third "=" reaches the table and fails the decode.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const bool padded = last && k >= 4 - padding;
            // Padding adds zero bits to fill the 24-bit group, and the bytes they would form are
            // dropped below: "TWE=" gives the two bytes "Ma".
            const std::int8_t v = padded ? 0 : values[static_cast<unsigned char>(text[i + k])];
            if (v < 0)
                return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        const std::size_t bytes = last ? 3 - padding : 3;
        for (std::size_t k = 0; k < bytes; ++k)
            out.push_back(static_cast<char>(group >> (16 - 8 * k) & 0xFF));
    }
    return out;
}

std::uint32_t littleEndian32(std::string_view data, std::size_t offset) {
    std::uint32_t v = 0;
    // Going through unsigned char stops a byte of 0x80 or more from being sign-extended over the
    // higher bits. The caller must make sure that `offset + 4` lies within the data.
    for (std::size_t k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[offset + k])) << (8 * k);
    return v;
}

double floatAt(std::string_view data, std::size_t offset) {
    return static_cast<double>(std::bit_cast<float>(littleEndian32(data, offset)));
}

// NaN fails both comparisons.
bool inRange(double fps) { return fps >= 0 && fps <= maximumFPS; }

} // namespace

std::optional<SuperpositionResult> SuperpositionResult::readRecord(std::string_view line) {
    if (line.size() < minimumLineLength)
        return std::nullopt;
    std::string padded(line);
    // Accepts records written without padding: 27 characters get one "=". A length one over a
    // multiple of four would get three, which the decoder rejects.
    while (padded.size() % 4 != 0)
        padded.push_back('=');
    const auto data = decodeBase64(padded);
    if (!data || data->size() < headerBytes)
        return std::nullopt;
    const std::uint32_t scenes = littleEndian32(*data, 12);
    if (scenes < 1 || scenes > maximumScenes)
        return std::nullopt;
    // Must come before the scene loop, as `floatAt` doesn't check bounds. Two scenes need 24
    // bytes; bytes beyond the last scene are ignored.
    if (data->size() < headerBytes + 4 * static_cast<std::size_t>(scenes))
        return std::nullopt;

    SuperpositionResult result;
    result.minFPS = floatAt(*data, 0);
    result.maxFPS = floatAt(*data, 4);
    result.averageFPS = floatAt(*data, 8);
    if (!inRange(result.minFPS) || !inRange(result.maxFPS) || !inRange(result.averageFPS))
        return std::nullopt;
    if (!(result.minFPS <= result.averageFPS && result.averageFPS <= result.maxFPS))
        return std::nullopt;
    result.sceneAverages.reserve(scenes);
    for (std::uint32_t i = 0; i < scenes; ++i)
        result.sceneAverages.push_back(floatAt(*data, headerBytes + 4 * i));
    return result;
}

std::optional<SuperpositionResult> SuperpositionResult::parse(std::string_view log) {
    // Every line break ends a line of its own, so "\r\n" leaves an empty line between.
    const auto lines = UnicodeText::lines(log);
    std::size_t markerLine = lines.size();
    // Searches backwards so that the latest results in the log win. `lines.size()` stands for "not
    // found" and also covers an empty log.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].find(marker) != std::string_view::npos) {
            markerLine = i;
            break;
        }
    }
    if (markerLine == lines.size())
        return std::nullopt;
    // The marker's own line isn't read. With "\r\n" breaks every second line is empty, so the four
    // lines reach only two lines of text.
    for (std::size_t i = markerLine + 1; i < lines.size() && i <= markerLine + linesSearched; ++i) {
        if (auto result = readRecord(UnicodeText::trimBlanks(lines[i])))
            return result;
    }
    return std::nullopt;
}

} // namespace nuvik
