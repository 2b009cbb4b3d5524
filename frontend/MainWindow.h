#pragma once
// Clipmill's main window: the list of sources, the output folder, the buttons
// and the help menu. It runs the batch through a BatchConverter and shows the
// progress window while the batch runs.
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "frontend/Artwork.h"
#include "frontend/BatchConverter.h"

class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace kova {

class ImageButton;
class ProgressWindow;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // programFolder: where kovamux, the help page and the codec installer lie;
    // empty for the folder of the running program.
    explicit MainWindow(const QString& programFolder = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    // Adds each path not listed yet (exact text); with onlyGvi, paths whose
    // extension is not ".GVI" in upper case are skipped. Updates the status line.
    void addFiles(const QStringList& paths, bool onlyGvi = false);
    void removeSelected();
    void removeAll();
    // Takes the folder as output folder when it exists.
    bool setOutputFolder(const QString& folder);
    // The Start button: false when nothing was started.
    bool startBatch();
    bool isConverting() const;

    // The state of a row while and after a batch runs.
    static FileState rowState(const QTreeWidgetItem* row);

    QTreeWidget* fileList() const { return list_; }
    QLabel* statusLine() const { return status_; }
    QLineEdit* outputField() const { return folderField_; }
    QMenu* helpMenu() const { return helpMenu_; }
    ProgressWindow* progressWindow() const { return progress_; }
    BatchConverter* converter() const { return converter_; }
    const QString& programFolder() const { return programFolder_; }
    // The help page that Help, Contents opens: help.html beside the program,
    // else the installed one under share/clipmill.
    QString helpPage() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ImageButton* makeButton(const char* name, QSize size, Glyph glyph, const QString& label,
                            const QString& hint, QPoint at);
    void updateStatusLine();
    void setRowState(QTreeWidgetItem* row, FileState state, const QString& reason = QString());
    void chooseFiles();
    void chooseFolder();
    void playSelected();
    void showHelpMenu();
    void openHelp();
    void showAbout();
    void checkFirstStart();
    void onFileStarted(int index, const QString& source);
    void onFileFinished(int index, bool converted, const QString& reason);
    void onBatchFinished(bool cancelled);
    void centre(QWidget* window);

    QString programFolder_;
    QString startFolder_;
    QLabel* background_ = nullptr;
    QLabel* title_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    QLineEdit* folderField_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    ProgressWindow* progress_ = nullptr;
    BatchConverter* converter_ = nullptr;
    QList<QTreeWidgetItem*> batchRows_;
};

} // namespace kova
