#include "channels/earlierlines.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace korvex {

QString newestArchivePath(const LogFiles& files, std::string_view channelName) {
    // The archive names are "<base>-yyyy-MM-dd.log": the name of the latest day sorts last.
    static const QString kSampleDay = QStringLiteral("2000-01-01");
    const QFileInfo sample(files.archivePathFor(channelName, kSampleDay));
    if (sample.fileName().isEmpty())
        return {};
    const QString prefix = sample.fileName().chopped(kSampleDay.size() + 4); // "<base>-"
    const qsizetype nameLength = sample.fileName().size();
    QString newest;
    const QDir folder = sample.dir();
    // Not a wildcard of the prefix: a channel name may hold "[" or "*". Only this channel's
    // names count: another channel's base may start with this one's.
    for (const QString& name : folder.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        if (name.size() != nameLength || !name.startsWith(prefix))
            continue;
        const QStringView day = QStringView(name).mid(prefix.size(), kSampleDay.size());
        const bool isDay =
            day.size() == 10 && day[4] == u'-' && day[7] == u'-' &&
            std::all_of(day.begin(), day.end(), [](QChar c) { return c == u'-' || c.isDigit(); });
        if (isDay && name > newest)
            newest = name;
    }
    return newest.isEmpty() ? QString() : folder.filePath(newest);
}

std::vector<std::string> readEarlierLines(const LogFiles& files, std::string_view channelName,
                                          LogTailLimits limits) {
    const QString current = files.pathFor(channelName);
    if (current.isEmpty())
        return {};
    std::vector<std::string> lines = readLogTail(current, limits);
    if (lines.empty()) {
        const QString archive = newestArchivePath(files, channelName);
        if (!archive.isEmpty())
            lines = readLogTail(archive, limits);
    }
    return lines;
}

} // namespace korvex
