#include "frontend/MainWindow.h"

#include "frontend/Artwork.h"
#include "frontend/WindowDragger.h"
#include "frontend/Dialogs.h"
#include "frontend/ImageButton.h"
#include "frontend/LogPanel.h"
#include "frontend/OutputNaming.h"
#include "frontend/ProgressWindow.h"
#include "frontend/WindowText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace kova {

namespace {

const char* const kListStyle =
    "QTreeWidget { background: #101823; color: #e6edf5; border: 1px solid #0b1119;"
    "  selection-background-color: #f08c1c; selection-color: #101823; }"
    "QHeaderView { background: #2c405a; }"
    "QHeaderView::section { background: #2c405a; color: #e6edf5; border: 0px;"
    "  border-right: 1px solid #1d2a3a; padding: 3px 6px; font-weight: bold; }";
const char* const kFieldStyle =
    "QLineEdit { background: #101823; color: #e6edf5; border: 1px solid #0b1119; padding: 1px 4px; }";
const char* const kMenuStyle =
    "QMenu { background: #22334a; color: #e6edf5; border: 1px solid #0b1119; }"
    "QMenu::item:selected { background: #f08c1c; color: #101823; }"
    "QMenu::separator { height: 1px; background: #5d7a9e; margin: 3px 6px; }";

// The first size of the window, also its smallest.
constexpr QSize kSmallest(577, 367);
constexpr int kSizeColumnWidth = 75;

// The picture of a state in the list: a finished file with a warning shows
// the mark of a converted one.
int markOf(FileState state)
{
    return static_cast<int>(state == FileState::DoneWithWarning ? FileState::Done : state);
}

} // namespace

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
    stateFile_ = qEnvironmentVariable("CLIPMILL_STATE_FILE");
    // Which window has the keyboard goes into the state too: a program that
    // sends keys waits for the window it means them for.
    if (!stateFile_.isEmpty())
        connect(qApp, &QApplication::focusChanged, this, [this] { writeStateFile(); });

    auto* dragger = new WindowDragger(this);
    // The artwork is drawn for the window's size (see relayout()).
    background_ = new QLabel(this);
    dragger->attach(background_);

    title_ = new QLabel(kProductTitle, this);
    title_->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: #ffffff;"));
    title_->setGeometry(56, 10, 300, 26);
    dragger->attach(title_);

    ImageButton* minimizeButton = makeButton("minimizeButton", QSize(20, 20), Glyph::Minimize, QString(), QString());
    ImageButton* closeButton = makeButton("closeButton", QSize(20, 20), Glyph::Close, QString(), QString());

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("fileList"));
    list_->setColumnCount(3);
    list_->setHeaderLabels({QStringLiteral("Source Files"), QStringLiteral("Size (MB)"), QStringLiteral("Status")});
    // The names and the states share what the window gives; the sizes keep their width.
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list_->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    list_->header()->setSectionResizeMode(kStatusColumn, QHeaderView::Stretch);
    list_->setColumnWidth(1, kSizeColumnWidth);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAccessibleName(tr("Source files"));
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setStyleSheet(QString::fromLatin1(kListStyle));
    list_->setAcceptDrops(false);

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
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    list_->setFocus();

    auto shortcut = [this](QKeySequence keys, auto slot) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence::Open, &MainWindow::chooseFiles);
    shortcut(QKeySequence(Qt::Key_Delete), &MainWindow::removeSelected);
    shortcut(QKeySequence(Qt::Key_Return), &MainWindow::startBatch);
    shortcut(QKeySequence(Qt::Key_Enter), &MainWindow::startBatch);
    shortcut(QKeySequence(Qt::Key_F1), &MainWindow::openHelp);
    shortcut(QKeySequence(Qt::Key_Escape), [this] {
        if (isConverting())
            progress_->askToCancel();
    });

    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    helpMenu_->setStyleSheet(QString::fromLatin1(kMenuStyle));
    helpMenu_->addAction(QStringLiteral("&Contents"), this, &MainWindow::openHelp);
    helpMenu_->addAction(QStringLiteral("&About Velquor Clipmill..."), this, &MainWindow::showAbout);
    helpMenu_->addSeparator();
    helpMenu_->addAction(QStringLiteral("&Visit Velquor Web Site ->"), this,
                         [] { QDesktopServices::openUrl(QUrl(kProductPage)); });

    progress_ = new ProgressWindow;
    log_ = new LogPanel;
    converter_ = new BatchConverter(QDir(programFolder_).filePath(kMuxerName), this);
    connect(converter_, &BatchConverter::fileStarted, this, &MainWindow::onFileStarted);
    connect(converter_, &BatchConverter::progressChanged, this, &MainWindow::onProgress);
    connect(converter_, &BatchConverter::fileFinished, this, &MainWindow::onFileFinished);
    connect(converter_, &BatchConverter::batchFinished, this, &MainWindow::onBatchFinished);
    connect(progress_, &ProgressWindow::cancelRequested, converter_, &BatchConverter::cancel);

    // The file dialog starts in the usual folder of downloaded videos when it exists.
    const QString videos = QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                               .filePath(QStringLiteral("Google Videos"));
    if (QFileInfo(videos).isDir())
        startFolder_ = videos;

    relayout();
    updateStatusLine();
    centre(this);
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
    const int h = height();
    background_->setPixmap(artwork::mainBackground(size()));
    background_->setGeometry(rect());
    const int side = w - 107;
    auto place = [this](const char* name, int x, int y) { findChild<ImageButton*>(QLatin1String(name))->move(x, y); };
    place("minimizeButton", w - 52, 12);
    place("closeButton", w - 28, 12);
    list_->setGeometry(14, 58, w - 131, h - 155);
    status_->setGeometry(14, h - 93, w - 131, 18);
    folderLabel_->setGeometry(14, h - 69, 200, 18);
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
    relayout();
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        writeStateFile();
        break;
    default:
        break;
    }
    return handled;
}

void MainWindow::writeStateFile()
{
    if (stateFile_.isEmpty())
        return;
    QJsonArray rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        rows.append(QJsonObject{{QStringLiteral("file"), row->text(0)},
                                {QStringLiteral("status"), row->text(kStatusColumn)}});
    }
    const QJsonObject state{
        {QStringLiteral("visible"), isVisible()},
        {QStringLiteral("active"), isActiveWindow()},
        {QStringLiteral("activeWindow"),
         QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QString()},
        {QStringLiteral("converting"), isConverting()},
        {QStringLiteral("batchesFinished"), batchesFinished_},
        {QStringLiteral("summaryShown"), summaryShown_},
        {QStringLiteral("summary"), summary_},
        {QStringLiteral("statusLine"), status_->text()},
        {QStringLiteral("progressFile"), progress_->fileLine()->text()},
        {QStringLiteral("outputFolder"), folderField_->text()},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("log"), log_->text()}};
    QSaveFile file(stateFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(state).toJson());
        file.commit();
    }
}

ImageButton* MainWindow::makeButton(const char* name, QSize size, Glyph glyph, const QString& label,
                                    const QString& hint)
{
    auto* b = new ImageButton(size, glyph, label, hint, this);
    b->setObjectName(QLatin1String(name));
    return b;
}

void MainWindow::centre(QWidget* window)
{
    if (const QScreen* screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

void MainWindow::updateStatusLine()
{
    status_->setText(QStringLiteral("Added ") + QString::number(list_->topLevelItemCount())
                     + QStringLiteral(" file(s)."));
    writeStateFile();
}

FileState MainWindow::rowState(const QTreeWidgetItem* row)
{
    return static_cast<FileState>(row->data(0, Qt::UserRole).toInt());
}

QString MainWindow::statusText(FileState state, int percent, const QString& reason)
{
    QString words;
    switch (state) {
    case FileState::Waiting: words = tr("Waiting"); break;
    case FileState::Converting: return tr("Converting %1 %").arg(qBound(0, percent, 100));
    case FileState::Done: words = tr("Converted"); break;
    case FileState::DoneWithWarning: words = tr("Converted, with a warning"); break;
    case FileState::Failed: words = tr("Failed"); break;
    }
    return reason.isEmpty() ? words : words + QStringLiteral(": ") + reason;
}

void MainWindow::setRowState(QTreeWidgetItem* row, FileState state, const QString& reason, int percent)
{
    row->setData(0, Qt::UserRole, static_cast<int>(state));
    row->setIcon(0, QIcon(artwork::stateMark(markOf(state), 14)));
    const QString status = statusText(state, percent, reason);
    row->setText(kStatusColumn, status);
    const QString tip = QDir::toNativeSeparators(row->text(0)) + QStringLiteral("\n") + status;
    for (int column = 0; column < list_->columnCount(); ++column)
        row->setToolTip(column, tip);
    if (state == FileState::Failed)
        row->setForeground(kStatusColumn, QColor(0xff, 0x8f, 0x7a));
    else if (state == FileState::DoneWithWarning)
        row->setForeground(kStatusColumn, QColor(0xf5, 0xb4, 0x61));
    else
        row->setForeground(kStatusColumn, QBrush());
}

void MainWindow::addFiles(const QStringList& paths, bool onlyVideos)
{
    if (isConverting())
        return;
    QStringList refused;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        if (onlyVideos && !isVideoFileName(path)) {
            refused << QFileInfo(path).fileName();
            continue;
        }
        bool listed = false;
        for (int i = 0; i < list_->topLevelItemCount() && !listed; ++i)
            listed = list_->topLevelItem(i)->text(0) == path;
        if (listed)
            continue;
        auto* row = new QTreeWidgetItem(list_, {path, sizeInMegabytes(path)});
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        setRowState(row, FileState::Waiting);
    }
    updateStatusLine();
    if (!refused.isEmpty()) {
        // Nothing is left out without a word.
        const QString names = refused.join(QStringLiteral(", "));
        status_->setText(refused.size() == 1
                             ? tr("%1 was not added: not a video file.").arg(names)
                             : tr("%1 files were not added, they are not video files: %2.").arg(refused.size()).arg(names));
        status_->setToolTip(status_->text() + QLatin1Char('\n')
                            + tr("Video files are named .%1.").arg(videoExtensions().join(QStringLiteral(", ."))));
        writeStateFile();
    }
}

void MainWindow::removeSelected()
{
    if (isConverting())
        return;
    const QList<QTreeWidgetItem*> rows = list_->selectedItems();
    qDeleteAll(rows);
    updateStatusLine();
}

void MainWindow::removeAll()
{
    if (isConverting())
        return;
    list_->clear();
    updateStatusLine();
}

bool MainWindow::setOutputFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QString text = folder;
    if (!text.endsWith(QLatin1Char('/')) && !text.endsWith(QDir::separator()))
        text += QLatin1Char('/');
    folderField_->setText(QDir::toNativeSeparators(text));
    return true;
}

QString MainWindow::outputFolder() const
{
    const QString typed = folderField_->text().trimmed();
    if (typed.isEmpty())
        return {};
    const QString folder = QDir::fromNativeSeparators(typed);
    return QFileInfo(folder).isDir() ? folder : QString();
}

bool MainWindow::isConverting() const
{
    return converter_ && converter_->isRunning();
}

void MainWindow::chooseFiles()
{
    if (isConverting())
        return;
    QFileDialog dialog(this, QStringLiteral("Add video files to list..."), startFolder_);
    dialog.setNameFilters(videoFileFilters());
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() == QDialog::Accepted)
        addFiles(dialog.selectedFiles());
}

void MainWindow::chooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Output Folder..."),
                                                             QDir::fromNativeSeparators(folderField_->text()));
    setOutputFolder(folder);
}

void MainWindow::playSelected()
{
    if (QTreeWidgetItem* row = list_->currentItem(); row && row->isSelected())
        QDesktopServices::openUrl(QUrl::fromLocalFile(row->text(0)));
}

void MainWindow::toggleLog()
{
    if (log_->isVisible()) {
        log_->hide();
        return;
    }
    log_->show();
    log_->raise();
    log_->activateWindow();
}

void MainWindow::showHelpMenu()
{
    helpMenu_->popup(QCursor::pos());
}

QString MainWindow::helpPage() const
{
    // Beside the program in the build tree, under share/ once installed.
    const QDir folder(programFolder_);
    const QString beside = folder.filePath(kHelpName);
    const QString installed = QDir::cleanPath(folder.filePath(kInstalledHelp));
    return !QFileInfo(beside).isFile() && QFileInfo(installed).isFile() ? installed : beside;
}

void MainWindow::openHelp()
{
    const QString help = helpPage();
    if (!QFileInfo(help).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
        QMessageBox::warning(this, kProductTitle,
                             tr("The help page %1 could not be opened.").arg(QDir::toNativeSeparators(help)));
}

void MainWindow::showAbout()
{
    AboutBox about(this);
    about.exec();
}

void MainWindow::checkFirstStart()
{
    // Without an installer beside the program there is nothing to offer.
    const QFileInfo installer(QDir(programFolder_).filePath(kInstallerName));
    if (QFileInfo::exists(firstStartMarkerPath()) || !installer.isFile() || !installer.isExecutable()) {
        emit firstStartChecked(false);
        return;
    }
    const bool wasVisible = isVisible();
    hide();
    CodecWindow codec(QDir(programFolder_).filePath(kInstallerName));
    codec.exec();
    if (wasVisible)
        show();
    if (!writeFirstStartMarker())
        QMessageBox::warning(this, kProductTitle,
                             tr("Could not write %1.").arg(QDir::toNativeSeparators(firstStartMarkerPath())));
    emit firstStartChecked(true);
}

bool MainWindow::startBatch()
{
    if (isConverting() || list_->topLevelItemCount() == 0)
        return false;
    const QString folder = outputFolder();
    if (folder.isEmpty()) {
        status_->setText(tr("The output folder \"%1\" does not exist: type or choose a folder that does.")
                             .arg(folderField_->text().trimmed()));
        folderField_->setFocus();
        folderField_->selectAll();
        writeStateFile();
        return false;
    }
    // Rows converted by an earlier batch that was cancelled or had failures stay
    // listed as done and are not converted again.
    QStringList sources;
    batchRows_.clear();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (rowState(row) == FileState::Done || rowState(row) == FileState::DoneWithWarning)
            continue;
        setRowState(row, FileState::Waiting);
        batchRows_ << row;
        sources << row->text(0);
    }
    if (sources.isEmpty())
        return false;
    progress_->reset();
    if (!converter_->start(sources, folder)) {
        batchRows_.clear();
        return false;
    }
    status_->setText(tr("Converting %1 file(s)...").arg(sources.size()));
    log_->addNote(tr("Batch of %1 file(s) into %2, started %3")
                      .arg(sources.size())
                      .arg(QDir::toNativeSeparators(folder), QDateTime::currentDateTime().toString(Qt::ISODate)));
    // The progress window stands over the lower part of the main window (the
    // folder row), so the rows above show each file's state as it goes.
    const QRect frame = geometry();
    progress_->move(frame.center().x() - progress_->width() / 2, frame.bottom() - progress_->height() - 8);
    progress_->show();
    progress_->raise();
    writeStateFile();
    return true;
}

void MainWindow::onFileStarted(int index, const QString& source)
{
    fileStartedAt_ = QDateTime::currentDateTime();
    if (index >= 0 && index < batchRows_.size())
        setRowState(batchRows_[index], FileState::Converting);
    progress_->showFile(source, index + 1, converter_->total());
    progress_->setProgress(0, converter_->totalPercent());
    progress_->setTimeLeft(-1);
    writeStateFile();
}

void MainWindow::onProgress(int currentPercent, int totalPercent)
{
    progress_->setProgress(currentPercent, totalPercent);
    progress_->setTimeLeft(converter_->secondsLeft());
    const int index = converter_->current() - 1;
    if (index >= 0 && index < batchRows_.size() && rowState(batchRows_[index]) == FileState::Converting) {
        const QString before = batchRows_[index]->text(kStatusColumn);
        setRowState(batchRows_[index], FileState::Converting, QString(), currentPercent);
        if (batchRows_[index]->text(kStatusColumn) != before)
            writeStateFile();
    }
}

void MainWindow::onFileFinished(int index, const MuxerOutcome& outcome)
{
    const FileState state = outcome.outcome == Outcome::Failed                 ? FileState::Failed
                            : outcome.outcome == Outcome::ConvertedWithWarning ? FileState::DoneWithWarning
                                                                               : FileState::Done;
    QString source;
    if (index >= 0 && index < batchRows_.size()) {
        setRowState(batchRows_[index], state, outcome.reason);
        source = batchRows_[index]->text(0);
    }
    QString result = statusText(state, 100, outcome.reason);
    if (state != FileState::Failed)
        result += QStringLiteral(" -> ") + QDir::toNativeSeparators(converter_->outputPath());
    log_->addFile(source, fileStartedAt_, QDateTime::currentDateTime(), result, converter_->fileOutput());
    progress_->setFailures(int(converter_->failures().size()));
    writeStateFile();
}

void MainWindow::onBatchFinished(bool cancelled)
{
    // A cancelled file goes back to waiting.
    for (QTreeWidgetItem* row : batchRows_)
        if (rowState(row) == FileState::Converting)
            setRowState(row, FileState::Waiting);
    batchRows_.clear();
    progress_->close();
    show();
    showSummary(cancelled);
}

void MainWindow::showSummary(bool cancelled)
{
    const int total = converter_->total();
    const int failed = int(converter_->failures().size());
    const int converted = int(converter_->outputs().size());
    const int warned = converter_->withWarnings();
    QString counts = tr("%1 converted").arg(converted - warned);
    if (warned > 0)
        counts += tr(", %1 with a warning").arg(warned);
    counts += tr(", %1 failed").arg(failed);
    summary_ = (cancelled ? tr("Conversion cancelled.") : tr("Conversion finished.")) + QLatin1Char(' ') + counts
               + QLatin1Char('.');
    status_->setText(summary_);
    status_->setToolTip(summary_);
    log_->addNote(summary_ + QLatin1Char('\n'));

    QString text = summary_ + QLatin1Char('\n') + tr("%1 of %2 file(s) converted.").arg(converted).arg(total);
    for (const auto& failure : converter_->failures())
        text += QStringLiteral("\n%1: %2").arg(QFileInfo(failure.source).fileName(), failure.reason);
    const QString folder = outputFolder();

    QMessageBox box(failed > 0 || cancelled ? QMessageBox::Warning : QMessageBox::Information, kProductTitle, text,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("summaryBox"));
    box.button(QMessageBox::Ok)->setText(tr("Close"));
    box.setEscapeButton(QMessageBox::Ok);
    QPushButton* openFolder = box.addButton(tr("Open output folder"), QMessageBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("openFolderButton"));
    openFolder->setEnabled(!folder.isEmpty());
    QPushButton* showLog = box.addButton(tr("Show log"), QMessageBox::ActionRole);
    showLog->setObjectName(QStringLiteral("showLogButton"));
    ++batchesFinished_;
    summaryShown_ = true;
    writeStateFile();
    box.exec();
    summaryShown_ = false;
    if (box.clickedButton() == openFolder)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    else if (box.clickedButton() == showLog && !log_->isVisible())
        toggleLog();
    writeStateFile();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isConverting() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    addFiles(paths, true);
    event->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (isConverting()) {
        // Closed by the desktop while the batch runs: ask as the cancel button does.
        event->ignore();
        if (event->spontaneous())
            progress_->askToCancel();
        return;
    }
    progress_->close();
    log_->close();
    event->accept();
}

} // namespace kova
