/*
 * Splits text at line feeds into pieces that are either views of the caller's text or views of
 * copies in held. Text that cannot be handed out in place goes through append, which stores it in
 * partial_ and cuts off what exceeds maxLineBytes, and then endLine, which closes the line and
 * resets the state. That state lasts between calls, so finish must follow the last text or an
 * unterminated line stays pending.
 */
#include "NuvikCore/Launch/OutputLineSplitter.h"

namespace nuvik {

namespace {

// The largest length up to `limit` that does not end inside a UTF-8 character.
std::size_t characterBoundary(const std::string& text, std::size_t limit) {
    std::size_t cut = limit;
    // A UTF-8 character has at most three continuation bytes, so three steps back suffice. With a
    // four-byte character starting at 65534 and a limit of 65536, the cut falls to 65534.
    while (cut > limit - 3 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void ownPieces(const std::vector<OutputLineSplitter::PieceView>& views, std::vector<OutputLineSplitter::Piece>& out) {
    for (const auto& view : views)
        out.push_back({view.kind, std::string(view.text), view.lineBytes});
}

} // namespace

void OutputLineSplitter::split(std::string_view text, std::vector<PieceView>& out, std::deque<std::string>& held) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        // A whole line of this text, the usual case, is handed out where it is.
        if (newline != std::string_view::npos && partial_.empty() && !cutting_ && end - start <= maxLineBytes) {
            out.push_back({Piece::Kind::line, text.substr(start, end - start), 0});
            start = newline + 1;
            continue;
        }
        append(text.substr(start, end - start), out, held);
        if (newline == std::string_view::npos)
            break;
        endLine(out, held);
        start = newline + 1;
    }
}

void OutputLineSplitter::finish(std::vector<PieceView>& out, std::deque<std::string>& held) {
    if (cutting_ || !partial_.empty())
        endLine(out, held);
}

void OutputLineSplitter::feed(std::string_view text, std::vector<Piece>& out) {
    std::vector<PieceView> views;
    std::deque<std::string> held;
    split(text, views, held);
    // The views point into text and held, so they must be copied before held is destroyed.
    ownPieces(views, out);
}

void OutputLineSplitter::finish(std::vector<Piece>& out) {
    std::vector<PieceView> views;
    std::deque<std::string> held;
    finish(views, held);
    ownPieces(views, out);
}

void OutputLineSplitter::append(std::string_view segment, std::vector<PieceView>& out, std::deque<std::string>& held) {
    partial_.append(segment);
    while (partial_.size() > maxLineBytes) {
        const std::size_t cut = characterBoundary(partial_, maxLineBytes);
        // The kind is chosen before cutting_ is set, so the first part of a line is kept as a line
        // and later parts become fileOnly. A line of 150000 ASCII bytes gives 65536, 65536 and
        // 18928 bytes, then a cutEnd with 150000.
        out.push_back({cutting_ ? Piece::Kind::fileOnly : Piece::Kind::line, held.emplace_back(partial_, 0, cut), 0});
        partial_.erase(0, cut);
        lineBytes_ += cut;
        cutting_ = true;
    }
}

void OutputLineSplitter::endLine(std::vector<PieceView>& out, std::deque<std::string>& held) {
    if (!cutting_) {
        // A copy rather than a move: the pending text keeps its memory for the next line.
        out.push_back({Piece::Kind::line, held.emplace_back(partial_), 0});
        partial_.clear();
        return;
    }
    lineBytes_ += partial_.size();
    if (!partial_.empty())
        out.push_back({Piece::Kind::fileOnly, held.emplace_back(partial_), 0});
    partial_.clear();
    out.push_back({Piece::Kind::cutEnd, {}, lineBytes_});
    cutting_ = false;
    lineBytes_ = 0;
}

} // namespace nuvik
