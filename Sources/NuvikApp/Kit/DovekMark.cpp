/*
 * Turns fixed path strings into painter paths and scales them into a caller's rectangle. Text goes
 * through parsePath once per outline, parts() keeps the results, whole() joins them, and path()
 * picks one of these and maps it. Both caches are function-local statics, so the parsing happens
 * on first use and the references they hand out stay valid afterwards.
 */
#include "NuvikApp/Kit/DovekMark.h"

#include <QTransform>

#include <array>
#include <charconv>
#include <string>

namespace nuvik::DovekMark {

namespace {

// Our own mark: an upright stem beside a bowl of two concentric bands around a half-disc core,
// together reading as a D.
constexpr std::array<std::string_view, 4> artwork = {
    "M18.0,2.0C24.0,2.0 30.1,2.0 36.1,2.0C40.3,2.0 44.4,3.7 47.4,6.7C50.4,9.7 52.1,13.8 52.1,18.0"
    "C52.1,107.5 52.1,196.9 52.1,286.4C52.1,290.6 50.4,294.7 47.4,297.7C44.4,300.7 40.3,302.4 36.1,302.4"
    "C30.1,302.4 24.0,302.4 18.0,302.4C13.8,302.4 9.7,300.7 6.7,297.7C3.7,294.7 2.0,290.6 2.0,286.4"
    "C2.0,196.9 2.0,107.5 2.0,18.0C2.0,13.8 3.7,9.7 6.7,6.7C9.7,3.7 13.8,2.0 18.0,2.0Z",
    "M70.1,2.0C89.8,2.0 109.4,5.9 127.6,13.4C145.8,21.0 162.4,32.0 176.3,46.0"
    "C190.3,59.9 201.3,76.5 208.9,94.7C216.4,112.9 220.3,132.5 220.3,152.2"
    "C220.3,171.9 216.4,191.5 208.9,209.7C201.3,227.9 190.3,244.5 176.3,258.4"
    "C162.4,272.4 145.8,283.4 127.6,291.0C109.4,298.5 89.8,302.4 70.1,302.4"
    "C70.1,289.7 70.1,276.9 70.1,264.2C84.8,264.2 99.4,261.3 113.0,255.7"
    "C126.5,250.0 138.9,241.8 149.3,231.4C159.7,221.0 167.9,208.6 173.6,195.1"
    "C179.2,181.5 182.1,166.9 182.1,152.2C182.1,137.5 179.2,122.9 173.6,109.3"
    "C167.9,95.8 159.7,83.4 149.3,73.0C138.9,62.6 126.5,54.4 113.0,48.7C99.4,43.1 84.8,40.2 70.1,40.2"
    "C70.1,27.5 70.1,14.7 70.1,2.0Z",
    "M70.1,58.2C86.6,58.2 102.8,62.5 117.1,70.8C131.4,79.0 143.3,90.9 151.5,105.2"
    "C159.8,119.5 164.1,135.7 164.1,152.2C164.1,168.7 159.8,184.9 151.5,199.2"
    "C143.3,213.5 131.4,225.4 117.1,233.6C102.8,241.9 86.6,246.2 70.1,246.2"
    "C70.1,233.5 70.1,220.9 70.1,208.2C79.9,208.2 89.6,205.6 98.1,200.7"
    "C106.6,195.8 113.7,188.7 118.6,180.2C123.5,171.7 126.1,162.0 126.1,152.2"
    "C126.1,142.4 123.5,132.7 118.6,124.2C113.7,115.7 106.6,108.6 98.1,103.7"
    "C89.6,98.8 79.9,96.2 70.1,96.2C70.1,83.5 70.1,70.9 70.1,58.2Z",
    "M70.1,114.2C75.1,114.2 80.0,115.2 84.6,117.1C89.3,119.0 93.4,121.8 97.0,125.3"
    "C100.5,128.9 103.3,133.0 105.2,137.7C107.1,142.3 108.1,147.2 108.1,152.2"
    "C108.1,157.2 107.1,162.1 105.2,166.7C103.3,171.4 100.5,175.5 97.0,179.1"
    "C93.4,182.6 89.3,185.4 84.6,187.3C80.0,189.2 75.1,190.2 70.1,190.2C70.1,177.5 70.1,164.9 70.1,152.2"
    "C70.1,139.5 70.1,126.9 70.1,114.2Z"};

// The text collected so far as a number; nothing when it is not one whole number.
std::optional<double> number(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the decimal point is a dot everywhere. It also stops at
    // the first character it can't use: "1.2.3" yields 1.2 with ".3" left over, and the check on
    // `ptr` then rejects the whole text.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

QPainterPath parsePath(std::string_view text) {
    QPainterPath path;
    // Numbers that come before any letter count as a move. At a leading "M" this initial command
    // runs with no numbers and does nothing.
    char command = 'M';
    std::vector<double> numbers;
    std::string collecting;
    // Empty text adds nothing, so two separators in a row act as one. A dropped number leaves no
    // gap: the ones after it move up a place.
    const auto finishNumber = [&] {
        if (const auto value = number(collecting)) {
            numbers.push_back(*value);
        }
        collecting.clear();
    };
    const auto carryOut = [&] {
        if (command == 'M' && numbers.size() >= 2) {
            path.moveTo(numbers[0], numbers[1]);
        } else if (command == 'C') {
            // Eighteen numbers give three curves; eight give one, and the last two are discarded
            // by the clear below.
            for (std::size_t i = 0; i + 6 <= numbers.size(); i += 6) {
                path.cubicTo(numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3], numbers[i + 4],
                             numbers[i + 5]);
            }
        }
        numbers.clear();
    };
    for (const char c : text) {
        // A command runs only when the next letter arrives, since its numbers follow it. The
        // pending one must therefore be carried out before `command` is replaced, and before "Z"
        // closes the subpath it extended.
        if (c == 'M' || c == 'C' || c == 'Z') {
            finishNumber();
            carryOut();
            if (c == 'Z') {
                path.closeSubpath();
            }
            command = c;
        } else if (c == ',' || c == ' ') {
            finishNumber();
        } else if (c == '-') {
            // The minus both ends one number and starts the next: "10-5" reads as 10 and -5.
            finishNumber();
            collecting.assign(1, '-');
        } else {
            collecting += c;
        }
    }
    // No letter follows the last command, so it is carried out here.
    finishNumber();
    carryOut();
    return path;
}

const std::vector<QPainterPath>& parts() {
    static const std::vector<QPainterPath> parsed = [] {
        std::vector<QPainterPath> result;
        for (const std::string_view text : artwork) {
            result.push_back(parsePath(text));
        }
        return result;
    }();
    return parsed;
}

const QPainterPath& whole() {
    static const QPainterPath combined = [] {
        QPainterPath result;
        for (const QPainterPath& part : parts()) {
            result.addPath(part);
        }
        return result;
    }();
    return combined;
}

QPainterPath path(const QRectF& rect, std::optional<int> part) {
    // With four outlines, both -1 and 4 are refused before the index is used.
    if (part && (*part < 0 || *part >= static_cast<int>(parts().size()))) {
        return {};
    }
    const QPainterPath& source = part ? parts()[static_cast<std::size_t>(*part)] : whole();
    // The smaller ratio keeps the proportions. In a rectangle 444.52 wide and 304.39 high the
    // ratios are 2 and 1, so the scale is 1 and 111.13 stays free on either side. A single outline
    // is scaled by the artboard too, not by its own bounds, so it lands where it sits in the whole
    // mark.
    const double s = std::min(rect.width() / artboardWidth, rect.height() / artboardHeight);
    QTransform transform;
    // QTransform applies the call made last to the points first: they are scaled, then moved.
    // Swapping the two calls would scale the offset as well.
    transform.translate(rect.center().x() - artboardWidth * s / 2, rect.center().y() - artboardHeight * s / 2);
    transform.scale(s, s);
    return transform.map(source);
}

} // namespace nuvik::DovekMark
