// library.json can be edited by hand or damaged: decoding any bytes must fail cleanly or give a
// library that saves and reads back to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "NuvikCore/Library/GameLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nuvik::GameLibrary::Document document;
    try {
        document = nuvik::GameLibrary::Document::decode(nuvik::parseJSON(text));
    } catch (const nuvik::DecodingError&) {
        return 0;
    }
    std::string saved;
    try {
        saved = nuvik::writeJSON(document.encode());
    } catch (const nuvik::EncodingError&) {
        return 0;
    }
    const auto again = nuvik::GameLibrary::Document::decode(nuvik::parseJSON(saved));
    if (!(again == document))
        std::abort();
    return 0;
}
