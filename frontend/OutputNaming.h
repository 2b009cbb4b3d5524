#pragma once
// Names and sizes shown and used by the converter.
#include <QString>
#include <QStringList>

namespace kova {

// The extensions of the files the converter takes ("gvi", "avi", "mp4", ...):
// Google Video first, then what people mostly have.
const QStringList& videoExtensions();
// Whether the file name ends in one of them (any case).
bool isVideoFileName(const QString& path);
// The Add dialog's filters: "Videos (...)", "Google Video (*.gvi)", "All files (*)".
QStringList videoFileFilters();

// The output file name of a source. A ".gvi" file (any case): its file name
// with the first ".GVI" (any case) removed and ".AVI" appended. Any other:
// its file name with the extension replaced by ".AVI" (appended when it has
// none).
QString outputFileName(const QString& sourcePath);

// The first free output path in the folder: folder + name, else folder +
// "[1]" + name, "[2]" + name, ...
QString freeOutputPath(const QString& sourcePath, const QString& folder);

// A size in MB (bytes / 1024 / 1024) with two decimals, for sizes of any
// width; "0.00" for a missing file.
QString megabytesText(qint64 bytes);
QString sizeInMegabytes(const QString& path);

} // namespace kova
