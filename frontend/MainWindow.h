#pragma once
// Clipmill's main window: the list of sources with their states, the output
// folder, the buttons and the help menu. It runs the batch through a
// BatchConverter, shows the progress window while the batch runs, keeps the
// log and sums the batch up at its end. It can be resized (no smaller than
// its first size): the list and its columns grow with it. MainWindow.cpp
// builds and lays it out and holds the actions on the list; the batch's
// wiring, the help menu and the state file have files of their own
// (MainWindowBatch, MainWindowHelp, MainWindowStateFile); the list's rows are
// in SourceList.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "frontend/Artwork.h"
#include "frontend/BatchConverter.h"
#include "frontend/SourceList.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace kova {

class ImageButton;
class LogPanel;
class ProgressWindow;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // programFolder: where kovamux, the help page and the codec installer lie;
    // empty for the folder of the running program.
    explicit MainWindow(const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Adds each path not listed yet (exact text); with onlyVideos, paths not
    // named as a video file are not added, and the status line names them.
    // Updates the status line.
    void addFiles(const QStringList& paths, bool onlyVideos = false);
    void removeSelected();
    void removeAll();
    // Takes the folder as output folder when it exists.
    bool setOutputFolder(const QString& folder);
    // The folder typed in the field; empty when it is not an existing folder.
    QString outputFolder() const;
    // The Start button: false when nothing was started.
    bool startBatch();
    bool isConverting() const;

    // The state of a row while and after a batch runs.
    static FileState rowState(const QTreeWidgetItem* row);
    // The words of the status column.
    static QString statusText(FileState state, int percent, const QString& reason);
    static constexpr int kStatusColumn = sourcelist::kStatusColumn;

    QTreeWidget* fileList() const { return list_; }
    QLabel* statusLine() const { return status_; }
    QLineEdit* outputField() const { return folderField_; }
    QMenu* helpMenu() const { return helpMenu_; }
    ProgressWindow* progressWindow() const { return progress_; }
    LogPanel* logPanel() const { return log_; }
    BatchConverter* converter() const { return converter_; }
    const QString& programFolder() const { return programFolder_; }
    // The help page that Help, Contents opens: help.html beside the program,
    // else the installed one under share/clipmill.
    QString helpPage() const;

signals:
    // The first-start check ran; `offered`: the codec window was shown.
    void firstStartChecked(bool offered);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    ImageButton* makeButton(const char* name, QSize size, Glyph glyph, const QString& label, const QString& hint);
    void relayout();
    void updateStatusLine();
    void chooseFiles();
    void chooseFolder();
    void playSelected();
    // The help button's menu and what it opens (MainWindowHelp.cpp).
    void buildHelpMenu();
    void showHelpMenu();
    void openHelp();
    void showAbout();
    void toggleLog();
    void checkFirstStart();
    // The batch (MainWindowBatch.cpp): the converter's signals into the
    // rows, the progress window and the log.
    void connectConverter();
    void onFileStarted(int index, const QString& source);
    void onProgress(int currentPercent, int totalPercent);
    void onFileFinished(int index, const MuxerOutcome& outcome);
    void onBatchFinished(bool cancelled);
    void showSummary(bool cancelled);
    void centre(QWidget* window);
    // With CLIPMILL_STATE_FILE set, the window's state as JSON in that file
    // (written whole on every change), for programs that drive the window
    // (MainWindowStateFile.cpp).
    void writeStateFile();

    QString programFolder_;
    QString startFolder_;
    QLabel* background_ = nullptr;
    QLabel* title_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* folderField_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QWidget* sizeGrip_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    ProgressWindow* progress_ = nullptr;
    LogPanel* log_ = nullptr;
    BatchConverter* converter_ = nullptr;
    QList<QTreeWidgetItem*> batchRows_;
    QDateTime fileStartedAt_;
    QString summary_; // the last batch's summary (empty before the first)
    bool summaryShown_ = false;
    int batchesFinished_ = 0;
    QString stateFile_;
};

} // namespace kova
