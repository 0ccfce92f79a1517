// Keeps the Wine environments Nuvik creates itself, and owns the one folder-name rule (slug)
// that also names log files and managed runtime folders.
#pragma once

#include <string>
#include <string_view>

namespace nuvik {

class PrefixManager {
public:
    // The folder-name form of a name: every character that is not a Unicode letter, mark or digit
    // becomes "-", runs collapse, leading and trailing "-" go, then the first 40 user-perceived
    // characters are kept and lower-cased. Never fails; a name without letters or digits gives "".
    static std::string slug(std::string_view name);
};

} // namespace nuvik
