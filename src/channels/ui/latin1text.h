#pragma once
// Channel names, nicks and log lines are ANSI (Latin-1) bytes; the widgets show them as QString.

#include <QString>

#include <string_view>

namespace korvex {

inline QString latin1Text(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace korvex
