/*
 * Writes all the bytes through a QSaveFile, which replaces the target only on commit; a short
 * write cancels it, so the old file stays as it was.
 */
#include "common/atomicfile.h"

#include <QSaveFile>

namespace korvex {

bool replaceFileContent(const std::string& path, std::string_view bytes) {
    QSaveFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace korvex
