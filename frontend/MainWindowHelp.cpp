// The main window's help: the menu of the help button and what it opens.
#include "frontend/MainWindow.h"

#include "frontend/Dialogs.h"
#include "frontend/WindowText.h"

#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace kova {

namespace {

const char* const kMenuStyle = "QMenu { background: #22334a; color: #e6edf5; border: 1px solid #0b1119; }"
                               "QMenu::item:selected { background: #f08c1c; color: #101823; }"
                               "QMenu::separator { height: 1px; background: #5d7a9e; margin: 3px 6px; }";

} // namespace

// Builds the menu once as a child of the window; showHelpMenu then shows the same menu each time,
// so this must run first.
void MainWindow::buildHelpMenu()
{
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    helpMenu_->setStyleSheet(QString::fromLatin1(kMenuStyle));
    helpMenu_->addAction(QStringLiteral("&Contents"), this, &MainWindow::openHelp);
    helpMenu_->addAction(QStringLiteral("&About Velquor Clipmill..."), this, &MainWindow::showAbout);
    helpMenu_->addSeparator();
    helpMenu_->addAction(QStringLiteral("&Visit Velquor Web Site ->"), this,
                         [] { QDesktopServices::openUrl(QUrl(kProductPage)); });
}

// popup() returns at once, unlike exec(), and the chosen action runs later through its connection.
void MainWindow::showHelpMenu() { helpMenu_->popup(QCursor::pos()); }

// The installed page is chosen only when it exists and the one beside the program does not. When
// neither exists the path beside the program is returned, so callers must still check it; openHelp
// names that path in its message.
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
    // The file is checked first, so the desktop is not asked to open a missing page. A refusal by
    // the desktop ends in the same message.
    if (!QFileInfo(help).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
        QMessageBox::warning(this, kProductTitle,
                             tr("The help page %1 could not be opened.").arg(QDir::toNativeSeparators(help)));
}

void MainWindow::showAbout()
{
    // The box lives on the stack: exec() blocks until it is closed, and it is destroyed on return.
    AboutBox about(this);
    about.exec();
}

} // namespace kova
