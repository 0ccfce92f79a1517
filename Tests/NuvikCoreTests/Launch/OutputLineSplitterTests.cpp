#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NuvikCore/Launch/OutputLineSplitter.h"

namespace nuvik {
namespace {

using Piece = OutputLineSplitter::Piece;
using Kind = Piece::Kind;

// Decodes the bytes read in pieces cut at `cuts`, with decode or with decodeView; both must agree.
std::string decodeInChunks(const std::string& bytes, const std::vector<std::size_t>& cuts, bool views = false) {
    UTF8StreamDecoder decoder;
    std::string out;
    std::string scratch;
    std::size_t from = 0;
    auto read = [&](std::size_t to) {
        if (views)
            out += decoder.decodeView(bytes.data() + from, to - from, scratch);
        else
            decoder.decode(bytes.data() + from, to - from, out);
        from = to;
    };
    for (std::size_t cut : cuts)
        read(cut);
    read(bytes.size());
    decoder.finish(out);
    return out;
}

// Every way of cutting a text into two and three reads gives the same characters as one read.
TEST(UTF8StreamDecoder, CharactersCutByReadsComeOutWhole) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string decoded;
    };
    const Case cases[] = {
        {"two-byte character", "a\xC3\xA9z", "a\xC3\xA9z"},
        {"three-byte character", "<\xE2\x82\xAC>", "<\xE2\x82\xAC>"},
        {"four-byte character", "<\xF0\x9F\x98\x80>", "<\xF0\x9F\x98\x80>"},
        {"ill-formed bytes",
         "a\xFF"
         "b\xED\xA0\x80"
         "c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "c"},
        {"character cut by the end of the stream", "x\xE2\x82", "x\xEF\xBF\xBD"},
        {"long run of ASCII then a character cut by reads", "0123456789abcdefghij\xE2\x82\xACtail",
         "0123456789abcdefghij\xE2\x82\xACtail"},
        {"lead byte followed by ASCII",
         "\xC3"
         "a",
         "\xEF\xBF\xBD"
         "a"},
    };
    for (const auto& c : cases) {
        for (const bool views : {false, true}) {
            EXPECT_EQ(decodeInChunks(c.bytes, {}, views), c.decoded) << c.name << " views " << views;
            for (std::size_t i = 0; i <= c.bytes.size(); ++i) {
                EXPECT_EQ(decodeInChunks(c.bytes, {i}, views), c.decoded) << c.name << " cut at " << i;
                for (std::size_t j = i; j <= c.bytes.size(); ++j)
                    EXPECT_EQ(decodeInChunks(c.bytes, {i, j}, views), c.decoded)
                        << c.name << " cut at " << i << ", " << j << " views " << views;
            }
        }
    }
}

std::vector<Piece> split(const std::vector<std::string>& reads, bool finish = true) {
    OutputLineSplitter splitter;
    std::vector<Piece> out;
    for (const auto& read : reads)
        splitter.feed(read, out);
    if (finish)
        splitter.finish(out);
    return out;
}

TEST(OutputLineSplitter, SplitsAtLineFeedsWhateverTheReads) {
    EXPECT_EQ(split({"hel", "lo\n"}), (std::vector<Piece>{{Kind::line, "hello", 0}}));
    EXPECT_EQ(split({"a\r\nb"}), (std::vector<Piece>{{Kind::line, "a\r", 0}, {Kind::line, "b", 0}}));
    EXPECT_EQ(split({"\n\n"}), (std::vector<Piece>{{Kind::line, "", 0}, {Kind::line, "", 0}}));
    EXPECT_EQ(split({"x"}, false), std::vector<Piece>{});
    EXPECT_EQ(split({}), std::vector<Piece>{});
}

// A child writing without line feeds must not make the session hold its whole output: the line
// is kept up to the limit, the rest goes to the file in pieces, and the end says how long it was.
TEST(OutputLineSplitter, OverLongLinesAreCutAndMemoryStaysBounded) {
    const std::size_t limit = OutputLineSplitter::maxLineBytes;
    OutputLineSplitter splitter;
    std::vector<Piece> out;
    const std::string block(limit, 'a');
    std::size_t fileBytes = 0;
    std::size_t keptBytes = 0;
    for (int i = 0; i < 128; ++i) { // 8 MiB in one line
        splitter.feed(block, out);
        EXPECT_LE(splitter.pendingBytes(), 2 * limit);
    }
    splitter.feed("tail\nnext\n", out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out.front().kind, Kind::line);
    EXPECT_EQ(out.front().text.size(), limit);
    for (const auto& piece : out) {
        if (piece.kind == Kind::line && &piece == &out.front())
            keptBytes += piece.text.size();
        if (piece.kind == Kind::fileOnly)
            fileBytes += piece.text.size();
        EXPECT_LE(piece.text.size(), limit);
    }
    const Piece& end = out[out.size() - 2];
    EXPECT_EQ(end.kind, Kind::cutEnd);
    EXPECT_EQ(end.lineBytes, 128 * limit + 4);
    EXPECT_EQ(keptBytes + fileBytes, 128 * limit + 4) << "the file gets every byte";
    EXPECT_EQ(out.back(), (Piece{Kind::line, "next", 0}));
}

TEST(OutputLineSplitter, CutsNeverSplitACharacterAndAnUnendedLongLineEndsAtTheStreamsEnd) {
    const std::size_t limit = OutputLineSplitter::maxLineBytes;
    // "é" straddles the limit: the cut comes before it.
    const std::string text = std::string(limit - 1, 'a') + "\xC3\xA9" + "b";
    const auto pieces = split({text});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], (Piece{Kind::line, std::string(limit - 1, 'a'), 0}));
    EXPECT_EQ(pieces[1], (Piece{Kind::fileOnly,
                                "\xC3\xA9"
                                "b",
                                0}));
    EXPECT_EQ(pieces[2], (Piece{Kind::cutEnd, "", limit + 2}));

    // A line of exactly the limit is a line like any other.
    EXPECT_EQ(split({std::string(limit, 'x') + "\n"}), (std::vector<Piece>{{Kind::line, std::string(limit, 'x'), 0}}));
}

} // namespace
} // namespace nuvik
