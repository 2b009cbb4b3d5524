// Drives Clipmill's real windows and the real kovamux: the list, dropped
// files, output names, a batch with a broken file, cancelling and the first
// start.
#include "frontend/BatchConverter.h"
#include "frontend/Dialogs.h"
#include "frontend/ImageButton.h"
#include "frontend/MainWindow.h"
#include "frontend/OutputNaming.h"
#include "frontend/ProgressWindow.h"
#include "frontend/StopSignals.h"
#include "frontend/WindowText.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <csignal>
#include <functional>
#include <sys/file.h>
#include <memory>

using namespace kova;

namespace {

const QString kMedia = QStringLiteral(KOVA_FIXTURES "/media/");

QString muxerPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(kMuxerName);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of a fixture that can be written and deleted.
QString copyFixture(const QString& name, const QString& dir, const QString& as = QString())
{
    const QString target = QDir(dir).filePath(as.isEmpty() ? name : as);
    QFile::remove(target);
    if (!QFile::copy(kMedia + name, target))
        return {};
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// What kovamux itself writes for a source, to compare the batch's outputs with.
QByteArray muxDirectly(const QString& source, const QString& scratch)
{
    const QString out = QDir(scratch).filePath(QStringLiteral("direct.avi"));
    QProcess p;
    p.start(muxerPath(), {QStringLiteral("-r"), source, QStringLiteral("-o"), out});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    QByteArray bytes = readFile(out);
    QFile::remove(out);
    return bytes;
}

QStringList entries(const QString& dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return names;
}

// Answers the modal windows that open while a test runs: message boxes with
// the chosen button, the codec window with "Done" (after "Install Now" when
// asked), other dialogs with their "OK" button. Every click is queued so the
// window's own event loop runs it.
class ModalAnswerer : public QObject {
public:
    struct Seen {
        QString kind;    // "message", "codec", "about"
        QString title;
        QString text;
    };

    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer)
    {
        connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::look);
        timer_.start(30);
    }

    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
    void setInstallFirst(bool v) { installFirst_ = v; }
    const QList<Seen>& seen() const { return seen_; }
    int count(const QString& kind) const
    {
        int n = 0;
        for (const auto& s : seen_)
            n += s.kind == kind;
        return n;
    }
    QString lastText(const QString& kind) const
    {
        for (qsizetype i = seen_.size(); i-- > 0;)
            if (seen_[i].kind == kind)
                return seen_[i].text;
        return {};
    }

private:
    static void clickLater(QAbstractButton* b) { QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection); }

    void look()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == handled_)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            handled_ = w;
            seen_.append({QStringLiteral("message"), box->windowTitle(), box->text()});
            QAbstractButton* b = box->button(answer_);
            if (!b)
                b = box->button(QMessageBox::Ok);
            if (!b)
                b = box->buttons().value(0);
            clickLater(b);
        } else if (auto* codec = qobject_cast<CodecWindow*>(w)) {
            if (installFirst_ && codec->installButton()->isEnabled()) {
                seen_.append({QStringLiteral("codec"), codec->windowTitle(), QString()});
                clickLater(codec->installButton());
                return;   // the codec window is answered again when it is active again
            }
            handled_ = w;
            if (!installFirst_)
                seen_.append({QStringLiteral("codec"), codec->windowTitle(), QString()});
            clickLater(codec->doneButton());
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            handled_ = w;
            QStringList texts;
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (!l->text().isEmpty())
                    texts << l->text();
            seen_.append({QStringLiteral("about"), dialog->windowTitle(), texts.join(QLatin1Char('\n'))});
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("OK"))
                    clickLater(b);
        }
    }

    QTimer timer_;
    QMessageBox::StandardButton answer_;
    bool installFirst_ = false;
    QPointer<QWidget> handled_;
    QList<Seen> seen_;
};

void dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

QStringList listedPaths(const MainWindow& w)
{
    QStringList paths;
    for (int i = 0; i < w.fileList()->topLevelItemCount(); ++i)
        paths << w.fileList()->topLevelItem(i)->text(0);
    return paths;
}

QList<FileState> rowStates(const MainWindow& w)
{
    QList<FileState> states;
    for (int i = 0; i < w.fileList()->topLevelItemCount(); ++i)
        states << MainWindow::rowState(w.fileList()->topLevelItem(i));
    return states;
}

} // namespace

class ClipmillTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowLayout();
    void imageButtonFaces();
    void movedByDraggingTitle();
    void addingAndDropping();
    void sizesWithTwoDecimals();
    void outputNames_data();
    void outputNames();
    void freeOutputNames();
    void progressStripWidth();
    void helpMenuAndAbout();
    void installedHelpPage();
    void batchWithBrokenFile();
    void batchAllConvertedEndsWithDone();
    void startRefusedWithoutListOrFolder();
    void missingMuxerIsReported();
    void cancelFromProgressWindow();
    void quittingDuringBatchLeavesNoTemporary();
    void progressFromTemporarySize();
    void stopSignalEndsTheMuxerAndRemovesTheTemporaries();
    void staleTemporariesAreRemoved();
    void codecWindowAtFirstStartOnly();

private:
    QString markerBackup_;
};

void ClipmillTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(kMakerName);
    QCoreApplication::setApplicationName(QStringLiteral("ClipmillTest"));
    QVERIFY2(QFileInfo(muxerPath()).isExecutable(), qPrintable(muxerPath()));
    // The codec window only appears in its own test.
    QVERIFY(writeFirstStartMarker());
}

void ClipmillTest::mainWindowLayout()
{
    MainWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Velquor Clipmill 1.2"));
    QCOMPARE(w.size(), QSize(577, 367));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.acceptDrops());
    QCOMPARE(w.fileList()->headerItem()->text(0), QStringLiteral("Source GVI Files"));
    QCOMPARE(w.fileList()->headerItem()->text(1), QStringLiteral("Size (MB)"));
    QCOMPARE(w.fileList()->columnWidth(0), 350);
    QCOMPARE(w.fileList()->columnWidth(1), 75);
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 0 file(s)."));
    QVERIFY(w.outputField()->isReadOnly());
    QVERIFY(QFileInfo(w.outputField()->text()).isDir());

    const QList<QPair<const char*, QString>> hints = {
        {"startButton", QStringLiteral("Start Converting.")},
        {"helpButton", QStringLiteral("Help.")},
        {"exitButton", QStringLiteral("Exit.")},
        {"addButton", QStringLiteral("Add GVI files to list...")},
        {"removeButton", QStringLiteral("Remove the selected file from list.")},
        {"removeAllButton", QStringLiteral("Remove all files from list.")},
        {"playButton", QStringLiteral("Play the selected file.")},
        {"folderButton", QStringLiteral("Select Output Folder...")},
    };
    for (const auto& [name, hint] : hints) {
        auto* b = w.findChild<ImageButton*>(QLatin1String(name));
        QVERIFY2(b, name);
        QCOMPARE(b->toolTip(), hint);
        // Every button lies inside the window.
        QVERIFY2(w.rect().contains(b->geometry()), name);
    }

    ProgressWindow* progress = w.progressWindow();
    QCOMPARE(progress->size(), QSize(387, 136));
    QVERIFY(progress->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(progress->currentLabel()->text(), QStringLiteral("0%"));
    QCOMPARE(progress->totalLabel()->text(), QStringLiteral("0%"));
    progress->showFile(QStringLiteral("/videos/my holiday.gvi"));
    QCOMPARE(progress->fileLine()->text(), QStringLiteral("Convert file \"my holiday.gvi\":"));

    // Exit closes the window.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<ImageButton*>(QStringLiteral("exitButton"))->click();
    QVERIFY(!w.isVisible());
}

void ClipmillTest::imageButtonFaces()
{
    QWidget host;
    ImageButton b(QSize(80, 24), Glyph::Plus, QStringLiteral("Add"), QStringLiteral("hint"), &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(b.sizeHint(), QSize(80, 24));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);   // wherever the pointer started
    QCOMPARE(b.currentFace(), ButtonFace::Up);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&b, &enter);
    QCOMPARE(b.currentFace(), ButtonFace::Over);
    b.setDown(true);
    QCOMPARE(b.currentFace(), ButtonFace::Down);
    b.setDown(false);
    QCoreApplication::sendEvent(&b, &leave);
    QCOMPARE(b.currentFace(), ButtonFace::Up);
    b.setEnabled(false);
    QCOMPARE(b.currentFace(), ButtonFace::None);
    b.setEnabled(true);

    int clicks = 0;
    connect(&b, &QAbstractButton::clicked, this, [&clicks] { ++clicks; });
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(clicks, 1);

    // The four pictures differ from one another.
    const QImage up = artwork::button(QSize(80, 24), Glyph::Plus, QStringLiteral("Add"), ButtonFace::Up).toImage();
    for (ButtonFace f : {ButtonFace::Down, ButtonFace::Over, ButtonFace::None})
        QVERIFY(artwork::button(QSize(80, 24), Glyph::Plus, QStringLiteral("Add"), f).toImage() != up);
}

void ClipmillTest::movedByDraggingTitle()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* title = w.findChild<QLabel*>(QStringLiteral("titleLabel"));
    QVERIFY(title);
    const QPoint start = w.pos();
    const QPoint grab = title->mapToGlobal(QPoint(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(grab), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(title, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), QPointF(grab + QPoint(40, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(title, &move);
    QTRY_COMPARE(w.pos(), start + QPoint(40, 20));
}

void ClipmillTest::addingAndDropping()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), dir.path());
    const QString holiday = copyFixture(QStringLiteral("my holiday.gvi"), dir.path());
    const QString upper = copyFixture(QStringLiteral("clip.gvi"), dir.path(), QStringLiteral("LOUD.GVI"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString avi = dir.filePath(QStringLiteral("movie.avi"));
    const QString gviLike = dir.filePath(QStringLiteral("movie.gvi.bak"));
    writeFile(text, "notes");
    writeFile(avi, "RIFF");
    writeFile(gviLike, "RIFF");

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The Add button's dialog adds every chosen path once.
    w.addFiles({clip, clip, holiday});
    QCOMPARE(listedPaths(w), QStringList({clip, holiday}));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 2 file(s)."));

    // Dropping: other extensions are ignored, paths already listed stay once.
    dropFiles(&w, {text, upper, clip, avi, gviLike, holiday});
    QCOMPARE(listedPaths(w), QStringList({clip, holiday, upper}));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 3 file(s)."));
    dropFiles(&w, {text});
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 3 file(s)."));

    // Remove the selected row, then all.
    w.fileList()->setCurrentItem(w.fileList()->topLevelItem(1));
    w.findChild<ImageButton*>(QStringLiteral("removeButton"))->click();
    QCOMPARE(listedPaths(w), QStringList({clip, upper}));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 2 file(s)."));
    w.findChild<ImageButton*>(QStringLiteral("removeAllButton"))->click();
    QCOMPARE(w.fileList()->topLevelItemCount(), 0);
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 0 file(s)."));
    // Remove with nothing selected does nothing.
    w.findChild<ImageButton*>(QStringLiteral("removeButton"))->click();
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 0 file(s)."));
}

void ClipmillTest::sizesWithTwoDecimals()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), dir.path());           // 242258 bytes
    const QString half = dir.filePath(QStringLiteral("half.gvi"));
    writeFile(half, QByteArray(1536 * 1024, 'x'));
    const QString big = dir.filePath(QStringLiteral("big.gvi"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(3) << 30));   // sparse: larger than a signed 32-bit size
    }
    const QString missing = dir.filePath(QStringLiteral("missing.gvi"));

    MainWindow w;
    w.addFiles({clip, half, big, missing});
    QCOMPARE(w.fileList()->topLevelItem(0)->text(1), QStringLiteral("0.23"));
    QCOMPARE(w.fileList()->topLevelItem(1)->text(1), QStringLiteral("1.50"));
    QCOMPARE(w.fileList()->topLevelItem(2)->text(1), QStringLiteral("0.00"));
    QCOMPARE(w.fileList()->topLevelItem(3)->text(1), QStringLiteral("0.00"));
    QCOMPARE(sizeInMegabytes(kMedia + QStringLiteral("my holiday.gvi")), QStringLiteral("0.17"));
}

void ClipmillTest::outputNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::newRow("lower") << "/v/clip.gvi" << "clip.AVI";
    QTest::newRow("upper") << "/v/CLIP.GVI" << "CLIP.AVI";
    QTest::newRow("first only") << "/v/Holiday.GVI.gvi" << "Holiday.gvi.AVI";
    QTest::newRow("mixed case") << "/v/a.gVi" << "a.AVI";
    QTest::newRow("inside the name") << "/v/my.gvi.mp4" << "my.mp4.AVI";
    QTest::newRow("no extension") << "/v/noext" << "noext.AVI";
    QTest::newRow("spaces") << "/v/my holiday.gvi" << "my holiday.AVI";
    QTest::newRow("folder named .gvi") << "/v.gvi/clip.gvi" << "clip.AVI";
}

void ClipmillTest::outputNames()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QCOMPARE(outputFileName(source), name);
}

void ClipmillTest::freeOutputNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = QStringLiteral("/elsewhere/clip.gvi");
    QCOMPARE(freeOutputPath(src, dir.path()), dir.filePath(QStringLiteral("clip.AVI")));
    writeFile(dir.filePath(QStringLiteral("clip.AVI")), "taken");
    QCOMPARE(freeOutputPath(src, dir.path()), dir.filePath(QStringLiteral("[1]clip.AVI")));
    writeFile(dir.filePath(QStringLiteral("[1]clip.AVI")), "taken");
    QCOMPARE(freeOutputPath(src, dir.path() + QLatin1Char('/')), dir.filePath(QStringLiteral("[2]clip.AVI")));
}

void ClipmillTest::progressStripWidth()
{
    ProgressStrip strip;
    QCOMPARE(strip.size(), QSize(357, 14));
    const QList<QPair<int, int>> cases = {{0, 0}, {1, 3}, {50, 178}, {99, 353}, {100, 357}, {150, 357}, {-5, 0}};
    for (const auto& [percent, width] : cases) {
        strip.setPercent(percent);
        QCOMPARE(strip.filledWidth(), width);
    }
    // The bar paints without trouble at every width.
    for (int p = 0; p <= 100; p += 7) {
        strip.setPercent(p);
        QVERIFY(!strip.grab().isNull());
    }
}

void ClipmillTest::helpMenuAndAbout()
{
    MainWindow w;
    QMenu* menu = w.helpMenu();
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 4);
    QCOMPARE(actions[0]->text(), QStringLiteral("&Contents"));
    QCOMPARE(actions[1]->text(), QStringLiteral("&About Velquor Clipmill..."));
    QVERIFY(actions[2]->isSeparator());
    QCOMPARE(actions[3]->text(), QStringLiteral("&Visit Velquor Web Site ->"));
    // The help page lies beside the program.
    QVERIFY(QFileInfo(QDir(w.programFolder()).filePath(kHelpName)).isFile());

    ModalAnswerer answerer;
    actions[1]->trigger();
    QCOMPARE(answerer.count(QStringLiteral("about")), 1);
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("About"));
    const QString texts = answerer.seen()[0].text;
    QVERIFY2(texts.contains(QStringLiteral("Velquor")), qPrintable(texts));
    QVERIFY2(texts.contains(QStringLiteral("Version: 1.2")), qPrintable(texts));
    QVERIFY2(texts.contains(QStringLiteral("MailTo:")), qPrintable(texts));
}

// Installed, the program lies in bin/ and its help page in share/clipmill/;
// a page beside the program (a build tree) is taken first.
void ClipmillTest::installedHelpPage()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QDir root(prefix.path());
    QVERIFY(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("share/clipmill")));
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QString installed = root.filePath(QStringLiteral("share/clipmill/help.html"));
    writeFile(installed, QByteArray("<html></html>"));
    {
        MainWindow w(bin);
        QCOMPARE(w.helpPage(), installed);
    }
    const QString beside = QDir(bin).filePath(kHelpName);
    writeFile(beside, QByteArray("<html></html>"));
    MainWindow w(bin);
    QCOMPARE(w.helpPage(), beside);
}

void ClipmillTest::batchWithBrokenFile()
{
    QTemporaryDir src, out, scratch;
    QVERIFY(src.isValid() && out.isValid() && scratch.isValid());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    const QString holiday = copyFixture(QStringLiteral("my holiday.gvi"), src.path());
    const QString broken = src.filePath(QStringLiteral("broken.gvi"));
    writeFile(broken, QByteArray("RIFF\x10\x00\x00\x00" "AVI junk that is not an AVI", 35));
    // Names already taken in the output folder are kept as they are.
    writeFile(out.filePath(QStringLiteral("clip.AVI")), "older clip");
    writeFile(out.filePath(QStringLiteral("[1]clip.AVI")), "older clip 1");

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addFiles({clip, broken, holiday});
    QVERIFY(w.setOutputFolder(out.path()));
    QVERIFY(w.outputField()->text().endsWith(QLatin1Char('/')));

    ModalAnswerer answerer;
    QList<int> started;
    connect(w.converter(), &BatchConverter::fileStarted, this, [&started](int i, const QString&) { started << i; });
    w.findChild<ImageButton*>(QStringLiteral("startButton"))->click();
    QVERIFY(w.isConverting());
    QVERIFY(!w.isVisible());
    QVERIFY(w.progressWindow()->isVisible());
    // Closing the main window is refused while the batch runs.
    QVERIFY(!w.close());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 60000);
    QTRY_VERIFY(w.isVisible());
    QVERIFY(!w.progressWindow()->isVisible());
    QCOMPARE(started, QList<int>({0, 1, 2}));

    // Two outputs, nothing else: the broken file left no temporary file behind.
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("[1]clip.AVI"), QStringLiteral("[2]clip.AVI"),
                                               QStringLiteral("clip.AVI"), QStringLiteral("my holiday.AVI")}));
    QCOMPARE(readFile(out.filePath(QStringLiteral("clip.AVI"))), QByteArray("older clip"));
    QCOMPARE(readFile(out.filePath(QStringLiteral("[1]clip.AVI"))), QByteArray("older clip 1"));
    const QByteArray clipOut = readFile(out.filePath(QStringLiteral("[2]clip.AVI")));
    QVERIFY(clipOut.startsWith("RIFF"));
    QCOMPARE(clipOut, muxDirectly(clip, scratch.path()));
    QCOMPARE(readFile(out.filePath(QStringLiteral("my holiday.AVI"))), muxDirectly(holiday, scratch.path()));

    // The failure is reported with the muxer's reason, not as "Done.".
    const QString message = answerer.lastText(QStringLiteral("message"));
    QVERIFY2(message != QStringLiteral("Done."), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("2 of 3 file(s) converted.")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("broken.gvi: ERROR: KOVAMUX_")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("clip.gvi:")), qPrintable(message));
    QCOMPARE(w.converter()->failures().size(), 1);
    QCOMPARE(w.converter()->failures()[0].source, broken);

    // The rows stay with their states; a second Start only retries the failed one.
    QCOMPARE(listedPaths(w), QStringList({clip, broken, holiday}));
    QCOMPARE(rowStates(w), QList<FileState>({FileState::Done, FileState::Failed, FileState::Done}));
    QVERIFY(w.fileList()->topLevelItem(1)->toolTip(0).contains(QStringLiteral("ERROR:")));
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 2, 60000);
    QCOMPARE(w.converter()->total(), 1);
    QCOMPARE(entries(out.path()).size(), 4);
}

void ClipmillTest::batchAllConvertedEndsWithDone()
{
    QTemporaryDir src, out;
    QVERIFY(src.isValid() && out.isValid());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    const QString holiday = copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("Holiday.GVI.gvi"));

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addFiles({clip, holiday});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    int lastTotal = -1;
    connect(w.converter(), &BatchConverter::progressChanged, this, [&lastTotal](int, int total) {
        QVERIFY(total >= lastTotal);   // the total never goes back
        lastTotal = total;
    });
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 60000);
    QCOMPARE(answerer.lastText(QStringLiteral("message")), QStringLiteral("Done."));
    QCOMPARE(answerer.seen().last().title, QStringLiteral("Velquor Clipmill 1.2"));
    QCOMPARE(w.fileList()->topLevelItemCount(), 0);
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 0 file(s)."));
    QCOMPARE(w.progressWindow()->currentLabel()->text(), QStringLiteral("100%"));
    QCOMPARE(w.progressWindow()->totalLabel()->text(), QStringLiteral("100%"));
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("Holiday.gvi.AVI"), QStringLiteral("clip.AVI")}));
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("clip.AVI"))).permissions() & QFile::ReadOther);
    // The sources are untouched.
    QCOMPARE(readFile(clip), readFile(kMedia + QStringLiteral("clip.gvi")));

    // kovamux reads its outputs back, and so does ffprobe (the install
    // script brings it: its absence is a failure).
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    QVERIFY2(!ffprobe.isEmpty(), "ffprobe is missing (scripts/install-deps.sh installs it)");
    for (const QString& name : entries(out.path())) {
        const QString path = out.filePath(name);
        QVERIFY2(!muxDirectly(path, src.path()).isEmpty(), qPrintable(name));
        QProcess probe;
        probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"), path});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardError(), QByteArray());
        QVERIFY(probe.readAllStandardOutput().contains("codec_type=video"));
    }
}

void ClipmillTest::startRefusedWithoutListOrFolder()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    MainWindow w;
    QVERIFY(w.setOutputFolder(out.path()));
    QVERIFY(!w.startBatch());   // empty list
    w.addFiles({kMedia + QStringLiteral("clip.gvi")});
    // A folder that does not exist is not taken; the field keeps the last one.
    QVERIFY(!w.setOutputFolder(out.filePath(QStringLiteral("gone"))));
    QCOMPARE(w.outputField()->text(), QDir::toNativeSeparators(out.path() + QLatin1Char('/')));
    QVERIFY(out.remove());
    QVERIFY(!w.startBatch());   // the folder went away
    QVERIFY(!w.isConverting());
}

void ClipmillTest::missingMuxerIsReported()
{
    QTemporaryDir programFolder, out;
    QVERIFY(programFolder.isValid() && out.isValid());
    MainWindow w(programFolder.path());
    w.addFiles({kMedia + QStringLiteral("clip.gvi")});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 30000);
    QVERIFY2(answerer.lastText(QStringLiteral("message")).contains(QStringLiteral("clip.gvi: Cannot start")),
             qPrintable(answerer.lastText(QStringLiteral("message"))));
    QCOMPARE(entries(out.path()), QStringList());
}

void ClipmillTest::cancelFromProgressWindow()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    // A muxer that hands ordinary files to kovamux and hangs on "slow" ones
    // after writing a little, so that the batch can be cancelled mid-file.
    const QString script = programFolder.filePath(kMuxerName);
    writeFile(script, QStringLiteral("#!/bin/sh\n"
                                     "case \"$2\" in *slow*) printf partial > \"$4\"; exec sleep 120;; esac\n"
                                     "exec '%1' \"$@\"\n")
                          .arg(muxerPath())
                          .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    const QString slow = copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("slow.gvi"));
    const QString last = copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("last.gvi"));

    MainWindow w(programFolder.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addFiles({clip, slow, last});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer(QMessageBox::No);
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(w.converter()->current() == 2 && QFileInfo(w.converter()->temporaryPath()).size() > 0,
                             30000);
    const QString temporary = w.converter()->temporaryPath();
    QCOMPARE(QFileInfo(temporary).absolutePath(), QFileInfo(out.path()).absoluteFilePath());
    QCOMPARE(rowStates(w), QList<FileState>({FileState::Done, FileState::Converting, FileState::Waiting}));

    // Answering No keeps the batch running.
    QTest::mouseClick(w.progressWindow()->cancelButton(), Qt::LeftButton);
    QCOMPARE(answerer.count(QStringLiteral("message")), 1);
    QVERIFY(answerer.lastText(QStringLiteral("message")).startsWith(QStringLiteral("Cancel the conversion?")));
    QVERIFY(w.isConverting());
    QVERIFY(QFileInfo::exists(temporary));

    // Answering Yes stops the muxer and removes its temporary file.
    answerer.setAnswer(QMessageBox::Yes);
    QTest::mouseClick(w.progressWindow()->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!w.isConverting());
    QTRY_COMPARE(answerer.count(QStringLiteral("message")), 3);
    QVERIFY2(answerer.lastText(QStringLiteral("message")).contains(QStringLiteral("Conversion cancelled.")),
             qPrintable(answerer.lastText(QStringLiteral("message"))));
    QVERIFY(answerer.lastText(QStringLiteral("message")).contains(QStringLiteral("1 of 3 file(s) converted.")));
    QVERIFY(!QFileInfo::exists(temporary));
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("clip.AVI")}));
    QVERIFY(readFile(out.filePath(QStringLiteral("clip.AVI"))).startsWith("RIFF"));
    QCOMPARE(rowStates(w), QList<FileState>({FileState::Done, FileState::Waiting, FileState::Waiting}));
    QTRY_VERIFY(w.isVisible());
    QVERIFY(!w.progressWindow()->isVisible());
}

void ClipmillTest::quittingDuringBatchLeavesNoTemporary()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    const QString script = programFolder.filePath(kMuxerName);
    writeFile(script, "#!/bin/sh\nprintf partial > \"$4\"; exec sleep 120\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString slow = copyFixture(QStringLiteral("clip.gvi"), src.path(), QStringLiteral("slow.gvi"));
    ModalAnswerer answerer;
    {
        MainWindow w(programFolder.path());
        w.addFiles({slow});
        QVERIFY(w.setOutputFolder(out.path()));
        QVERIFY(w.startBatch());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(w.converter()->temporaryPath()).size() > 0, 30000);
        QCOMPARE(entries(out.path()).size(), 1);
    }
    // The muxer was stopped with the program, quietly, and its file removed.
    QCOMPARE(entries(out.path()), QStringList());
    QCOMPARE(answerer.seen().size(), 0);
}

void ClipmillTest::progressFromTemporarySize()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    // The second file's muxer writes half the size of its source, then hangs.
    const QString script = programFolder.filePath(kMuxerName);
    writeFile(script, QStringLiteral("#!/bin/sh\n"
                                     "case \"$2\" in *slow*) head -c 88096 /dev/zero > \"$4\"; exec sleep 120;; esac\n"
                                     "exec '%1' \"$@\"\n")
                          .arg(muxerPath())
                          .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    const QString slow = copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("slow.gvi"));   // 176192 bytes

    MainWindow w(programFolder.path());
    w.addFiles({clip, slow});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    QVERIFY(w.startBatch());
    ProgressWindow* progress = w.progressWindow();
    // Half of the second of two files: 50% of this file, 50/2 + 1/2 * 100 = 75% in all.
    QTRY_COMPARE_WITH_TIMEOUT(progress->currentLabel()->text(), QStringLiteral("50%"), 15000);
    QCOMPARE(progress->totalLabel()->text(), QStringLiteral("75%"));
    QCOMPARE(progress->currentBar()->filledWidth(), 178);
    QCOMPARE(progress->totalBar()->filledWidth(), 267);
    QCOMPARE(progress->fileLine()->text(), QStringLiteral("Convert file \"slow.gvi\":"));
    w.converter()->cancel();
    QTRY_COMPARE(answerer.count(QStringLiteral("message")), 1);
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("clip.AVI")}));
}

void ClipmillTest::stopSignalEndsTheMuxerAndRemovesTheTemporaries()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    // A muxer that writes where kovamux writes until it is done, and that,
    // asked to end, removes that file and says so, as kovamux does.
    const QString script = programFolder.filePath(kMuxerName);
    writeFile(script, QStringLiteral("#!/bin/sh\n"
                                     "p=\"$(dirname \"$4\")/.$(basename \"$4\").kovamux-partial\"\n"
                                     "trap 'rm -f \"$p\"; echo stopped > \"%1\"; exit 143' TERM\n"
                                     "head -c 5000 /dev/zero > \"$p\"\n"
                                     "while :; do sleep 0.05; done\n")
                          .arg(programFolder.filePath(QStringLiteral("stopped")))
                          .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString slow = copyFixture(QStringLiteral("clip.gvi"), src.path(), QStringLiteral("slow.gvi"));
    ModalAnswerer answerer;
    StopSignals stopSignals;
    auto* w = new MainWindow(programFolder.path());
    // As the program does: the signal ends the window, and the batch with it.
    connect(&stopSignals, &StopSignals::stopRequested, this, [&w] {
        delete w;
        w = nullptr;
    });
    w->addFiles({slow});
    QVERIFY(w->setOutputFolder(out.path()));
    QVERIFY(w->startBatch());
    const QString pending = BatchConverter::muxerPendingPath(w->converter()->temporaryPath());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pending).size() > 0, 30000);
    QCOMPARE(entries(out.path()).size(), 2);   // ours and the muxer's

    ::raise(SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(w == nullptr, 30000);
    QCOMPARE(stopSignals.received(), SIGTERM);
    // The muxer was asked to end (not killed) and nothing is left.
    QVERIFY(QFileInfo::exists(programFolder.filePath(QStringLiteral("stopped"))));
    QCOMPARE(entries(out.path()), QStringList());
}

void ClipmillTest::staleTemporariesAreRemoved()
{
    QTemporaryDir programFolder, out;
    QVERIFY(programFolder.isValid() && out.isValid());
    // One left by a batch that was killed an hour ago, one that a running
    // batch holds, one of a name that is not ours.
    const QString stale = out.filePath(QStringLiteral(".clipmill-AbC123.avi"));
    const QString held = out.filePath(QStringLiteral(".clipmill-XyZ789.avi"));
    const QString other = out.filePath(QStringLiteral("temp_Q1w2E3.avi"));
    for (const QString& path : {stale, held, other}) {
        writeFile(path, "partial");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QFile holder(held);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
    BatchConverter::removeStaleTemporaries(out.path());
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral(".clipmill-XyZ789.avi"), QStringLiteral("temp_Q1w2E3.avi")}));
}

void ClipmillTest::codecWindowAtFirstStartOnly()
{
    const QString marker = firstStartMarkerPath();
    QVERIFY(QFile::remove(marker));
    {
        QTemporaryDir programFolder;   // no installer in it
        QVERIFY(programFolder.isValid());
        MainWindow w(programFolder.path());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswerer answerer;
        answerer.setInstallFirst(true);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 10000);
        QCOMPARE(answerer.count(QStringLiteral("codec")), 1);
        QCOMPARE(answerer.seen()[0].title, QStringLiteral("Velquor Clipmill Installation"));
        // "Install Now" without an installer beside the program says so.
        QCOMPARE(answerer.count(QStringLiteral("message")), 1);
        QVERIFY(answerer.lastText(QStringLiteral("message")).contains(kInstallerName));
        QCOMPARE(readFile(marker), QByteArray("Done\n"));
        QTRY_VERIFY(w.isVisible());
    }
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswerer answerer;
        QTest::qWait(1600);
        QCOMPARE(answerer.seen().size(), 0);
        QVERIFY(w.isVisible());
    }
}

QTEST_MAIN(ClipmillTest)
#include "ClipmillTest.moc"
