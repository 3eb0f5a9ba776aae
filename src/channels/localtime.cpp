#include "channels/channels.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

namespace korvex {

namespace {

// The locale's long time format without its time zone part ("t"), which the log line has
// no room for; "HH:mm:ss" when nothing usable is left.
QString longTimeFormatWithoutZone() {
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    result = result.simplified();
    if (!result.contains(QLatin1Char('s')) || !result.contains(QLatin1Char('m')))
        return QStringLiteral("HH:mm:ss");
    return result;
}

} // namespace

std::string localLongTimeText() {
    static const QString format = longTimeFormatWithoutZone();
    static const QLocale locale = QLocale::system();
    // Lines arrive in bursts: format each second once. The local time is asked for only then,
    // since asking makes the C library look at the time zone file each time.
    static qint64 lastSecond = -1;
    static std::string lastText;
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != lastSecond) {
        lastText = locale.toString(QTime::currentTime(), format).toLatin1().toStdString();
        lastSecond = second;
    }
    return lastText;
}

} // namespace korvex
