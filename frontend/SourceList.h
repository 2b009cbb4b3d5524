#pragma once
// The list of source files in the main window: its columns (name, size in
// MB, status) and what each row shows of its file's state: the mark, the
// words of the status column, their colour and the tip.
#include <QString>

#include "frontend/BatchConverter.h"

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kova::sourcelist {

constexpr int kStatusColumn = 2;

// The list, empty, with its columns and look.
QTreeWidget* create(QWidget* parent);
// Whether a row names the path (exact text).
bool contains(const QTreeWidget* list, const QString& path);
// A row for the path at the end of the list, waiting.
QTreeWidgetItem* addRow(QTreeWidget* list, const QString& path);

// The state of a row while and after a batch runs.
FileState state(const QTreeWidgetItem* row);
void setState(QTreeWidgetItem* row, FileState state, const QString& reason = QString(), int percent = 0);
// The words of the status column.
QString statusText(FileState state, int percent, const QString& reason);

} // namespace kova::sourcelist
