#pragma once
// A copy of the stand-in game (trevane-standin) in a temporary folder of its own, with a blank
// in the folder's name; the test reads what the game recorded and tells it when to end.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace korvex::test {

// A copy of the stand-in game in a folder of its own (with a blank in its name).
class GameFolder final {
public:
    explicit GameFolder(int seconds = 60) {
        folder = m_root.filePath(QStringLiteral("Trevane Game"));
        QDir().mkpath(folder);
        exe = folder + QStringLiteral("/trevane");
        QFile::copy(QStringLiteral(STANDIN_GAME_PATH), exe);
        QFile conf(folder + QStringLiteral("/standin-game.conf"));
        if (conf.open(QIODevice::WriteOnly))
            conf.write("seconds=" + QByteArray::number(seconds) + "\n");
    }
    // A game still running is told to end and given a moment before its folder goes.
    ~GameFolder() {
        stop();
        QDeadlineTimer deadline(5000);
        while (started() && !ended() && !deadline.hasExpired())
            QThread::msleep(20);
    }
    void stop() {
        QFile f(folder + QStringLiteral("/standin-game.stop"));
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    QStringList record() const {
        QFile f(folder + QStringLiteral("/standin-game.record"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool started() const { return !record().isEmpty(); }
    bool ended() const { return record().contains(QStringLiteral("ended")); }

    QString folder;
    QString exe;

private:
    QTemporaryDir m_root;
};

} // namespace korvex::test
