/*
 * Collects the log as plain text in one read-only view, which is also its only store. Entries and
 * notes are appended to the view, and copying and saving both read it back through text(), so they
 * give exactly what is shown. Hiding the window keeps the text, and entries can be added while it
 * is hidden.
 */
#include "frontend/LogPanel.h"

#include "frontend/WindowText.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace kova {

LogPanel::LogPanel(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("logPanel"));
    setWindowTitle(tr("Clipmill log"));
    setAccessibleName(tr("Clipmill log"));
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("logView"));
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long console lines stay on one line and are scrolled sideways, so the view's lines match
    // those of the saved file.
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setAccessibleName(tr("Log text"));
    view_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #101823; color: #e6edf5;"
                                        " selection-background-color: #f08c1c; selection-color: #101823; }"));

    auto* copy = new QPushButton(tr("&Copy all"), this);
    copy->setObjectName(QStringLiteral("copyLogButton"));
    copy->setToolTip(tr("Copy the whole log to the clipboard."));
    auto* save = new QPushButton(tr("&Save..."), this);
    save->setObjectName(QStringLiteral("saveLogButton"));
    save->setToolTip(tr("Save the log to a text file."));
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeLogButton"));
    close->setToolTip(tr("Hide the log (Esc)."));
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(text()); });
    connect(save, &QPushButton::clicked, this, &LogPanel::save);
    // Hidden, not destroyed: the panel and its text are there when it is shown again.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    resize(640, 400);
}

// Writes a line with the source, a line with the times and the result, then the output. The
// duration is in whole seconds: started at 10:00:05 and ended at 10:01:35 gives "(90 s)".
void LogPanel::addFile(const QString& source, const QDateTime& started, const QDateTime& finished,
                       const QString& result, const QString& output)
{
    const QString time = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QString entry = QStringLiteral("=== %1\nStarted %2, ended %3 (%4 s): %5\n")
                        .arg(QDir::toNativeSeparators(source), started.toString(time), finished.toString(time))
                        .arg(started.secsTo(finished))
                        .arg(result);
    // The output's own line ends are cut off so that their number does not change the gap between
    // entries. The single one added below leaves an empty line after the output, as
    // appendPlainText() starts each entry on a new line.
    QString body = output;
    while (body.endsWith(QLatin1Char('\n'))) body.chop(1);
    entry += body;
    view_->appendPlainText(entry + QLatin1Char('\n'));
}

// Appended as plain text, so characters such as < and & in a file name appear as they are.
void LogPanel::addNote(const QString& text) { view_->appendPlainText(text); }

QString LogPanel::text() const { return view_->toPlainText(); }

// QSaveFile writes beside the target and replaces it only in commit(). Each early return leaves
// without a commit, so an older log under that name survives a failed save. `error` is set only
// when the result is false.
bool LogPanel::saveTo(const QString& path, QString& error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = (text() + QLatin1Char('\n')).toUtf8();
    // Compared in bytes, not characters: in UTF-8 an "é" counts as two. commit() must be checked
    // too, since the last data and the renaming can still fail there.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void LogPanel::save()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the log"),
                                                      QDir::home().filePath(QStringLiteral("clipmill-log.txt")),
                                                      tr("Text files (*.txt);;All files (*)"));
    // An empty path means the dialog was cancelled, which is no error.
    if (path.isEmpty()) return;
    QString error;
    if (!saveTo(path, error))
        QMessageBox::warning(this, kProductTitle,
                             tr("The log could not be saved to %1: %2").arg(QDir::toNativeSeparators(path), error));
}

// Escape arrives here also from a focused child that leaves the key unhandled; other keys go on to
// the base class.
void LogPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kova
