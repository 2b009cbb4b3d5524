// Clipmill: converts Google Video files into AVI files with kovamux.
#include "frontend/MainWindow.h"
#include "frontend/WindowText.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(kova::kMakerName);
    QCoreApplication::setApplicationName(QStringLiteral("Clipmill"));
    QGuiApplication::setApplicationDisplayName(kova::kProductTitle);
    kova::MainWindow window;
    window.show();
    return app.exec();
}
