#pragma once
// The window shown while a batch runs: which file of how many, its progress,
// the progress of the whole batch, the time left and the failures so far. Its
// small top-right button (or Escape) cancels the batch after a confirmation.
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace kova {

class ImageButton;

// A 14-pixel strip: a cap picture at both ends and a stretched fill between.
class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 357;
    static constexpr int kHeight = 14;
    explicit ProgressStrip(QWidget* parent = nullptr);
    void setPercent(int percent);
    int percent() const { return percent_; }
    int filledWidth() const { return percent_ * kWidth / 100; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap cap_;
    QPixmap fill_;
    int percent_ = 0;
};

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    void reset();
    // File `number` (from 1) of `count`.
    void showFile(const QString& sourcePath, int number, int count);
    void setProgress(int currentPercent, int totalPercent);
    // The current file's time left in seconds (-1: not known).
    void setTimeLeft(qint64 seconds);
    void setFailures(int failed);

    QLabel* fileLine() const { return fileLine_; }
    QLabel* timeLeftLabel() const { return timeLeft_; }
    QLabel* failuresLabel() const { return failures_; }
    QLabel* currentLabel() const { return currentPercent_; }
    QLabel* totalLabel() const { return totalPercent_; }
    ProgressStrip* currentBar() const { return currentBar_; }
    ProgressStrip* totalBar() const { return totalBar_; }
    ImageButton* cancelButton() const { return cancelButton_; }
    // Asks whether to cancel the batch; cancelRequested() on yes.
    void askToCancel();

signals:
    // The user confirmed that the batch is to be cancelled.
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* background_ = nullptr;
    QLabel* fileLine_ = nullptr;
    QLabel* currentPercent_ = nullptr;
    QLabel* totalPercent_ = nullptr;
    QLabel* timeLeft_ = nullptr;
    QLabel* failures_ = nullptr;
    ProgressStrip* currentBar_ = nullptr;
    ProgressStrip* totalBar_ = nullptr;
    ImageButton* cancelButton_ = nullptr;
};

} // namespace kova
