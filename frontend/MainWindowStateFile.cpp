// The main window's state as JSON, for programs that drive the window.
#include "frontend/MainWindow.h"

#include "frontend/LogPanel.h"
#include "frontend/ProgressWindow.h"
#include "frontend/SourceList.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTreeWidget>

namespace kova {

// Reads the state from the widgets at the moment of the call, so callers must change rows, labels
// and flags first and call this last. The list, status line, folder field, progress window and log
// must already exist. Without a state file path it does nothing.
void MainWindow::writeStateFile()
{
    if (stateFile_.isEmpty()) return;
    QJsonArray rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        rows.append(
            QJsonObject{{QStringLiteral("file"), row->text(0)}, {QStringLiteral("status"), row->text(kStatusColumn)}});
    }
    // activeWindow() is null when none of the program's windows has the focus; the name is then
    // written as an empty string.
    const QJsonObject state{{QStringLiteral("visible"), isVisible()},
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
    // QSaveFile writes to a temporary file and puts it in place of the old one on commit(), so a
    // reader never meets half-written JSON. Without the commit the earlier file would stay.
    QSaveFile file(stateFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(state).toJson());
        file.commit();
    }
}

} // namespace kova
