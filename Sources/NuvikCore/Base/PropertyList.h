// Reading the top level of a property list (XML or binary), as bundles and redistributables carry them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nuvik {

class PropertyList {
public:
    // Nothing unless the bytes hold a dictionary.
    static std::optional<PropertyList> parseDictionary(std::string_view bytes);

    // The dictionary's string value for the key, up to a NUL character it may hold.
    std::optional<std::string> string(const char* key) const;

private:
    std::shared_ptr<void> root_;
};

} // namespace nuvik
