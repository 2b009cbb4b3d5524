#pragma once
// Names and sizes shown and used by the converter.
#include <QString>

namespace kova {

// The output file name of a source: its file name with the first ".GVI" (any
// case) removed and ".AVI" appended.
QString outputFileName(const QString& sourcePath);

// The first free output path in the folder: folder + name, else folder +
// "[1]" + name, "[2]" + name, ...
QString freeOutputPath(const QString& sourcePath, const QString& folder);

// The size of a file in MB (bytes / 1024 / 1024) with two decimals; "0.00"
// for a missing file or one larger than 2 GiB - 1.
QString sizeInMegabytes(const QString& path);

} // namespace kova
