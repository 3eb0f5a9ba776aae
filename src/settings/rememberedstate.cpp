/*
 * Converts remembered window state to and from the comma-separated and "1"/"0" text in the state
 * file. A value that does not decode completely within its range gives nullopt, never a partial
 * result, so a caller can fall back to its default for a damaged entry. fitToScreens computes
 * overlaps in 64 bits and picks the screen that shows the most of the window. StateWritePace only
 * does the arithmetic of spacing writes; the caller keeps the clock and calls noteWritten after
 * each write.
 */
#include "settings/rememberedstate.h"

#include "common/text.h"

#include <algorithm>
#include <cstddef>

namespace korvex {
namespace {

// Splits at commas; an empty text has no parts.
std::vector<std::string_view> splitCommas(std::string_view text) {
    // Empty parts are kept, so "1,,2" gives three parts and "5," gives "5" and an empty part,
    // which decodeInt then judges.
    std::vector<std::string_view> parts;
    if (text.empty())
        return parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

// Overlap of two rectangles, in 64 bits so that saved extremes cannot overflow.
struct Overlap {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The intersection's size, zero in a direction where the rectangles do not meet. For a at
// 0,0,100,100 and b at 50,80,200,200, the overlap is 50 by 20.
Overlap overlapOf(const StateRect& a, const StateRect& b) {
    const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
    const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
    const std::int64_t right =
        std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
    const std::int64_t bottom =
        std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
    return {std::max<std::int64_t>(0, right - left), std::max<std::int64_t>(0, bottom - top)};
}

} // namespace

std::string encodeRect(const StateRect& rect) {
    return encodeIntList({rect.x, rect.y, rect.width, rect.height});
}

std::optional<StateRect> decodeRect(std::string_view text) {
    // Bounding each part to one million keeps any sum of a coordinate and a size far from int
    // overflow.
    constexpr int kLimit = 1'000'000;
    const auto values = decodeIntList(text, 4, -kLimit, kLimit);
    // Checking for exactly four parts catches shorter lists, since decodeIntList only bounds the
    // count from above.
    if (!values || values->size() != 4)
        return std::nullopt;
    const StateRect rect{(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
    if (rect.width < 1 || rect.height < 1)
        return std::nullopt;
    return rect;
}

std::string encodeIntList(const std::vector<int>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(values[i]);
    }
    return text;
}

// The first part that fails to decode fails the whole list; an empty text gives an empty list.
std::optional<std::vector<int>> decodeIntList(std::string_view text, std::size_t maxCount,
                                              int minValue, int maxValue) {
    const std::vector<std::string_view> parts = splitCommas(text);
    if (parts.size() > maxCount)
        return std::nullopt;
    std::vector<int> values;
    values.reserve(parts.size());
    for (const std::string_view part : parts) {
        const auto value = decodeInt(part, minValue, maxValue);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    return values;
}

std::string encodeBool(bool value) {
    return value ? "1" : "0";
}

std::optional<bool> decodeBool(std::string_view text) {
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return std::nullopt;
}

std::optional<int> decodeInt(std::string_view text, int minValue, int maxValue) {
    const auto value = parseInt32(text);
    if (!value || *value < minValue || *value > maxValue)
        return std::nullopt;
    return *value;
}

// Needs the exact length, every entry in range and no repeats; for count 0 only the empty order
// passes. {2,0,1} passes for 3, and {0,0,2} fails at the second 0.
bool isColumnOrder(const std::vector<int>& order, int count) {
    if (count < 0 || order.size() != static_cast<std::size_t>(count))
        return false;
    std::vector<bool> seen(order.size(), false);
    for (const int logical : order) {
        if (logical < 0 || logical >= count || seen[static_cast<std::size_t>(logical)])
            return false;
        seen[static_cast<std::size_t>(logical)] = true;
    }
    return true;
}

// A screen qualifies when the overlap in each direction is at least kMinVisibleEdge, or the
// window's own size if that is smaller. The largest overlap area wins, and the earlier screen wins
// a tie.
StateRect fitToScreens(const StateRect& saved, const std::vector<StateRect>& screens) {
    if (screens.empty())
        return saved;
    const StateRect* home = nullptr;
    std::int64_t bestArea = 0;
    for (const StateRect& screen : screens) {
        const Overlap overlap = overlapOf(saved, screen);
        const std::int64_t area = overlap.width * overlap.height;
        if (overlap.width >= std::min(kMinVisibleEdge, saved.width) &&
            overlap.height >= std::min(kMinVisibleEdge, saved.height) && area > bestArea) {
            home = &screen;
            bestArea = area;
        }
    }
    StateRect fitted = saved;
    const StateRect& screen = home ? *home : screens.front();
    // std::max(1, ...) keeps the size at least 1 when a screen reports zero or negative size.
    fitted.width = std::min(saved.width, std::max(1, screen.width));
    fitted.height = std::min(saved.height, std::max(1, screen.height));
    if (!home) {
        // Centres on the chosen screen; an 800-wide window on a screen at x 0 and 1920 wide lands
        // at x 560.
        fitted.x = screen.x + (screen.width - fitted.width) / 2;
        fitted.y = screen.y + (screen.height - fitted.height) / 2;
        return fitted;
    }
    // Kept in place, but pulled in so that the whole of it lies on its screen once shrunk.
    fitted.x = std::clamp(saved.x, screen.x, screen.x + screen.width - fitted.width);
    fitted.y = std::clamp(saved.y, screen.y, screen.y + screen.height - fitted.height);
    return fitted;
}

// Returns 0 before the first noted write, otherwise whatever is left of the interval. After a
// write at 5000, a call at 5300 gives 700 and one at 6200 gives 0.
std::int64_t StateWritePace::delayBeforeWrite(std::int64_t nowMs) const {
    if (!m_lastWriteMs)
        return 0;
    const std::int64_t due = *m_lastWriteMs + kIntervalMs;
    return due > nowMs ? due - nowMs : 0;
}

} // namespace korvex
