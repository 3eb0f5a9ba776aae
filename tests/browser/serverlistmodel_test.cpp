#include "browser/serverlistmodel.h"

#include "serverrows.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvex {
namespace {

using testing::makeRow;
using testing::makeServer;

// Builds the server at 10.0.0.<number>:5010; with no name given it is named "S" plus the number,
// so server(7) is S7.
ServerRecord server(int number, std::string name = {}) {
    return makeServer("10.0.0." + std::to_string(number), "5010",
                      name.empty() ? "S" + std::to_string(number) : name);
}

// Builds one server per number in the order given, duplicates included, which is how a datagram
// that repeats a server is made.
std::vector<ServerRecord> servers(std::initializer_list<int> numbers) {
    std::vector<ServerRecord> records;
    for (const int n : numbers)
        records.push_back(server(n));
    return records;
}

// Reads a cell's display text through data() with the default role, the way a view would.
QString cell(const ServerListModel& model, int row, ServerColumn column) {
    return model.data(model.index(row, static_cast<int>(column))).toString();
}

// Collects the address of each row in model order, so a test can compare the whole layout at once.
std::vector<std::string> addressesOf(const ServerListModel& model) {
    std::vector<std::string> result;
    for (int i = 0; i < model.rowCount(); ++i)
        result.push_back(model.row(i).address);
    return result;
}

// The tester and the selection model are declared after the model, so both are built after it and
// destroyed before it, watching it for their whole life.
class ServerListModelTest : public ::testing::Test {
protected:
    ServerListModel model{ServerListKind::Full};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QItemSelectionModel selection{&model};

    // Replaces any selection with the whole of the given row.
    void select(int row) {
        selection.select(model.index(row, 0),
                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Yields -1 both when nothing is selected and when more than one row is, so a test expecting
    // one row fails either way.
    int selectedRow() const {
        const QModelIndexList rows = selection.selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    // Ages every row `cycles` times, then reports the given servers again.
    void age(int cycles) {
        // Each cycle is one ageRows call; in the tests below, rows aged twice since their last
        // report count as expired, while rows aged once after a report do not.
        for (int i = 0; i < cycles; ++i)
            model.ageRows();
    }
};

// Worked example: rows S1 and S2 exist and row 1 is selected. The batch 3, 2, 4, 3, 5 appends the
// unknown servers 3, 4 and 5 in order of first appearance, as a single rowsInserted over rows 2 to
// 4, while server 2 is rewritten where it stands.
TEST_F(ServerListModelTest, NewServersOfADatagramArriveInOneInsertion) {
    model.applyDatagram(servers({1, 2}));
    select(1);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Server 3 appears twice; the second copy carries a new name so the test can tell which write
    // was kept.
    std::vector<ServerRecord> batch = servers({3, 2, 4, 3, 5});
    batch[3].name = "S3 again";
    const auto applied = model.applyDatagram(std::move(batch));

    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 4);
    ASSERT_EQ(changed.count(), 1); // the known server 2, rewritten in place
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 1);
    EXPECT_EQ(addressesOf(model),
              (std::vector<std::string>{"10.0.0.1:5010", "10.0.0.2:5010", "10.0.0.3:5010",
                                        "10.0.0.4:5010", "10.0.0.5:5010"}));
    EXPECT_EQ(cell(model, 2, ServerColumn::Name), "S3 again");
    // New rows go after the existing ones, so the selected row keeps its index.
    EXPECT_EQ(selectedRow(), 1);
    // applyDatagram returns one entry per record in the batch, duplicates included, each naming
    // the row it landed in.
    ASSERT_EQ(applied.size(), 5u);
    const std::vector<int> rows = {applied[0].row, applied[1].row, applied[2].row, applied[3].row,
                                   applied[4].row};
    // Batch positions 0 and 3 are both server 3, so both report row 2.
    EXPECT_EQ(rows, (std::vector<int>{2, 1, 3, 2, 4}));
    EXPECT_EQ(applied[0].written.record->name(), "S3"); // as written at its turn
    // The later duplicate overwrites the row, which is why row 2's name cell reads "S3 again".
    EXPECT_EQ(applied[3].written.record->name(), "S3 again");
}

// A known server is updated without inserting or removing rows, so persistent indexes and the
// selection stay where they were.
TEST_F(ServerListModelTest, ReportOfAKnownServerRewritesItsRowInPlace) {
    model.applyDatagram(servers({1, 2, 3}));
    // markAllPending appends one asterisk per call to the name cell, as the check below shows.
    model.markAllPending();
    select(1);
    // Column 2 is the Name column, per the header captions checked further down.
    const QPersistentModelIndex kept(model.index(1, 2));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    EXPECT_EQ(cell(model, 1, ServerColumn::Name), "S2*");

    model.applyDatagram({server(2, "Renamed")});

    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(cell(model, 1, ServerColumn::Name), "Renamed"); // marker gone
    EXPECT_EQ(kept.row(), 1);
    EXPECT_EQ(selectedRow(), 1);
    // A fresh report also resets the row's freshness.
    EXPECT_EQ(model.row(1).freshness, Freshness::Fresh);
}

// Six servers are aged once, only servers 1 and 4 are reported again, then all are aged again;
// rows 0, 2, 3 and 5 have gone two agings without a report and expire.
TEST_F(ServerListModelTest, ScatteredExpiredRowsGoInOneRemovalKeepingTheRest) {
    model.applyDatagram(servers({0, 1, 2, 3, 4, 5}));
    age(1);
    model.applyDatagram(servers({1, 4}));
    age(1);
    select(4);
    const QPersistentModelIndex onFour(model.index(4, 5));
    const QPersistentModelIndex onThree(model.index(3, 5));
    // Though the expired rows are not contiguous, the whole removal is reported in one
    // rowsRemoved.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    EXPECT_EQ(model.expiredRows(), (std::vector<int>{0, 2, 3, 5}));
    model.removeExpiredRows();

    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(addressesOf(model), (std::vector<std::string>{"10.0.0.1:5010", "10.0.0.4:5010"}));
    EXPECT_EQ(selectedRow(), 1);
    // The survivors keep their relative order, so the old row 4 becomes row 1; a persistent index
    // on it moves with it and keeps its column, while one on a removed row becomes invalid.
    EXPECT_EQ(onFour.row(), 1);
    EXPECT_EQ(onFour.column(), 5);
    EXPECT_FALSE(onThree.isValid());
    // The address lookup follows too: the moved server is found at its new row and a removed one
    // is not found at all.
    EXPECT_EQ(model.findAddress("10.0.0.4:5010"), 1);
    EXPECT_FALSE(model.findAddress("10.0.0.3:5010"));
}

// Servers 2 and 3 expire and already sit at the end, so the model reports a single rowsRemoved
// over rows 2 to 3 and no layout change.
TEST_F(ServerListModelTest, ExpiredTailIsRemovedDirectly) {
    model.applyDatagram(servers({0, 1, 2, 3}));
    age(1);
    model.applyDatagram(servers({0, 1}));
    age(1);
    select(3);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.removeExpiredRows();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 2);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 3);
    EXPECT_EQ(layout.count(), 0);
    // The selected row 3 was removed, so nothing remains selected.
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(model.rowCount(), 2);
}

// Each markAllPending call emits exactly one dataChanged, covering the Name column from the first
// row to the last rather than one signal per row.
TEST_F(ServerListModelTest, MarkingAllRowsIsOneChange) {
    model.applyDatagram(servers({1, 2, 3}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.markAllPending();
    model.markAllPending();
    ASSERT_EQ(changed.count(), 2);
    const int name = static_cast<int>(ServerColumn::Name);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), model.index(0, name));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), model.index(2, name));
    // Two calls leave two asterisks on every name.
    EXPECT_EQ(cell(model, 2, ServerColumn::Name), "S3**");
    // addPendingMarks(0, 2) adds two marks to row 0 alone, taking S1** to S1****.
    model.addPendingMarks(0, 2);
    EXPECT_EQ(cell(model, 0, ServerColumn::Name), "S1****");
}

// Names compare without regard to ASCII case, so alpha, Bravo, charlie is the ascending order; row
// 0 held charlie, which lands at row 2 and takes the selection with it.
TEST_F(ServerListModelTest, SortingMovesTheSelectionWithItsServer) {
    model.applyDatagram({server(1, "charlie"), server(2, "alpha"), server(3, "Bravo")});
    select(0);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    model.sortRows(ServerColumn::Name, true);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(cell(model, 0, ServerColumn::Name), "alpha");
    EXPECT_EQ(cell(model, 1, ServerColumn::Name), "Bravo");
    EXPECT_EQ(selectedRow(), 2);
    // The address lookup follows the sorted order.
    EXPECT_EQ(model.findAddress("10.0.0.1:5010"), 2);
    // Sorting into the order it already has changes nothing.
    model.sortRows(ServerColumn::Name, true);
    EXPECT_EQ(layout.count(), 1);
    // Descending puts charlie back at row 0, and the selection follows it back.
    model.sortRows(ServerColumn::Name, false);
    EXPECT_EQ(cell(model, 0, ServerColumn::Name), "charlie");
    EXPECT_EQ(selectedRow(), 0);
}

// A filtered-kind model merges copies by address: the batch holds server 1 twice, so three rows
// arrive in one insertion but only two rows result.
TEST_F(ServerListModelTest, CopiesAreWrittenByAddress) {
    ServerListModel copies(ServerListKind::Filtered);
    QAbstractItemModelTester copiesTester(&copies,
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&copies, &QAbstractItemModel::rowsInserted);
    copies.appendCopies({makeRow(server(1), 5), makeRow(server(2), 6), makeRow(server(1), 7)});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(copies.rowCount(), 2);
    // writeCopy returns the row it wrote. An address already present is overwritten in place, here
    // with handle 8 and one pending mark, which shows as the asterisk after New.
    EXPECT_EQ(copies.writeCopy(makeRow(server(2, "New"), 8, 1)), 1);
    EXPECT_EQ(cell(copies, 1, ServerColumn::Name), "New*");
    EXPECT_EQ(cell(copies, 1, ServerColumn::Handle), "8");
    // An unknown address is appended at the end, in a second insertion.
    EXPECT_EQ(copies.writeCopy(makeRow(server(3), 9)), 2);
    EXPECT_EQ(inserted.count(), 2);
    copies.clear();
    EXPECT_EQ(copies.rowCount(), 0);
}

TEST_F(ServerListModelTest, HeadersAlignmentAndFlags) {
    // Column captions in column order, read through headerData with the default display role.
    QStringList headers;
    for (int i = 0; i < model.columnCount(); ++i)
        headers << model.headerData(i, Qt::Horizontal).toString();
    EXPECT_EQ(headers.join(','),
              QStringLiteral("#,P,Name,Players,Specs,Mode,Status,GameTime,Address,Version"));

    model.applyDatagram(servers({1}));
    // The same server row written into a filtered-kind model shows that the Password column is
    // centred only in the full kind.
    ServerListModel copies(ServerListKind::Filtered);
    copies.writeCopy(model.row(0));
    const auto alignment = [](const ServerListModel& m, ServerColumn c) {
        return m.data(m.index(0, static_cast<int>(c)), Qt::TextAlignmentRole).toInt();
    };
    EXPECT_EQ(alignment(model, ServerColumn::Password), int(Qt::AlignCenter));
    EXPECT_EQ(alignment(copies, ServerColumn::Password), int(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(alignment(model, ServerColumn::Players), int(Qt::AlignCenter));
    EXPECT_EQ(alignment(model, ServerColumn::Address), int(Qt::AlignLeft | Qt::AlignVCenter));
    // Rows can be dragged and selected but not edited in place.
    const Qt::ItemFlags flags = model.flags(model.index(0, 2));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsDragEnabled));
    EXPECT_TRUE(flags.testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(flags.testFlag(Qt::ItemIsEditable));
}

} // namespace
} // namespace korvex
