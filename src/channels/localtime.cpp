#include "channels/channels.h"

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
    // Lines arrive in bursts: format each second once.
    static int lastSecond = -1;
    static std::string lastText;
    const QTime now = QTime::currentTime();
    const int second = now.msecsSinceStartOfDay() / 1000;
    if (second != lastSecond) {
        lastText = locale.toString(now, format).toLatin1().toStdString();
        lastSecond = second;
    }
    return lastText;
}

} // namespace korvex
