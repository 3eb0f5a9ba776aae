#pragma once
// The ten columns of a server row and the texts of its cells. Cell texts are byte strings
// built from the record's raw values; the display form also makes hostile bytes visible.

#include "browser/serverlist.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex {

enum class ServerColumn {
    Handle,
    Password,
    Name,
    Players,
    Specs,
    Mode,
    Status,
    GameTime,
    Address,
    Version
};
inline constexpr int kServerColumnCount = 10;

const char* serverColumnCaption(ServerColumn column);

// Names of the mode numbers and of the game-in-progress value; a value that is missing or
// not a number gives "Unknown" (modes) or "ended" (status).
const char* gameModeName(std::string_view value);
const char* scoreModeName(std::string_view value);
const char* statusName(std::string_view gameInProgress);
bool isPassworded(const ServerRecord& record);
bool isPassworded(const StoredServer& record);
// Seconds as "0h12m5s"; a value that is not a number counts as 0.
std::string formatGameTime(std::string_view seconds);
std::int32_t gameTimeSeconds(std::string_view seconds);

// The cell as text, pending markers included in the Name cell.
std::string serverCellText(const ServerRow& row, ServerColumn column);

// All cells of a row, for the filter test and for copying.
struct ServerCells final {
    std::string handle, password, name, players, specs, mode, status, gameTime, address, version;
    bool operator==(const ServerCells&) const = default;
};
ServerCells serverCells(const ServerRow& row);

// A byte text for the screen: each byte is one character, and control, format (bidi
// overrides among them) and line-separator characters become a visible placeholder, so a
// name cannot break its row or reorder its neighbours.
inline constexpr char16_t kHiddenCharacterPlaceholder = u'\uFFFD';
QString displayText(std::string_view bytes);
void replaceHiddenCharacters(QString& text);
QString serverCellDisplay(const ServerRow& row, ServerColumn column);

} // namespace korvex
