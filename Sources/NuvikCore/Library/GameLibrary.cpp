#include "NuvikCore/Library/GameLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>

#include "NuvikCore/Base/FileIO.h"
#include "NuvikCore/Base/NuvikError.h"
#include "NuvikCore/Base/Parallel.h"
#include "NuvikCore/Base/UnicodeText.h"
#include "NuvikCore/Platform/Process.h"

namespace nuvik {

namespace {

// The first text in the record that the stored form would have to change (file names are bytes;
// the file holds UTF-8 only).
const std::string* firstIllFormedText(const Json& json) {
    if (json.is_string()) {
        const auto& text = json.get_ref<const std::string&>();
        return UnicodeText::isWellFormedUTF8(text) ? nullptr : &text;
    }
    if (json.is_structured()) {
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (json.is_object() && !UnicodeText::isWellFormedUTF8(it.key()))
                return &it.key();
            if (const std::string* found = firstIllFormedText(it.value()))
                return found;
        }
    }
    return nullptr;
}

// A game saved with a changed executable path would never find its executable again.
void requireStorable(const Game& game) {
    const Json stored = game.encode();
    if (const std::string* text = firstIllFormedText(stored)) {
        throw NuvikError::persistenceFailed("the name \u201C" + UnicodeText::withReplacementCharacters(*text) +
                                            "\u201D is not valid UTF-8, so the game cannot be stored exactly. "
                                            "Rename the file or folder and add the game again.");
    }
}

// The file's text around and between its games, taken from the writer so that a joined file is
// the whole document's write byte for byte.
struct LibraryFrame {
    std::string head, separator, tail;
};

const LibraryFrame& libraryFrame() {
    static const LibraryFrame frame = [] {
        Json placeholder = GameLibrary::Document{}.encode();
        placeholder["games"] = Json::array({nullptr, nullptr});
        const std::string text = writeJSON(placeholder);
        const std::size_t first = text.find("null");
        const std::size_t second = text.find("null", first + 4);
        return LibraryFrame{text.substr(0, first), text.substr(first + 4, second - first - 4), text.substr(second + 4)};
    }();
    return frame;
}

// Depth of a game inside the document: the root object, then the "games" array.
constexpr int gameDepth = 2;

} // namespace

Json GameLibrary::Document::encode() const {
    Json o = Json::object();
    o["version"] = version;
    o["games"] = encodeJSON(games);
    return o;
}

GameLibrary::Document GameLibrary::Document::decode(const JSONValue& json) {
    JSONObjectReader r(json);
    Document d;
    d.version = r.required<long long>("version");
    // A large library decodes its games on several cores: this is most of its load.
    d.games = r.required<ParallelElements<Game>>("games").elements;
    return d;
}

std::optional<GameLibrary::Document> GameLibrary::Document::decodeWrittenFile(const std::filesystem::path& file) {
    // The writer puts each game between the frame's separators, its inner lines indented deeper, so
    // a separator followed by an opening brace can only begin a game. A text split anywhere else
    // leaves some piece that is not a whole object, and then the whole document is decoded instead.
    const LibraryFrame& frame = libraryFrame();
    std::error_code error;
    const FileDescriptor fd(openRegularFile(file, error));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_size < 0)
        return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size < frame.head.size() + frame.tail.size())
        return std::nullopt;
    // Parsing a game alone costs a little more than within the document: worth it only on several cores.
    const std::size_t gamesStart = frame.head.size(), gamesEnd = size - frame.tail.size();
    const std::size_t runs = parallelRunCount(gamesEnd - gamesStart, 256 << 10);
    if (runs <= 1)
        return std::nullopt;
    std::string head(frame.head.size() + 1, '\0'), tail(frame.tail.size(), '\0');
    if (readAt(fd.get(), head.data(), head.size(), 0) != head.size() ||
        readAt(fd.get(), tail.data(), tail.size(), static_cast<std::int64_t>(gamesEnd)) != tail.size() ||
        !head.starts_with(frame.head) || head.back() != '{' || tail != frame.tail)
        return std::nullopt;

    const std::string boundary = frame.separator + "{";
    const std::size_t separator = frame.separator.size();
    std::vector<std::vector<Game>> decoded(runs);
    std::atomic<bool> failed{false};
    // Each run reads its own part of the file, so the reading is spread over the cores too.
    runInParallel(gamesEnd - gamesStart, runs, [&](std::size_t index, std::size_t begin, std::size_t end) {
        try {
            // The games that begin in [begin, end): from a separator's length before it (a game may
            // begin just after one that starts there) to past its last game's end.
            const std::size_t from = gamesStart + begin - std::min(begin, separator);
            const std::size_t last = gamesStart + end;
            std::string text;
            auto readUpTo = [&](std::size_t upTo) {
                const std::size_t had = text.size();
                text.reserve(upTo - from + readAheadRoom);
                text.resize(upTo - from);
                if (readAt(fd.get(), text.data() + had, text.size() - had, static_cast<std::int64_t>(from + had)) !=
                    text.size() - had)
                    throw std::runtime_error("the file changed while it was read");
            };
            readUpTo(std::min(last + (64 << 10), gamesEnd));
            std::string_view games(text);
            std::size_t start = begin == 0 ? 0 : games.find(boundary);
            if (start != std::string_view::npos && begin != 0)
                start += separator;
            std::vector<Game>& run = decoded[index];
            while (start != std::string_view::npos && from + start < last && !failed.load(std::memory_order_relaxed)) {
                std::size_t next = games.find(boundary, start);
                while (next == std::string_view::npos && from + text.size() < gamesEnd) {
                    readUpTo(std::min(from + text.size() * 2, gamesEnd));
                    games = text;
                    next = games.find(boundary, start);
                }
                const std::size_t stop = next == std::string_view::npos ? games.size() : next;
                // A text ends at a NUL byte: one among the games leaves the whole list unfinished.
                if (std::memchr(games.data() + start, '\0', stop - start))
                    throw std::runtime_error("a NUL byte among the games");
                // The text has room past its end, so each game is parsed where it lies.
                const JSONDocument game(games.substr(start, stop - start), text.capacity() - stop);
                // Games are much alike in length: the first one tells about how many the run holds.
                if (run.empty())
                    run.reserve((end - begin) * 5 / 4 / (stop - start + separator) + 1);
                run.push_back(Game::decode(game.root()));
                start = next == std::string_view::npos ? next : next + separator;
            }
        } catch (...) {
            failed = true;
        }
    });
    if (failed)
        return std::nullopt;
    Document d;
    std::size_t count = 0;
    for (const auto& run : decoded)
        count += run.size();
    d.games.reserve(count);
    for (auto& run : decoded)
        std::move(run.begin(), run.end(), std::back_inserter(d.games));
    return d;
}

GameLibrary::GameLibrary(std::filesystem::path fileURL) : store_(std::move(fileURL)) {
    auto loaded = store_.loadReporting([] { return Document{}; });
    games_ = std::move(loaded.value.games);
    written_.resize(games_.size());
    loadReport_ = std::move(loaded.report);
}

void GameLibrary::add(Game game) {
    requireStorable(game);
    games_.push_back(std::move(game));
    written_.emplace_back();
    save();
}

void GameLibrary::update(const Game& game) {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.id == game.id; });
    if (it == games_.end())
        return;
    requireStorable(game);
    *it = game;
    written_[static_cast<std::size_t>(it - games_.begin())].clear();
    save();
}

void GameLibrary::remove(const Uuid& id) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < games_.size(); ++i) {
        if (games_[i].id == id)
            continue;
        if (kept != i) {
            games_[kept] = std::move(games_[i]);
            written_[kept] = std::move(written_[i]);
        }
        ++kept;
    }
    games_.resize(kept);
    written_.resize(kept);
    save();
}

std::optional<Game> GameLibrary::game(const Uuid& id) const {
    auto it = std::find_if(games_.begin(), games_.end(), [&](const Game& g) { return g.id == id; });
    if (it == games_.end())
        return std::nullopt;
    return *it;
}

void GameLibrary::save() const {
    std::string text;
    try {
        // A game that could not be written stays unwritten, so every save fails as it did.
        for (std::size_t i = 0; i < games_.size(); ++i)
            if (written_[i].empty())
                written_[i] = writeJSON(games_[i].encode(), gameDepth);
        if (games_.empty()) {
            text = writeJSON(Document{}.encode());
        } else {
            const LibraryFrame& frame = libraryFrame();
            std::size_t size = frame.head.size() + frame.tail.size() + frame.separator.size() * (games_.size() - 1);
            for (const std::string& game : written_)
                size += game.size();
            text.reserve(size);
            text += frame.head;
            for (std::size_t i = 0; i < written_.size(); ++i) {
                if (i)
                    text += frame.separator;
                text += written_[i];
            }
            text += frame.tail;
        }
    } catch (const std::exception& e) {
        throw NuvikError::persistenceFailed(e.what());
    }
    store_.saveText(text);
}

} // namespace nuvik
