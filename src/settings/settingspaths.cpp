/*
 * Decides where the settings file and the channel logs live and builds file paths inside those
 * folders. detectSettingsLocation gathers facts about the executable's folder and the per-user
 * folders into SettingsPathFacts and passes them to chooseSettingsLocation, which alone holds the
 * rule. Afterwards it creates any chosen folder that is not the executable's.
 */
#include "settings/settingspaths.h"

#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace korvex {
namespace {

std::string toBytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString userFolder(QStandardPaths::StandardLocation location) {
    const QString base = QStandardPaths::writableLocation(location);
    // An empty location stays empty so the choice falls back to the executable's folder; otherwise
    // a Korvex subfolder, so "~/.config" gives "~/.config/Korvex".
    return base.isEmpty() ? QString() : base + QStringLiteral("/Korvex");
}

} // namespace

std::string fileInFolder(const std::string& dir, const std::string& name) {
    // A separator is added only when one is not already there: "/a" and "/a/" both give
    // "/a/Korvex.ini", and an empty folder gives the bare name.
    if (dir.empty() || dir.back() == '/')
        return dir + name;
#ifdef Q_OS_WIN
    if (dir.back() == '\\')
        return dir + name;
#endif
    return dir + '/' + name;
}

std::string SettingsLocation::iniPath() const {
    return fileInFolder(settingsDir, std::string(kSettingsFileName));
}

SettingsLocation chooseSettingsLocation(const SettingsPathFacts& facts) {
    // An existing Korvex.ini next to the executable wins even when that folder is not writable.
    if (facts.iniInExeDir || (facts.exeDirWritable && !facts.exeDirIsSystem))
        return {facts.exeDir, facts.exeDir};
    return {facts.userConfigDir.empty() ? facts.exeDir : facts.userConfigDir,
            facts.userDataDir.empty() ? facts.exeDir : facts.userDataDir};
}

SettingsLocation detectSettingsLocation() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    SettingsPathFacts facts;
    facts.exeDir = toBytes(exeDir);
#ifdef Q_OS_WIN
    // The program's own folder, as it always was there.
    facts.exeDirWritable = true;
#else
    facts.exeDirWritable = QFileInfo(exeDir).isWritable();
    // Only these exact folders and anything under /usr/ count as system folders; a folder such as
    // /opt/x does not.
    facts.exeDirIsSystem = exeDir == QLatin1String("/usr") ||
                           exeDir.startsWith(QLatin1String("/usr/")) ||
                           exeDir == QLatin1String("/bin") || exeDir == QLatin1String("/sbin");
#endif
    facts.iniInExeDir =
        QFileInfo::exists(exeDir + QLatin1Char('/') + QString::fromLatin1(kSettingsFileName));
    const QString configDir = userFolder(QStandardPaths::GenericConfigLocation);
    const QString dataDir = userFolder(QStandardPaths::GenericDataLocation);
    facts.userConfigDir = toBytes(configDir);
    facts.userDataDir = toBytes(dataDir);

    const SettingsLocation chosen = chooseSettingsLocation(facts);
    for (const std::string& dir : {chosen.settingsDir, chosen.logDir}) {
        // The executable's folder is never created here.
        if (dir != facts.exeDir)
            QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(dir)));
    }
    return chosen;
}

} // namespace korvex
