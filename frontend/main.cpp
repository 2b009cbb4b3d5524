// Clipmill: converts video files into AVI files with kovamux.
#include "frontend/MainWindow.h"
#include "frontend/StopSignals.h"
#include "frontend/WindowText.h"

#include "core/Interrupt.h"
#include "core/ToolCommandLine.h"

#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage = "Usage: clipmill [--output-dir DIR] [FILE...]\n"
                               "Converts video files (.gvi, .avi, .mp4, .m4v, .mkv, .mov, .webm, .mpg, .wmv, .flv)\n"
                               "into AVI files, in a batch, with kovamux.\n"
                               "Files named on the command line are listed as if dropped on the window.\n"
                               "\n"
                               "  --output-dir DIR  write the converted files into the folder DIR\n"
                               "  -h, --help        print this text and exit\n"
                               "  --version         print the version and exit\n"
                               "\n"
                               "Exit code 0 when the window was closed, 2 for a command line that cannot be run.\n";

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window is made: these need no display.
    // The toolkit's own options (-platform offscreen, -style ...) pass through to it.
    const kova::ToolDescription tool{"clipmill",
                                     kUsage,
                                     {{"--output-dir", true},
                                      {"-platform", true},
                                      {"-platformpluginpath", true},
                                      {"-platformtheme", true},
                                      {"-plugin", true},
                                      {"-style", true},
                                      {"-stylesheet", true},
                                      {"-geometry", true},
                                      {"-qwindowgeometry", true},
                                      {"-qwindowtitle", true},
                                      {"-qwindowicon", true},
                                      {"-display", true},
                                      {"-session", true},
                                      {"-reverse", false},
                                      {"-widgetcount", false},
                                      {"-nograb", false},
                                      {"-dograb", false},
                                      {"-sync", false}},
                                     2};
    if (const auto answered =
            kova::answerStandardOptions(std::vector<std::string>(argv, argv + argc), tool, [](std::string_view text) {
                std::fwrite(text.data(), 1, text.size(), stdout);
            })) {
        std::fflush(stdout);
        return *answered;
    }
    // The folder of --output-dir must exist before any window opens.
    std::string outputDir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        if (arg != "--output-dir") continue;
        if (i + 1 >= argc) {
            std::fputs("ERROR: --output-dir needs a folder\n", stderr);
            std::fputs(kUsage, stderr);
            return 2;
        }
        outputDir = argv[++i];
        if (!QFileInfo(QString::fromLocal8Bit(outputDir.c_str())).isDir()) {
            std::fprintf(stderr, "ERROR: --output-dir %s: no such folder; give a folder that exists\n",
                         outputDir.c_str());
            return 2;
        }
    }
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
        if (!outputDir.empty())
            window.setOutputFolder(QFileInfo(QString::fromLocal8Bit(outputDir.c_str())).absoluteFilePath());
        // Files named on the command line ("open with") are listed as if dropped.
        QStringList files;
        const QStringList arguments = QCoreApplication::arguments().mid(1);
        bool names = false;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (!names && arguments[i] == QLatin1String("--")) {
                names = true;
                continue;
            }
            if (!names && arguments[i] == QLatin1String("--output-dir")) {
                ++i;
                continue;
            }
            files << QFileInfo(arguments[i]).absoluteFilePath();
        }
        window.addFiles(files, true);
        window.show();
        code = app.exec();
    }
    if (stopSignals.received() != 0) kova::endWithSignal(stopSignals.received());
    return code;
}
