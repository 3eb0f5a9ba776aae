/*
 * Turns a stored server row into its cell texts. serverCellText builds each column's byte string
 * from the record's raw fields, and serverCells gathers all ten for filtering and copying.
 * serverCellDisplay gives the on-screen QString, reading bytes as Latin-1 and swapping hidden
 * characters for the placeholder. Mode numbers and the game-in-progress value are turned into
 * names through small tables. Counts are joined as "count/max", and game seconds become "XhYmZs".
 */
#include "browser/servercells.h"

#include "common/text.h"

#include <array>
#include <cstdio>

namespace korvex {

namespace {

// Indexed by ServerColumn's underlying value through at(), so the order here must follow the
// enum's order.
constexpr std::array<const char*, kServerColumnCount> kColumnCaptions = {
    "#", "P", "Name", "Players", "Specs", "Mode", "Status", "GameTime", "Address", "Version"};

constexpr std::array<const char*, 7> kGameModeNames = {
    "Default", "Office Mode", "Speed Trevane", "Diplomacy", "BigWorld", "Tournament", "Custom"};
constexpr std::array<const char*, 3> kScoreModeNames = {"Default", "Survivor", "Genocide"};
constexpr const char* kUnknownMode = "Unknown";

// A value that does not parse falls back to -1, so it shares the path of negative and too-large
// numbers and gives "Unknown". For example, "2" in kGameModeNames gives "Speed Trevane", while "7"
// or "" gives "Unknown".
template <std::size_t N>
const char* nameByNumber(const std::array<const char*, N>& names, std::string_view value) {
    const std::int32_t number = toInt32Or(value, -1);
    if (number < 0 || static_cast<std::size_t>(number) >= N)
        return kUnknownMode;
    return names[static_cast<std::size_t>(number)];
}

bool isHiddenCharacter(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// Joins the two raw fields without parsing them, so an empty or non-numeric field shows as it
// came; "3" and "8" give "3/8".
std::string countText(std::string_view count, std::string_view maximum) {
    std::string text;
    text.reserve(count.size() + 1 + maximum.size());
    text += count;
    text += '/';
    text += maximum;
    return text;
}

} // namespace

const char* serverColumnCaption(ServerColumn column) {
    return kColumnCaptions.at(static_cast<std::size_t>(column));
}

const char* gameModeName(std::string_view value) {
    return nameByNumber(kGameModeNames, value);
}

const char* scoreModeName(std::string_view value) {
    return nameByNumber(kScoreModeNames, value);
}

const char* statusName(std::string_view gameInProgress) {
    // The fallback 100 makes a missing or non-numeric value read as "ended", like any number other
    // than 0 or 1.
    switch (toInt32Or(gameInProgress, 100)) {
    case 0:
        return "lobby";
    case 1:
        return "playing";
    default:
        return "ended";
    }
}

// The flag is text compared ignoring case, so "yes" counts too; any other value, empty included,
// means no password.
bool isPassworded(const ServerRecord& record) {
    return sameTextIgnoringCase(record.passworded, "YES");
}

bool isPassworded(const StoredServer& record) {
    return sameTextIgnoringCase(record.passworded(), "YES");
}

std::int32_t gameTimeSeconds(std::string_view seconds) {
    return toInt32Or(seconds, 0);
}

std::string formatGameTime(std::string_view seconds) {
    // Division truncates toward zero, so a negative time shows every part negative.
    const std::int32_t total = gameTimeSeconds(seconds);
    // Example: 3725 gives hours 1 and rest 125, so "1h2m5s"; -3725 gives "-1h-2m-5s".
    const std::int32_t hours = total / 3600;
    const std::int32_t rest = total % 3600;
    // The longest possible result is far below 48 characters, so snprintf never truncates and its
    // return value is the written length.
    char text[48];
    const int length = std::snprintf(text, sizeof text, "%dh%dm%ds", static_cast<int>(hours),
                                     static_cast<int>(rest / 60), static_cast<int>(rest % 60));
    return std::string(text, static_cast<std::size_t>(length));
}

std::string serverCellText(const ServerRow& row, ServerColumn column) {
    const StoredServer& r = *row.record;
    switch (column) {
    case ServerColumn::Handle:
        return std::to_string(row.handle);
    case ServerColumn::Password:
        return isPassworded(r) ? "#" : "";
    case ServerColumn::Name: {
        std::string name;
        // One '*' per pending mark follows the name; "Arena" with 2 pending marks gives "Arena**".
        name.reserve(r.name().size() + static_cast<std::size_t>(row.pendingMarks));
        name += r.name();
        name.append(static_cast<std::size_t>(row.pendingMarks), '*');
        return name;
    }
    case ServerColumn::Players:
        return countText(r.numTeams(), r.maxTeams());
    case ServerColumn::Specs:
        return countText(r.numSpectators(), r.maxSpectators());
    case ServerColumn::Mode:
        return std::string(gameModeName(r.gameMode())) + "/" + scoreModeName(r.scoreMode());
    case ServerColumn::Status:
        return statusName(r.gameInProgress());
    case ServerColumn::GameTime:
        return formatGameTime(r.gameTime());
    case ServerColumn::Address:
        return row.address;
    case ServerColumn::Version:
        return std::string(r.version());
    }
    // Reached only for a value outside the enum's named columns, giving an empty cell.
    return {};
}

// Computes every column, including the ones passesFilter does not read, in the field order of
// ServerCells.
ServerCells serverCells(const ServerRow& row) {
    return {serverCellText(row, ServerColumn::Handle),  serverCellText(row, ServerColumn::Password),
            serverCellText(row, ServerColumn::Name),    serverCellText(row, ServerColumn::Players),
            serverCellText(row, ServerColumn::Specs),   serverCellText(row, ServerColumn::Mode),
            serverCellText(row, ServerColumn::Status),  serverCellText(row, ServerColumn::GameTime),
            serverCellText(row, ServerColumn::Address), serverCellText(row, ServerColumn::Version)};
}

void replaceHiddenCharacters(QString& text) {
    for (QChar& c : text) {
        if (isHiddenCharacter(c))
            c = QChar(kHiddenCharacterPlaceholder);
    }
}

QString displayText(std::string_view bytes) {
    QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    replaceHiddenCharacters(text);
    return text;
}

QString serverCellDisplay(const ServerRow& row, ServerColumn column) {
    const StoredServer& r = *row.record;
    // Password, Mode and Status come from fixed tables and are built directly; Name, Address and
    // Version carry raw record bytes and go through placeholder replacement.
    switch (column) {
    case ServerColumn::Name: {
        QString text;
        text.reserve(static_cast<qsizetype>(r.name().size()) + row.pendingMarks);
        text += QLatin1String(r.name().data(), static_cast<qsizetype>(r.name().size()));
        // Replacement runs before the marks are appended, so only the record's own bytes are
        // checked.
        replaceHiddenCharacters(text);
        for (int i = 0; i < row.pendingMarks; ++i)
            text += QLatin1Char('*');
        return text;
    }
    case ServerColumn::Password:
        return isPassworded(r) ? QStringLiteral("#") : QString();
    case ServerColumn::Mode:
        return QLatin1String(gameModeName(r.gameMode())) + QLatin1Char('/') +
               QLatin1String(scoreModeName(r.scoreMode()));
    case ServerColumn::Status:
        return QLatin1String(statusName(r.gameInProgress()));
    case ServerColumn::Address:
        return displayText(row.address);
    case ServerColumn::Version:
        return displayText(r.version());
    default:
        // Handle, Players, Specs and GameTime: the byte text is converted, so the raw count fields
        // are screened too.
        return displayText(serverCellText(row, column));
    }
}

} // namespace korvex
