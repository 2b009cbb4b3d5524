#include "frontend/OutputNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace kova {

const QStringList& videoExtensions()
{
    static const QStringList extensions = {QStringLiteral("gvi"),  QStringLiteral("avi"), QStringLiteral("mp4"),
                                           QStringLiteral("m4v"),  QStringLiteral("mkv"), QStringLiteral("mov"),
                                           QStringLiteral("webm"), QStringLiteral("mpg"), QStringLiteral("wmv"),
                                           QStringLiteral("flv")};
    return extensions;
}

bool isVideoFileName(const QString& path) { return videoExtensions().contains(QFileInfo(path).suffix().toLower()); }

QStringList videoFileFilters()
{
    QStringList patterns;
    for (const QString& e : videoExtensions()) patterns << QStringLiteral("*.") + e;
    return {QStringLiteral("Videos (%1)").arg(patterns.join(QLatin1Char(' '))), QStringLiteral("Google Video (*.gvi)"),
            QStringLiteral("All files (*)")};
}

QString outputFileName(const QString& sourcePath)
{
    const QFileInfo info(sourcePath);
    QString name = info.fileName();
    if (info.suffix().compare(QLatin1String("gvi"), Qt::CaseInsensitive) == 0) {
        // The suffix check guarantees a match, so at is never -1 here. "a.gvi.b.gvi" loses the
        // first one and becomes "a.b.gvi.AVI".
        const qsizetype at = name.indexOf(QLatin1String(".GVI"), 0, Qt::CaseInsensitive);
        name.remove(at, 4);
    } else if (!info.suffix().isEmpty()) {
        name.chop(info.suffix().size() + 1);
    }
    return name + QLatin1String(".AVI");
}

QString freeOutputPath(const QString& sourcePath, const QString& folder)
{
    const QDir dir(folder);
    const QString name = outputFileName(sourcePath);
    QString candidate = dir.filePath(name);
    // exists() follows links and is false for a dangling one, so isSymLink() keeps such a name
    // from counting as free.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(QLatin1Char('[') + QString::number(n) + QLatin1Char(']') + name);
    return candidate;
}

QString megabytesText(qint64 bytes)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Negative counts show as zero. 1572864 bytes give 1.5, shown with two decimals and the
    // locale's decimal sign.
    return locale.toString(double(qMax<qint64>(bytes, 0)) / 1024.0 / 1024.0, 'f', 2);
}

QString sizeInMegabytes(const QString& path)
{
    const QFileInfo info(path);
    return megabytesText(info.exists() ? info.size() : 0);
}

} // namespace kova
