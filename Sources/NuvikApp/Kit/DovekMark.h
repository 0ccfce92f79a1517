// The maker's mark: four closed outlines in a 222.26 × 304.39 artboard, written as path strings
// (absolute M, C and Z) and drawn whole, or one outline at a time, scaled to fit any rectangle.
#pragma once

#include <QPainterPath>
#include <QRectF>

#include <optional>
#include <string_view>
#include <vector>

namespace nuvik::DovekMark {

inline constexpr double artboardWidth = 222.26;
inline constexpr double artboardHeight = 304.39;

// Reads absolute "M", "C" and "Z" commands; numbers are separated by a comma, a space or a minus
// sign. A "C" adds one curve per complete group of six numbers; incomplete groups and text that is
// not a number are dropped.
QPainterPath parsePath(std::string_view text);

// The four outlines in order, parsed once.
const std::vector<QPainterPath>& parts();
// The four outlines added into one path.
const QPainterPath& whole();

// The whole mark (no part) or one outline (0 to 3), scaled uniformly to fit `rect` and centred in it.
// A part outside 0 to 3 gives an empty path.
QPainterPath path(const QRectF& rect, std::optional<int> part = std::nullopt);

} // namespace nuvik::DovekMark
