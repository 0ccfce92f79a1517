#include "NuvikCore/Benchmarks/FrameTimeStatistics.h"

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/Parallel.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "NuvikCore/Base/Hashing.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik {

// MARK: - Statistics

namespace {
bool isUsable(double frameTimeMs) { return std::isfinite(frameTimeMs) && frameTimeMs > 0; }

// The bits of a positive double order like its value; below the sign, always clear here, the
// exponent and five bits of the fraction sort the usable frame times into buckets in value order.
constexpr std::size_t bucketCount = std::size_t(1) << 16;
std::size_t bucketOf(double usable) { return static_cast<std::size_t>(std::bit_cast<std::uint64_t>(usable) >> 47); }

// The usable values of the buckets [firstBucket, endBucket) in the capture's order; they hold the
// sorted positions [base, base + values.size()).
struct Part {
    std::size_t firstBucket = 0;
    std::size_t endBucket = 0;
    std::size_t base = 0;
    std::vector<double> values;

    bool holds(std::size_t bucket) const { return bucket - firstBucket < endBucket - firstBucket; }
    std::vector<double>::iterator at(std::size_t rank) {
        return values.begin() + static_cast<std::ptrdiff_t>(rank - base);
    }
    // Puts the value of sorted position `index` there, when [from, to) holds just the values of
    // sorted positions from..to-1 in any order; the last of them is simply the largest.
    double select(std::size_t from, std::size_t index, std::size_t to) {
        if (index + 1 == to)
            std::iter_swap(std::max_element(at(from), at(to)), at(index));
        else
            std::nth_element(at(from), at(index), at(to));
        return *at(index);
    }
};
} // namespace

std::optional<FrameTimeStatistics> FrameTimeStatistics::make(std::span<const double> frameTimesMs, double budgetMs) {
    // Only a few order statistics are needed, so the capture is neither sorted nor copied whole: one
    // pass counts the usable values by bucket, which tells the buckets that hold the median and the
    // worst frames, and a second copies just those values, to be partitioned: the median splits its
    // part in two halves, and the worst frames and the 99th percentile are then selected in the upper
    // half or a part of their own. The sum runs over the values in their given order.
    std::vector<std::size_t> counts(bucketCount);
    std::size_t n = 0;
    double sum = 0;
    for (double v : frameTimesMs) {
        if (isUsable(v)) {
            ++counts[bucketOf(v)];
            ++n;
            sum += v;
        }
    }
    if (n < minimumFrameCount)
        return std::nullopt;
    const std::size_t middle = n / 2;
    const std::size_t worstCount = std::max<std::size_t>(1, n / 100);
    const std::size_t worstStart = n - worstCount;
    const auto p99Index = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) * 0.99));

    // below[b]: the usable values in the buckets before b.
    std::vector<std::size_t> below(bucketCount + 1);
    for (std::size_t b = 0; b < bucketCount; ++b)
        below[b + 1] = below[b] + counts[b];
    const auto bucketOfRank = [&below](std::size_t rank) {
        return static_cast<std::size_t>(std::upper_bound(below.begin(), below.end(), rank) - below.begin()) - 1;
    };
    Part low;
    low.firstBucket = bucketOfRank(n % 2 == 0 ? middle - 1 : middle);
    low.endBucket = bucketOfRank(middle) + 1;
    Part high;
    high.firstBucket = bucketOfRank(std::min(p99Index, worstStart));
    high.endBucket = bucketCount;
    // When the median's buckets reach those of the worst frames, one part holds them all.
    const bool onePart = high.firstBucket < low.endBucket;
    if (onePart) {
        low.endBucket = bucketCount;
        high.endBucket = high.firstBucket;
    }
    low.base = below[low.firstBucket];
    high.base = below[high.firstBucket];
    // Each value is written to the next place of both parts and counted where it belongs: no branch
    // to mispredict on values that fall in the parts at random.
    const std::size_t lowSize = below[low.endBucket] - low.base;
    const std::size_t highSize = below[high.endBucket] - high.base;
    low.values.resize(lowSize + 1);
    high.values.resize(highSize + 1);
    std::size_t lowCount = 0;
    std::size_t highCount = 0;
    for (double v : frameTimesMs) {
        if (!isUsable(v))
            continue;
        const std::size_t bucket = bucketOf(v);
        const bool inLow = low.holds(bucket);
        low.values[lowCount] = v;
        lowCount += inLow ? 1 : 0;
        high.values[highCount] = v;
        highCount += !inLow && high.holds(bucket) ? 1 : 0;
    }
    low.values.resize(lowSize);
    high.values.resize(highSize);

    const std::size_t lowEnd = low.base + low.values.size();
    double median = low.select(low.base, middle, lowEnd);
    if (n % 2 == 0)
        median = (*std::max_element(low.at(low.base), low.at(middle)) + median) / 2;

    Part& worst = onePart ? low : high;
    const std::size_t upperStart = onePart ? middle + 1 : high.base;
    if (worstStart > upperStart)
        worst.select(upperStart, worstStart, n);
    std::sort(worst.at(worstStart), worst.at(n));
    double worstSum = 0;
    for (auto it = worst.at(worstStart); it != worst.at(n); ++it)
        worstSum += *it;

    double p99 = p99Index < worstStart && p99Index >= upperStart ? worst.select(upperStart, p99Index, worstStart)
                                                                 : *worst.at(p99Index);

    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    std::int64_t overBudget = 0;
    std::int64_t stutters = 0;
    const double budgetLimit = budgetMs * 1.05;
    const double stutterLimit = median * 2;
    for (double v : frameTimesMs) {
        if (!isUsable(v))
            continue;
        squares += (v - mean) * (v - mean);
        if (v > budgetLimit)
            ++overBudget;
        if (v > stutterLimit)
            ++stutters;
    }

    FrameTimeStatistics s;
    s.frameCount = static_cast<std::int64_t>(n);
    s.averageFPS = static_cast<double>(n) * 1000 / sum;
    s.onePercentLowFPS = 1000 / (worstSum / static_cast<double>(worstCount));
    s.p99FrameTimeMs = p99;
    s.medianFrameTimeMs = median;
    s.standardDeviationMs = std::sqrt(squares / static_cast<double>(n));
    s.overBudgetRatio = static_cast<double>(overBudget) / static_cast<double>(n);
    s.stutterCount = stutters;
    return s;
}

bool FrameTimeStatistics::meetsTarget(int fps) const {
    const double target = fps;
    return averageFPS >= 0.97 * target && onePercentLowFPS >= 0.75 * target && overBudgetRatio <= 0.05;
}

Json FrameTimeStatistics::encode() const {
    Json j = Json::object();
    j["frameCount"] = frameCount;
    j["averageFPS"] = averageFPS;
    j["onePercentLowFPS"] = onePercentLowFPS;
    j["p99FrameTimeMs"] = p99FrameTimeMs;
    j["medianFrameTimeMs"] = medianFrameTimeMs;
    j["standardDeviationMs"] = standardDeviationMs;
    j["overBudgetRatio"] = overBudgetRatio;
    j["stutterCount"] = stutterCount;
    return j;
}

FrameTimeStatistics FrameTimeStatistics::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    FrameTimeStatistics s;
    s.frameCount = r.required<long long>("frameCount");
    s.averageFPS = r.required<double>("averageFPS");
    s.onePercentLowFPS = r.required<double>("onePercentLowFPS");
    s.p99FrameTimeMs = r.required<double>("p99FrameTimeMs");
    s.medianFrameTimeMs = r.required<double>("medianFrameTimeMs");
    s.standardDeviationMs = r.required<double>("standardDeviationMs");
    s.overBudgetRatio = r.required<double>("overBudgetRatio");
    s.stutterCount = r.required<long long>("stutterCount");
    return s;
}

// MARK: - CSV import

namespace FrameTimeCSV {

namespace {

// Whether the byte is one of the ASCII line breaks (LF, VT, FF, CR).
inline bool isASCIIBreak(char c) { return c >= 0x0A && c <= 0x0D; }

// Most lines hold only plain bytes: none that may begin a line break or a cluster with a comma,
// that is none below 0x0E or above 0x7F. Scans from `p` for the first other byte, noting on the way
// the positions of up to `wanted` commas before it, so a plain line is split in this one pass; every
// comma in it stands alone and its only blank is the space.
inline const char* scanPlain(const char* p, const char* const end, const char** commas, std::size_t wanted,
                             std::size_t& found) {
    found = 0;
#if defined(__SSE2__)
    // Signed, the bytes above 0x7F are negative and fall below 0x0E too.
    const __m128i limit = _mm_set1_epi8(0x0E);
    const __m128i comma = _mm_set1_epi8(',');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto special = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, limit)));
        if (found < wanted) {
            auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
            if (special != 0)
                bits &= (special & (0u - special)) - 1;
            for (; bits != 0 && found < wanted; bits &= bits - 1)
                commas[found++] = p + __builtin_ctz(bits);
        }
        if (special != 0)
            return p + __builtin_ctz(special);
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x0E || c > 0x7F)
            return p;
        if (c == ',' && found < wanted)
            commas[found++] = p;
    }
    return end;
}

// The text without leading and trailing spaces: trimBlanks for plain bytes.
inline std::string_view trimSpaces(const char* begin, const char* end) {
    while (begin < end && *begin == ' ')
        ++begin;
    while (end > begin && end[-1] == ' ')
        --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

// The end of the line starting at `p`; `breakLen` is the length of the break there (0 at the end).
inline const char* lineEnd(const char* p, const char* end, std::size_t& breakLen) {
    std::size_t noCommas = 0;
    p = scanPlain(p, end, nullptr, 0, noCommas);
    if (p < end && isASCIIBreak(*p)) {
        breakLen = 1;
        return p;
    }
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    for (std::size_t at = UnicodeText::possibleLineBreak(rest, 0); at < rest.size();
         at = UnicodeText::possibleLineBreak(rest, at + 1)) {
        breakLen = UnicodeText::lineBreakLength(rest, at);
        if (breakLen)
            return p + at;
    }
    breakLen = 0;
    return end;
}

// Scans one data line for the cell at `column` (empty cells count) and returns the line's end. A
// comma that forms one character with a neighbour (a combining mark after it, say) is text.
inline const char* scanDataLine(const char* p, const char* end, std::size_t column, std::string_view& cell,
                                bool& hasCell, std::size_t& breakLen) {
    const char* const stop = lineEnd(p, end, breakLen);
    const std::string_view line(p, static_cast<std::size_t>(stop - p));
    std::size_t index = 0;
    std::size_t cellStart = 0;
    hasCell = false;
    for (std::size_t comma = line.find(',');; comma = line.find(',', comma + 1)) {
        if (comma == std::string_view::npos) {
            if (index == column) {
                cell = line.substr(cellStart);
                hasCell = true;
            }
            return stop;
        }
        if (!UnicodeText::standsAlone(line, comma))
            continue;
        if (index == column) {
            cell = line.substr(cellStart, comma - cellStart);
            hasCell = true;
            return stop;
        }
        ++index;
        cellStart = comma + 1;
    }
}

using UnicodeText::trimBlanks;

constexpr std::string_view headerNames[] = {"msbetweenpresents", "frametime", "frame_time", "frametime_ms", "ms"};

bool isHeaderName(std::string_view cell) {
    return std::any_of(std::begin(headerNames), std::end(headerNames),
                       [cell](std::string_view name) { return UnicodeText::equalsIgnoringASCIICase(cell, name); });
}

struct Header {
    std::size_t column = 0;
    // MangoHud's logs name their frame times "frametime" beside an "fps" column; its 0.6 releases
    // write microseconds there, later ones milliseconds, and the fps column tells which.
    std::optional<std::size_t> fpsColumn;
};

// The position of the leftmost frame-time cell when the line is the header. Empty cells count, as
// they do in the data lines, so that the position names the same column in both.
std::optional<Header> headerColumn(std::string_view line) {
    // Every name holds an "m"; most lines of numbers hold none and are passed over at once.
    if (line.find_first_of("mM") == std::string_view::npos)
        return std::nullopt;
    std::optional<Header> header;
    bool namedFrametime = false;
    std::optional<std::size_t> fps;
    std::size_t index = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        while (comma != std::string_view::npos && !UnicodeText::standsAlone(line, comma)) {
            comma = line.find(',', comma + 1);
        }
        const std::string_view cell =
            trimBlanks(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
        if (!header && isHeaderName(cell)) {
            header = Header{index, std::nullopt};
            namedFrametime = UnicodeText::equalsIgnoringASCIICase(cell, "frametime");
        } else if (!fps && UnicodeText::equalsIgnoringASCIICase(cell, "fps")) {
            fps = index;
        }
        if (comma == std::string_view::npos)
            break;
        ++index;
        start = comma + 1;
    }
    if (header && namedFrametime)
        header->fpsColumn = fps;
    return header;
}

// A frame time in microseconds goes with the frame rate a million divided by it.
bool isMicroseconds(double frameTime, std::optional<double> fps) {
    if (!fps || !(*fps > 0) || !(frameTime > 0) || !std::isfinite(*fps * frameTime))
        return false;
    return std::abs(*fps * frameTime / 1e6 - 1) < 0.01;
}

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The usual frame time, a few digits with an optional point and minus sign, read exactly: when the
// digits as an integer fit a double's 53 bits and at most 22 of them follow the point, both that
// integer and the power of ten are exact doubles, so their one rounded quotient is the correctly
// rounded value that strtod gives. Nothing for every other text.
inline std::optional<double> readShortDecimal(std::string_view text) {
    static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Fifteen digits stay below 2^53.
    constexpr std::ptrdiff_t maxDigits = 15;
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    const char* const start = p;
    std::uint64_t digits = 0;
    for (; p < end && isDigit(*p); ++p)
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    const std::ptrdiff_t whole = p - start;
    std::ptrdiff_t fraction = 0;
    if (p < end && *p == '.') {
        const char* const fractionStart = ++p;
        for (; p < end && isDigit(*p); ++p)
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        fraction = p - fractionStart;
    }
    if (p != end || whole + fraction == 0 || whole + fraction > maxDigits)
        return std::nullopt;
    const double value = static_cast<double>(digits) / powersOfTen[fraction];
    return negative ? -value : value;
}

} // namespace

std::optional<double> readNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const char first = text.front();
    // strtod would skip these; a number must start at the first character.
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return std::nullopt;

    // Plain decimals take the fast path; from_chars accepts a subset of strtod's forms and rounds the
    // same way, so anything it does not read whole is left to strtod.
    const bool plainDecimal =
        isDigit(first) || first == '.' || (first == '-' && text.size() > 1 && (isDigit(text[1]) || text[1] == '.'));
    if (plainDecimal) {
        if (const auto value = readShortDecimal(text))
            return value;
        double value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec == std::errc() && result.ptr == text.data() + text.size())
            return value;
    }

    char small[64];
    std::string large;
    const char* terminated = small;
    if (text.size() < sizeof small) {
        std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
    } else {
        large.assign(text);
        terminated = large.c_str();
    }
    char* stop = nullptr;
    const double value = strtod_l(terminated, &stop, cLocale());
    // An embedded NUL also ends strtod early, so it fails here too.
    if (stop != terminated + text.size())
        return std::nullopt;
    return value;
}

namespace {

// readNumber for a cell of plain bytes, the usual short decimal read in place.
inline std::optional<double> readPlainNumber(const char* begin, const char* end) {
    const std::string_view text = trimSpaces(begin, end);
    if (const auto value = readShortDecimal(text))
        return value;
    return readNumber(text);
}

// Reads lines as they arrive, so a file can be parsed block by block without holding it whole.
class LineParser {
public:
    std::vector<double> values;

    // Once the header is known every later line is a data line read on its own, so the rest of the
    // text can be split at line breaks and its parts read by copies of this parser.
    bool knowsHeader() const { return column_.has_value(); }
    LineParser forDataLines() const {
        LineParser copy;
        copy.column_ = column_;
        copy.wantedCommas_ = wantedCommas_;
        return copy;
    }

    // Parses the complete lines of [p, end) and returns where the unparsed rest begins. Unless this
    // is the end of the text, a line without a break waits for more text; a break cut off by the
    // end of a block is not recognised, so its line waits too.
    const char* consume(const char* p, const char* const end, bool atEnd) {
        while (p < end) {
            std::size_t breakLen = 0;
            if (column_ && wantedCommas_ <= maxPlainCommas) {
                const char* commas[maxPlainCommas];
                std::size_t found = 0;
                const char* const stop = scanPlain(p, end, commas, wantedCommas_, found);
                if (stop == end && !atEnd)
                    return p;
                if (stop == end || isASCIIBreak(*stop)) {
                    readPlainLine(p, stop, commas, found);
                    p = stop == end ? end : stop + 1;
                    continue;
                }
                // Other bytes on the line: read it by the general rules below.
            }
            if (column_) {
                std::string_view cell;
                bool hasCell = false;
                const char* stop = scanDataLine(p, end, column_->column, cell, hasCell, breakLen);
                if (!atEnd && stop == end)
                    return p;
                if (hasCell) {
                    if (auto v = readNumber(trimBlanks(cell))) {
                        if (column_->fpsColumn) {
                            std::string_view fpsCell;
                            bool hasFps = false;
                            std::size_t ignored = 0;
                            scanDataLine(p, stop, *column_->fpsColumn, fpsCell, hasFps, ignored);
                            if (hasFps && isMicroseconds(*v, readNumber(trimBlanks(fpsCell))))
                                *v /= 1000;
                        }
                        values.push_back(*v);
                    }
                }
                p = stop + breakLen;
                continue;
            }
            const char* stop = lineEnd(p, end, breakLen);
            if (!atEnd && stop == end)
                return p;
            const std::string_view line(p, static_cast<std::size_t>(stop - p));
            p = stop + breakLen;
            if (line.empty())
                continue;
            if ((column_ = headerColumn(line))) {
                // Lines above the header are not frame times after all.
                values.clear();
                wantedCommas_ = std::max(column_->column, column_->fpsColumn.value_or(0)) + 1;
                continue;
            }
            // Until a header turns up, each line is read whole as one value.
            if (auto v = readNumber(trimBlanks(line)))
                values.push_back(*v);
        }
        return p;
    }

private:
    // Commas noted while a plain line is scanned; a header whose columns lie further right is read
    // by the general rules.
    static constexpr std::size_t maxPlainCommas = 32;

    // The cell at `index` of a plain line whose first `found` commas are known (all of them when
    // fewer than wanted); nothing when the line has fewer cells.
    static std::optional<std::string_view> plainCell(const char* line, const char* stop, const char* const* commas,
                                                     std::size_t found, std::size_t index) {
        if (found < index)
            return std::nullopt;
        const char* begin = index == 0 ? line : commas[index - 1] + 1;
        return std::string_view(begin, static_cast<std::size_t>((found > index ? commas[index] : stop) - begin));
    }

    // The same reading as the general rules give a data line, for a plain one.
    void readPlainLine(const char* line, const char* stop, const char* const* commas, std::size_t found) {
        const auto cell = plainCell(line, stop, commas, found, column_->column);
        if (!cell)
            return;
        auto v = readPlainNumber(cell->data(), cell->data() + cell->size());
        if (!v)
            return;
        if (column_->fpsColumn) {
            const auto fpsCell = plainCell(line, stop, commas, found, *column_->fpsColumn);
            if (fpsCell && isMicroseconds(*v, readPlainNumber(fpsCell->data(), fpsCell->data() + fpsCell->size())))
                *v /= 1000;
        }
        values.push_back(*v);
    }

    std::optional<Header> column_;
    std::size_t wantedCommas_ = 0;
};

} // namespace

std::vector<double> parse(std::string_view text) {
    LineParser parser;
    parser.consume(text.data(), text.data() + text.size(), true);
    return std::move(parser.values);
}

namespace {

constexpr std::size_t blockBytes = 256 * 1024;
// The data lines after the header are read in runs of at least this many bytes, one a core.
constexpr std::size_t shortestRunBytes = 2 * 1024 * 1024;

// The first ASCII line break in [p, end), or end. Each of them ends a line on its own, whatever
// comes before or after it.
const char* firstASCIIBreak(const char* p, const char* end) { return std::find_if(p, end, isASCIIBreak); }

// Reads the data lines of the file that start from `begin` on (or, unless `exact`, from just after the
// first ASCII line break at or after `begin` - 1) up to the first start after an ASCII break at or
// after `end` - 1, or to the end of the file. Runs split this way at the same points meet without a
// gap or overlap. False when a read fails.
bool readRun(int fd, std::int64_t begin, std::int64_t end, bool exact, LineParser& parser) {
    std::vector<char> buffer(blockBytes);
    std::int64_t offset = exact ? begin : begin - 1; // the file offset of buffer[0]
    std::size_t filled = 0;
    bool started = exact;
    for (;;) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2); // one line longer than the buffer
        const ssize_t n =
            ::pread(fd, buffer.data() + filled, buffer.size() - filled, offset + static_cast<std::int64_t>(filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        const bool atEnd = n == 0;
        filled += static_cast<std::size_t>(n);
        const char* text = buffer.data();
        const char* const stop = text + filled;
        if (!started) {
            const char* const lineBreak = firstASCIIBreak(text, stop);
            if (lineBreak == stop) {
                if (atEnd)
                    return true;
                offset += static_cast<std::int64_t>(filled);
                filled = 0;
                continue;
            }
            // No line starts in this run when its first break is already the next run's.
            if (offset + (lineBreak - text) >= end - 1)
                return true;
            started = true;
            text = lineBreak + 1;
        }
        const std::int64_t endIndex = end - 1 - offset;
        if (endIndex < static_cast<std::int64_t>(filled)) {
            const char* const last = firstASCIIBreak(std::max<const char*>(text, buffer.data() + endIndex), stop);
            if (last != stop) {
                parser.consume(text, last + 1, true);
                return true;
            }
        }
        const char* const rest = parser.consume(text, stop, atEnd);
        if (atEnd)
            return true;
        const auto consumed = static_cast<std::size_t>(rest - buffer.data());
        std::memmove(buffer.data(), rest, filled - consumed);
        offset += static_cast<std::int64_t>(consumed);
        filled -= consumed;
    }
}

// Reads the data lines from `start` (a line start) to the end of the file in runs on several cores
// and appends their values in file order.
bool readDataLines(int fd, std::int64_t start, std::int64_t size, LineParser& parser, double valuesPerByte) {
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, size - start));
    const std::size_t runs = parallelRunCount(count, shortestRunBytes);
    std::vector<LineParser> parts(runs, parser.forDataLines());
    std::vector<char> succeeded(runs, 0);
    std::vector<std::exception_ptr> failures(runs);
    runInParallel(count, runs, [&](std::size_t index, std::size_t begin, std::size_t end) {
        try {
            parts[index].values.reserve(
                static_cast<std::size_t>(valuesPerByte * static_cast<double>(end - begin) * 1.05) + 16);
            // The last run goes on to wherever the file ends now.
            const std::int64_t runEnd =
                index + 1 == runs ? std::numeric_limits<std::int64_t>::max() : start + static_cast<std::int64_t>(end);
            succeeded[index] = readRun(fd, start + static_cast<std::int64_t>(begin), runEnd, index == 0, parts[index]);
        } catch (...) {
            failures[index] = std::current_exception();
        }
    });
    std::size_t total = parser.values.size();
    for (std::size_t i = 0; i < runs; ++i) {
        if (failures[i])
            std::rethrow_exception(failures[i]);
        if (!succeeded[i])
            return false;
        total += parts[i].values.size();
    }
    parser.values.reserve(total);
    for (const LineParser& part : parts)
        parser.values.insert(parser.values.end(), part.values.begin(), part.values.end());
    return true;
}

} // namespace

std::optional<std::vector<double>> parseFile(const std::filesystem::path& path) {
    // Only regular files: a device or pipe could stream without end, and opening a FIFO would wait.
    std::error_code error;
    const FileDescriptor file(openRegularFile(path, error));
    if (!file)
        return std::nullopt;
    const int fd = file.get();
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        info.st_size = 0;
    // One modest buffer reused for every block: a large file is never held whole.
    std::vector<char> buffer(blockBytes);
    std::size_t filled = 0;
    std::int64_t offset = 0; // the file offset of buffer[0]
    bool firstBlock = true;
    LineParser parser;
    for (;;) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() * 2); // one line longer than the buffer
        const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        const bool atEnd = n == 0;
        filled += static_cast<std::size_t>(n);
        const char* rest = parser.consume(buffer.data(), buffer.data() + filled, atEnd);
        const auto consumed = static_cast<std::size_t>(rest - buffer.data());
        if (atEnd)
            break;
        offset += static_cast<std::int64_t>(consumed);
        if (parser.knowsHeader()) {
            const double perByte = static_cast<double>(parser.values.size()) / static_cast<double>(offset);
            if (!readDataLines(fd, offset, info.st_size, parser, perByte))
                return std::nullopt;
            break;
        }
        if (firstBlock && consumed > 0 && info.st_size > 0) {
            // Sizing the list once from the first block's density avoids regrowing it many times.
            const double perByte = static_cast<double>(parser.values.size()) / static_cast<double>(consumed);
            parser.values.reserve(static_cast<std::size_t>(perByte * static_cast<double>(info.st_size) * 1.05) + 16);
            firstBlock = false;
        }
        std::memmove(buffer.data(), rest, filled - consumed);
        filled -= consumed;
    }
    return std::move(parser.values);
}

} // namespace FrameTimeCSV

} // namespace nuvik

std::size_t std::hash<nuvik::FrameTimeStatistics>::operator()(const nuvik::FrameTimeStatistics& s) const noexcept {
    nuvik::Hasher h;
    h.combine(s.frameCount);
    h.combine(s.averageFPS);
    h.combine(s.onePercentLowFPS);
    h.combine(s.p99FrameTimeMs);
    h.combine(s.medianFrameTimeMs);
    h.combine(s.standardDeviationMs);
    h.combine(s.overBudgetRatio);
    h.combine(s.stutterCount);
    return h.finalize();
}
