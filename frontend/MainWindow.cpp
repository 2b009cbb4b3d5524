/*
 * Builds the frameless main window, places its parts by hand and turns clicks, keys and drops into
 * changes of the source list and the output folder. The list widget and the folder field hold the
 * state themselves: the rows are the batch's sources, and the typed folder is checked each time it
 * is asked for. Changes to the list are refused while a batch runs, and each one ends in
 * updateStatusLine(), which also writes the state file. Buttons are found by object name, so
 * makeButton() must have run for a name before it is connected or placed.
 */
#include "frontend/MainWindow.h"

#include "frontend/Artwork.h"
#include "frontend/WindowDragger.h"
#include "frontend/Dialogs.h"
#include "frontend/ImageButton.h"
#include "frontend/LogPanel.h"
#include "frontend/OutputNaming.h"
#include "frontend/ProgressWindow.h"
#include "frontend/SourceList.h"
#include "frontend/WindowText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace kova {

namespace {

const char* const kFieldStyle =
    "QLineEdit { background: #101823; color: #e6edf5; border: 1px solid #0b1119; padding: 1px 4px; }";

// The first size of the window, also its smallest.
constexpr QSize kSmallest(577, 367);

} // namespace

// An empty programFolder stands for the folder of the running program; another one can be given to
// look for the codec installer elsewhere. The widgets are made first, then connected, and only
// then laid out.
MainWindow::MainWindow(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(kProductTitle);
    setWindowIcon(QIcon(artwork::logo(64)));
    setMinimumSize(kSmallest);
    resize(kSmallest);
    setAcceptDrops(true);
    // Without the variable the name is empty and focus changes are not even watched.
    stateFile_ = qEnvironmentVariable("CLIPMILL_STATE_FILE");
    // Which window has the keyboard goes into the state too: a program that
    // sends keys waits for the window it means them for.
    if (!stateFile_.isEmpty()) connect(qApp, &QApplication::focusChanged, this, [this] { writeStateFile(); });

    auto* dragger = new WindowDragger(this);
    // The artwork is drawn for the window's size (see relayout()).
    background_ = new QLabel(this);
    // With no title bar from the window system, the background and the title are what the window
    // is dragged by.
    dragger->attach(background_);

    title_ = new QLabel(kProductTitle, this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: #ffffff;"));
    // Placed once: it keeps to the top left corner, so relayout() does not touch it.
    title_->setGeometry(56, 10, 300, 26);
    dragger->attach(title_);

    // Made without label and hint, so ImageButton gives these two no accessible name; both are set
    // further down. Being created first does not decide their tab order, which is set explicitly
    // below.
    ImageButton* minimizeButton = makeButton("minimizeButton", QSize(20, 20), Glyph::Minimize, QString(), QString());
    ImageButton* closeButton = makeButton("closeButton", QSize(20, 20), Glyph::Close, QString(), QString());

    list_ = sourcelist::create(this);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setStyleSheet(QStringLiteral("color: #d8e2ee;"));
    status_->setAccessibleName(tr("Status"));

    folderLabel_ = new QLabel(tr("&Output Folder:"), this);
    folderLabel_->setStyleSheet(QStringLiteral("color: #f5b461; font-weight: bold;"));
    // The folder can be typed or pasted; it is checked when the batch starts.
    folderField_ = new QLineEdit(this);
    folderField_->setObjectName(QStringLiteral("outputField"));
    folderField_->setAccessibleName(tr("Output folder"));
    folderField_->setToolTip(tr("The folder the converted files go to. Type, paste or choose it."));
    // The "&O" in the label makes Alt+O jump to the field, which works only through this buddy
    // link.
    folderLabel_->setBuddy(folderField_);
    folderField_->setStyleSheet(QString::fromLatin1(kFieldStyle));
    folderField_->setText(QDir::toNativeSeparators(QDir::homePath() + QLatin1Char('/')));

    const QSize side(96, 30);
    makeButton("addButton", side, Glyph::Plus, tr("Add"), QStringLiteral("Add video files to list... (Ctrl+O)"));
    makeButton("removeButton", side, Glyph::Minus, tr("Remove"),
               QStringLiteral("Remove the selected files from list. (Delete)"));
    makeButton("removeAllButton", side, Glyph::Clear, tr("Clear"), QStringLiteral("Remove all files from list."));
    makeButton("playButton", side, Glyph::Play, tr("Play"), QStringLiteral("Play the selected file."));
    makeButton("logButton", side, Glyph::None, tr("Log"), QStringLiteral("Show or hide the log."));
    makeButton("folderButton", QSize(36, 26), Glyph::Folder, QString(), QStringLiteral("Select Output Folder..."));
    makeButton("startButton", QSize(96, 40), Glyph::Start, tr("Start"), QStringLiteral("Start Converting. (Enter)"));
    makeButton("helpButton", QSize(46, 28), Glyph::Help, QString(), QStringLiteral("Help. (F1)"));
    makeButton("exitButton", QSize(46, 28), Glyph::Exit, QString(), QStringLiteral("Exit."));
    minimizeButton->setToolTip(tr("Minimize."));
    minimizeButton->setAccessibleName(tr("Minimize"));
    closeButton->setToolTip(tr("Close."));
    closeButton->setAccessibleName(tr("Close"));
    // A frameless window is resized by its corner.
    sizeGrip_ = new QSizeGrip(this);
    sizeGrip_->setObjectName(QStringLiteral("sizeGrip"));
    sizeGrip_->resize(16, 16);

    // The lookup gives null for a name no button has, so the names here, in the tab order and in
    // relayout() must match those passed to makeButton().
    auto button = [this](const char* name) { return findChild<ImageButton*>(QLatin1String(name)); };
    connect(button("minimizeButton"), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(button("closeButton"), &QAbstractButton::clicked, this, &QWidget::close);
    connect(button("exitButton"), &QAbstractButton::clicked, this, &QWidget::close);
    connect(button("addButton"), &QAbstractButton::clicked, this, &MainWindow::chooseFiles);
    connect(button("removeButton"), &QAbstractButton::clicked, this, &MainWindow::removeSelected);
    connect(button("removeAllButton"), &QAbstractButton::clicked, this, &MainWindow::removeAll);
    connect(button("playButton"), &QAbstractButton::clicked, this, &MainWindow::playSelected);
    connect(button("folderButton"), &QAbstractButton::clicked, this, &MainWindow::chooseFolder);
    connect(button("startButton"), &QAbstractButton::clicked, this, &MainWindow::startBatch);
    connect(button("helpButton"), &QAbstractButton::clicked, this, &MainWindow::showHelpMenu);
    connect(button("logButton"), &QAbstractButton::clicked, this, &MainWindow::toggleLog);

    // Tab goes down the list's side, then along the bottom.
    QWidget* order[] = {list_,
                        button("addButton"),
                        button("removeButton"),
                        button("removeAllButton"),
                        button("playButton"),
                        button("logButton"),
                        button("startButton"),
                        folderField_,
                        button("folderButton"),
                        button("helpButton"),
                        button("exitButton"),
                        button("minimizeButton"),
                        button("closeButton")};
    // Each call puts one widget behind the one before, so the pairs must be linked from first to
    // last for the chain to hold.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // With the list focused, Return reaches the window's shortcut for starting; a focused
    // ImageButton would take the key for itself.
    list_->setFocus();

    // Takes a member function or a lambda. The window context limits the keys to this window: the
    // log and the progress window are separate top-level windows, and typing there triggers none
    // of them.
    auto shortcut = [this](QKeySequence keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence::Open, &MainWindow::chooseFiles);
    shortcut(QKeySequence(Qt::Key_Delete), &MainWindow::removeSelected);
    shortcut(QKeySequence(Qt::Key_Return), &MainWindow::startBatch);
    // Return and the keypad's Enter are different keys in Qt, so each needs its own shortcut.
    shortcut(QKeySequence(Qt::Key_Enter), &MainWindow::startBatch);
    shortcut(QKeySequence(Qt::Key_F1), &MainWindow::openHelp);
    // Outside a batch Escape does nothing here; in particular it does not close the window.
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (isConverting()) progress_->askToCancel();
    });

    buildHelpMenu();

    // Neither window gets a parent, so each stands on its own on the desktop and the destructor
    // has to delete both.
    progress_ = new ProgressWindow;
    log_ = new LogPanel;
    connectConverter();

    // The file dialog starts in the usual folder of downloaded videos when it exists.
    const QString videos = QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                               .filePath(QStringLiteral("Google Videos"));
    if (QFileInfo(videos).isDir()) startFolder_ = videos;

    // Must come after all widgets exist, since it uses them without a test for null. The resize()
    // at the top does not lay anything out, because Qt holds the resize event back until the
    // window is shown.
    relayout();
    updateStatusLine();
    centre(this);
    // The check waits for the event loop, so the caller has time to show the window and connect to
    // firstStartChecked. The timer is bound to this window and does not fire once it is destroyed.
    QTimer::singleShot(1000, this, &MainWindow::checkFirstStart);
}

MainWindow::~MainWindow()
{
    // Windows that close below move the keyboard about: no state is written
    // from a window that is being taken apart.
    disconnect(qApp, nullptr, this, nullptr);
    stateFile_.clear();
    // The converter goes first: it stops a running muxer and removes its file.
    delete converter_;
    // Cleared at once, so that nothing run by the deletions below can meet a dangling pointer.
    converter_ = nullptr;
    delete progress_;
    delete log_;
}

void MainWindow::relayout()
{
    // Today's places at the smallest size; the list and the fields grow with
    // the window, the side buttons keep to its right edge, the folder row and
    // the lower buttons to its bottom.
    const int w = width();
    // At 577 by 367 the list ends at y = 212 + 58 = 270, level with the Start button (230 + 40).
    // The Log button ends at 228, which leaves just 2 pixels above Start, so a lower smallest
    // height would make the two overlap.
    const int h = height();
    // Drawn anew for each size instead of stretched, so the header band and the logo keep their
    // proportions.
    background_->setPixmap(artwork::mainBackground(size()));
    background_->setGeometry(rect());
    const int side = w - 107;
    // The result of the lookup is used directly: a misspelt or removed button name crashes here at
    // the first layout.
    auto place = [this](const char* name, int x, int y) { findChild<ImageButton*>(QLatin1String(name))->move(x, y); };
    place("minimizeButton", w - 52, 12);
    place("closeButton", w - 28, 12);
    list_->setGeometry(14, 58, w - 131, h - 155);
    status_->setGeometry(14, h - 93, w - 131, 18);
    folderLabel_->setGeometry(14, h - 69, 200, 18);
    // The field ends 6 pixels before the folder button: at width 577 it covers x = 14 to 418 and
    // the button starts at 424.
    folderField_->setGeometry(14, h - 49, w - 173, 26);
    place("folderButton", w - 153, h - 49);
    place("addButton", side, 58);
    place("removeButton", side, 94);
    place("removeAllButton", side, 130);
    place("playButton", side, 166);
    place("logButton", side, 198);
    place("startButton", side, h - 137);
    place("helpButton", side, h - 51);
    place("exitButton", w - 57, h - 51);
    sizeGrip_->move(w - sizeGrip_->width(), h - sizeGrip_->height());
    sizeGrip_->raise();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The places depend only on the current size, so this can run any number of times without
    // drifting.
    relayout();
}

bool MainWindow::event(QEvent* event)
{
    // The base class goes first, so the state is written after the window has dealt with the
    // change. Its answer is returned unchanged; writing the state does not count as handling the
    // event.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: writeStateFile(); break;
    default: break;
    }
    return handled;
}

// The object name is the button's key for every later lookup, so it must be unique within the
// window. The window owns the button as its parent.
ImageButton* MainWindow::makeButton(const char* name, QSize size, Glyph glyph, const QString& label,
                                    const QString& hint)
{
    auto* b = new ImageButton(size, glyph, label, hint, this);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Uses the area left free by panels and docks. On a free area of 1920 by 1040 at the origin, the
// centre (959, 519) less the window's own (288, 183) puts the corner at (671, 336). A window
// without a screen stays where it is.
void MainWindow::centre(QWidget* window)
{
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

// Replaces whatever message the line held, so a special message has to be set after this call.
void MainWindow::updateStatusLine()
{
    status_->setText(QStringLiteral("Added ") + QString::number(list_->topLevelItemCount()) +
                     QStringLiteral(" file(s)."));
    writeStateFile();
}

FileState MainWindow::rowState(const QTreeWidgetItem* row) { return sourcelist::state(row); }

QString MainWindow::statusText(FileState state, int percent, const QString& reason)
{
    return sourcelist::statusText(state, percent, reason);
}

// Each path is looked up in the list as it has grown so far, so a path given twice in one call is
// added once. Known paths are skipped silently, while names refused as no videos are reported
// together. Without onlyVideos no name is refused.
void MainWindow::addFiles(const QStringList& paths, bool onlyVideos)
{
    if (isConverting()) return;
    QStringList refused;
    for (const QString& path : paths) {
        if (path.isEmpty()) continue;
        if (onlyVideos && !isVideoFileName(path)) {
            refused << QFileInfo(path).fileName();
            continue;
        }
        if (!sourcelist::contains(list_, path)) sourcelist::addRow(list_, path);
    }
    // Has to run before the message about refused files, which it would otherwise overwrite with
    // the count.
    updateStatusLine();
    if (!refused.isEmpty()) {
        // Nothing is left out without a word.
        const QString names = refused.join(QStringLiteral(", "));
        status_->setText(
            refused.size() == 1
                ? tr("%1 was not added: not a video file.").arg(names)
                : tr("%1 files were not added, they are not video files: %2.").arg(refused.size()).arg(names));
        status_->setToolTip(status_->text() + QLatin1Char('\n') +
                            tr("Video files are named .%1.").arg(videoExtensions().join(QStringLiteral(", ."))));
        // Written a second time because the status text has changed since updateStatusLine() wrote
        // it.
        writeStateFile();
    }
}

void MainWindow::removeSelected()
{
    if (isConverting()) return;
    const QList<QTreeWidgetItem*> rows = list_->selectedItems();
    // Deleting a row also takes it out of the tree. selectedItems() returned a list of its own, so
    // it is not disturbed while the rows disappear.
    qDeleteAll(rows);
    updateStatusLine();
}

void MainWindow::removeAll()
{
    if (isConverting()) return;
    list_->clear();
    updateStatusLine();
}

// Returns false and leaves the field as it was when the folder is empty or does not exist.
// Otherwise the text always ends in a separator: "/home/a" is shown as "/home/a/".
bool MainWindow::setOutputFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QString text = folder;
    if (!text.endsWith(QLatin1Char('/')) && !text.endsWith(QDir::separator())) text += QLatin1Char('/');
    folderField_->setText(QDir::toNativeSeparators(text));
    return true;
}

// Returns an empty string both for an empty field and for a folder that does not exist, so callers
// need a single test. Blanks around a pasted path are dropped. A relative path counts from the
// program's current folder.
QString MainWindow::outputFolder() const
{
    const QString typed = folderField_->text().trimmed();
    if (typed.isEmpty()) return {};
    const QString folder = QDir::fromNativeSeparators(typed);
    return QFileInfo(folder).isDir() ? folder : QString();
}

void MainWindow::chooseFiles()
{
    if (isConverting()) return;
    QFileDialog dialog(this, QStringLiteral("Add video files to list..."), startFolder_);
    dialog.setNameFilters(videoFileFilters());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    // The dialog runs its own event loop, so the check at the top may be out of date by now;
    // addFiles() makes it again.
    if (dialog.exec() == QDialog::Accepted) addFiles(dialog.selectedFiles());
}

void MainWindow::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Output Folder..."),
                                                             QDir::fromNativeSeparators(folderField_->text()));
    // A cancelled dialog gives an empty name, which setOutputFolder() refuses, so the old folder
    // stays.
    setOutputFolder(folder);
}

// The current row can be unselected, for instance after a Ctrl+click, and then nothing is played.
// Column 0 holds the full path, which the desktop opens with its own player. The list is not
// changed, so this is allowed during a batch.
void MainWindow::playSelected()
{
    if (QTreeWidgetItem* row = list_->currentItem(); row && row->isSelected())
        QDesktopServices::openUrl(QUrl::fromLocalFile(row->text(0)));
}

void MainWindow::toggleLog()
{
    // A log merely covered by other windows counts as visible, so the first click hides it and the
    // second brings it to the front.
    if (log_->isVisible()) {
        log_->hide();
        return;
    }
    log_->show();
    log_->raise();
    log_->activateWindow();
}

// Runs the codec offer at most once per user and reports through firstStartChecked whether the
// window was shown. When no installer is found the marker is not written, so one added later is
// still offered at the next start.
void MainWindow::checkFirstStart()
{
    // Without an installer beside the program there is nothing to offer.
    const QFileInfo installer(QDir(programFolder_).filePath(kInstallerName));
    if (QFileInfo::exists(firstStartMarkerPath()) || !installer.isFile() || !installer.isExecutable()) {
        emit firstStartChecked(false);
        return;
    }
    // Remembered so that a window the caller had not shown yet does not appear through this check.
    const bool wasVisible = isVisible();
    hide();
    CodecWindow codec(QDir(programFolder_).filePath(kInstallerName));
    // Blocks until the window is closed. How it was closed does not matter: the marker is written
    // even if the installer was never started. If writing fails, the offer returns at the next
    // start.
    codec.exec();
    if (wasVisible) show();
    if (!writeFirstStartMarker())
        QMessageBox::warning(this, kProductTitle,
                             tr("Could not write %1.").arg(QDir::toNativeSeparators(firstStartMarkerPath())));
    emit firstStartChecked(true);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends no drop to a window that did not accept the drag, so this also keeps files out
    // during a batch.
    if (!isConverting() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    // A drop can bring files of every kind, so names are filtered here. Addresses that are not
    // local files were already left out above, without a message.
    addFiles(paths, true);
    event->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (isConverting()) {
        // Closed by the desktop while the batch runs: ask as the cancel button does.
        event->ignore();
        // Spontaneous events come from the window system. A close() called by the program itself,
        // as the close and exit buttons do, is turned down without a question while a batch runs.
        if (event->spontaneous()) progress_->askToCancel();
        return;
    }
    // Both are windows of their own and would stay on the screen after the main window has gone.
    progress_->close();
    log_->close();
    event->accept();
}

} // namespace kova
