#include "NuvikCore/Launch/OutputLineSplitter.h"

namespace nuvik {

namespace {

// The largest length up to `limit` that does not end inside a UTF-8 character.
std::size_t characterBoundary(const std::string& text, std::size_t limit) {
    std::size_t cut = limit;
    while (cut > limit - 3 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

void OutputLineSplitter::feed(std::string_view text, std::vector<Piece>& out, std::vector<std::string>* spares) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t newline = text.find('\n', start);
        append(text.substr(start, (newline == std::string_view::npos ? text.size() : newline) - start), out);
        if (newline == std::string_view::npos)
            break;
        endLine(out, spares);
        start = newline + 1;
    }
}

void OutputLineSplitter::finish(std::vector<Piece>& out) {
    if (cutting_ || !partial_.empty())
        endLine(out, nullptr);
}

void OutputLineSplitter::append(std::string_view segment, std::vector<Piece>& out) {
    partial_.append(segment);
    if (partial_.size() <= maxLineBytes)
        return;
    while (partial_.size() > maxLineBytes) {
        const std::size_t cut = characterBoundary(partial_, maxLineBytes);
        out.push_back({cutting_ ? Piece::Kind::fileOnly : Piece::Kind::line, partial_.substr(0, cut), 0});
        partial_.erase(0, cut);
        lineBytes_ += cut;
        cutting_ = true;
    }
}

void OutputLineSplitter::endLine(std::vector<Piece>& out, std::vector<std::string>* spares) {
    if (!cutting_) {
        out.push_back({Piece::Kind::line, std::move(partial_), 0});
        partial_.clear();
        if (spares && !spares->empty()) {
            partial_.swap(spares->back());
            spares->pop_back();
            partial_.clear();
        }
        return;
    }
    lineBytes_ += partial_.size();
    if (!partial_.empty())
        out.push_back({Piece::Kind::fileOnly, std::move(partial_), 0});
    partial_.clear();
    out.push_back({Piece::Kind::cutEnd, {}, lineBytes_});
    cutting_ = false;
    lineBytes_ = 0;
}

} // namespace nuvik
