// The main window's batch: starting it, the converter's news into the rows,
// the progress window and the log, and the summary at its end.
#include "frontend/MainWindow.h"

#include "frontend/LogPanel.h"
#include "frontend/ProgressWindow.h"
#include "frontend/SourceList.h"
#include "frontend/WindowText.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>

namespace kova {

// Creates the converter as a child of this window, so Qt deletes it along with the window.
// progress_ must already exist when this runs, because its cancelRequested signal is wired to the
// converter here.
void MainWindow::connectConverter()
{
    converter_ = new BatchConverter(QDir(programFolder_).filePath(kMuxerName), this);
    connect(converter_, &BatchConverter::fileStarted, this, &MainWindow::onFileStarted);
    connect(converter_, &BatchConverter::progressChanged, this, &MainWindow::onProgress);
    connect(converter_, &BatchConverter::fileFinished, this, &MainWindow::onFileFinished);
    connect(converter_, &BatchConverter::batchFinished, this, &MainWindow::onBatchFinished);
    connect(progress_, &ProgressWindow::cancelRequested, converter_, &BatchConverter::cancel);
}

bool MainWindow::isConverting() const { return converter_ && converter_->isRunning(); }

// Refuses to start while a batch runs, with an empty list, without an existing output folder, or
// when each row is already done. Otherwise it hands the sources to the converter and returns at
// once; the rest of the batch arrives through the slots below.
bool MainWindow::startBatch()
{
    if (isConverting() || list_->topLevelItemCount() == 0) return false;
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
    // batchRows_ and sources are filled in step, so the index the converter reports is a position
    // in batchRows_ and not a row number of the list. With three rows of which the first is done,
    // index 0 means the second row.
    batchRows_.clear();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        if (rowState(row) == FileState::Done || rowState(row) == FileState::DoneWithWarning) continue;
        // Rows that failed earlier come through here too: they lose their old reason and are tried
        // again.
        sourcelist::setState(row, FileState::Waiting);
        batchRows_ << row;
        sources << row->text(0);
    }
    if (sources.isEmpty()) return false;
    progress_->reset();
    // The rows are set up before this call, so a fileStarted signal finds its row however early it
    // comes. If the converter refuses, the row pointers are dropped again and the status line
    // keeps its text.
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
    // Centred across the window, with the lower edge about 8 pixels above the window's own: with a
    // bottom of 700 and a progress window 200 high, its top goes to 492.
    progress_->move(frame.center().x() - progress_->width() / 2, frame.bottom() - progress_->height() - 8);
    progress_->show();
    progress_->raise();
    writeStateFile();
    return true;
}

// The index counts from 0 and may fall outside batchRows_, so it is checked before use; the
// progress window is given the number counted from 1.
void MainWindow::onFileStarted(int index, const QString& source)
{
    fileStartedAt_ = QDateTime::currentDateTime();
    if (index >= 0 && index < batchRows_.size()) sourcelist::setState(batchRows_[index], FileState::Converting);
    progress_->showFile(source, index + 1, converter_->total());
    progress_->setProgress(0, converter_->totalPercent());
    // -1 means that no estimate is known yet, the same value readProgressLine gives for a negative
    // time.
    progress_->setTimeLeft(-1);
    writeStateFile();
}

void MainWindow::onProgress(int currentPercent, int totalPercent)
{
    progress_->setProgress(currentPercent, totalPercent);
    progress_->setTimeLeft(converter_->secondsLeft());
    // current() counts from 1 here; a value of 0 gives -1, which the range check below turns away.
    const int index = converter_->current() - 1;
    // Only a row still marked as converting takes the percentage, so progress that comes late
    // cannot turn a finished row back.
    if (index >= 0 && index < batchRows_.size() && rowState(batchRows_[index]) == FileState::Converting) {
        const QString before = batchRows_[index]->text(kStatusColumn);
        sourcelist::setState(batchRows_[index], FileState::Converting, QString(), currentPercent);
        // Progress can repeat the same percentage, and each write puts out the whole state
        // including the log, so the file is written only when the row's text has changed.
        if (batchRows_[index]->text(kStatusColumn) != before) writeStateFile();
    }
}

// Records one file's result in its row, the log and the failure count. An index outside the batch
// still gets a log entry, with an empty source name.
void MainWindow::onFileFinished(int index, const MuxerOutcome& outcome)
{
    const FileState state = outcome.outcome == Outcome::Failed                 ? FileState::Failed
                            : outcome.outcome == Outcome::ConvertedWithWarning ? FileState::DoneWithWarning
                                                                               : FileState::Done;
    QString source;
    if (index >= 0 && index < batchRows_.size()) {
        sourcelist::setState(batchRows_[index], state, outcome.reason);
        source = batchRows_[index]->text(0);
    }
    // The log line uses the same words as the status column. The output path is added only when
    // the file did not fail.
    QString result = statusText(state, 100, outcome.reason);
    if (state != FileState::Failed)
        result += QStringLiteral(" -> ") + QDir::toNativeSeparators(converter_->outputPath());
    log_->addFile(source, fileStartedAt_, QDateTime::currentDateTime(), result, converter_->fileOutput());
    progress_->setFailures(int(converter_->failures().size()));
    writeStateFile();
}

// The order matters: rows are put back to waiting while batchRows_ still holds them, and the
// summary comes last because its box blocks until the user closes it.
void MainWindow::onBatchFinished(bool cancelled)
{
    // A cancelled file goes back to waiting.
    for (QTreeWidgetItem* row : batchRows_)
        if (rowState(row) == FileState::Converting) sourcelist::setState(row, FileState::Waiting);
    batchRows_.clear();
    progress_->close();
    show();
    showSummary(cancelled);
}

// Builds the summary from the converter's totals, which must still be those of the batch just
// ended. The same text goes to the status line, its tooltip, the log, the state file and the box.
void MainWindow::showSummary(bool cancelled)
{
    const int total = converter_->total();
    const int failed = int(converter_->failures().size());
    const int converted = int(converter_->outputs().size());
    const int warned = converter_->withWarnings();
    // outputs() includes the files with a warning, so they are taken off here and named
    // separately. With 5 outputs, 2 of them with a warning, and 1 failure out of 6, this reads "3
    // converted, 2 with a warning, 1 failed", while the box adds "5 of 6 file(s) converted".
    QString counts = tr("%1 converted").arg(converted - warned);
    if (warned > 0) counts += tr(", %1 with a warning").arg(warned);
    counts += tr(", %1 failed").arg(failed);
    summary_ = (cancelled ? tr("Conversion cancelled.") : tr("Conversion finished.")) + QLatin1Char(' ') + counts +
               QLatin1Char('.');
    status_->setText(summary_);
    status_->setToolTip(summary_);
    log_->addNote(summary_ + QLatin1Char('\n'));

    QString text = summary_ + QLatin1Char('\n') + tr("%1 of %2 file(s) converted.").arg(converted).arg(total);
    for (const auto& failure : converter_->failures())
        text += QStringLiteral("\n%1: %2").arg(QFileInfo(failure.source).fileName(), failure.reason);
    // Read once before the box opens, so that the button's enabled state and the folder it opens
    // rest on the same value.
    const QString folder = outputFolder();

    QMessageBox box(failed > 0 || cancelled ? QMessageBox::Warning : QMessageBox::Information, kProductTitle, text,
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("summaryBox"));
    box.button(QMessageBox::Ok)->setText(tr("Close"));
    // Escape counts as Close, so neither of the two action branches below runs.
    box.setEscapeButton(QMessageBox::Ok);
    QPushButton* openFolder = box.addButton(tr("Open output folder"), QMessageBox::ActionRole);
    openFolder->setObjectName(QStringLiteral("openFolderButton"));
    openFolder->setEnabled(!folder.isEmpty());
    QPushButton* showLog = box.addButton(tr("Show log"), QMessageBox::ActionRole);
    showLog->setObjectName(QStringLiteral("showLogButton"));
    // The counter and the flag are set and written before exec(), which does not return until the
    // box is closed. A program reading the state file therefore sees summaryShown as true while
    // the box is up, and false after the second write.
    ++batchesFinished_;
    summaryShown_ = true;
    writeStateFile();
    box.exec();
    summaryShown_ = false;
    // A log that is already visible is left as it is, since toggleLog is called only when it is
    // hidden.
    if (box.clickedButton() == openFolder)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    else if (box.clickedButton() == showLog && !log_->isVisible())
        toggleLog();
    writeStateFile();
}

} // namespace kova
