#include "frontend/OutputNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cstdint>
#include <limits>

namespace kova {

QString outputFileName(const QString& sourcePath)
{
    QString name = QFileInfo(sourcePath).fileName();
    const qsizetype at = name.indexOf(QLatin1String(".GVI"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        name.remove(at, 4);
    return name + QLatin1String(".AVI");
}

QString freeOutputPath(const QString& sourcePath, const QString& folder)
{
    const QDir dir(folder);
    const QString name = outputFileName(sourcePath);
    QString candidate = dir.filePath(name);
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + name);
    return candidate;
}

QString sizeInMegabytes(const QString& path)
{
    const QFileInfo info(path);
    qint64 bytes = info.exists() ? info.size() : 0;
    if (bytes < 0 || bytes > std::numeric_limits<std::int32_t>::max())
        bytes = 0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(double(bytes) / 1024.0 / 1024.0, 'f', 2);
}

} // namespace kova
