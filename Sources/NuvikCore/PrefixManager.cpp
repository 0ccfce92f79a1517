#include "NuvikCore/PrefixManager.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace nuvik {

namespace {

constexpr int32_t slugLength = 40;

bool isSlugScalar(UChar32 c) {
    // Letters, marks and numbers: the alphanumerics set, not only ASCII.
    constexpr uint32_t mask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(c) & mask) != 0;
}

} // namespace

std::string PrefixManager::slug(std::string_view name) {
    // Steps 1 and 2 at once: keep alphanumerics, let any other run become one "-" between pieces.
    icu::UnicodeString joined;
    bool pendingSeparator = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Bytes that are not UTF-8 decode to a negative value and count as separators.
        if (c < 0 || !isSlugScalar(c)) {
            pendingSeparator = true;
            continue;
        }
        if (pendingSeparator && !joined.isEmpty()) joined.append(u'-');
        pendingSeparator = false;
        joined.append(c);
    }

    // Cut to the first 40 grapheme clusters, so a letter keeps its combining marks.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && graphemes) {
        graphemes->setText(joined);
        int32_t end = graphemes->first();
        for (int32_t n = 0; n < slugLength && end != icu::BreakIterator::DONE; ++n) {
            end = graphemes->next();
        }
        if (end != icu::BreakIterator::DONE) joined.truncate(end);
    } else if (joined.countChar32() > slugLength) {
        joined.truncate(joined.moveIndex32(0, slugLength));
    }

    // Lower-casing comes last and is locale-independent (no Turkish dotless i surprises).
    joined.toLower(icu::Locale::getRoot());
    std::string out;
    joined.toUTF8String(out);
    return out;
}

} // namespace nuvik
