/*
 * Filters text meant for sending down to Latin-1. It tells the caller through Result.notice, only
 * once per guard, that characters were removed, and Result.cursor keeps the caret beside the same
 * kept characters.
 */
#include "chat/latin1guard.h"

#include <algorithm>

namespace korvex {

const QString& Latin1Guard::toolTip() {
    static const QString text =
        QStringLiteral("Only Latin-1 characters can be sent over Korvex; others are left out.");
    return text;
}

const QString& Latin1Guard::notice() {
    static const QString text = QStringLiteral("** ") + toolTip();
    return text;
}

Latin1Guard::Result Latin1Guard::check(const QString& text, int cursor) {
    const int at = std::clamp(cursor, 0, static_cast<int>(text.size()));
    Result result;
    result.cursor = at;
    bool dropped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() <= 0xFF) {
            result.text.append(c);
            continue;
        }
        // A character beyond the first plane is a pair of surrogates: both halves go.
        dropped = true;
        // Each removed unit before the caret moves it back one: "aé€b" with the caret at 4 becomes
        // "aéb" with the caret at 3. A surrogate pair moves it back two.
        if (i < at)
            --result.cursor;
    }
    if (!dropped) {
        result.text = text;
        return result;
    }
    result.changed = true;
    if (!m_told) {
        m_told = true;
        result.notice = notice();
    }
    return result;
}

} // namespace korvex
