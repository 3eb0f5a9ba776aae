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
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> folded{};
        for (int c = 0; c < 256; ++c)
            folded[c] = QChar(static_cast<char16_t>(c)).toCaseFolded().unicode();
        return folded;
    }();
    return table;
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
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int compareNicks(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

bool NickListModel::RowOrder::operator()(const User& a, const User& b) const {
    if (const int folded = compareFolded(a.text, b.text); folded != 0)
        return folded < 0;
    if (const int exact = a.text.compare(b.text, Qt::CaseSensitive); exact != 0)
        return exact < 0;
    return a.arrival < b.arrival;
}

bool NickListModel::ByNick::operator()(Handle a, Handle b) const {
    return (*this)(a, NickProbe{rows->value(b).nick, rows->value(b).arrival});
}

bool NickListModel::ByNick::operator()(Handle a, const NickProbe& b) const {
    const User& user = rows->value(a);
    const int order = compareNicks(user.nick, b.nick);
    return order != 0 ? order < 0 : user.arrival < b.arrival;
}

bool NickListModel::ByNick::operator()(const NickProbe& a, Handle b) const {
    const User& user = rows->value(b);
    const int order = compareNicks(a.nick, user.nick);
    return order != 0 ? order < 0 : a.arrival < user.arrival;
}

NickListModel::NickListModel(QObject* parent)
    : QAbstractListModel(parent), m_byNick(ByNick{&m_rows}) {}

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
    return user;
}

NickListModel::Handle NickListModel::findFirst(std::string_view nick) const {
    const auto it = m_byNick.lower_bound(NickProbe{nick, 0});
    if (it == m_byNick.end() || compareNicks(m_rows.value(*it).nick, nick) != 0)
        return Rows::kNone;
    return *it;
}

void NickListModel::addUser(std::string_view nick) {
    User user = makeUser(nick, false, ++m_arrivals);
    const int row = static_cast<int>(m_rows.rankOfValue(user));
    beginInsertRows(QModelIndex(), row, row);
    const Handle handle = m_rows.insert(std::move(user));
    m_byNick.insert(handle);
    endInsertRows();
}

bool NickListModel::removeUser(std::string_view nick) {
    const Handle handle = findFirst(nick);
    if (handle == Rows::kNone)
        return false;
    const int row = static_cast<int>(m_rows.rankOf(handle));
    beginRemoveRows(QModelIndex(), row, row);
    m_byNick.erase(handle);
    m_rows.erase(handle);
    endRemoveRows();
    return true;
}

bool NickListModel::renameUser(std::string_view oldNick, std::string_view newNick) {
    const Handle handle = findFirst(oldNick);
    if (handle == Rows::kNone)
        return false;
    const User& old = m_rows.value(handle);
    replaceUser(handle, makeUser(newNick, old.playing, old.arrival));
    return true;
}

bool NickListModel::setUserPlaying(std::string_view nick, bool playing) {
    const Handle handle = findFirst(nick);
    if (handle == Rows::kNone)
        return false;
    replaceUser(handle, makeUser(nick, playing, m_rows.value(handle).arrival));
    return true;
}

void NickListModel::replaceUser(Handle handle, User user) {
    const int oldRow = static_cast<int>(m_rows.rankOf(handle));
    // Its row among the others once it is out of the list.
    int newRow = static_cast<int>(m_rows.rankOfValue(user));
    if (RowOrder{}(m_rows.value(handle), user))
        --newRow;
    m_byNick.erase(handle);
    if (newRow == oldRow) {
        m_rows.replaceInPlace(handle, std::move(user));
        m_byNick.insert(handle);
    } else {
        // A move names the row it goes before, counted before the move.
        beginMoveRows(QModelIndex(), oldRow, oldRow, QModelIndex(),
                      newRow > oldRow ? newRow + 1 : newRow);
        m_rows.erase(handle);
        m_byNick.insert(m_rows.insert(std::move(user)));
        endMoveRows();
    }
    const QModelIndex changed = index(newRow);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void NickListModel::clear() {
    beginResetModel();
    m_byNick.clear();
    m_rows.clear();
    endResetModel();
}

std::vector<std::string> NickListModel::entries() const {
    std::vector<const User*> users;
    users.reserve(m_rows.size());
    m_rows.forEach([&users](const User& user) { users.push_back(&user); });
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

int NickListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant NickListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return m_rows.at(static_cast<std::size_t>(index.row())).text;
}

} // namespace korvex
