#pragma once
// The pieces of the remembered window state that need no widgets: the state file's keys,
// the text form of its values, fitting a saved window rectangle onto the screens present
// now, and the pace of writes. The window reads and applies; the rules live here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

// Keys carry the layout's version; a later layout can ignore what this one left.
namespace statekeys {
inline constexpr std::string_view kWindowGeometry = "v1.window.geometry";
inline constexpr std::string_view kWindowMaximised = "v1.window.maximised";
inline constexpr std::string_view kSplitterSizes = "v1.window.splitter";
inline constexpr std::string_view kFullListWidths = "v1.servers.full.widths";
inline constexpr std::string_view kFullListOrder = "v1.servers.full.order";
inline constexpr std::string_view kFilteredListWidths = "v1.servers.filtered.widths";
inline constexpr std::string_view kFilteredListOrder = "v1.servers.filtered.order";
inline constexpr std::string_view kSortColumn = "v1.servers.sort.column";
inline constexpr std::string_view kSortFlag = "v1.servers.sort.flag";
inline constexpr std::string_view kFilterPanelShown = "v1.filter.shown";
inline constexpr std::string_view kFilterName = "v1.filter.name";
inline constexpr std::string_view kFilterNameNot = "v1.filter.not";
inline constexpr std::string_view kFilterPlayers = "v1.filter.players";
inline constexpr std::string_view kFilterGameMode = "v1.filter.gamemode";
inline constexpr std::string_view kFilterScoreMode = "v1.filter.scoremode";
inline constexpr std::string_view kFilterStatus = "v1.filter.status";
inline constexpr std::string_view kFilterPassworded = "v1.filter.passworded";
inline constexpr std::string_view kFilterFullServer = "v1.filter.fullserver";
inline constexpr std::string_view kFilterOnUpdate = "v1.filter.onupdate";
inline constexpr std::string_view kPlayerListWidths = "v1.players.widths";
inline constexpr std::string_view kShownChannel = "v1.channel.shown";
} // namespace statekeys

struct StateRect final {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const StateRect&) const = default;
};

// "x,y,w,h"; nullopt for anything else, or a width or height under 1.
std::string encodeRect(const StateRect& rect);
std::optional<StateRect> decodeRect(std::string_view text);

// "120,80,..."; nullopt when a part is not a number, the list is longer than maxCount, or
// a number lies outside [minValue, maxValue].
std::string encodeIntList(const std::vector<int>& values);
std::optional<std::vector<int>> decodeIntList(std::string_view text, std::size_t maxCount,
                                              int minValue, int maxValue);

// "1" or "0"; nullopt for anything else.
std::string encodeBool(bool value);
std::optional<bool> decodeBool(std::string_view text);
// A decimal number within [minValue, maxValue]; nullopt otherwise.
std::optional<int> decodeInt(std::string_view text, int minValue, int maxValue);

// A column order is a permutation of 0..count-1 (logical section per visual position).
bool isColumnOrder(const std::vector<int>& order, int count);

// Fits a saved window rectangle onto the available areas of the screens present now. A
// window that still shows enough of itself on some screen keeps its place; otherwise it
// goes to the middle of the first screen. Either way it is made no larger than the screen
// it lands on. With no screens the saved rectangle is returned unchanged.
inline constexpr int kMinVisibleEdge = 64; // pixels of the window that must show
StateRect fitToScreens(const StateRect& saved, const std::vector<StateRect>& screens);

// Writes at most once per interval: after a change, the write waits until the interval
// since the last write has passed.
class StateWritePace final {
public:
    static constexpr std::int64_t kIntervalMs = 1000;

    // Milliseconds to wait, from nowMs, before the next write.
    std::int64_t delayBeforeWrite(std::int64_t nowMs) const;
    void noteWritten(std::int64_t nowMs) { m_lastWriteMs = nowMs; }

private:
    std::optional<std::int64_t> m_lastWriteMs;
};

} // namespace korvex
