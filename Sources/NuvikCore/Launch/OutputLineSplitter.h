// Turning the bytes of a child's output stream into lines: UTF-8 decoded across block ends, split
// at line feeds, and over-long lines cut so that memory stays bounded whatever the child writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace nuvik {

// Decodes a byte stream as UTF-8 block by block. A character cut by the end of a block is kept for
// the next block instead of becoming two replacement characters; each ill-formed sequence (its
// maximal well-formed prefix) becomes one U+FFFD.
class UTF8StreamDecoder {
public:
    void decode(const char* data, std::size_t size, std::string& out) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        std::size_t i = 0;
        if (pendingCount_ > 0) {
            const Lead lead = leadOf(pending_[0]);
            while (pendingCount_ < lead.length && i < size && continues(lead, pendingCount_, bytes[i])) {
                pending_[pendingCount_++] = bytes[i++];
            }
            if (pendingCount_ == lead.length) {
                out.append(reinterpret_cast<const char*>(pending_), pendingCount_);
                pendingCount_ = 0;
            } else if (i < size) {
                out.append(replacementCharacter);
                pendingCount_ = 0;
            } else {
                return;
            }
        }
        std::size_t runStart = i;
        while (i < size) {
            i += wellFormedLength(bytes + i, size - i);
            if (i >= size)
                break;
            const Lead lead = leadOf(bytes[i]);
            const std::size_t k = sequenceStart(lead, bytes + i, size - i);
            out.append(data + runStart, i - runStart);
            if (lead.length != 0 && i + k == size) {
                std::memcpy(pending_, bytes + i, k);
                pendingCount_ = k;
                return;
            }
            out.append(replacementCharacter);
            i += k;
            runStart = i;
        }
        out.append(data + runStart, size - runStart);
    }

    // The same without a copy where it can: the bytes themselves when they are well-formed and end
    // with a whole character, as a busy stream's blocks almost always are; else `scratch` holding
    // them decoded.
    std::string_view decodeView(const char* data, std::size_t size, std::string& scratch) {
        if (pendingCount_ == 0 && wellFormedLength(reinterpret_cast<const unsigned char*>(data), size) == size)
            return {data, size};
        scratch.clear();
        decode(data, size, scratch);
        return scratch;
    }

    // The end of the stream: a character still incomplete is ill-formed.
    void finish(std::string& out) {
        if (pendingCount_ > 0)
            out.append(replacementCharacter);
        pendingCount_ = 0;
    }

private:
    struct Lead {
        std::uint8_t length; // 0: not a lead byte
        std::uint8_t secondLow;
        std::uint8_t secondHigh;
    };
    // The well-formed sequences of the Unicode standard (no overlongs, surrogates or values past U+10FFFF).
    static Lead leadOf(unsigned char b) {
        if (b >= 0xC2 && b <= 0xDF)
            return {2, 0x80, 0xBF};
        if (b == 0xE0)
            return {3, 0xA0, 0xBF};
        if (b == 0xED)
            return {3, 0x80, 0x9F};
        if (b >= 0xE1 && b <= 0xEF)
            return {3, 0x80, 0xBF};
        if (b == 0xF0)
            return {4, 0x90, 0xBF};
        if (b >= 0xF1 && b <= 0xF3)
            return {4, 0x80, 0xBF};
        if (b == 0xF4)
            return {4, 0x80, 0x8F};
        return {0, 0, 0};
    }
    static bool continues(const Lead& lead, std::size_t position, unsigned char b) {
        if (position == 1)
            return b >= lead.secondLow && b <= lead.secondHigh;
        return b >= 0x80 && b <= 0xBF;
    }
    // How many of the bytes from a lead byte form the longest well-formed start of its character: 1
    // for a byte that starts none.
    static std::size_t sequenceStart(const Lead& lead, const unsigned char* bytes, std::size_t size) {
        std::size_t k = 1;
        while (k < lead.length && k < size && continues(lead, k, bytes[k]))
            ++k;
        return k;
    }
    // How many bytes from the start are whole well-formed characters: up to the first ill-formed or
    // cut one.
    static std::size_t wellFormedLength(const unsigned char* bytes, std::size_t size) {
        std::size_t i = 0;
        while (i < size) {
            while (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                if (word & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            while (i < size && bytes[i] < 0x80)
                ++i;
            if (i >= size)
                break;
            const Lead lead = leadOf(bytes[i]);
            const std::size_t k = sequenceStart(lead, bytes + i, size - i);
            if (lead.length == 0 || k != lead.length)
                return i;
            i += k;
        }
        return size;
    }

    static constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

    unsigned char pending_[4] = {};
    std::size_t pendingCount_ = 0;
};

// Splits decoded text at line feeds. A line longer than maxLineBytes is kept only up to there (cut
// at a character boundary); the rest goes, piece by piece, to the log file alone, and its end
// says how long the whole line was. Pending text never exceeds twice maxLineBytes.
class OutputLineSplitter {
public:
    static constexpr std::size_t maxLineBytes = 65'536;

    struct Piece {
        enum class Kind {
            line,     // a whole line, or the first part of an over-long one: kept and written
            fileOnly, // more of an over-long line: written to the log file only
            cutEnd,   // an over-long line has ended; lineBytes says how long it was
        };
        Kind kind = Kind::line;
        std::string text;
        std::size_t lineBytes = 0;

        bool operator==(const Piece&) const = default;
    };

    // A piece whose text is a view: of the text fed, or of a copy added to the caller's `held` for
    // a line that began in an earlier read or was cut.
    struct PieceView {
        Piece::Kind kind = Piece::Kind::line;
        std::string_view text;
        std::size_t lineBytes = 0;
    };

    // Appends the pieces that the text completes, in order. Lines that lie whole inside the text are
    // not copied. A deque, so that holding one more text moves none.
    void split(std::string_view text, std::vector<PieceView>& out, std::deque<std::string>& held);
    // The end of the stream: an unterminated last line, if any.
    void finish(std::vector<PieceView>& out, std::deque<std::string>& held);

    // The same with pieces that own their texts.
    void feed(std::string_view text, std::vector<Piece>& out);
    void finish(std::vector<Piece>& out);

    // Bytes held back for a line not yet ended.
    std::size_t pendingBytes() const { return partial_.size(); }

private:
    void append(std::string_view segment, std::vector<PieceView>& out, std::deque<std::string>& held);
    void endLine(std::vector<PieceView>& out, std::deque<std::string>& held);

    std::string partial_;
    bool cutting_ = false;
    std::size_t lineBytes_ = 0;
};

} // namespace nuvik
