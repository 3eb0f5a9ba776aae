#pragma once
// A server row carried by drag and drop: its cells under a MIME type of our own, so that
// only a row of our server lists is taken for a server. The payload comes from whoever
// starts the drag, so decoding checks everything.

#include "browser/servercells.h"

#include <QByteArray>

#include <optional>

namespace korvex {

inline constexpr char kServerRowMimeType[] = "application/x-korvex-server-row";
// A real row is a few hundred bytes; anything much larger is not one of ours.
inline constexpr qsizetype kMaxServerRowPayload = 64 * 1024;

QByteArray encodeServerRow(const ServerCells& cells);
std::optional<ServerCells> decodeServerRow(const QByteArray& payload);

} // namespace korvex
