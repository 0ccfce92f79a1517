/*
 * Checks that PropertyList turns away lists that are too deep, too large or damaged, and still
 * reads ordinary ones in XML and binary form. The helpers above the tests build the input: binary
 * lists are assembled byte by byte, so that they can hold shapes an ordinary writer would not
 * produce, and XML lists are assembled from repeated text. Each list goes through refusal() first
 * and then, in the table loops, through parseDictionary(), whose outcome has to agree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <plist/plist.h>
#include <string>
#include <vector>

#include "NuvikCore/Base/PropertyList.h"

namespace nuvik {
namespace {

// Fills from the last byte to the first, taking the low 8 bits each time: 0x0102 at width 4 gives
// 00 00 01 02. Higher bytes that don't fit the width are dropped.
std::string bigEndian(std::uint64_t value, int width) {
    std::string out(static_cast<std::size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    return out;
}

// A binary list laid out by hand from its encoded objects; object 0 is the top one.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        // Taken before the object is appended, so it is where the object starts. The first is 8,
        // just past the header.
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets)
        out += bigEndian(offset, 4);
    // Starts the 32-byte trailer that ends a binary list: 6 unused bytes, two widths, then three
    // 8-byte numbers for the object count, the top object and the start of the offset table.
    out += std::string(6, '\0');
    out += '\x04'; // offset width
    out += '\x04'; // reference width
    out += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return out;
}

// An array of the given object references (4-byte references).
std::string arrayOf(const std::vector<std::uint32_t>& references) {
    std::string out;
    // The low half of the marker byte holds counts up to 14, so 3 references give 0xA3. The value
    // 15 there means that the count follows separately.
    if (references.size() < 15) {
        out += static_cast<char>(0xA0 | references.size());
    } else {
        out += '\xAF';
        out += '\x12'; // a 4-byte integer count follows
        out += bigEndian(references.size(), 4);
    }
    for (std::uint32_t reference : references)
        out += bigEndian(reference, 4);
    return out;
}

// Arrays inside arrays, `levels` deep.
std::string nestedBinaryArrays(std::uint32_t levels) {
    std::vector<std::string> objects;
    // Object i refers to object i + 1, and the last one is empty: 3 levels give 0 -> 1 -> 2.
    // Writing i + 1 < levels rather than i < levels - 1 keeps the unsigned arithmetic from
    // wrapping at 0.
    for (std::uint32_t i = 0; i + 1 < levels; ++i)
        objects.push_back(arrayOf({i + 1}));
    objects.push_back(arrayOf({}));
    return binaryList(objects);
}

// Every array holds the next one twice: a small file that stands for 2^levels values.
std::string sharedBinaryArrays(std::uint32_t levels) {
    std::vector<std::string> objects;
    // 40 levels need only 41 small objects, yet following each reference separately would visit
    // 2^40 empty arrays at the bottom.
    for (std::uint32_t i = 0; i < levels; ++i)
        objects.push_back(arrayOf({i + 1, i + 1}));
    objects.push_back(arrayOf({}));
    return binaryList(objects);
}

std::string xmlList(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The known version beside the nested part lets a test confirm that the list was really read. The
// dictionary itself adds one level around inner.
std::string dictionaryWithVersion(const std::string& inner) {
    return xmlList("<dict><key>CFBundleVersion</key><string>7</string><key>Deep</key>" + inner + "</dict>");
}

// Passes the XML through libplist and writes it out in the chosen form. Results are not checked,
// so the XML has to be well formed.
std::string converted(const std::string& xml, bool binary) {
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &node);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(node, &bytes, &length);
    else
        plist_to_xml(node, &bytes, &length);
    // Copies the bytes out before the buffer and the node tree are released; each is a separate
    // allocation.
    std::string out(bytes, length);
    std::free(bytes);
    plist_free(node);
    return out;
}

TEST(PropertyList, HostileListsAreRefusedBeforeParsingAndQuickly) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* reason;
    };
    // Each input breaks one limit by a wide margin or has a broken structure. The 60,000
    // references all name one single-byte object, so references have to be counted, not just
    // stored objects. The 500,000 key and string pairs make 1,000,000 elements, and 17u << 20 is
    // 17 MiB of text, just over the size limit.
    const Case cases[] = {
        {"100,000 nested binary arrays", nestedBinaryArrays(100'000), "nested more than 128 levels"},
        {"binary arrays sharing one child, 2^40 values", sharedBinaryArrays(40), "more than 50000 values"},
        {"binary array of 60,000 references",
         binaryList({arrayOf(std::vector<std::uint32_t>(60'000, 1)), std::string(1, '\x09')}),
         "more than 50000 values"},
        {"binary reference past the objects", binaryList({arrayOf({7})}), "damaged"},
        {"binary trailer pointing past the end", "bplist00" + std::string(26, '\0') + std::string(6, '\xFF'),
         "damaged"},
        {"1,000,000 nested XML arrays", xmlList(repeated("<array>", 1'000'000) + repeated("</array>", 1'000'000)),
         "nested more than 128 levels"},
        {"1,000,000 XML keys", xmlList("<dict>" + repeated("<key>k</key><string>v</string>", 500'000) + "</dict>"),
         "more than 50000 values"},
        {"larger than 16 MiB", xmlList("<dict><key>a</key><string>" + std::string(17u << 20, 'a') + "</string></dict>"),
         "larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        // Started after the inputs are built, so the two seconds cover only the check and the
        // parse.
        const auto start = std::chrono::steady_clock::now();
        const std::optional<std::string> reason = PropertyList::refusal(c.bytes);
        // Stops the test if no reason came back, since the next line dereferences it.
        ASSERT_TRUE(reason) << c.label;
        EXPECT_NE(reason->find(c.reason), std::string::npos) << c.label << ": " << *reason;
        // The parser has to refuse by itself, for callers that never ask for the reason.
        EXPECT_FALSE(PropertyList::parseDictionary(c.bytes)) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.label;
    }
}

TEST(PropertyList, OrdinaryListsInBothFormsStillRead) {
    // 120 levels below the top dictionary, and comments and character data that hold angle brackets.
    const std::string deepButAllowed =
        dictionaryWithVersion(repeated("<array>", 120) + "<string>x</string>" + repeated("</array>", 120));
    // The arrays inside the comment never close, so counting them as tags would upset the depth.
    // The character data has to come back as the literal text <<7>>.
    const std::string commented = xmlList("<!-- <array><array> --><dict><key>CFBundleVersion</key>"
                                          "<string><![CDATA[<<7>>]]></string></dict>");
    struct Case {
        const char* label;
        std::string bytes;
        const char* version;
    };
    // The 10,000 pairs repeat the same key and make 20,000 elements, under the limit of 50,000.
    // Duplicates must not disturb the version entry in front of them.
    const Case cases[] = {
        {"XML", deepButAllowed, "7"},
        {"binary", converted(deepButAllowed, true), "7"},
        {"XML with comments and character data", commented, "<<7>>"},
        {"XML of 20,000 keys",
         xmlList("<dict><key>CFBundleVersion</key><string>7</string>" +
                 repeated("<key>k</key><string>v</string>", 10'000) + "</dict>"),
         "7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PropertyList::refusal(c.bytes), std::nullopt) << c.label;
        const auto list = PropertyList::parseDictionary(c.bytes);
        ASSERT_TRUE(list) << c.label;
        EXPECT_EQ(list->string("CFBundleVersion"), c.version) << c.label;
    }
    // Just past the limit in either form is refused.
    const std::string tooDeep =
        dictionaryWithVersion(repeated("<array>", 127) + "<string>x</string>" + repeated("</array>", 127));
    // The dictionary and 127 arrays make 128 levels, and the string inside the innermost array is
    // one further. The accepted list above reaches only 122 counted the same way.
    EXPECT_TRUE(PropertyList::refusal(tooDeep));
    EXPECT_TRUE(PropertyList::refusal(converted(tooDeep, true)));
}

} // namespace
} // namespace nuvik
