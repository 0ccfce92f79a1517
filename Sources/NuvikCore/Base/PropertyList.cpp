#include "NuvikCore/Base/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace nuvik {

std::optional<PropertyList> PropertyList::parseDictionary(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    if (!raw)
        return std::nullopt;
    PropertyList list;
    list.root_ = std::shared_ptr<void>(raw, [](void* node) { plist_free(static_cast<plist_t>(node)); });
    if (plist_get_node_type(raw) != PLIST_DICT)
        return std::nullopt;
    return list;
}

std::optional<std::string> PropertyList::string(const char* key) const {
    plist_t node = plist_dict_get_item(static_cast<plist_t>(root_.get()), key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    // The pointer form: the copying form asserts on a string holding a NUL character, which ends it here.
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text)
        return std::nullopt;
    return std::string(text, ::strnlen(text, static_cast<std::size_t>(length)));
}

} // namespace nuvik
