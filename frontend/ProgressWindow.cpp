#include "frontend/ProgressWindow.h"

#include "frontend/Artwork.h"
#include "frontend/MuxerReport.h"
#include "frontend/WindowDragger.h"
#include "frontend/ImageButton.h"
#include "frontend/WindowText.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>

namespace kova {

// Both pictures are made once here, for the strip's fixed height, and reused by every paint.
ProgressStrip::ProgressStrip(QWidget* parent)
    : QWidget(parent), cap_(artwork::barCap(kHeight)), fill_(artwork::barFill(kHeight))
{
    setFixedSize(kWidth, kHeight);
}

void ProgressStrip::setPercent(int percent)
{
    percent_ = qBound(0, percent, 100);
    update();
}

void ProgressStrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The empty track.
    p.setPen(QColor(0x0b, 0x11, 0x19));
    p.setBrush(QColor(0x10, 0x18, 0x23));
    p.drawRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), kHeight / 2.0, kHeight / 2.0);
    const int w = filledWidth();
    if (w <= 0) return;
    const QPixmap& cap = cap_;
    const QPixmap& fill = fill_;
    const int capWidth = cap.width();
    if (w < 2 * capWidth) {
        p.drawPixmap(QRect(0, 0, w, kHeight), fill);
        return;
    }
    p.drawPixmap(0, 0, cap);
    p.drawPixmap(QRect(capWidth, 0, w - 2 * capWidth, kHeight), fill);
    p.save();
    p.translate(w, 0);
    p.scale(-1, 1);
    p.drawPixmap(0, 0, cap);
    p.restore();
}

ProgressWindow::ProgressWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(kProductTitle);
    setFixedSize(387, 146);
    auto* dragger = new WindowDragger(this);
    // Made before the other child widgets so that it lies beneath them.
    background_ = new QLabel(this);
    background_->setPixmap(artwork::progressBackground(size()));
    background_->setGeometry(rect());
    dragger->attach(background_);

    auto* title = new QLabel(kProductTitle, this);
    title->setGeometry(26, 2, 300, 18);
    title->setStyleSheet(QStringLiteral("color: #d8e2ee; font-weight: bold;"));
    dragger->attach(title);

    auto label = [this](const QString& text, int x, int y, int w, Qt::Alignment align) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, 16);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("color: #d8e2ee;"));
        return l;
    };
    label(tr("Current Operation:"), 15, 28, 200, Qt::AlignLeft);
    currentPercent_ = label(QStringLiteral("0%"), 272, 28, 100, Qt::AlignRight);
    fileLine_ = label(QString(), 15, 44, 357, Qt::AlignLeft);
    // Replaces the colour the helper has just set.
    fileLine_->setStyleSheet(QStringLiteral("color: #f5b461;"));
    currentBar_ = new ProgressStrip(this);
    currentBar_->move(15, 62);
    label(tr("Total Progress:"), 15, 84, 200, Qt::AlignLeft);
    totalPercent_ = label(QStringLiteral("0%"), 272, 84, 100, Qt::AlignRight);
    totalBar_ = new ProgressStrip(this);
    totalBar_->move(15, 102);
    timeLeft_ = label(QString(), 15, 122, 220, Qt::AlignLeft);
    timeLeft_->setObjectName(QStringLiteral("timeLeft"));
    failures_ = label(QString(), 236, 122, 136, Qt::AlignRight);
    failures_->setObjectName(QStringLiteral("failures"));
    failures_->setStyleSheet(QStringLiteral("color: #ff8f7a; font-weight: bold;"));

    cancelButton_ = new ImageButton(QSize(16, 16), Glyph::Close, QString(), tr("Cancel the conversion (Esc)."), this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setAccessibleName(tr("Cancel the conversion"));
    cancelButton_->move(width() - 20, 3);
    connect(cancelButton_, &QAbstractButton::clicked, this, &ProgressWindow::askToCancel);
}

void ProgressWindow::reset()
{
    fileLine_->clear();
    setProgress(0, 0);
    setTimeLeft(-1);
    setFailures(0);
}

void ProgressWindow::showFile(const QString& sourcePath, int number, int count)
{
    const QString text =
        QStringLiteral("File %1 of %2: \"%3\"").arg(number).arg(count).arg(QFileInfo(sourcePath).fileName());
    // A long name loses its middle rather than its end.
    fileLine_->setText(fileLine_->fontMetrics().elidedText(text, Qt::ElideMiddle, fileLine_->width()));
    fileLine_->setToolTip(QDir::toNativeSeparators(sourcePath));
}

void ProgressWindow::setTimeLeft(qint64 seconds)
{
    const QString text = durationText(seconds);
    timeLeft_->setText(text.isEmpty() ? QString() : tr("Time left for this file: %1").arg(text));
}

void ProgressWindow::setFailures(int failed)
{
    failures_->setText(failed > 0 ? tr("Failed so far: %1").arg(failed) : QString());
}

void ProgressWindow::setProgress(int currentPercent, int totalPercent)
{
    currentBar_->setPercent(currentPercent);
    totalBar_->setPercent(totalPercent);
    // Read back from the bar, so label and strip agree: 130 shows as "100%".
    currentPercent_->setText(QString::number(currentBar_->percent()) + QLatin1Char('%'));
    totalPercent_->setText(QString::number(totalBar_->percent()) + QLatin1Char('%'));
}

void ProgressWindow::askToCancel()
{
    const auto answer = QMessageBox::question(
        this, kProductTitle,
        tr("Cancel the conversion?\n\nThe file being converted is discarded; the files already converted are kept."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) emit cancelRequested();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        askToCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProgressWindow::closeEvent(QCloseEvent* event)
{
    // Closed by the desktop rather than by the batch: ask as the cancel button does.
    if (event->spontaneous()) {
        // Refuses the close first, so the window is still there while the question is open. A
        // close() from the program is not spontaneous and goes through.
        event->ignore();
        askToCancel();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace kova
