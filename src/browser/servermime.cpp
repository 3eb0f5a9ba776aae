/*
 * Turns a server row's ten cells into a tagged QDataStream payload and back. Both directions walk
 * the same fields() list, so that one array fixes the cell order on the wire. Decoding refuses any
 * payload that is too large, carries another tag, runs short or has bytes left over.
 */
#include "browser/servermime.h"

#include <QDataStream>
#include <QIODevice>

#include <array>
#include <string>

namespace korvex {
namespace {

// Payload: a format tag, then the ten cells in column order, each as a QDataStream byte
// array (32-bit length, bytes).
constexpr quint32 kFormatTag = 0x4B565352; // "KVSR"
// Set on both the writing and the reading side, so the byte-array encoding matches between them.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// Pointers to the ten cells in wire order. Adding or reordering a cell here changes the format for
// both encoding and decoding.
template <typename Cells> auto fields(Cells& cells) {
    return std::array{&cells.handle,  &cells.password, &cells.name,   &cells.players,
                      &cells.specs,   &cells.mode,     &cells.status, &cells.gameTime,
                      &cells.address, &cells.version};
}

} // namespace

QByteArray encodeServerRow(const ServerCells& cells) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << kFormatTag;
    for (const std::string* field : fields(cells))
        out << QByteArray::fromStdString(*field);
    return payload;
}

std::optional<ServerCells> decodeServerRow(const QByteArray& payload) {
    if (payload.size() > kMaxServerRowPayload)
        return std::nullopt;
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    quint32 tag = 0;
    in >> tag;
    if (in.status() != QDataStream::Ok || tag != kFormatTag)
        return std::nullopt;
    ServerCells cells;
    for (std::string* field : fields(cells)) {
        QByteArray bytes;
        in >> bytes;
        if (in.status() != QDataStream::Ok)
            return std::nullopt;
        *field = bytes.toStdString();
    }
    // Bytes left after the tenth cell mean encodeServerRow did not write this payload, so it is
    // refused.
    if (!in.atEnd())
        return std::nullopt;
    return cells;
}

} // namespace korvex
