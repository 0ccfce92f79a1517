// Reading CrossOver bottles as read-only environments: their folder, creation date and the two
// keys of "cxbottle.conf" that matter. Bottles are never written to.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NuvikCore/Base/Foundation.h"
#include "NuvikCore/Wine/WinePrefix.h"

namespace nuvik::CrossOverBottles {

// The platform's bottles folder: ~/Library/Application Support/CrossOver/Bottles on macOS,
// ~/.cxoffice elsewhere.
std::filesystem::path defaultFolder();

// The key-value table of a "cxbottle.conf" text: "key = value" lines in any section, quotes and
// blanks trimmed, the first occurrence of a key wins. Text that is not UTF-8 gives nothing.
std::optional<std::map<std::string, std::string>> parseConfiguration(std::string_view text);

// The stable id of a bottle without a usable "BottleID", made from the bytes of its folder's path.
Uuid derivedID(std::string_view path);

// The bottle in `folder`, or nothing when it has no readable UTF-8 "cxbottle.conf".
std::optional<WinePrefix> readBottle(const std::filesystem::path& folder);

// Every bottle in `root`, sorted by name (plain byte order); nothing when it cannot be listed.
std::vector<WinePrefix> list(const std::optional<std::filesystem::path>& root);

} // namespace nuvik::CrossOverBottles
