#pragma once
// Helpers of the window tests: widgets are private, so tests find them by objectName as screen
// readers do, and each window reads a Korvex.ini written into a scratch folder.

#include "app/mainwindow.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

namespace korvex::test {

// The child of `window` with this objectName; a missing one ends the test run.
template <typename T> T* child(const QWidget& window, const QString& name) {
    T* found = window.findChild<T*>(name);
    if (!found)
        qFatal("no widget %s", qPrintable(name));
    return found;
}

// Writes `content` as Korvex.ini into `dir`; the paths a window reads it from.
inline AppPaths writeIni(const QTemporaryDir& dir, const QByteArray& content) {
    const QString ini = dir.filePath(QStringLiteral("Korvex.ini"));
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(ini));
    f.write(content);
    f.close();
    return AppPaths{ini.toStdString(), dir.path().toStdString()};
}

} // namespace korvex::test
