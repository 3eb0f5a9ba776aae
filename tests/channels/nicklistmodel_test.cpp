// The users list model against a plain reference: a vector of entries in arrival order whose
// shown texts are sorted as the old list box sorted them, and a mirror of the rows rebuilt only
// from the model's notifications.

#include "channels/nicklistmodel.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace korvex {
namespace {

using Lines = std::vector<std::string>;

// Maps each byte to the code point of the same value, so every byte string round-trips through
// toLatin1.
QString latin1(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Only A to Z are folded, so bytes above 127 match only themselves when nicks are compared.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Nicks match when their lengths are equal and every byte agrees after ASCII folding, so "ann",
// "Ann" and "ANN" all find one another.
bool sameNick(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

// The old behaviour: entries "nick=status" in arrival order, first match wins, and a list box
// whose items sort by QString's case-insensitive order, then its exact order.
class ReferenceUsers {
public:
    // Duplicates are kept, and each new entry starts not playing.
    void add(const std::string& nick) { m_entries.push_back({nick, false}); }
    bool remove(const std::string& nick) {
        const auto it = find(nick);
        if (it == m_entries.end())
            return false;
        m_entries.erase(it);
        return true;
    }
    // Only the first match is renamed, and its playing flag is kept.
    bool rename(const std::string& oldNick, const std::string& newNick) {
        const auto it = find(oldNick);
        if (it == m_entries.end())
            return false;
        it->nick = newNick;
        return true;
    }
    bool setPlaying(const std::string& nick, bool playing) {
        const auto it = find(nick);
        if (it == m_entries.end())
            return false;
        *it = {nick, playing};
        return true;
    }
    void clear() { m_entries.clear(); }

    Lines entries() const {
        Lines result;
        for (const Entry& e : m_entries)
            result.push_back(e.nick + '=' + (e.playing ? "(playing)" : ""));
        return result;
    }
    Lines items() const {
        std::vector<QString> shown;
        // Ties after case folding fall back to QString's exact order, which puts upper case first:
        // "ALICE", "Alice", "alice". stable_sort keeps arrival order only for fully equal texts.
        for (const Entry& e : m_entries)
            shown.push_back(latin1(e.playing ? e.nick + " (playing)" : e.nick));
        std::stable_sort(shown.begin(), shown.end(), [](const QString& a, const QString& b) {
            const int folded = a.compare(b, Qt::CaseInsensitive);
            return folded != 0 ? folded < 0 : a < b;
        });
        Lines result;
        for (const QString& s : shown)
            result.push_back(s.toLatin1().toStdString());
        return result;
    }

private:
    struct Entry {
        std::string nick;
        bool playing = false;
    };
    std::vector<Entry>::iterator find(const std::string& nick) {
        return std::find_if(m_entries.begin(), m_entries.end(),
                            [&nick](const Entry& e) { return sameNick(e.nick, nick); });
    }
    std::vector<Entry> m_entries;
};

// Rows as a view would hold them, kept only through the model's signals.
class RowMirror {
public:
    explicit RowMirror(NickListModel& model) : m_model(model) {
        // By the time rowsInserted arrives, the model already holds the new rows. Reading each
        // row's text in turn, first to last, therefore inserts them in their final order.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) {
                             ++notifications;
                             for (int row = first; row <= last; ++row)
                                 m_rows.insert(m_rows.begin() + row, text(row));
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int last) {
                             ++notifications;
                             m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsMoved, &model,
            [this](const QModelIndex&, int from, int to, const QModelIndex&, int dest) {
                ++notifications;
                // The model is expected to move a single row at a time.
                ASSERT_EQ(from, to);
                std::string moved = m_rows[static_cast<std::size_t>(from)];
                m_rows.erase(m_rows.begin() + from);
                // dest is counted before the move, so a row moving down lands one place earlier
                // once it has been erased. For example, from 0 with dest 3, the row ends at index
                // 2.
                m_rows.insert(m_rows.begin() + (dest > from ? dest - 1 : dest), std::move(moved));
            });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& top, const QModelIndex& bottom) {
                             ++notifications;
                             for (int row = top.row(); row <= bottom.row(); ++row)
                                 m_rows[static_cast<std::size_t>(row)] = text(row);
                         });
        // A reset rebuilds every row from the model, so it can stand in for any change.
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] {
            ++notifications;
            m_rows.clear();
            for (int row = 0; row < m_model.rowCount(); ++row)
                m_rows.push_back(text(row));
        });
    }
    const Lines& rows() const { return m_rows; }
    // Counts every notification, so a test can check how many one change sent.
    int notifications = 0;

private:
    std::string text(int row) const {
        return m_model.data(m_model.index(row)).toString().toLatin1().toStdString();
    }
    NickListModel& m_model;
    Lines m_rows;
};

TEST(NickListModelTest, ShowsEntriesSortedAsTheListBoxDid) {
    struct Case {
        Lines joins;
        Lines rows;
    };
    const std::vector<Case> cases = {
        {{"bob", "Alice", "carol"}, {"Alice", "bob", "carol"}},
        {{"alice", "Alice", "ALICE"}, {"ALICE", "Alice", "alice"}}, // exact order breaks ties
        {{"bob", "bob"}, {"bob", "bob"}},                           // duplicates stay
        {{"a_b", "aZ", "a[", "AB"}, {"a[", "a_b", "AB", "aZ"}},     // '[' and '_' fold between
        {{"\xb5x", "\xe0", "\xc0", "z"}, {"z", "\xc0", "\xe0", "\xb5x"}}, // Latin-1: mu folds high
    };
    for (const Case& c : cases) {
        NickListModel model;
        for (const std::string& nick : c.joins)
            model.addUser(nick);
        // items is the shown order, while entries keeps arrival order; the sizes match because
        // every join adds one entry, duplicates included.
        EXPECT_EQ(model.items(), c.rows);
        EXPECT_EQ(model.entries().size(), c.joins.size());
    }
}

TEST(NickListModelTest, RenameKeepsStatusAndStatusTakesTheGivenCase) {
    NickListModel model;
    model.addUser("rob");
    model.addUser("zed");
    // The lookup ignores case, and the stored nick becomes "ROB" as given. The rename that follows
    // finds it as "rob" and keeps its playing flag.
    EXPECT_TRUE(model.setUserPlaying("ROB", true));
    EXPECT_EQ(model.entries(), (Lines{"ROB=(playing)", "zed="}));
    EXPECT_TRUE(model.renameUser("rob", "amy"));
    EXPECT_EQ(model.entries(), (Lines{"amy=(playing)", "zed="}));
    EXPECT_EQ(model.items(), (Lines{"amy (playing)", "zed"}));
    // Each failed lookup returns false and leaves the entries unchanged.
    EXPECT_FALSE(model.renameUser("rob", "x"));
    EXPECT_FALSE(model.removeUser("nobody"));
    EXPECT_FALSE(model.setUserPlaying("nobody", true));
    EXPECT_EQ(model.entries(), (Lines{"amy=(playing)", "zed="}));
}

TEST(NickListModelTest, OutOfRangeRowsGiveNoData) {
    NickListModel model;
    model.addUser("a");
    EXPECT_FALSE(model.data(model.index(1)).isValid());
    EXPECT_FALSE(model.data(QModelIndex()).isValid());
    EXPECT_EQ(model.data(model.index(0)).toString(), QStringLiteral("a"));
    // The model is a flat list, so a row has no children.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
}

// Random joins, parts, renames and status changes over a small set of names that differ in
// case, so duplicates, ties and moves in both directions all happen. After every change the
// model matches the reference, and the mirror (built from one notification per change, two
// for a rename that moves) matches the model.
TEST(NickListModelTest, MatchesTheReferenceThroughRandomChanges) {
    const Lines names = {"ann", "Ann",   "ANN",   "bob",   "Bo",    "bo b", "carl",
                         "z",   "\xc0x", "\xe0x", "\xb5n", "\xdfx", "\xffx"};
    // A fixed seed makes every run take the same steps, so a failing step number can be repeated.
    std::mt19937 random(20240611);
    const auto pick = [&] { return names[random() % names.size()]; };

    NickListModel model;
    ReferenceUsers reference;
    RowMirror mirror(model);
    for (int step = 0; step < 4000; ++step) {
        const int before = mirror.notifications;
        // Out of 100: 40 joins, 25 parts, 20 renames, 14 status changes and 1 clear.
        const unsigned op = random() % 100;
        int allowed = 1;
        if (op < 40) {
            const std::string nick = pick();
            model.addUser(nick);
            reference.add(nick);
        } else if (op < 65) {
            const std::string nick = pick();
            const bool found = reference.remove(nick);
            ASSERT_EQ(model.removeUser(nick), found);
            allowed = found ? 1 : 0;
        } else if (op < 85) {
            const std::string from = pick();
            const std::string to = pick();
            const bool found = reference.rename(from, to);
            ASSERT_EQ(model.renameUser(from, to), found);
            // A rename may change a row's text and also move it, so up to two notifications are
            // allowed.
            allowed = found ? 2 : 0;
        } else if (op < 99) {
            const std::string nick = pick();
            const bool playing = random() % 2 == 0;
            const bool found = reference.setPlaying(nick, playing);
            ASSERT_EQ(model.setUserPlaying(nick, playing), found);
            allowed = found ? 2 : 0;
        } else {
            // allowed stays 1 here, so a clear must notify at least once, even on an empty model.
            model.clear();
            reference.clear();
        }
        const int sent = mirror.notifications - before;
        ASSERT_LE(sent, allowed) << "step " << step;
        // Each change that found its nick sends between one and the allowed number of
        // notifications; a miss must send none.
        ASSERT_GE(sent, allowed == 0 ? 0 : 1) << "step " << step;
        ASSERT_EQ(model.entries(), reference.entries()) << "step " << step;
        ASSERT_EQ(model.items(), reference.items()) << "step " << step;
        // The mirror, built only from notifications, must equal the model's rows. This catches
        // signals with wrong ranges or ones that were never sent.
        ASSERT_EQ(mirror.rows(), model.items()) << "step " << step;
        ASSERT_EQ(static_cast<std::size_t>(model.rowCount()), model.size());
    }
}

} // namespace
} // namespace korvex
