// Clipmill: converts Google Video files into AVI files with kovamux.
#include "frontend/MainWindow.h"
#include "frontend/WindowText.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(kova::kMakerName);
    QCoreApplication::setApplicationName(QStringLiteral("Clipmill"));
    QGuiApplication::setApplicationDisplayName(kova::kProductTitle);
    kova::MainWindow window;
    // Files named on the command line ("open with") are listed as if dropped.
    QStringList files;
    for (const QString& argument : QCoreApplication::arguments().mid(1))
        files << QFileInfo(argument).absoluteFilePath();
    window.addFiles(files, true);
    window.show();
    return app.exec();
}
