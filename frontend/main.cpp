// Clipmill: converts Google Video files into AVI files with kovamux.
#include "frontend/MainWindow.h"
#include "frontend/StopSignals.h"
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
    // SIGINT and SIGTERM end the event loops; the window goes with this
    // scope, and with it the batch: its muxer is stopped and its temporary
    // file removed before the program ends.
    kova::StopSignals stopSignals;
    QObject::connect(&stopSignals, &kova::StopSignals::stopRequested, &app,
                     [](int signal) { QCoreApplication::exit(128 + signal); });
    int code = 0;
    {
        kova::MainWindow window;
        // Files named on the command line ("open with") are listed as if dropped.
        QStringList files;
        for (const QString& argument : QCoreApplication::arguments().mid(1))
            files << QFileInfo(argument).absoluteFilePath();
        window.addFiles(files, true);
        window.show();
        code = app.exec();
    }
    if (stopSignals.received() != 0)
        kova::StopSignals::endWith(stopSignals.received());
    return code;
}
