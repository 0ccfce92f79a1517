/*
 * Checks the size, nesting and number of values of a property list before libplist sees it, then
 * gives access to the strings of its top dictionary. The first bytes decide between two screens,
 * one following the object references of the binary form and one counting tags in the text form.
 * parseDictionary runs the screen itself, so callers need not do so first. The parsed tree is
 * owned by a shared pointer, and the nodes looked up in it are only borrowed.
 */
#include "NuvikCore/Base/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace nuvik {

namespace {

constexpr std::string_view binaryMagic = "bplist00";

std::string tooDeep() {
    return "The property list is nested more than " + std::to_string(PropertyList::maxDepth) + " levels deep.";
}

std::string tooMany() {
    return "The property list holds more than " + std::to_string(PropertyList::maxValues) + " values.";
}

std::string damaged() { return "The property list is damaged."; }

// A big-endian unsigned number of 1 to 8 bytes.
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    // Nothing is checked against the end of the bytes, so callers must have shown that the range
    // lies inside. The bytes 01 02 give 258.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Walks the object references from the top object with a stack of its own, counting every value as
// the parser would meet it (a shared object once per reference), so neither depth nor count can
// surprise the parser.
std::optional<std::string> screenBinary(std::string_view bytes) {
    const std::size_t size = bytes.size();
    // The shortest length that has room for the magic and the 32-byte trailer, which also keeps
    // the subtraction below from wrapping.
    if (size < binaryMagic.size() + 32)
        return damaged();
    const std::size_t trailer = size - 32;
    const std::size_t offsetWidth = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::size_t refWidth = static_cast<unsigned char>(bytes[trailer + 7]);
    const std::uint64_t objectCount = bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t top = bigEndian(bytes, trailer + 16, 8);
    const std::uint64_t tableStart = bigEndian(bytes, trailer + 24, 8);
    // Dividing the room by the entry width avoids a product that could overflow with a huge count.
    // Once this holds, the table entry of any object below objectCount lies before the trailer.
    if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || objectCount == 0 || top >= objectCount ||
        tableStart < binaryMagic.size() || tableStart > trailer || objectCount > (trailer - tableStart) / offsetWidth)
        return damaged();

    struct Pending {
        std::uint64_t object;
        int depth;
    };
    std::vector<Pending> stack{{top, 1}};
    std::size_t seen = 0;
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        // This also ends a list whose containers refer to each other in a circle, as each step
        // down adds a level.
        if (current.depth > PropertyList::maxDepth)
            return tooDeep();
        if (++seen > PropertyList::maxValues)
            return tooMany();
        const std::uint64_t offset = bigEndian(bytes, tableStart + current.object * offsetWidth, offsetWidth);
        // Objects must lie between the magic and the offset table, so the marker read below is in
        // range.
        if (offset < binaryMagic.size() || offset >= tableStart)
            return damaged();
        std::size_t at = static_cast<std::size_t>(offset);
        const unsigned marker = static_cast<unsigned char>(bytes[at++]);
        const unsigned type = marker >> 4;
        // Arrays, sets and dictionaries hold references; nothing else does.
        if (type != 0xA && type != 0xC && type != 0xD)
            continue;
        // The low half of the marker is the count, and 0xF says that a number follows instead. A3
        // is an array of three; AF 10 14 has a one-byte number and holds 20.
        std::uint64_t count = marker & 0xF;
        if (count == 0xF) {
            if (at >= tableStart)
                return damaged();
            const unsigned lengthMarker = static_cast<unsigned char>(bytes[at++]);
            const std::size_t width = std::size_t{1} << (lengthMarker & 0xF);
            // The width can come out as large as 32768, so it is held to what bigEndian can take
            // and to the bytes left before the table.
            if ((lengthMarker >> 4) != 0x1 || width > 8 || width > tableStart - at)
                return damaged();
            count = bigEndian(bytes, at, width);
            at += width;
        }
        // A dictionary has a key and a value reference per entry. Doubling a huge count may wrap,
        // but the test of the count against the size refuses it.
        const std::uint64_t references = type == 0xD ? 2 * count : count;
        if (count > size || references > (tableStart - at) / refWidth)
            return damaged();
        // Checked before anything is pushed, so a small file with many shared references cannot
        // make the stack grow past the limit.
        if (seen + stack.size() + references > PropertyList::maxValues)
            return tooMany();
        for (std::uint64_t i = 0; i < references; ++i) {
            const std::uint64_t child = bigEndian(bytes, at + i * refWidth, refWidth);
            if (child >= objectCount)
                return damaged();
            stack.push_back({child, current.depth + 1});
        }
    }
    return std::nullopt;
}

// Counts elements and their nesting in one pass over the text, skipping comments, processing
// instructions, declarations and character data; what is not well formed is left to the parser.
std::optional<std::string> screenXML(std::string_view text) {
    int depth = 0;
    std::size_t elements = 0;
    std::size_t at = 0;
    // An unfinished construct moves to the end of the text, which ends the loop.
    const auto skipPast = [&](std::string_view end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
        const std::string_view rest = text.substr(at);
        // Comments and CDATA must be tried before the general "<!", which would stop at the first
        // '>' inside them.
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("<?")) {
            skipPast("?>");
        } else if (rest.starts_with("<!")) {
            skipPast(">");
        } else if (rest.starts_with("</")) {
            --depth;
            skipPast(">");
        } else {
            // Keys count as well as values, since each opening tag is an element.
            if (++elements > PropertyList::maxValues)
                return tooMany();
            const std::size_t close = text.find('>', at);
            if (close == std::string_view::npos)
                break;
            // A tag such as <true/> counts as an element but opens no level.
            if (text[close - 1] != '/' && ++depth > PropertyList::maxDepth)
                return tooDeep();
            at = close + 1;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> PropertyList::refusal(std::string_view bytes) {
    if (bytes.size() > maxBytes)
        return "The property list is larger than " + std::to_string(maxBytes >> 20) + " MiB.";
    if (bytes.starts_with(binaryMagic))
        return screenBinary(bytes);
    return screenXML(bytes);
}

std::optional<PropertyList> PropertyList::parseDictionary(std::string_view bytes) {
    if (bytes.size() < 8 || refusal(bytes))
        return std::nullopt;
    plist_t raw = nullptr;
    // The cast loses nothing, because refusal has already limited the size to 16 MiB.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    if (!raw)
        return std::nullopt;
    PropertyList list;
    // Ownership is taken before the type is looked at, so a tree whose top is not a dictionary is
    // freed on return as well. Copies of the list share the tree, and the last one frees it.
    list.root_ = std::shared_ptr<void>(raw, [](void* node) { plist_free(static_cast<plist_t>(node)); });
    if (plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    return list;
}

std::optional<std::string> PropertyList::string(const char* key) const {
    // The node belongs to the tree and must not be freed here; a missing key and a value of
    // another type both give nothing.
    plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // The pointer form: the copying form asserts on a string holding a NUL character, which ends it here.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text)
        return std::nullopt;
    // The text is copied, so the result outlives the list.
    return std::string(text, ::strnlen(text, static_cast<std::size_t>(length)));
}

} // namespace nuvik
