/*
 * Builds the two small dialogs and keeps the record that the first start is over. CodecWindow only
 * starts the installer and closes; it writes no marker itself, so whoever runs it calls
 * writeFirstStartMarker() afterwards and tests firstStartMarkerPath() before offering it again.
 * Both dialogs own their widgets through Qt's parent links, so nothing here is deleted by hand.
 */
#include "frontend/Dialogs.h"

#include "frontend/Artwork.h"
#include "frontend/WindowText.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace kova {

CodecWindow::CodecWindow(QString installerPath, QWidget* parent)
    : QDialog(parent), installerPath_(std::move(installerPath))
{
    setObjectName(QStringLiteral("codecWindow"));
    setWindowTitle(QStringLiteral("Velquor Clipmill Installation"));
    auto* text = new QLabel(QStringLiteral("Please, install Kova Codec!"), this);
    QFont f = text->font();
    // Scaled from the label's own font, so the text follows the desktop's font size: 10 points
    // become 13.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    text->setFont(f);
    auto* picture = new QLabel(this);
    picture->setPixmap(artwork::logo(48));
    install_ = new QPushButton(QStringLiteral("Install Now"), this);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setDefault(true);

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(12);
    top->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(install_);
    buttons->addWidget(done_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addLayout(buttons);

    connect(install_, &QPushButton::clicked, this, &CodecWindow::install);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// The tests run from left to right: a path that is no file, or not executable, is never started. A
// detached installer keeps running after this window and Clipmill are closed. Any of the three
// failures leads to the same message.
void CodecWindow::install()
{
    // Disabled before the start, so a second click cannot run a second installer. Done still
    // closes the window.
    install_->setEnabled(false);
    const QFileInfo installer(installerPath_);
    if (!installer.isFile() || !installer.isExecutable() || !QProcess::startDetached(installerPath_, {})) {
        QMessageBox::warning(this, windowTitle(),
                             tr("The codec installer %1 was not found beside Clipmill or could not be started.")
                                 .arg(QDir::toNativeSeparators(installerPath_)));
    }
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("About"));
    auto* picture = new QLabel(this);
    picture->setPixmap(artwork::logo(64));
    auto* maker = new QLabel(kMakerName, this);
    QFont f = maker->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    maker->setFont(f);
    auto* product = new QLabel(QStringLiteral("Clipmill"), this);
    auto* version = new QLabel(QStringLiteral("Version: 1.2"), this);
    // The links open through the desktop's own browser and mail program.
    auto* site = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kMakerSite), this);
    site->setObjectName(QStringLiteral("siteLink"));
    auto* mail = new QLabel(QStringLiteral("<a href=\"MailTo:%1\">%1</a>").arg(kSupportMail), this);
    mail->setObjectName(QStringLiteral("mailLink"));
    for (QLabel* link : {site, mail}) {
        link->setTextFormat(Qt::RichText);
        // Lets the links be reached and opened by keyboard as well as by mouse. The label then
        // emits linkActivated instead of opening the address itself.
        link->setTextInteractionFlags(Qt::TextBrowserInteraction);
        connect(link, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(maker);
    texts->addWidget(product);
    texts->addWidget(version);
    texts->addSpacing(8);
    texts->addWidget(site);
    texts->addWidget(mail);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

// Qt derives this folder from the application's names, so they must be set before the first call,
// and changing them makes the first start come round again.
QString firstStartMarkerPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(kMarkerName);
}

bool writeFirstStartMarker()
{
    const QString path = firstStartMarkerPath();
    // The configuration folder may not exist yet, and opening a file does not create its folder.
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QFile marker(path);
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // The five bytes are "Done" and the line end. QFile buffers writes, so write() can report 5
    // before anything reaches the disk; flush() brings out a failure such as a full disk.
    return marker.write("Done\n") == 5 && marker.flush();
}

} // namespace kova
