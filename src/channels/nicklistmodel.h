#pragma once
// The users of one channel as a list model: one row per user entry, shown as "nick" or
// "nick (playing)" and sorted as the nick list box always sorted them (letter case ignored,
// then the exact text, then arrival). A user is found by the first entry in arrival order whose
// nick equals the given one, ASCII case ignored; duplicates are allowed.
//
// Every change costs O(log n) and sends one notification for one row (a rename that changes
// the row sends the move and then the row's new text). data() is O(log n) and allocates nothing.

#include "channels/rankedtree.h"

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvex {

class NickListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit NickListModel(QObject* parent = nullptr);
    ~NickListModel() override;

    void addUser(std::string_view nick);    // a new entry "nick=", last in arrival order
    bool removeUser(std::string_view nick); // the first entry of that nick; false when none
    // The first entry of oldNick takes newNick and keeps its status; false when none.
    bool renameUser(std::string_view oldNick, std::string_view newNick);
    // The first entry of nick becomes nick as given, playing or not; false when none.
    bool setUserPlaying(std::string_view nick, bool playing);
    void clear();

    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    // The entries "nick=" or "nick=(playing)" in arrival order (O(n log n); for checks).
    std::vector<std::string> entries() const;
    // The shown texts in row order, as Latin-1 bytes (O(n); for checks).
    std::vector<std::string> items() const;
    // The nicks alone in row order (O(n); for nick completion).
    std::vector<std::string> nicks() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct User {
        std::string nick;
        bool playing = false;
        std::uint64_t arrival = 0;        // keeps its place among equal texts across renames
        QString text;                     // as shown, made once per change
        std::uint64_t textPrefix[2] = {}; // the first 16 characters in row order, to compare fast
    };
    struct RowOrder {
        bool operator()(const User& a, const User& b) const;
    };
    using Rows = RankedTree<User, RowOrder>;
    using Handle = Rows::Handle;

    // Entries by nick with ASCII case folded, and within one nick by arrival, so the first of
    // a nick is the front of its group: O(1) to find, O(log k) for k entries of one nick.
    using Arrivals = std::map<std::uint64_t, Handle>;

    static User makeUser(std::string_view nick, bool playing, std::uint64_t arrival);
    Handle findFirst(std::string_view nick) const; // Rows::kNone when absent
    void indexUser(Handle handle);
    void unindexUser(Handle handle);
    void replaceUser(Handle handle, User user); // re-sorts one entry

    Rows m_rows;
    std::unordered_map<std::string, Arrivals> m_byNick;
    std::uint64_t m_arrivals = 0;
};

} // namespace korvex
