#include "frontend/SourceList.h"

#include "frontend/Artwork.h"
#include "frontend/OutputNaming.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

namespace kova::sourcelist {

namespace {

const char* const kListStyle = "QTreeWidget { background: #101823; color: #e6edf5; border: 1px solid #0b1119;"
                               "  selection-background-color: #f08c1c; selection-color: #101823; }"
                               "QHeaderView { background: #2c405a; }"
                               "QHeaderView::section { background: #2c405a; color: #e6edf5; border: 0px;"
                               "  border-right: 1px solid #1d2a3a; padding: 3px 6px; font-weight: bold; }";

constexpr int kSizeColumnWidth = 75;

// The words keep the main window's translation context, where they were first written.
QString tr(const char* text) { return QCoreApplication::translate("kova::MainWindow", text); }

// The picture of a state in the list: a finished file with a warning shows
// the mark of a converted one.
int markOf(FileState state) { return static_cast<int>(state == FileState::DoneWithWarning ? FileState::Done : state); }

} // namespace

QTreeWidget* create(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("fileList"));
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Source Files"), QStringLiteral("Size (MB)"), QStringLiteral("Status")});
    // The names and the states share what the window gives; the sizes keep their width.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    list->header()->setSectionResizeMode(kStatusColumn, QHeaderView::Stretch);
    list->setColumnWidth(1, kSizeColumnWidth);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAccessibleName(tr("Source files"));
    list->setTextElideMode(Qt::ElideMiddle);
    list->setStyleSheet(QString::fromLatin1(kListStyle));
    list->setAcceptDrops(false);
    return list;
}

bool contains(const QTreeWidget* list, const QString& path)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == path) return true;
    return false;
}

QTreeWidgetItem* addRow(QTreeWidget* list, const QString& path)
{
    auto* row = new QTreeWidgetItem(list, {path, sizeInMegabytes(path)});
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setState(row, FileState::Waiting);
    return row;
}

FileState state(const QTreeWidgetItem* row) { return static_cast<FileState>(row->data(0, Qt::UserRole).toInt()); }

QString statusText(FileState state, int percent, const QString& reason)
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

void setState(QTreeWidgetItem* row, FileState state, const QString& reason, int percent)
{
    row->setData(0, Qt::UserRole, static_cast<int>(state));
    row->setIcon(0, QIcon(artwork::stateMark(markOf(state), 14)));
    const QString status = statusText(state, percent, reason);
    row->setText(kStatusColumn, status);
    const QString tip = QDir::toNativeSeparators(row->text(0)) + QStringLiteral("\n") + status;
    const int columns = row->treeWidget() ? row->treeWidget()->columnCount() : row->columnCount();
    for (int column = 0; column < columns; ++column) row->setToolTip(column, tip);
    if (state == FileState::Failed)
        row->setForeground(kStatusColumn, QColor(0xff, 0x8f, 0x7a));
    else if (state == FileState::DoneWithWarning)
        row->setForeground(kStatusColumn, QColor(0xf5, 0xb4, 0x61));
    else
        row->setForeground(kStatusColumn, QBrush());
}

} // namespace kova::sourcelist
