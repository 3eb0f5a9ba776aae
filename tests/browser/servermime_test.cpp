/*
 * Covers the drag format for a server row. encodeServerRow and decodeServerRow must round-trip all
 * ten cells, and decoding must refuse any byte array that is not exactly one encoded row. The
 * model's mimeData must hand out the dragged row under kServerRowMimeType. Decoding returns an
 * optional, which is empty on refusal.
 */
#include "browser/servermime.h"

#include "browser/serverlistmodel.h"
#include "serverrows.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

namespace korvex {
namespace {

ServerCells sampleCells() {
    ServerCells cells;
    cells.handle = "7";
    cells.password = "#";
    // The name holds an embedded NUL, built with an explicit length, so the round trip must carry
    // cells by length rather than as C strings.
    cells.name = std::string("Al\0pha*", 7);
    cells.players = "3/6";
    cells.specs = "0/4";
    cells.mode = "Office Mode/Survivor";
    cells.status = "lobby";
    cells.gameTime = "0h12m5s";
    cells.address = "10.0.0.5:5010";
    cells.version = "1.1";
    return cells;
}

TEST(ServerMimeTest, RoundTrip) {
    const ServerCells cells = sampleCells();
    EXPECT_EQ(decodeServerRow(encodeServerRow(cells)), cells);
    // A row of empty cells must survive as well.
    EXPECT_EQ(decodeServerRow(encodeServerRow(ServerCells{})), ServerCells{});
}

TEST(ServerMimeTest, RefusesWhatIsNotARow) {
    const QByteArray good = encodeServerRow(sampleCells());
    // Two 32-bit words written with a QDataStream; the second declares a length far beyond the
    // bytes that follow.
    QByteArray lyingLength;
    {
        QDataStream out(&lyingLength, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(0x4B565352) << quint32(0x7FFFFFFF); // a cell "longer" than the payload
    }
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("Server:[Alpha] "),
        good.left(good.size() - 1),          // cut short
        good + QByteArray(1, '\0'),          // trailing bytes
        QByteArray(good).replace(0, 1, "X"), // wrong tag
        lyingLength,
        QByteArray(kMaxServerRowPayload + 1, '\0'),
    };
    // Each case must be refused; the hex of its first 40 bytes is printed on failure.
    for (const QByteArray& payload : cases)
        EXPECT_FALSE(decodeServerRow(payload).has_value())
            << payload.left(40).toHex().toStdString();
}

TEST(ServerMimeTest, ModelHandsOutTheDraggedRow) {
    ServerListModel model(ServerListKind::Full);
    model.applyDatagram({testing::makeServer("10.0.0.5", "5010", "Alpha"),
                         testing::makeServer("10.0.0.6", "5010", "Beta")});
    // Two pending marks on row 1 show that the dragged cells are the displayed text, asterisks
    // included.
    model.addPendingMarks(1, 2);
    EXPECT_EQ(model.mimeTypes(), QStringList{QString::fromLatin1(kServerRowMimeType)});
    // Asking for a single cell at column 5 still yields the whole row; the unique_ptr owns the
    // returned QMimeData.
    const std::unique_ptr<QMimeData> data(model.mimeData({model.index(1, 5)}));
    ASSERT_TRUE(data);
    const auto cells = decodeServerRow(data->data(QString::fromLatin1(kServerRowMimeType)));
    ASSERT_TRUE(cells.has_value());
    EXPECT_EQ(*cells, serverCells(model.row(1)));
    EXPECT_EQ(cells->name, "Beta**");
    EXPECT_FALSE(data->hasText()); // nothing another program would take for plain text
    // With no indexes there is nothing to drag, so no data object is made.
    EXPECT_EQ(model.mimeData({}), nullptr);
}

} // namespace
} // namespace korvex
