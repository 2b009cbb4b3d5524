// Drives Clipmill's real windows and the real kovamux: the list, dropped
// files, output names, a batch with a broken file, cancelling, the first
// start, the keyboard and resizing; and the reading of kovamux's lines.
#include "frontend/BatchConverter.h"
#include "frontend/Dialogs.h"
#include "frontend/ImageButton.h"
#include "frontend/LogPanel.h"
#include "frontend/MainWindow.h"
#include "frontend/MuxerReport.h"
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QJsonObject>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <array>
#include <csignal>
#include <sys/file.h>

using namespace kova;

namespace {

// The path ends in a slash because fixture names are appended to it directly. KOVA_FIXTURES has to
// be a string literal, since it is joined to "/media/" at compile time.
const QString kMedia = QStringLiteral(KOVA_FIXTURES "/media/");

// Looks beside the test program, so the tests run the kovamux built with them and not one
// installed on the machine.
QString muxerPath() { return QDir(QCoreApplication::applicationDirPath()).filePath(kMuxerName); }

// An existing file is replaced. A failed check here marks the running test as failed but returns
// only from this helper, so the caller goes on to its next line. The QFile closes at the end of
// the function, so the bytes are on disk before a caller hands the path to another process.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A shell script that stands in for a program.
void writeScript(const QString& path, const QByteArray& text)
{
    // The file has to be written and closed before it is run: the system refuses to execute a file
    // that is still open for writing. writeFile closes it on return, and only then does the script
    // get its execute permission, for the owner alone.
    writeFile(path, text);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A file that is missing or cannot be opened reads as empty bytes, the same as an empty file.
// Callers that need to tell them apart check for content, such as a leading "RIFF".
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A copy of a fixture that can be written and deleted.
QString copyFixture(const QString& name, const QString& dir, const QString& as = QString())
{
    const QString target = QDir(dir).filePath(as.isEmpty() ? name : as);
    // QFile::copy refuses to overwrite, so an earlier copy goes first. The copy also takes over
    // the permissions of the fixture, which may be read-only, hence the owner's read and write
    // rights set afterwards. A failed copy returns an empty path.
    QFile::remove(target);
    if (!QFile::copy(kMedia + name, target)) return {};
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// What kovamux itself writes for a source, to compare the batch's outputs with.
QByteArray muxDirectly(const QString& source, const QString& scratch)
{
    // The arguments come from BatchConverter itself, so a difference in bytes cannot come from
    // different options. The result is deleted after reading, which lets the same scratch folder
    // serve several calls. A time-out after 60 seconds or a non-zero exit code gives empty bytes.
    const QString out = QDir(scratch).filePath(QStringLiteral("direct.avi"));
    QProcess p;
    p.start(muxerPath(), BatchConverter::muxerArguments(source, out));
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    QByteArray bytes = readFile(out);
    QFile::remove(out);
    return bytes;
}

// A kovamux stand-in in the folder: a source named "*slow*" runs the shell
// commands `slowly` ("$4" is the output) and then hangs, so that the batch
// can be watched or cancelled there; other sources go to the real kovamux.
void writeSlowMuxer(const QString& folder, const QString& slowly)
{
    // The pattern is matched against the whole source path in "$2", so a folder with "slow" in its
    // name would match as well. `slowly` must end with a semicolon or be empty, because "exec
    // sleep" follows it on the same line. With exec the sleep takes the place of the shell, so
    // ending the process that was started leaves no sleeping child behind. Both values go into one
    // arg() call, so a percent sign in the commands is not taken for a placeholder.
    writeScript(QDir(folder).filePath(kMuxerName), QStringLiteral("#!/bin/sh\n"
                                                                  "case \"$2\" in *slow*) %1 exec sleep 120;; esac\n"
                                                                  "exec '%2' \"$@\"\n")
                                                       .arg(slowly, muxerPath())
                                                       .toUtf8());
}

// Hidden files are listed because the temporaries start with a dot, and a leftover one must make a
// comparison fail. The order is by character code: "[1]clip.AVI" comes before "clip.AVI", and
// "Holiday.gvi.AVI" before "clip.AVI". Expected lists have to be written in that order.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Answers the modal windows that open while a test runs: message boxes with
// the chosen button, the codec window with "Done" (after "Install Now" when
// asked), other dialogs with their "OK" button. Every click is queued so the
// window's own event loop runs it.
class ModalAnswerer : public QObject {
public:
    // One entry for each window answered, in the order they appeared. The text stays empty for the
    // codec window.
    struct Seen {
        QString kind; // "message", "codec", "about"
        QString title;
        QString text;
    };

    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer)
    {
        // A modal window runs its own event loop inside the call that opened it, so the test's
        // code is blocked there. Timers still fire in that loop, which is how a look every 30 ms
        // gets the window answered and the blocked call to return. The object must therefore exist
        // before the window can open.
        connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::look);
        timer_.start(30);
    }

    // Takes effect at the next window. A test can refuse a question first and accept the same
    // question later.
    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
    void setInstallFirst(bool v) { installFirst_ = v; }
    const QList<Seen>& seen() const { return seen_; }
    int count(const QString& kind) const
    {
        int n = 0;
        for (const auto& s : seen_) n += s.kind == kind;
        return n;
    }
    // Searches from the newest entry back. The test i-- > 0 compares before it decrements, so with
    // two entries the body sees index 1 and then 0, and with none it does not run. Without a match
    // the text is empty.
    QString lastText(const QString& kind) const
    {
        for (qsizetype i = seen_.size(); i-- > 0;)
            if (seen_[i].kind == kind) return seen_[i].text;
        return {};
    }

private:
    // The queued call lets look() return before the click closes the window. "click" is found by
    // name as a slot, and Qt drops the call if the button is destroyed before it is delivered.
    static void clickLater(QAbstractButton* b) { QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection); }

    void look()
    {
        QWidget* w = QApplication::activeModalWidget();
        // The timer may fire again before the queued click has closed the window, and handled_
        // keeps the same window from being answered and recorded twice. As a QPointer it becomes
        // null when the window is deleted, so a later window at the same address still counts as
        // new.
        if (!w || w == handled_) return;
        // A message box is a QDialog as well, so it has to be tried before the general dialog
        // branch below.
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            handled_ = w;
            seen_.append({QStringLiteral("message"), box->windowTitle(), box->text()});
            // The chosen answer is used where the box offers it, then OK, then whatever button
            // comes first. With the answer set to No, a question is refused while a summary that
            // has only an OK button is still closed.
            QAbstractButton* b = box->button(answer_);
            if (!b) b = box->button(QMessageBox::Ok);
            if (!b) b = box->buttons().value(0);
            clickLater(b);
        } else if (auto* codec = qobject_cast<CodecWindow*>(w)) {
            // handled_ is left unset here, so the next tick finds the same window again, and it
            // moves on to "Done" only when the install button is no longer enabled. An entry is
            // added for each press, so a count of one also shows that the button was pressed once.
            if (installFirst_ && codec->installButton()->isEnabled()) {
                seen_.append({QStringLiteral("codec"), codec->windowTitle(), QString()});
                clickLater(codec->installButton());
                return; // the codec window is answered again when it is active again
            }
            handled_ = w;
            // With installFirst_ the entry was already made when the install button was pressed,
            // and a second one here would count the same window twice.
            if (!installFirst_) seen_.append({QStringLiteral("codec"), codec->windowTitle(), QString()});
            clickLater(codec->doneButton());
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            handled_ = w;
            // The texts of the labels that are not empty are joined by line breaks, so a test can
            // search the whole window as one string. Only a button that reads exactly "OK" is
            // pressed; a dialog without one would stay open and block the test.
            QStringList texts;
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (!l->text().isEmpty()) texts << l->text();
            seen_.append({QStringLiteral("about"), dialog->windowTitle(), texts.join(QLatin1Char('\n'))});
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("OK")) clickLater(b);
        }
    }

    QTimer timer_;
    QMessageBox::StandardButton answer_;
    bool installFirst_ = false;
    // The window answered last, held weakly.
    QPointer<QWidget> handled_;
    QList<Seen> seen_;
};

void dropFiles(QWidget* target, const QStringList& paths)
{
    // The events are sent directly and handled before sendEvent returns, so the mime data can live
    // on the stack. The drop goes out only if the drag was accepted, as on a real desktop;
    // otherwise the check fails and returns first.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// Column 0 holds the full source path, so the result can be compared with the paths given to
// addFiles, order included.
QStringList listedPaths(const MainWindow& w)
{
    QStringList paths;
    for (int i = 0; i < w.fileList()->topLevelItemCount(); ++i) paths << w.fileList()->topLevelItem(i)->text(0);
    return paths;
}

// The row must exist: topLevelItem gives a null pointer for a row out of range.
QString rowStatus(const MainWindow& w, int row)
{
    return w.fileList()->topLevelItem(row)->text(MainWindow::kStatusColumn);
}

QList<FileState> rowStates(const MainWindow& w)
{
    QList<FileState> states;
    for (int i = 0; i < w.fileList()->topLevelItemCount(); ++i)
        states << MainWindow::rowState(w.fileList()->topLevelItem(i));
    return states;
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared here; a slot whose name
// ends in _data supplies the rows for the test of the same name. The tests share the home folder,
// the application's names and the first-start marker. codecWindowAtFirstStartOnly deletes that
// marker and depends on the program to write it again, so the tests after it do not meet the codec
// window either.
class ClipmillTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindowLayout();
    void imageButtonFaces();
    void movedByDraggingTitle();
    void addingAndDropping();
    void sizesWithTwoDecimals();
    void resizedWindowGrowsTheList();
    void keyboardAndFocus();
    void muxerOutcomes_data();
    void muxerOutcomes();
    void progressLines();
    void outputNames_data();
    void outputNames();
    void freeOutputNames();
    void progressStripWidth();
    void helpMenuAndAbout();
    void installedHelpPage();
    void batchWithBrokenFile();
    void batchAllConvertedIsSummedUp();
    void cutShortFileConvertsWithAWarning();
    void startRefusedWithoutListOrFolder();
    void missingMuxerIsReported();
    void cancelFromProgressWindow();
    void quittingDuringBatchLeavesNoTemporary();
    void progressFromMuxerLines();
    void stopSignalEndsTheMuxerAndRemovesTheTemporaries();
    void staleTemporariesAreRemoved();
    void codecWindowAtFirstStartOnly();
    void outputFolderOnTheCommandLine();
    void stateFileFollowsTheKeyboardAndEndsWithTheWindow();

private:
    QString markerBackup_;
    // The test's own home: the settings and the first-start marker of
    // other runs on the machine are neither read nor disturbed.
    QTemporaryDir home_;
};

void ClipmillTest::initTestCase()
{
    // HOME, the test mode and both names have to be set before the first window or marker path is
    // made, because the places for settings are derived from them. If a check in this slot fails,
    // Qt Test runs none of the tests, so a kovamux that was not built is reported once, by its
    // path, and not by a row of failed batches.
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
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
    // The first size is also the smallest. resizedWindowGrowsTheList calculates its expected
    // positions from these two numbers.
    QCOMPARE(w.size(), QSize(577, 367));
    QCOMPARE(w.minimumSize(), QSize(577, 367));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.acceptDrops());
    QCOMPARE(w.fileList()->headerItem()->text(0), QStringLiteral("Source Files"));
    QCOMPARE(w.fileList()->headerItem()->text(1), QStringLiteral("Size (MB)"));
    QCOMPARE(w.fileList()->headerItem()->text(2), QStringLiteral("Status"));
    QCOMPARE(w.fileList()->columnWidth(1), 75);
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 0 file(s)."));
    // The folder can be typed or pasted.
    QVERIFY(!w.outputField()->isReadOnly());
    // A new window already has a usable output folder, before anybody chooses one.
    QVERIFY(QFileInfo(w.outputField()->text()).isDir());

    const QList<QPair<const char*, QString>> hints = {
        {"startButton", QStringLiteral("Start Converting. (Enter)")},
        {"helpButton", QStringLiteral("Help. (F1)")},
        {"exitButton", QStringLiteral("Exit.")},
        {"addButton", QStringLiteral("Add video files to list... (Ctrl+O)")},
        {"removeButton", QStringLiteral("Remove the selected files from list. (Delete)")},
        {"removeAllButton", QStringLiteral("Remove all files from list.")},
        {"playButton", QStringLiteral("Play the selected file.")},
        {"logButton", QStringLiteral("Show or hide the log.")},
        {"folderButton", QStringLiteral("Select Output Folder...")},
        {"minimizeButton", QStringLiteral("Minimize.")},
        {"closeButton", QStringLiteral("Close.")},
    };
    // The buttons are found by object name, so the names in this table are part of what the window
    // promises. The accessible name must not end in a full stop, which the hints do: a screen
    // reader gets a name and not the hint's sentence.
    for (const auto& [name, hint] : hints) {
        auto* b = w.findChild<ImageButton*>(QLatin1String(name));
        QVERIFY2(b, name);
        QCOMPARE(b->toolTip(), hint);
        // Every button takes focus and has a name for screen readers.
        QCOMPARE(b->focusPolicy(), Qt::StrongFocus);
        QVERIFY2(!b->accessibleName().isEmpty() && !b->accessibleName().endsWith(QLatin1Char('.')), name);
        // Every button lies inside the window.
        QVERIFY2(w.rect().contains(b->geometry()), name);
    }
    // Each name in the table was found above, so an equal count means that no further ImageButton
    // exists anywhere under the window. A new button has to be added to the table.
    QCOMPARE(w.findChildren<ImageButton*>().size(), hints.size());

    ProgressWindow* progress = w.progressWindow();
    QCOMPARE(progress->size(), QSize(387, 146));
    QVERIFY(progress->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(progress->currentLabel()->text(), QStringLiteral("0%"));
    QCOMPARE(progress->totalLabel()->text(), QStringLiteral("0%"));
    progress->showFile(QStringLiteral("/videos/my holiday.gvi"), 2, 5);
    QCOMPARE(progress->fileLine()->text(), QStringLiteral("File 2 of 5: \"my holiday.gvi\""));
    // 125 seconds are 2 minutes and 5 seconds, with the seconds padded to two digits. A negative
    // time means that none is known and clears the line, just as zero failures leave their line
    // blank.
    progress->setTimeLeft(125);
    QCOMPARE(progress->timeLeftLabel()->text(), QStringLiteral("Time left for this file: 2 min 05 s"));
    progress->setTimeLeft(-1);
    QCOMPARE(progress->timeLeftLabel()->text(), QString());
    progress->setFailures(0);
    QCOMPARE(progress->failuresLabel()->text(), QString());
    progress->setFailures(2);
    QCOMPARE(progress->failuresLabel()->text(), QStringLiteral("Failed so far: 2"));

    // Exit closes the window.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<ImageButton*>(QStringLiteral("exitButton"))->click();
    QVERIFY(!w.isVisible());
}

void ClipmillTest::imageButtonFaces()
{
    // The host is declared before the button and so destroyed after it. In the other order the
    // host would try to delete its child, which lives on the stack.
    QWidget host;
    ImageButton b(QSize(80, 24), Glyph::Plus, QStringLiteral("Add"), QStringLiteral("hint"), &host);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(b.sizeHint(), QSize(80, 24));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave); // wherever the pointer started
    QCOMPARE(b.currentFace(), ButtonFace::Up);
    // The faces follow a fixed rank: a pressed button shows Down even under the pointer, and a
    // disabled one shows None. Once released, the button would show Over again, so the leave event
    // is sent before Up is expected.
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
    // The press is at (5, 5) in the label and the move ends at (45, 25), so the pointer travels 40
    // to the right and 20 down, and the window has to follow by the same distance. The move event
    // names no button of its own but reports the left one as held, as real mouse moves do. The
    // position is polled because the X server may apply a move later.
    const QPoint start = w.pos();
    const QPoint grab = title->mapToGlobal(QPoint(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(grab), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(title, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), QPointF(grab + QPoint(40, 20)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(title, &move);
    QTRY_COMPARE(w.pos(), start + QPoint(40, 20));
}

void ClipmillTest::addingAndDropping()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), dir.path());
    const QString holiday = copyFixture(QStringLiteral("my holiday.gvi"), dir.path());
    // The same bytes under another path count as another file, and the ending in capitals is
    // accepted.
    const QString upper = copyFixture(QStringLiteral("clip.gvi"), dir.path(), QStringLiteral("LOUD.GVI"));
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    const QString avi = dir.filePath(QStringLiteral("movie.avi"));
    const QString mkv = dir.filePath(QStringLiteral("Film.MKV"));
    const QString gviLike = dir.filePath(QStringLiteral("movie.gvi.bak"));
    // What counts as a video is decided by the name alone: "movie.avi" and "movie.gvi.bak" hold
    // the same four bytes, yet the first is listed and the second refused because its last ending
    // is not one of a video.
    writeFile(text, "notes");
    writeFile(avi, "RIFF");
    writeFile(mkv, "matroska");
    writeFile(gviLike, "RIFF");

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The Add button's dialog adds every chosen path once.
    w.addFiles({clip, clip, holiday});
    QCOMPARE(listedPaths(w), QStringList({clip, holiday}));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 2 file(s)."));

    // Dropping: videos of any kind are added, paths already listed stay once,
    // and what is not a video is named on the status line.
    dropFiles(&w, {upper, clip, avi, mkv, holiday});
    // The two paths already listed keep their places and the three new ones follow in the order
    // dropped, which makes five rows.
    QCOMPARE(listedPaths(w), QStringList({clip, holiday, upper, avi, mkv}));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Added 5 file(s)."));
    dropFiles(&w, {text});
    QCOMPARE(w.fileList()->topLevelItemCount(), 5);
    QCOMPARE(w.statusLine()->text(), QStringLiteral("notes.txt was not added: not a video file."));
    QVERIFY(w.statusLine()->toolTip().contains(
        QStringLiteral(".gvi, .avi, .mp4, .m4v, .mkv, .mov, .webm, .mpg, .wmv, .flv")));
    // One refused file is named in a sentence of its own, while two or more are counted and then
    // listed. The rows already there are untouched.
    dropFiles(&w, {text, gviLike});
    QCOMPARE(w.statusLine()->text(),
             QStringLiteral("2 files were not added, they are not video files: notes.txt, movie.gvi.bak."));
    QCOMPARE(w.fileList()->topLevelItemCount(), 5);
    QCOMPARE(rowStatus(w, 4), QStringLiteral("Waiting"));

    // Remove the selected rows, then all.
    w.fileList()->topLevelItem(3)->setSelected(true);
    w.fileList()->topLevelItem(4)->setSelected(true);
    w.findChild<ImageButton*>(QStringLiteral("removeButton"))->click();
    QCOMPARE(listedPaths(w), QStringList({clip, holiday, upper}));
    w.fileList()->clearSelection();
    // The selection is cleared and row 1 made the current one, so this time a single row from the
    // middle is removed and its neighbours stay.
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
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), dir.path()); // 242258 bytes
    const QString half = dir.filePath(QStringLiteral("half.gvi"));
    writeFile(half, QByteArray(1536 * 1024, 'x'));
    const QString big = dir.filePath(QStringLiteral("big.gvi"));
    {
        QFile f(big);
        // The file is closed at the end of this block, before the window asks for its size. resize
        // only sets the length, so 3 GB take up almost no room on a file system with sparse files.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(3) << 30)); // sparse: larger than a signed 32-bit size
    }
    const QString missing = dir.filePath(QStringLiteral("missing.gvi"));

    MainWindow w;
    w.addFiles({clip, half, big, missing});
    // A megabyte is 1024 * 1024 bytes here: 242258 / 1048576 = 0.231, shown as 0.23, and 1536 KB
    // give 1.50. A missing file is still listed, with a size of 0.00.
    QCOMPARE(w.fileList()->topLevelItem(0)->text(1), QStringLiteral("0.23"));
    QCOMPARE(w.fileList()->topLevelItem(1)->text(1), QStringLiteral("1.50"));
    QCOMPARE(w.fileList()->topLevelItem(2)->text(1), QStringLiteral("3072.00")); // no 32-bit cap
    QCOMPARE(w.fileList()->topLevelItem(3)->text(1), QStringLiteral("0.00"));
    QCOMPARE(sizeInMegabytes(kMedia + QStringLiteral("my holiday.gvi")), QStringLiteral("0.17"));
    const QList<QPair<qint64, QString>> sizes = {{0, QStringLiteral("0.00")},
                                                 {(qint64(2) << 30) - 1, QStringLiteral("2048.00")},
                                                 {qint64(1) << 32, QStringLiteral("4096.00")},
                                                 {qint64(5) << 40, QStringLiteral("5242880.00")}};
    // The values sit around the limits of 32-bit numbers. One byte less than 2 GB is 2047.999999
    // MB and rounds up to 2048.00, and 5 * 2^40 bytes are 5 * 1048576 = 5242880 MB.
    for (const auto& [bytes, text] : sizes) QCOMPARE(megabytesText(bytes), text);
}

void ClipmillTest::outputNames_data()
{
    // The rows fix the rule for names: the last ending gives way to ".AVI", whatever its case, and
    // the name before it keeps its own case, except that an inner ".GVI" before a final ".gvi"
    // comes out in lower case. A name without an ending just gains ".AVI". Dots in a folder's name
    // must not be taken for an ending, which the last two rows check.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::newRow("lower") << "/v/clip.gvi"
                           << "clip.AVI";
    QTest::newRow("upper") << "/v/CLIP.GVI"
                           << "CLIP.AVI";
    QTest::newRow("first only") << "/v/Holiday.GVI.gvi"
                                << "Holiday.gvi.AVI";
    QTest::newRow("mixed case") << "/v/a.gVi"
                                << "a.AVI";
    QTest::newRow("gvi inside another's name") << "/v/my.gvi.mp4"
                                               << "my.gvi.AVI";
    QTest::newRow("mp4") << "/v/phone clip.mp4"
                         << "phone clip.AVI";
    QTest::newRow("upper MKV") << "/v/Film.MKV"
                               << "Film.AVI";
    QTest::newRow("dots in an avi name") << "/v/a.b.avi"
                                         << "a.b.AVI";
    QTest::newRow("webm") << "/v/talk.webm"
                          << "talk.AVI";
    QTest::newRow("no extension") << "/v/noext"
                                  << "noext.AVI";
    QTest::newRow("spaces") << "/v/my holiday.gvi"
                            << "my holiday.AVI";
    QTest::newRow("folder named .gvi") << "/v.gvi/clip.gvi"
                                       << "clip.AVI";
    QTest::newRow("folder named .mp4") << "/v.mp4/clip"
                                       << "clip.AVI";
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
    // The source does not exist: only its name matters for the output path.
    const QString src = QStringLiteral("/elsewhere/clip.gvi");
    QCOMPARE(freeOutputPath(src, dir.path()), dir.filePath(QStringLiteral("clip.AVI")));
    writeFile(dir.filePath(QStringLiteral("clip.AVI")), "taken");
    // The number goes in front of the name and is the lowest one free: with "clip.AVI" and
    // "[1]clip.AVI" taken, the next is "[2]clip.AVI". A folder given with a trailing slash must
    // lead to the same path as one without.
    QCOMPARE(freeOutputPath(src, dir.path()), dir.filePath(QStringLiteral("[1]clip.AVI")));
    writeFile(dir.filePath(QStringLiteral("[1]clip.AVI")), "taken");
    QCOMPARE(freeOutputPath(src, dir.path() + QLatin1Char('/')), dir.filePath(QStringLiteral("[2]clip.AVI")));
    // Another video of the same name takes the same [n] rule.
    QCOMPARE(freeOutputPath(QStringLiteral("/elsewhere/clip.mp4"), dir.path()),
             dir.filePath(QStringLiteral("[2]clip.AVI")));
}

void ClipmillTest::progressStripWidth()
{
    ProgressStrip strip;
    QCOMPARE(strip.size(), QSize(357, 14));
    // The width is 357 * percent / 100, rounded down: 1 % is 3.57 and gives 3, 50 % is 178.5 and
    // gives 178, 99 % is 353.43 and gives 353. Values below 0 or above 100 are held at the ends,
    // so the bar cannot be drawn outside its frame.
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
    // The About window is modal, so trigger() returns only after the answerer has pressed OK. That
    // is why its entry can be counted on the next line without waiting.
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
        // The folder passed in stands for the program's own. The page has to be found from bin by
        // going up one level and into share/clipmill.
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
    // The literal is split because the "A" of "AVI" would otherwise be read as one more digit of
    // the escape before it. The length is given because the zero bytes would end the string early:
    // 4 + 4 + 27 = 35. The start of an AVI header is what makes kovamux report a file without a
    // video stream, where plain text is reported as not being a video at all.
    writeFile(broken, QByteArray("RIFF\x10\x00\x00\x00"
                                 "AVI junk that is not an AVI",
                                 35));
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
    // The index given by fileStarted counts from 0, while current() counts from 1: the cancelling
    // test waits for current() == 2 to find its second file.
    connect(w.converter(), &BatchConverter::fileStarted, this, [&started](int i, const QString&) { started << i; });
    // The batch runs from the event loop after this click returns, but isConverting() must already
    // be true, since the next lines depend on it.
    w.findChild<ImageButton*>(QStringLiteral("startButton"))->click();
    QVERIFY(w.isConverting());
    // The list stays in sight, the progress window over it.
    QVERIFY(w.isVisible());
    QVERIFY(w.progressWindow()->isVisible());
    // Closing the main window is refused while the batch runs.
    QVERIFY(!w.close());
    // Both conditions are awaited because the batch can be over before its summary has been shown
    // and answered. The outputs and the message are read only after both.
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 60000);
    QTRY_VERIFY(w.isVisible());
    QVERIFY(!w.progressWindow()->isVisible());
    // The files go one after another in list order, and the broken one in the middle does not keep
    // the third from starting.
    QCOMPARE(started, QList<int>({0, 1, 2}));

    // Two outputs, nothing else: the broken file left no temporary file behind.
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("[1]clip.AVI"), QStringLiteral("[2]clip.AVI"),
                                               QStringLiteral("clip.AVI"), QStringLiteral("my holiday.AVI")}));
    QCOMPARE(readFile(out.filePath(QStringLiteral("clip.AVI"))), QByteArray("older clip"));
    QCOMPARE(readFile(out.filePath(QStringLiteral("[1]clip.AVI"))), QByteArray("older clip 1"));
    // "clip.AVI" and "[1]clip.AVI" were taken before the batch began, so this is the first free
    // name. The check for "RIFF" comes before the comparison because muxDirectly returns empty
    // bytes on failure, and two empty results would look equal.
    const QByteArray clipOut = readFile(out.filePath(QStringLiteral("[2]clip.AVI")));
    QVERIFY(clipOut.startsWith("RIFF"));
    QCOMPARE(clipOut, muxDirectly(clip, scratch.path()));
    QCOMPARE(readFile(out.filePath(QStringLiteral("my holiday.AVI"))), muxDirectly(holiday, scratch.path()));

    // The failure is summed up with the muxer's cause in plain words, never a code name.
    const QString message = answerer.lastText(QStringLiteral("message"));
    // The summary names failures only: the broken file appears with its cause, and the files that
    // were converted do not appear by name. The cause is given in words, so the muxer's KOVAMUX_
    // names must not show up here, although the log below keeps them.
    QVERIFY2(message.startsWith(QStringLiteral("Conversion finished. 2 converted, 1 failed.")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("2 of 3 file(s) converted.")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("broken.gvi: not a video file: it has no video stream")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("KOVAMUX_")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("clip.gvi:")), qPrintable(message));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Conversion finished. 2 converted, 1 failed."));
    QCOMPARE(w.converter()->failures().size(), 1);
    QCOMPARE(w.converter()->failures()[0].source, broken);

    // The rows stay with their states in words.
    QCOMPARE(listedPaths(w), QStringList({clip, broken, holiday}));
    QCOMPARE(rowStates(w), QList<FileState>({FileState::Done, FileState::Failed, FileState::Done}));
    QCOMPARE(rowStatus(w, 0), QStringLiteral("Converted"));
    QCOMPARE(rowStatus(w, 1), QStringLiteral("Failed: not a video file: it has no video stream"));
    QVERIFY(w.fileList()->topLevelItem(1)->toolTip(0).contains(rowStatus(w, 1)));

    // The log holds each file's whole kovamux output, its name and its times,
    // and saves as it shows.
    const QString log = w.logPanel()->text();
    for (const QString& source : {clip, broken, holiday})
        QVERIFY2(log.contains(QStringLiteral("=== ") + source + QLatin1Char('\n')), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("ERROR: KOVAMUX_NO_TRACKFile: ") + broken), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Output File Streams:")), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral(": Converted -> ") + out.filePath(QStringLiteral("[2]clip.AVI"))),
             qPrintable(log));
    // Progress lines are read for the bars and left out of the log, which would otherwise fill up
    // with them.
    QVERIFY2(!log.contains(QStringLiteral("PROGRESS ")), qPrintable(log));
    QVERIFY(QRegularExpression(QStringLiteral("Started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d, ended "))
                .match(log)
                .hasMatch());
    // saveTo reports through its result and the error text, so a folder that does not exist gives
    // false and a reason. The saved file is the text on show plus one final line break.
    QString error;
    const QString saved = scratch.filePath(QStringLiteral("log.txt"));
    QVERIFY2(w.logPanel()->saveTo(saved, error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(readFile(saved)), log + QLatin1Char('\n'));
    QVERIFY(!w.logPanel()->saveTo(scratch.filePath(QStringLiteral("no/such/folder/log.txt")), error));
    QVERIFY(!error.isEmpty());
    // The log button shows and hides it.
    QVERIFY(!w.logPanel()->isVisible());
    w.findChild<ImageButton*>(QStringLiteral("logButton"))->click();
    QVERIFY(w.logPanel()->isVisible());
    w.findChild<ImageButton*>(QStringLiteral("logButton"))->click();
    QVERIFY(!w.logPanel()->isVisible());

    // A second Start only retries the failed one.
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 2, 60000);
    QCOMPARE(w.converter()->total(), 1);
    QCOMPARE(entries(out.path()).size(), 4);
}

void ClipmillTest::batchAllConvertedIsSummedUp()
{
    QTemporaryDir src, out;
    QVERIFY(src.isValid() && out.isValid());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    // The unusual name carries the renaming rule through a real batch: "Holiday.GVI.gvi" has to
    // come out as "Holiday.gvi.AVI".
    const QString holiday =
        copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("Holiday.GVI.gvi"));

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.addFiles({clip, holiday});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    int lastTotal = -1;
    // Both bars start afresh at some point in a batch, or could; only the total is held to a rule
    // here. It starts from -1 so that a first report of 0 is accepted, and an equal value may be
    // repeated.
    connect(w.converter(), &BatchConverter::progressChanged, this, [&lastTotal](int, int total) {
        QVERIFY(total >= lastTotal); // the total never goes back
        lastTotal = total;
    });
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 60000);
    QCOMPARE(answerer.lastText(QStringLiteral("message")),
             QStringLiteral("Conversion finished. 2 converted, 0 failed.\n2 of 2 file(s) converted."));
    QCOMPARE(answerer.seen().last().title, QStringLiteral("Velquor Clipmill 1.2"));
    // The rows stay, converted; a second Start has nothing to do.
    QCOMPARE(rowStates(w), QList<FileState>({FileState::Done, FileState::Done}));
    QCOMPARE(w.statusLine()->text(), QStringLiteral("Conversion finished. 2 converted, 0 failed."));
    // With no waiting or failed row left, startBatch refuses. The progress window still holds the
    // figures of the batch that ended, so both can be read after it has closed.
    QVERIFY(!w.startBatch());
    QCOMPARE(w.progressWindow()->currentLabel()->text(), QStringLiteral("100%"));
    QCOMPARE(w.progressWindow()->totalLabel()->text(), QStringLiteral("100%"));
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("Holiday.gvi.AVI"), QStringLiteral("clip.AVI")}));
    // The output must be readable by other users, whereas temporary files are commonly made for
    // their owner alone.
    QVERIFY(QFileInfo(out.filePath(QStringLiteral("clip.AVI"))).permissions() & QFile::ReadOther);
    // The sources are untouched.
    QCOMPARE(readFile(clip), readFile(kMedia + QStringLiteral("clip.gvi")));

    // kovamux reads its outputs back, and so does ffprobe (the install
    // script brings it: its absence is a failure).
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    QVERIFY2(!ffprobe.isEmpty(), "ffprobe is missing (scripts/install-deps.sh installs it)");
    for (const QString& name : entries(out.path())) {
        const QString path = out.filePath(name);
        // Each output is given to kovamux again as a source. ffprobe with "-v error" prints errors
        // only, so an empty error stream means that it found nothing to complain about.
        QVERIFY2(!muxDirectly(path, src.path()).isEmpty(), qPrintable(name));
        QProcess probe;
        probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"), path});
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardError(), QByteArray());
        QVERIFY(probe.readAllStandardOutput().contains("codec_type=video"));
    }
}

// A download cut short: kovamux recovers what is there and warns; the row and
// the summary say so in plain words.
void ClipmillTest::cutShortFileConvertsWithAWarning()
{
    QTemporaryDir src, out;
    QVERIFY(src.isValid() && out.isValid());
    const QString cut = src.filePath(QStringLiteral("cut.gvi"));
    // clip.gvi has 242258 bytes, so 150000 of them are 61.9 %, which is the 62 % expected in the
    // row. An undamaged copy follows, to show that the warning belongs to one file and is not
    // carried over to the next.
    writeFile(cut, readFile(kMedia + QStringLiteral("clip.gvi")).left(150000));
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    MainWindow w;
    w.addFiles({cut, clip});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 60000);
    // A file with a warning counts neither as plainly converted nor as failed: it has a state of
    // its own and a number of its own in the summary, and its output is kept.
    QCOMPARE(rowStates(w), QList<FileState>({FileState::DoneWithWarning, FileState::Done}));
    QCOMPARE(rowStatus(w, 0), QStringLiteral("Converted, with a warning: the file ends early: 62 % recovered"));
    QVERIFY2(answerer.lastText(QStringLiteral("message"))
                 .startsWith(QStringLiteral("Conversion finished. 1 converted, 1 with a warning, 0 failed.")),
             qPrintable(answerer.lastText(QStringLiteral("message"))));
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("clip.AVI"), QStringLiteral("cut.AVI")}));
    // The log keeps kovamux's own warning line.
    QVERIFY(w.logPanel()->text().contains(QStringLiteral("WARNING: KOVAMUX_WARNINGFile: ") + cut +
                                          QStringLiteral(" ended early")));
}

void ClipmillTest::startRefusedWithoutListOrFolder()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    MainWindow w;
    QVERIFY(w.setOutputFolder(out.path()));
    QVERIFY(!w.startBatch()); // empty list
    w.addFiles({kMedia + QStringLiteral("clip.gvi")});
    // A folder that does not exist is not taken; the field keeps the last one.
    QVERIFY(!w.setOutputFolder(out.filePath(QStringLiteral("gone"))));
    QCOMPARE(w.outputField()->text(), QDir::toNativeSeparators(out.path() + QLatin1Char('/')));
    QVERIFY(out.remove());
    QVERIFY(!w.startBatch()); // the folder went away
    QVERIFY(!w.isConverting());
    // A typed folder is checked when the batch starts, and named when it is not there.
    const QString typed = QDir::temp().filePath(QStringLiteral("clipmill no such folder"));
    // Setting the text directly goes past setOutputFolder, as typing does, so the check at the
    // start of the batch is the only one left. A field of nothing but spaces is refused too.
    w.outputField()->setText(typed);
    QVERIFY(!w.startBatch());
    QCOMPARE(w.statusLine()->text(),
             QStringLiteral("The output folder \"%1\" does not exist: type or choose a folder that does.").arg(typed));
    w.outputField()->setText(QStringLiteral("   "));
    QVERIFY(!w.startBatch());
    QVERIFY(!w.isConverting());
}

void ClipmillTest::missingMuxerIsReported()
{
    QTemporaryDir programFolder, out;
    QVERIFY(programFolder.isValid() && out.isValid());
    // The program folder is empty, so there is no kovamux to run. The batch does start; the
    // failure belongs to the file and comes up in the summary, and the output folder must end up
    // empty.
    MainWindow w(programFolder.path());
    w.addFiles({kMedia + QStringLiteral("clip.gvi")});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    QVERIFY(w.startBatch());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isConverting() && answerer.count(QStringLiteral("message")) == 1, 30000);
    QVERIFY2(answerer.lastText(QStringLiteral("message")).contains(QStringLiteral("clip.gvi: cannot start")),
             qPrintable(answerer.lastText(QStringLiteral("message"))));
    QCOMPARE(entries(out.path()), QStringList());
}

void ClipmillTest::cancelFromProgressWindow()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    // The slow file's muxer writes a little, then hangs: it is cancelled mid-file.
    writeSlowMuxer(programFolder.path(), QStringLiteral("printf partial > \"$4\";"));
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
    // The size is checked as well as the position, so the cancelling begins only when the muxer is
    // really running and has written something. current() counts from 1, and the second file is
    // the slow one.
    QTRY_VERIFY_WITH_TIMEOUT(w.converter()->current() == 2 && QFileInfo(w.converter()->temporaryPath()).size() > 0,
                             30000);
    const QString temporary = w.converter()->temporaryPath();
    // The temporary file lies in the output folder itself, so a leftover would appear in the
    // listing of that folder checked at the end.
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
    // Three messages in all: the question refused, the question accepted and the summary. The
    // summary arrives after the batch has ended, so it is awaited.
    QTRY_COMPARE(answerer.count(QStringLiteral("message")), 3);
    QVERIFY2(answerer.lastText(QStringLiteral("message")).contains(QStringLiteral("Conversion cancelled.")),
             qPrintable(answerer.lastText(QStringLiteral("message"))));
    QVERIFY(answerer.lastText(QStringLiteral("message")).contains(QStringLiteral("1 of 3 file(s) converted.")));
    // A cancelled file goes back to Waiting and not to Failed, so a later Start would take it up
    // again. The file converted before the cancelling keeps its output and its state.
    QCOMPARE(rowStatus(w, 1), QStringLiteral("Waiting"));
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
    writeScript(programFolder.filePath(kMuxerName), "#!/bin/sh\nprintf partial > \"$4\"; exec sleep 120\n");
    const QString slow = copyFixture(QStringLiteral("clip.gvi"), src.path(), QStringLiteral("slow.gvi"));
    ModalAnswerer answerer;
    {
        MainWindow w(programFolder.path());
        w.addFiles({slow});
        QVERIFY(w.setOutputFolder(out.path()));
        QVERIFY(w.startBatch());
        // Leaving this block destroys the window while the muxer hangs. The listing right after it
        // does not wait, so the destructor itself must stop the muxer and remove the temporary
        // file before it returns. It must not ask or sum up either, as there would be no window
        // left to answer for.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(w.converter()->temporaryPath()).size() > 0, 30000);
        QCOMPARE(entries(out.path()).size(), 1);
    }
    // The muxer was stopped with the program, quietly, and its file removed.
    QCOMPARE(entries(out.path()), QStringList());
    QCOMPARE(answerer.seen().size(), 0);
}

void ClipmillTest::progressFromMuxerLines()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    // The third file's muxer says it is half way, with its output larger than
    // its source (as a converted file's may be), then hangs.
    writeSlowMuxer(programFolder.path(),
                   QStringLiteral("head -c 400000 /dev/zero > \"$4\"; echo 'PROGRESS 50 5368709120 75';"));
    const QString broken = src.filePath(QStringLiteral("broken.gvi"));
    writeFile(broken, "just some text");
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    const QString slow = copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("slow.gvi"));

    MainWindow w(programFolder.path());
    w.addFiles({broken, clip, slow});
    QVERIFY(w.setOutputFolder(out.path()));
    ModalAnswerer answerer;
    QVERIFY(w.startBatch());
    ProgressWindow* progress = w.progressWindow();
    // Half of the third of three files: 50% of this file, (2 * 100 + 50) / 3 = 83% in all.
    QTRY_COMPARE_WITH_TIMEOUT(progress->currentLabel()->text(), QStringLiteral("50%"), 15000);
    // The failed first file counts as a file dealt with, just like the converted second one.
    // Otherwise the total would come to (100 + 50) / 3 = 50 %.
    QCOMPARE(progress->totalLabel()->text(), QStringLiteral("83%"));
    QCOMPARE(progress->currentBar()->filledWidth(), 178);
    QCOMPARE(progress->fileLine()->text(), QStringLiteral("File 3 of 3: \"slow.gvi\""));
    QCOMPARE(progress->timeLeftLabel()->text(), QStringLiteral("Time left for this file: 1 min 15 s"));
    QCOMPARE(progress->failuresLabel()->text(), QStringLiteral("Failed so far: 1"));
    QCOMPARE(rowStatus(w, 0), QStringLiteral("Failed: not a video file"));
    QCOMPARE(rowStatus(w, 1), QStringLiteral("Converted"));
    QCOMPARE(rowStatus(w, 2), QStringLiteral("Converting 50 %"));
    // Calling the converter directly goes past the question that the Cancel button asks, so the
    // summary is the only message expected.
    w.converter()->cancel();
    QTRY_COMPARE(answerer.count(QStringLiteral("message")), 1);
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("clip.AVI")}));
}

void ClipmillTest::progressLines()
{
    // A line is read only if it has the word and exactly three numbers; a missing, extra or
    // non-numeric field makes it no progress line. Too high a percentage is held at 100, but a
    // negative one is refused. Any negative time becomes -1, the value for unknown. A carriage
    // return at the end does no harm.
    const struct {
        const char* line;
        bool read;
        int percent;
        qint64 bytes;
        qint64 secondsLeft;
    } cases[] = {
        {"PROGRESS 0 425 0", true, 0, 425, 0},
        {"PROGRESS 42 5368709120 12\r", true, 42, qint64(5) << 30, 12}, // past 32 bits
        {"PROGRESS 100 9000000000000 -1", true, 100, 9000000000000, -1},
        {"PROGRESS 120 10 3", true, 100, 10, 3},
        {"PROGRESS 5 10 -7", true, 5, 10, -1},
        {"PROGRESS -1 10 3", false, 0, 0, 0},
        {"PROGRESS 5 10", false, 0, 0, 0},
        {"PROGRESS five 10 3", false, 0, 0, 0},
        {"PROGRESS 5 10 3 4", false, 0, 0, 0},
        {"KovaMux: Version 6.1 Build Num: 36", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto p = readProgressLine(QByteArray(c.line));
        QCOMPARE(p.has_value(), c.read);
        // For a line that is not read there is no value to compare, so its zeros in the table are
        // only fillers.
        if (!p) continue;
        QCOMPARE(p->percent, c.percent);
        QCOMPARE(p->bytesWritten, c.bytes);
        QCOMPARE(p->secondsLeft, c.secondsLeft);
    }
    // The batch's share: files done, and the current one's part of its share.
    const QList<std::array<int, 4>> shares = {{0, 4, 0, 0},   {1, 4, 50, 37}, {3, 4, 100, 100}, {0, 1, 99, 99},
                                              {2, 3, 50, 83}, {5, 4, 0, 100}, {0, 0, 50, 0},    {1, 2, 150, 100}};
    // Each row is done, total, percent of the current file and the expected result, from (done *
    // 100 + file) / total rounded down: 1 of 4 with 50 % gives 150 / 4 = 37. Results stay within
    // 100 when more files are done than exist or a file reports 150 %, and a total of 0 gives 0
    // with no division by it.
    for (const auto& [done, total, file, batch] : shares)
        QCOMPARE(BatchConverter::batchPercent(done, total, file), batch);
    const QList<QPair<qint64, QString>> durations = {{-1, QString()},
                                                     {0, QStringLiteral("0 s")},
                                                     {59, QStringLiteral("59 s")},
                                                     {60, QStringLiteral("1 min 00 s")},
                                                     {3599, QStringLiteral("59 min 59 s")},
                                                     {3720, QStringLiteral("1 h 02 min")},
                                                     {qint64(1) << 40, QStringLiteral("305419896 h 36 min")}};
    // From one hour on the seconds are dropped: 3720 s are 1 h 02 min. The largest value, 2^40 s,
    // is 305419896 whole hours with 2176 s over, which is 36 min, so the hours have to survive
    // without being cut to a smaller type. A negative time gives no text.
    for (const auto& [seconds, text] : durations) QCOMPARE(durationText(seconds), text);
}

// What kovamux prints, as it prints it (see the cli tests), read into a row's words.
void ClipmillTest::muxerOutcomes_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reason");
    // The outcome travels as an int, so the column needs no registration of the enum with Qt's
    // type system.
    const auto failed = int(Outcome::Failed);
    // The exit code is 5 here, for the missing file and for the folder alike, and all three carry
    // the same KOVAMUX_ name. The words after them are what tells the cases apart, so the reading
    // must look at the text and not stop at the code.
    QTest::newRow("text file")
        << QStringLiteral("\nERROR: KOVAMUX_OPEN_FAILUREFile: /v/in.gvi \n\nFile: /v/in.gvi: FFmpeg's libraries cannot "
                          "read it: Invalid data found when processing input\n")
        << 5 << failed << QStringLiteral("not a video file");
    QTest::newRow("no video stream")
        << QStringLiteral(
               "\nERROR: KOVAMUX_NO_TRACKFile: /v/in.gvi \n\nFile: /v/in.gvi: it has no video stream; a title "
               "holds MPEG-4 Part 2 video with MP3, MP2 or AC-3 audio\n")
        << 13 << failed << QStringLiteral("not a video file: it has no video stream");
    QTest::newRow("missing")
        << QStringLiteral("\nERROR: KOVAMUX_OPEN_FAILUREFile: /v/in.gvi \n\nFile: /v/in.gvi: FFmpeg's libraries cannot "
                          "read it: No such file or directory\n")
        << 5 << failed << QStringLiteral("the file is missing");
    // Where there is no shorter wording for a cause, kovamux's own sentence is passed on
    // unchanged, path included.
    QTest::newRow("a folder")
        << QStringLiteral("\nERROR: KOVAMUX_OPEN_FAILUREFile: /v/in.gvi \n\nCannot read /v/in.gvi: it is a directory, "
                          "not a regular file; give a file\n")
        << 5 << failed << QStringLiteral("Cannot read /v/in.gvi: it is a directory, not a regular file; give a file");
    QTest::newRow("output folder")
        << QStringLiteral(
               "PROGRESS 0 0 -1\n\nERROR: KOVAMUX_OPEN_FAILUREFile: /o/x.avi \n\nThe output /o/x.avi cannot be "
               "made: /o is not a folder\n")
        << 5 << failed << QStringLiteral("The output /o/x.avi cannot be made: /o is not a folder");
    // With no line of explanation after it, the rest of the ERROR line is the reason, without its
    // KOVAMUX_ name.
    QTest::newRow("only the ERROR line") << QStringLiteral("\nERROR: KOVAMUX_INVALIDFORMAT unsupported stream\n\n") << 7
                                         << failed << QStringLiteral("unsupported stream");
    // A progress line is not a cause. With nothing else to go by, the exit code is named so that
    // the row does not fail without a reason.
    QTest::newRow("nothing said") << QStringLiteral("PROGRESS 3 100 4\n") << 9 << failed
                                  << QStringLiteral("kovamux ended with exit code 9");
    QTest::newRow("copied") << QStringLiteral(
                                   "KovaMux: Version 6.1 Build Num: 36\nPROGRESS 100 5 0\n\nCreating Index...\n")
                            << 0 << int(Outcome::Converted) << QString();
    // The long warning is cut down to the one figure that matters. Exit code 0 with a warning
    // makes it a conversion with a warning, not a plain one.
    QTest::newRow("cut short")
        << QStringLiteral("Output File Streams:\n\nWARNING: KOVAMUX_WARNINGFile: /v/in.gvi ended early (cut short); "
                          "recovered 22 video frames (1.47 s), 55% of the size it claims\n\nCreating Index...\n")
        << 0 << int(Outcome::ConvertedWithWarning) << QStringLiteral("the file ends early: 55 % recovered");
    // The codec names FFmpeg uses in its output become the names people know, and the notes on
    // several streams are joined by a semicolon. Converting a stream is no warning, so the outcome
    // stays Converted.
    QTest::newRow("converted streams")
        << QStringLiteral("File: /v/in.gvi stream 0 (h264): video converted to MPEG-4 Part 2\nFile: /v/in.gvi stream 1 "
                          "(aac): audio converted to MP3\nKovaMux: Version 6.1 Build Num: 36\n")
        << 0 << int(Outcome::Converted)
        << QStringLiteral("video codec H.264 converted to MPEG-4 Part 2; audio codec AAC converted to MP3");
    // The warning comes first in the reason even though the conversion was printed before it. The
    // path of the source is taken off the warning, since the row already shows it.
    QTest::newRow("warning and conversion")
        << QStringLiteral(
               "File: /v/in.gvi stream 2 (pcm_s16le): audio converted to MP3\n\nWARNING: KOVAMUX_WARNINGFile: "
               "/v/in.gvi stream 3 (dvb_subtitle): bitmap subtitles of this kind cannot be carried; the "
               "track is skipped\n")
        << 0 << int(Outcome::ConvertedWithWarning)
        << QStringLiteral("stream 3 (dvb_subtitle): bitmap subtitles of this kind cannot be carried; the track is "
                          "skipped; audio codec PCM converted to MP3");
    QTest::newRow("warning without a file")
        << QStringLiteral("\nWARNING: Only offset times between -1000 and 1000 are allowed (option ignored).\n\n") << 0
        << int(Outcome::ConvertedWithWarning)
        << QStringLiteral("Only offset times between -1000 and 1000 are allowed (option ignored).");
}

void ClipmillTest::muxerOutcomes()
{
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(int, outcome);
    QFETCH(QString, reason);
    // The path given here has to be the one used in the rows' texts, because the reading takes the
    // source's name off the messages.
    const MuxerOutcome got = readMuxerOutcome(QStringLiteral("/v/in.gvi"), output, exitCode);
    QCOMPARE(int(got.outcome), outcome);
    QCOMPARE(got.reason, reason);
    QVERIFY(!got.reason.contains(QStringLiteral("KOVAMUX_")));
}

void ClipmillTest::stopSignalEndsTheMuxerAndRemovesTheTemporaries()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    // A muxer that writes where kovamux writes until it is done, and that,
    // asked to end, removes that file and says so, as kovamux does.
    writeScript(programFolder.filePath(kMuxerName),
                QStringLiteral("#!/bin/sh\n"
                               "p=\"$(dirname \"$4\")/.$(basename \"$4\").kovamux-partial\"\n"
                               "trap 'rm -f \"$p\"; echo stopped > \"%1\"; exit 143' TERM\n"
                               "head -c 5000 /dev/zero > \"$p\"\n"
                               "while :; do sleep 0.05; done\n")
                    .arg(programFolder.filePath(QStringLiteral("stopped")))
                    .toUtf8());
    const QString slow = copyFixture(QStringLiteral("clip.gvi"), src.path(), QStringLiteral("slow.gvi"));
    ModalAnswerer answerer;
    // This has to exist before the signal is raised: without a handler SIGTERM would end the test
    // program itself.
    StopSignals stopSignals;
    // The window is on the heap because it is deleted from inside the event loop. The lambda holds
    // the pointer by reference, so setting it to null is what the waiting line further down sees.
    auto* w = new MainWindow(programFolder.path());
    // As the program does: the signal ends the window, and the batch with it.
    connect(&stopSignals, &StopSignals::stopRequested, this, [&w] {
        delete w;
        w = nullptr;
    });
    w->addFiles({slow});
    QVERIFY(w->setOutputFolder(out.path()));
    QVERIFY(w->startBatch());
    // The hidden name built by the script and the one calculated here must agree, or the wait
    // would run out. Waiting for a size above zero makes sure that there is a file to remove.
    const QString pending = BatchConverter::muxerPendingPath(w->converter()->temporaryPath());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pending).size() > 0, 30000);
    QCOMPARE(entries(out.path()).size(), 2); // ours and the muxer's

    ::raise(SIGTERM);
    // The signal arrives as stopRequested through the event loop, so the test has to keep that
    // loop running until the window is gone.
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
        // The time is set after the content because writing would set it to the present again. All
        // three files get the same age, so age cannot be what spares two of them.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QFile holder(held);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    // A lock made with flock belongs to one opening of the file, so another opening meets it as
    // held even inside the same process. That lets the test play the running batch. The holder
    // must stay open until the listing has been checked, as closing it gives up the lock.
    QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);
    BatchConverter::removeStaleTemporaries(out.path());
    QCOMPARE(entries(out.path()),
             QStringList({QStringLiteral(".clipmill-XyZ789.avi"), QStringLiteral("temp_Q1w2E3.avi")}));
}

void ClipmillTest::codecWindowAtFirstStartOnly()
{
    const QString marker = firstStartMarkerPath();
    // Undoes what initTestCase wrote, so the next window believes that this is the first start.
    QVERIFY(QFile::remove(marker));
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    {
        // No installer beside the program: nothing blocks the first start.
        MainWindow w(programFolder.path());
        // The spy is connected before the window is shown, so the signal cannot pass unseen. Its
        // argument says whether the codec window was offered.
        QSignalSpy checked(&w, &MainWindow::firstStartChecked);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswerer answerer;
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.first().first().toBool(), false);
        QCOMPARE(answerer.seen().size(), 0);
        // Nothing was offered, so nothing is marked as done. An installer that turns up later must
        // still be offered, which the next block checks.
        QVERIFY(!QFileInfo::exists(marker));
        QVERIFY(w.isVisible());
    }
    // With an installer, the codec window offers it once; "Install Now" runs it.
    const QString installer = programFolder.filePath(kInstallerName);
    const QString ran = programFolder.filePath(QStringLiteral("installer ran"));
    // The quotes are needed because the name of the file it makes contains a space.
    writeScript(installer, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(ran).toUtf8());
    {
        MainWindow w(programFolder.path());
        QSignalSpy checked(&w, &MainWindow::firstStartChecked);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswerer answerer;
        answerer.setInstallFirst(true);
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.first().first().toBool(), true);
        QCOMPARE(answerer.count(QStringLiteral("codec")), 1);
        QCOMPARE(answerer.seen()[0].title, QStringLiteral("Velquor Clipmill Installation"));
        QCOMPARE(answerer.count(QStringLiteral("message")), 0);
        // The installer is a process of its own and may finish after the codec window has closed,
        // so its file is awaited. The marker is compared at once, as it has to be written by the
        // time the check is reported.
        QTRY_VERIFY(QFileInfo::exists(ran));
        QCOMPARE(readFile(marker), QByteArray("Done\n"));
        QTRY_VERIFY(w.isVisible());
    }
    {
        // Once offered, never again.
        MainWindow w(programFolder.path());
        QSignalSpy checked(&w, &MainWindow::firstStartChecked);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswerer answerer;
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.first().first().toBool(), false);
        QCOMPARE(answerer.seen().size(), 0);
    }
}

void ClipmillTest::resizedWindowGrowsTheList()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Taken after the window is exposed, when the layout is settled. All later positions are
    // measured against it.
    const QRect list = w.fileList()->geometry();
    const int nameWidth = w.fileList()->columnWidth(0);
    const int statusWidth = w.fileList()->columnWidth(MainWindow::kStatusColumn);
    w.resize(900, 600);
    QTRY_COMPARE(w.size(), QSize(900, 600));
    // The list takes all the room the window gained; its name and status
    // columns share it, the size column keeps its width.
    QCOMPARE(w.fileList()->geometry(), list.adjusted(0, 0, 900 - 577, 600 - 367));
    QTRY_VERIFY(w.fileList()->columnWidth(0) > nameWidth);
    QVERIFY(w.fileList()->columnWidth(MainWindow::kStatusColumn) > statusWidth);
    QCOMPARE(w.fileList()->columnWidth(1), 75);
    // The field gets all of the extra width, 404 + 323 = 727, but keeps its height at the bottom
    // and moves down by 233 to 551.
    QCOMPARE(w.outputField()->width(), 404 + 900 - 577);
    QCOMPARE(w.outputField()->y(), 318 + 600 - 367);
    // The buttons keep to the right edge and the bottom, inside the window,
    // clear of the list, the field and one another.
    const QList<ImageButton*> buttons = w.findChildren<ImageButton*>();
    for (ImageButton* b : buttons) {
        QVERIFY2(w.rect().contains(b->geometry()), qPrintable(b->objectName()));
        QVERIFY2(!b->geometry().intersects(w.fileList()->geometry()), qPrintable(b->objectName()));
        QVERIFY2(!b->geometry().intersects(w.outputField()->geometry()), qPrintable(b->objectName()));
        for (ImageButton* other : buttons)
            QVERIFY2(b == other || !b->geometry().intersects(other->geometry()), qPrintable(b->objectName()));
    }
    // The corner comes to (888, 576), which is 12 from the right edge and 24 from the bottom, the
    // same distances as at the first size.
    QCOMPARE(w.findChild<ImageButton*>(QStringLiteral("exitButton"))->geometry().bottomRight(),
             QPoint(900 - 57 + 45, 600 - 51 + 27));
    QCOMPARE(w.findChild<ImageButton*>(QStringLiteral("addButton"))->pos(), QPoint(900 - 107, 58));
    // No smaller than its first size.
    w.resize(300, 200);
    // A size below the minimum is raised to it. The list has to return to exactly its first place,
    // so growing and shrinking leave no offset behind.
    QTRY_COMPARE(w.size(), QSize(577, 367));
    QCOMPARE(w.fileList()->geometry(), list);
}

void ClipmillTest::keyboardAndFocus()
{
    QTemporaryDir programFolder, src, out;
    QVERIFY(programFolder.isValid() && src.isValid() && out.isValid());
    writeSlowMuxer(programFolder.path(), QString());
    const QString clip = copyFixture(QStringLiteral("clip.gvi"), src.path());
    const QString holiday = copyFixture(QStringLiteral("my holiday.gvi"), src.path());
    const QString slow = copyFixture(QStringLiteral("my holiday.gvi"), src.path(), QStringLiteral("slow.gvi"));
    MainWindow w(programFolder.path());
    w.addFiles({clip, holiday, slow});
    QVERIFY(w.setOutputFolder(out.path()));
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // Tab goes down the side buttons, then along the bottom.
    w.fileList()->setFocus();
    const QStringList order = {
        QStringLiteral("addButton"),   QStringLiteral("removeButton"),   QStringLiteral("removeAllButton"),
        QStringLiteral("playButton"),  QStringLiteral("logButton"),      QStringLiteral("startButton"),
        QStringLiteral("outputField"), QStringLiteral("folderButton"),   QStringLiteral("helpButton"),
        QStringLiteral("exitButton"),  QStringLiteral("minimizeButton"), QStringLiteral("closeButton"),
        QStringLiteral("fileList")};
    for (const QString& name : order) {
        // The key goes to whatever has the focus at that moment, so each step depends on the one
        // before it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), name);
    }

    // Delete removes the selected rows.
    w.fileList()->setCurrentItem(w.fileList()->topLevelItem(1));
    QTest::keyClick(w.fileList(), Qt::Key_Delete);
    QCOMPARE(listedPaths(w), QStringList({clip, slow}));

    // Enter on a focused button presses that button, not Start; Space too.
    auto* log = w.findChild<ImageButton*>(QStringLiteral("logButton"));
    log->setFocus();
    QTest::keyClick(log, Qt::Key_Return);
    QTRY_VERIFY(w.logPanel()->isVisible());
    QVERIFY(!w.isConverting());
    QTest::keyClick(w.logPanel(), Qt::Key_Escape); // Escape closes the log
    QVERIFY(!w.logPanel()->isVisible());

    // The window's keys: Ctrl+O, Delete, Enter, F1, Escape.
    QStringList keys;
    // The two Enter keys are different keys to Qt, "Return" on the main block and "Enter" on the
    // number pad, so both need a shortcut.
    for (const QShortcut* s : w.findChildren<QShortcut*>()) keys << s->key().toString();
    for (const char* key : {"Ctrl+O", "Del", "Return", "Enter", "F1", "Esc"})
        QVERIFY2(keys.contains(QLatin1String(key)), key);

    // Enter starts; Escape asks before it cancels, in either window.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    ModalAnswerer answerer(QMessageBox::No);
    QTest::keyClick(w.fileList(), Qt::Key_Return);
    QVERIFY(w.isConverting());
    QTRY_VERIFY_WITH_TIMEOUT(w.converter()->current() == 2, 30000);
    // The progress window opened over the main one and may have become active, and Escape is to be
    // tried in the main window first.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(w.fileList(), Qt::Key_Escape);
    QTRY_COMPARE(answerer.count(QStringLiteral("message")), 1);
    QVERIFY(answerer.lastText(QStringLiteral("message")).startsWith(QStringLiteral("Cancel the conversion?")));
    QVERIFY(w.isConverting()); // answered No
    answerer.setAnswer(QMessageBox::Yes);
    QTest::keyClick(w.progressWindow(), Qt::Key_Escape);
    QTRY_VERIFY(!w.isConverting());
    // One question from each window and then the summary. The slow file was cut off, so only the
    // first counts as converted and its output is alone in the folder.
    QTRY_COMPARE(answerer.count(QStringLiteral("message")), 3);
    QVERIFY2(answerer.lastText(QStringLiteral("message"))
                 .startsWith(QStringLiteral("Conversion cancelled. 1 converted, 0 failed.")),
             qPrintable(answerer.lastText(QStringLiteral("message"))));
    QCOMPARE(entries(out.path()), QStringList({QStringLiteral("clip.AVI")}));
}

// The folder of --output-dir is checked before any window opens.
void ClipmillTest::outputFolderOnTheCommandLine()
{
    // The clipmill program is expected beside the test program, like kovamux.
    const QString clipmill = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("clipmill"));
    const struct {
        QStringList arguments;
        QString start;
    } cases[] = {
        {{QStringLiteral("--output-dir")}, QStringLiteral("ERROR: --output-dir needs a folder\nUsage: clipmill ")},
        {{QStringLiteral("--output-dir"), QStringLiteral("/no/such/folder"), QStringLiteral("a.gvi")},
         QStringLiteral("ERROR: --output-dir /no/such/folder: no such folder; give a folder that exists\n")},
        {{QStringLiteral("--output-dir"), kMedia + QStringLiteral("clip.gvi")},
         QStringLiteral("ERROR: --output-dir %1: no such folder").arg(kMedia + QStringLiteral("clip.gvi"))},
    };
    for (const auto& c : cases) {
        QProcess p;
        // Errors and ordinary output are read as one text, so the check does not depend on which
        // stream a message uses. With exit code 2 the program must also end by itself: a window
        // that opened would keep it running until the 30 seconds are over.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(clipmill, c.arguments);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 2);
        const QString said = QString::fromUtf8(p.readAll());
        QVERIFY2(said.startsWith(c.start), qPrintable(said));
    }
    // --help names the option.
    QProcess help;
    help.start(clipmill, {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    // Here the streams are not merged and readAll reads the standard output, so the help must be
    // printed there and not as an error.
    QVERIFY(help.readAll().contains("--output-dir DIR"));
}

// The state a test reads (CLIPMILL_STATE_FILE) names the window that has the
// keyboard; when the window is taken apart while another of its windows has
// it, nothing is written from the half-gone window (that crashed once).
void ClipmillTest::stateFileFollowsTheKeyboardAndEndsWithTheWindow()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("state.json"));
    // The variable is set only while the window is being made and removed straight after. The
    // window has to keep the path from then on, and windows made later do not write to the same
    // file.
    qputenv("CLIPMILL_STATE_FILE", state.toUtf8());
    auto* w = new MainWindow;
    qunsetenv("CLIPMILL_STATE_FILE");
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto activeWindow = [&] {
        // A file that is missing or half written does not parse and gives an empty name, so the
        // waiting lines simply try again.
        return QJsonDocument::fromJson(readFile(state)).object().value(QStringLiteral("activeWindow")).toString();
    };
    w->activateWindow();
    QTRY_COMPARE(activeWindow(), w->objectName());
    w->findChild<ImageButton*>(QStringLiteral("logButton"))->click();
    QVERIFY(w->logPanel()->isVisible());
    w->logPanel()->activateWindow();
    QTRY_COMPARE(activeWindow(), QStringLiteral("logPanel"));
    // The log window has the keyboard at this moment, so the active window changes while the main
    // one is being destroyed. The file must still hold a whole JSON object afterwards.
    delete w;
    QVERIFY(QJsonDocument::fromJson(readFile(state)).isObject());
}

// Makes the main function, which creates the application object before the tests run. The class is
// declared in a source file and not in a header, so its generated moc code has to be included
// after it.
QTEST_MAIN(ClipmillTest)
#include "ClipmillTest.moc"
