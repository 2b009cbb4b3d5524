#include "frontend/MainWindow.h"

#include "frontend/Artwork.h"
#include "frontend/WindowDragger.h"
#include "frontend/Dialogs.h"
#include "frontend/ImageButton.h"
#include "frontend/OutputNaming.h"
#include "frontend/ProgressWindow.h"
#include "frontend/WindowText.h"

#include <QAction>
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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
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

QString stateName(FileState state)
{
    switch (state) {
    case FileState::Waiting: return QObject::tr("waiting");
    case FileState::Converting: return QObject::tr("converting");
    case FileState::Done: return QObject::tr("done");
    case FileState::Failed: return QObject::tr("failed");
    }
    return {};
}

} // namespace

MainWindow::MainWindow(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      programFolder_(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(kProductTitle);
    setWindowIcon(QIcon(artwork::logo(64)));
    setFixedSize(577, 367);
    setAcceptDrops(true);

    auto* dragger = new WindowDragger(this);
    background_ = new QLabel(this);
    background_->setPixmap(artwork::mainBackground(size()));
    background_->setGeometry(rect());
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

    makeButton("minimizeButton", QSize(20, 20), Glyph::Minimize, QString(), QString(), QPoint(width() - 52, 12));
    makeButton("closeButton", QSize(20, 20), Glyph::Close, QString(), QString(), QPoint(width() - 28, 12));

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("fileList"));
    list_->setGeometry(14, 58, 446, 212);
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Source GVI Files"), QStringLiteral("Size (MB)")});
    list_->setColumnWidth(0, 350);
    list_->setColumnWidth(1, 75);
    list_->header()->setStretchLastSection(false);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setStyleSheet(QString::fromLatin1(kListStyle));
    list_->setAcceptDrops(false);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("statusLine"));
    status_->setGeometry(14, 274, 446, 18);
    status_->setStyleSheet(QStringLiteral("color: #d8e2ee;"));

    auto* folderLabel = new QLabel(tr("Output Folder:"), this);
    folderLabel->setGeometry(14, 298, 200, 18);
    folderLabel->setStyleSheet(QStringLiteral("color: #f5b461; font-weight: bold;"));
    folderField_ = new QLineEdit(this);
    folderField_->setObjectName(QStringLiteral("outputField"));
    folderField_->setReadOnly(true);
    folderField_->setGeometry(14, 318, 404, 26);
    folderField_->setStyleSheet(QString::fromLatin1(kFieldStyle));
    folderField_->setText(QDir::toNativeSeparators(QDir::homePath() + QLatin1Char('/')));

    const QSize side(96, 30);
    makeButton("addButton", side, Glyph::Plus, tr("Add"), QStringLiteral("Add GVI files to list..."), QPoint(470, 58));
    makeButton("removeButton", side, Glyph::Minus, tr("Remove"), QStringLiteral("Remove the selected file from list."),
               QPoint(470, 94));
    makeButton("removeAllButton", side, Glyph::Clear, tr("Clear"), QStringLiteral("Remove all files from list."),
               QPoint(470, 130));
    makeButton("playButton", side, Glyph::Play, tr("Play"), QStringLiteral("Play the selected file."), QPoint(470, 166));
    makeButton("folderButton", QSize(36, 26), Glyph::Folder, QString(), QStringLiteral("Select Output Folder..."),
               QPoint(424, 318));
    makeButton("startButton", QSize(96, 40), Glyph::Start, tr("Start"), QStringLiteral("Start Converting."),
               QPoint(470, 230));
    makeButton("helpButton", QSize(46, 28), Glyph::Help, QString(), QStringLiteral("Help."), QPoint(470, 316));
    makeButton("exitButton", QSize(46, 28), Glyph::Exit, QString(), QStringLiteral("Exit."), QPoint(520, 316));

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

    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    helpMenu_->setStyleSheet(QString::fromLatin1(kMenuStyle));
    helpMenu_->addAction(QStringLiteral("&Contents"), this, &MainWindow::openHelp);
    helpMenu_->addAction(QStringLiteral("&About Velquor Clipmill..."), this, &MainWindow::showAbout);
    helpMenu_->addSeparator();
    helpMenu_->addAction(QStringLiteral("&Visit Velquor Web Site ->"), this,
                         [] { QDesktopServices::openUrl(QUrl(kProductPage)); });

    progress_ = new ProgressWindow;
    converter_ = new BatchConverter(QDir(programFolder_).filePath(kMuxerName), this);
    connect(converter_, &BatchConverter::fileStarted, this, &MainWindow::onFileStarted);
    connect(converter_, &BatchConverter::progressChanged, progress_, &ProgressWindow::setProgress);
    connect(converter_, &BatchConverter::fileFinished, this, &MainWindow::onFileFinished);
    connect(converter_, &BatchConverter::batchFinished, this, &MainWindow::onBatchFinished);
    connect(progress_, &ProgressWindow::cancelRequested, converter_, &BatchConverter::cancel);

    // The file dialog starts in the usual folder of downloaded videos when it exists.
    const QString videos = QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
                               .filePath(QStringLiteral("Google Videos"));
    if (QFileInfo(videos).isDir())
        startFolder_ = videos;

    updateStatusLine();
    centre(this);
    QTimer::singleShot(1000, this, &MainWindow::checkFirstStart);
}

MainWindow::~MainWindow()
{
    // The converter goes first: it stops a running muxer and removes its file.
    delete converter_;
    converter_ = nullptr;
    delete progress_;
}

ImageButton* MainWindow::makeButton(const char* name, QSize size, Glyph glyph, const QString& label,
                                    const QString& hint, QPoint at)
{
    auto* b = new ImageButton(size, glyph, label, hint, this);
    b->setObjectName(QLatin1String(name));
    b->move(at);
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
}

FileState MainWindow::rowState(const QTreeWidgetItem* row)
{
    return static_cast<FileState>(row->data(0, Qt::UserRole).toInt());
}

void MainWindow::setRowState(QTreeWidgetItem* row, FileState state, const QString& reason)
{
    row->setData(0, Qt::UserRole, static_cast<int>(state));
    row->setIcon(0, QIcon(artwork::stateMark(static_cast<int>(state), 14)));
    QString tip = row->text(0) + QStringLiteral("\n") + stateName(state);
    if (!reason.isEmpty())
        tip += QStringLiteral(": ") + reason;
    row->setToolTip(0, tip);
    row->setToolTip(1, tip);
}

void MainWindow::addFiles(const QStringList& paths, bool onlyGvi)
{
    if (isConverting())
        return;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        if (onlyGvi && QLatin1Char('.') + QFileInfo(path).suffix().toUpper() != QLatin1String(".GVI"))
            continue;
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
}

void MainWindow::removeSelected()
{
    if (isConverting())
        return;
    if (QTreeWidgetItem* row = list_->currentItem(); row && row->isSelected())
        delete row;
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

bool MainWindow::isConverting() const
{
    return converter_ && converter_->isRunning();
}

void MainWindow::chooseFiles()
{
    QFileDialog dialog(this, QStringLiteral("Add GVI files to list..."), startFolder_,
                       QStringLiteral("Google Video (*.GVI *.gvi)"));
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
    if (QFileInfo::exists(firstStartMarkerPath()))
        return;
    const bool wasVisible = isVisible();
    hide();
    CodecWindow codec(QDir(programFolder_).filePath(kInstallerName));
    codec.exec();
    if (wasVisible)
        show();
    if (!writeFirstStartMarker())
        QMessageBox::warning(this, kProductTitle,
                             tr("Could not write %1.").arg(QDir::toNativeSeparators(firstStartMarkerPath())));
}

bool MainWindow::startBatch()
{
    if (isConverting() || list_->topLevelItemCount() == 0)
        return false;
    const QString folder = QDir::fromNativeSeparators(folderField_->text());
    if (!QFileInfo(folder).isDir())
        return false;
    // Rows converted by an earlier batch that was cancelled or had failures stay
    // listed as done and are not converted again.
    QStringList sources;
    batchRows_.clear();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (rowState(row) == FileState::Done)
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
    hide();
    centre(progress_);
    progress_->show();
    return true;
}

void MainWindow::onFileStarted(int index, const QString& source)
{
    if (index >= 0 && index < batchRows_.size())
        setRowState(batchRows_[index], FileState::Converting);
    progress_->showFile(source);
    progress_->setProgress(0, converter_->totalPercent());
}

void MainWindow::onFileFinished(int index, bool converted, const QString& reason)
{
    if (index >= 0 && index < batchRows_.size())
        setRowState(batchRows_[index], converted ? FileState::Done : FileState::Failed, reason);
}

void MainWindow::onBatchFinished(bool cancelled)
{
    // A cancelled file goes back to waiting.
    for (QTreeWidgetItem* row : batchRows_)
        if (rowState(row) == FileState::Converting)
            setRowState(row, FileState::Waiting);
    const int total = converter_->total();
    const auto& failures = converter_->failures();
    const int converted = int(converter_->outputs().size());
    if (!cancelled && failures.isEmpty()) {
        batchRows_.clear();
        list_->clear();
        updateStatusLine();
        QMessageBox::information(progress_, kProductTitle, QStringLiteral("Done."));
        progress_->close();
        show();
        return;
    }
    batchRows_.clear();
    progress_->close();
    show();
    QString text = cancelled ? tr("Conversion cancelled.") : tr("Conversion finished with errors.");
    text += QLatin1Char('\n') + tr("%1 of %2 file(s) converted.").arg(converted).arg(total);
    if (!failures.isEmpty()) {
        text += QLatin1Char('\n') + tr("Not converted:");
        for (const auto& failure : failures)
            text += QStringLiteral("\n%1: %2").arg(QFileInfo(failure.source).fileName(), failure.reason);
    }
    QMessageBox::warning(this, kProductTitle, text);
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
        event->ignore();
        return;
    }
    progress_->close();
    event->accept();
}

} // namespace kova
