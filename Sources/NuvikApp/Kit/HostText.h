// A page's text in this host's words: the Mac's own words on a Mac, their counterpart elsewhere.
#pragma once

#include <QString>
#include <string_view>

#include "NuvikCore/Platform/HostWords.h"

namespace nuvik {

inline QString hostText(std::string_view macText) {
    const std::string_view text = HostWords::text(macText);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace nuvik
