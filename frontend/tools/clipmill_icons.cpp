// Writes Clipmill's desktop icons from the logo the program draws:
//   clipmill_icons <folder>
// makes <folder>/<N>x<N>/clipmill.png for each hicolor size and
// <folder>/scalable/clipmill.svg, the same drawing as vector paths.
#include "frontend/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// The hicolor sizes; CLIPMILL_ICON_SIZES in frontend/CMakeLists.txt lists the same.
constexpr int kSizes[] = {48, 128, 256};
constexpr int kSvgSide = 256;

bool writeSvg(const QString& path)
{
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(kSvgSide, kSvgSide));
    svg.setViewBox(QRect(0, 0, kSvgSide, kSvgSide));
    svg.setTitle(QStringLiteral("Clipmill"));
    svg.setDescription(QStringLiteral("The Clipmill logo: a film frame with a mill wheel."));
    QPainter p;
    if (!p.begin(&svg)) return false;
    kova::artwork::paintLogo(p, kSvgSide);
    return p.end();
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing needs no display: pixmaps are painted on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: clipmill_icons <folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int side : kSizes) {
        const QString folder = QStringLiteral("%1x%1").arg(side);
        const QString path = root.filePath(folder + QStringLiteral("/clipmill.png"));
        if (!root.mkpath(folder) || !kova::artwork::logo(side).save(path, "PNG")) {
            std::fprintf(stderr, "clipmill_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svgPath = root.filePath(QStringLiteral("scalable/clipmill.svg"));
    if (!root.mkpath(QStringLiteral("scalable")) || !writeSvg(svgPath)) {
        std::fprintf(stderr, "clipmill_icons: cannot write %s\n", qPrintable(svgPath));
        return 1;
    }
    return 0;
}
