/*
 * Keeps a channel's users in a RankedTree ordered by RowOrder, with m_byNick mapping each
 * ASCII-lowercased nick to its entries by arrival. Each change builds a new User with makeUser and
 * finds rows through the tree's ranks. It brackets every tree edit with the matching Qt begin and
 * end notification. The nick index is updated while the stored value it was keyed from is still in
 * the tree. Sorting folds case through a Latin-1 table taken once from Qt's folding.
 */
#include "channels/nicklistmodel.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <utility>

namespace korvex {

namespace {

constexpr std::string_view kPlaying = "(playing)";

// Qt's case-insensitive string order folds each character by Unicode simple case folding
// (so 'µ' sorts as Greek mu); the texts here are Latin-1, so a table covers them all.
const std::array<char16_t, 256>& foldTable() {
    // Built once, on first use; every index is a Latin-1 code point.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> folded{};
        for (int c = 0; c < 256; ++c)
            folded[c] = QChar(static_cast<char16_t>(c)).toCaseFolded().unicode();
        return folded;
    }();
    return table;
}

// The folded characters renumbered 0..255 in their order, so 8 of them pack into a number.
const std::array<std::uint8_t, 256>& foldRankTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        const auto& fold = foldTable();
        std::array<char16_t, 256> sorted = fold;
        std::sort(sorted.begin(), sorted.end());
        std::array<std::uint8_t, 256> rank{};
        for (int c = 0; c < 256; ++c)
            rank[c] = static_cast<std::uint8_t>(
                std::lower_bound(sorted.begin(), sorted.end(), fold[c]) - sorted.begin());
        return rank;
    }();
    return table;
}

// Characters from..from+7 packed big-endian, zero-padded: when two packs differ they order as
// the texts do (a shorter text pads with 0, and a text it begins is ordered first anyway).
std::uint64_t foldedPrefix(const QString& text, qsizetype from) {
    const auto& rank = foldRankTable();
    std::uint64_t prefix = 0;
    for (qsizetype i = from; i < from + 8; ++i)
        prefix = (prefix << 8) | (i < text.size() ? rank[text[i].unicode() & 0xFF] : 0U);
    return prefix;
}

// QString::compare(..., Qt::CaseInsensitive) on Latin-1 text.
int compareFolded(const QString& a, const QString& b) {
    const auto& fold = foldTable();
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = fold[pa[i].unicode() & 0xFF];
        const char16_t y = fold[pb[i].unicode() & 0xFF];
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text begins the other, the shorter text sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string foldedNick(std::string_view nick) {
    std::string folded(nick);
    // Only A-Z are lowered, so nick lookup ignores ASCII case alone while row order folds all of
    // Latin-1. For example, 'É' and 'é' are different nicks to findFirst.
    for (char& c : folded)
        c = lowerAscii(c);
    return folded;
}

} // namespace

bool NickListModel::RowOrder::operator()(const User& a, const User& b) const {
    // Two 8-character packs settle most comparisons with integer compares. Only texts whose first
    // 16 folded characters match reach the full comparison.
    for (int i = 0; i < 2; ++i) {
        if (a.textPrefix[i] != b.textPrefix[i])
            return a.textPrefix[i] < b.textPrefix[i];
    }
    if (const int folded = compareFolded(a.text, b.text); folded != 0)
        return folded < 0;
    if (const int exact = a.text.compare(b.text, Qt::CaseSensitive); exact != 0)
        return exact < 0;
    // Arrival numbers are unique, so no two users compare equal.
    return a.arrival < b.arrival;
}

NickListModel::NickListModel(QObject* parent) : QAbstractListModel(parent) {}

NickListModel::~NickListModel() = default;

NickListModel::User NickListModel::makeUser(std::string_view nick, bool playing,
                                            std::uint64_t arrival) {
    User user;
    user.nick = nick;
    user.playing = playing;
    user.arrival = arrival;
    std::string shown(nick);
    if (playing) {
        shown += ' ';
        shown.append(kPlaying);
    }
    user.text = QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size()));
    user.textPrefix[0] = foldedPrefix(user.text, 0);
    user.textPrefix[1] = foldedPrefix(user.text, 8);
    return user;
}

void NickListModel::indexUser(Handle handle) {
    const User& user = m_rows.value(handle);
    // Keyed on the stored nick and arrival, so unindexUser must run before either of them changes.
    m_byNick[foldedNick(user.nick)].emplace(user.arrival, handle);
}

void NickListModel::unindexUser(Handle handle) {
    const User& user = m_rows.value(handle);
    const auto group = m_byNick.find(foldedNick(user.nick));
    if (group == m_byNick.end())
        return;
    group->second.erase(user.arrival);
    // Empty groups are dropped, so every group found has a front for findFirst.
    if (group->second.empty())
        m_byNick.erase(group);
}

NickListModel::Handle NickListModel::findFirst(std::string_view nick) const {
    const auto group = m_byNick.find(foldedNick(nick));
    return group == m_byNick.end() ? Rows::kNone : group->second.begin()->second;
}

void NickListModel::addUser(std::string_view nick) {
    // The pre-increment makes arrivals start at 1 and only grow, even across clear.
    User user = makeUser(nick, false, ++m_arrivals);
    // The row is computed before insertion because beginInsertRows must announce it first.
    const int row = static_cast<int>(m_rows.rankOfValue(user));
    beginInsertRows(QModelIndex(), row, row);
    const Handle handle = m_rows.insert(std::move(user));
    indexUser(handle);
    endInsertRows();
}

bool NickListModel::removeUser(std::string_view nick) {
    const Handle handle = findFirst(nick);
    if (handle == Rows::kNone)
        return false;
    const int row = static_cast<int>(m_rows.rankOf(handle));
    beginRemoveRows(QModelIndex(), row, row);
    // The index entry is removed while the value it is keyed on is still in the tree.
    unindexUser(handle);
    m_rows.erase(handle);
    endRemoveRows();
    return true;
}

bool NickListModel::renameUser(std::string_view oldNick, std::string_view newNick) {
    const Handle handle = findFirst(oldNick);
    if (handle == Rows::kNone)
        return false;
    const User& old = m_rows.value(handle);
    // Keeping the arrival keeps the entry's place in entries() and among equal texts.
    replaceUser(handle, makeUser(newNick, old.playing, old.arrival));
    return true;
}

bool NickListModel::setUserPlaying(std::string_view nick, bool playing) {
    const Handle handle = findFirst(nick);
    if (handle == Rows::kNone)
        return false;
    // The nick is stored as the caller wrote it, so a match that differed in ASCII case also
    // replaces the stored case.
    replaceUser(handle, makeUser(nick, playing, m_rows.value(handle).arrival));
    return true;
}

void NickListModel::replaceUser(Handle handle, User user) {
    const int oldRow = static_cast<int>(m_rows.rankOf(handle));
    // Its row among the others once it is out of the list.
    int newRow = static_cast<int>(m_rows.rankOfValue(user));
    // rankOfValue still counted the old entry. Example: with rows "a", "b", "c", renaming "a" to
    // "bz" finds two rows before it, but one is itself, so newRow is 1.
    if (RowOrder{}(m_rows.value(handle), user))
        --newRow;
    unindexUser(handle);
    if (newRow == oldRow) {
        m_rows.replaceInPlace(handle, std::move(user));
        indexUser(handle);
    } else {
        // A move names the row it goes before, counted before the move.
        beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(),
                      newRow > oldRow ? newRow + 1 : newRow);
        m_rows.erase(handle);
        // Erasing and inserting give the entry a new handle, and the index takes that one.
        indexUser(m_rows.insert(std::move(user)));
        endMoveRows();
    }
    // The text may change even when the row stays the same.
    const QModelIndex changed = index(newRow);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void NickListModel::clear() {
    // m_arrivals is kept, so entries added after a clear still arrive after all earlier ones.
    beginResetModel();
    m_byNick.clear();
    m_rows.clear();
    endResetModel();
}

std::vector<std::string> NickListModel::entries() const {
    std::vector<const User*> users;
    users.reserve(m_rows.size());
    m_rows.forEach([&users](const User& user) { users.push_back(&user); });
    // Row order differs from arrival order, so pointers are sorted by arrival without copying
    // users.
    std::sort(users.begin(), users.end(),
              [](const User* a, const User* b) { return a->arrival < b->arrival; });
    std::vector<std::string> result;
    result.reserve(users.size());
    for (const User* user : users)
        result.push_back(user->nick + '=' + std::string(user->playing ? kPlaying : ""));
    return result;
}

std::vector<std::string> NickListModel::items() const {
    std::vector<std::string> result;
    result.reserve(m_rows.size());
    m_rows.forEach(
        [&result](const User& user) { result.push_back(user.text.toLatin1().toStdString()); });
    return result;
}

std::vector<std::string> NickListModel::nicks() const {
    std::vector<std::string> result;
    result.reserve(m_rows.size());
    m_rows.forEach([&result](const User& user) { result.push_back(user.nick); });
    return result;
}

int NickListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant NickListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= size())
        return {};
    // Accessibility clients get the same text as the display.
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return m_rows.at(static_cast<std::size_t>(index.row())).text;
}

} // namespace korvex
