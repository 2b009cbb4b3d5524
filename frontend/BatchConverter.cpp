#include "frontend/BatchConverter.h"

#include "frontend/OutputNaming.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/file.h>

#include <limits>
#include <utility>

namespace kova {

namespace {
// Only the tail of the muxer's console is kept: its ERROR line comes last.
constexpr qsizetype kOutputKept = 64 * 1024;
// How long a stopped muxer has to clean up before it is killed.
constexpr int kMuxerStopMs = 5000;
// A temporary file of ours that nobody holds, and untouched this long, is
// left over from a batch that ended without cleaning up.
constexpr qint64 kStaleAfterSeconds = 60;
const QString kTemporaryPattern = QStringLiteral(".clipmill-XXXXXX.avi");
}

QString BatchConverter::muxerPendingPath(const QString& output)
{
    const QFileInfo info(output);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".kovamux-partial"));
}

void BatchConverter::removeStaleTemporaries(const QString& folder)
{
    const QDir dir(folder);
    const QFileInfoList found = dir.entryInfoList({QStringLiteral(".clipmill-*.avi")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& info : found) {
        if (info.lastModified().secsTo(QDateTime::currentDateTime()) < kStaleAfterSeconds)
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A running batch holds a lock on its file.
        if (::flock(file.handle(), LOCK_EX | LOCK_NB) == 0)
            QFile::remove(info.filePath());
    }
}

BatchConverter::BatchConverter(QString muxerPath, QObject* parent)
    : QObject(parent), muxerPath_(std::move(muxerPath))
{
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &BatchConverter::poll);
}

BatchConverter::~BatchConverter()
{
    // Nobody listens any more: stop the muxer and remove its file quietly.
    blockSignals(true);
    if (running_)
        cancel();
}

bool BatchConverter::start(const QStringList& sources, const QString& outputFolder)
{
    if (running_ || sources.isEmpty() || !QFileInfo(outputFolder).isDir())
        return false;
    sources_ = sources;
    folder_ = outputFolder;
    current_ = 0;
    failures_.clear();
    outputs_.clear();
    ++batchNumber_;
    currentPercent_ = totalPercent_ = 0;
    running_ = true;
    removeStaleTemporaries(folder_);
    startNext();
    return true;
}

void BatchConverter::startNext()
{
    while (running_ && current_ < sources_.size()) {
        ++current_;
        source_ = sources_[current_ - 1];
        outputPath_ = freeOutputPath(source_, folder_);
        const QFileInfo sourceInfo(source_);
        sourceSize_ = sourceInfo.exists() ? sourceInfo.size() : 0;
        if (sourceSize_ > std::numeric_limits<qint32>::max())
            sourceSize_ = 0;
        currentPercent_ = 0;
        fileActive_ = true;
        emit fileStarted(current_ - 1, source_);

        // A temporary name of our own in the output folder: the final rename
        // stays on one file system, and two batches never share a name. It is
        // hidden and begins with our name, so nobody takes it for a finished
        // file; the batch holds it open and locked while it owns the name.
        temporary_ = std::make_unique<QTemporaryFile>(QDir(folder_).filePath(kTemporaryPattern));
        temporary_->setAutoRemove(false);
        if (!temporary_->open()) {
            const QString reason = temporary_->errorString();
            temporary_.reset();
            temporaryPath_.clear();
            finishCurrent(false, tr("Cannot create a temporary file in %1: %2")
                                     .arg(QDir::toNativeSeparators(folder_), reason));
            return;
        }
        ::flock(temporary_->handle(), LOCK_EX | LOCK_NB);
        temporaryPath_ = temporary_->fileName();

        output_.clear();
        process_ = new QProcess(this);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        connect(process_, &QProcess::readyRead, this, &BatchConverter::collectOutput);
        connect(process_, &QProcess::finished, this, &BatchConverter::onProcessFinished);
        connect(process_, &QProcess::errorOccurred, this, &BatchConverter::onProcessError);
        // The source is one argument of the list: no shell, no quoting.
        process_->start(muxerPath_, {QStringLiteral("-r"), source_, QStringLiteral("-o"), temporaryPath_});
        timer_.start();
        return;
    }
    if (running_) {
        timer_.stop();
        running_ = false;
        currentPercent_ = totalPercent_ = 100;
        emit progressChanged(currentPercent_, totalPercent_);
        emit batchFinished(false);
    }
}

void BatchConverter::poll()
{
    if (!fileActive_ || !process_ || process_->state() == QProcess::NotRunning)
        return;
    // kovamux writes under a name of its own and renames it when done.
    const qint64 written =
        qMax(QFileInfo(temporaryPath_).size(), QFileInfo(muxerPendingPath(temporaryPath_)).size());
    int p = 0;
    if (sourceSize_ > 0)
        p = int(qMin<qint64>(100, written * 100 / sourceSize_));
    const int n = total();
    currentPercent_ = p;
    totalPercent_ = int(double(p) / n + double(current_ - 1) / n * 100.0);
    emit progressChanged(currentPercent_, totalPercent_);
}

void BatchConverter::collectOutput()
{
    if (!process_)
        return;
    output_ += process_->readAll();
    if (output_.size() > kOutputKept)
        output_.remove(0, output_.size() - kOutputKept);
}

QString BatchConverter::errorLine() const
{
    const QList<QByteArray> lines = output_.split('\n');
    for (qsizetype i = lines.size(); i-- > 0;) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith("ERROR:"))
            return QString::fromUtf8(line);
    }
    return {};
}

void BatchConverter::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!fileActive_)
        return;
    collectOutput();
    if (status != QProcess::NormalExit) {
        finishCurrent(false, tr("kovamux stopped unexpectedly"));
        return;
    }
    if (exitCode != 0) {
        QString reason = errorLine();
        if (reason.isEmpty())
            reason = tr("kovamux ended with exit code %1").arg(exitCode);
        finishCurrent(false, reason);
        return;
    }
    // The name may have been taken while the muxer ran: take the next free one.
    if (QFileInfo::exists(outputPath_))
        outputPath_ = freeOutputPath(source_, folder_);
    if (!QFile::rename(temporaryPath_, outputPath_)) {
        finishCurrent(false, tr("Cannot rename the converted file to %1").arg(QDir::toNativeSeparators(outputPath_)));
        return;
    }
    temporaryPath_.clear();
    temporary_.reset();
    QFile::setPermissions(outputPath_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                           | QFile::ReadGroup | QFile::ReadOther);
    outputs_ << outputPath_;
    finishCurrent(true, {});
}

void BatchConverter::onProcessError(QProcess::ProcessError error)
{
    if (!fileActive_ || error != QProcess::FailedToStart)
        return;
    finishCurrent(false, tr("Cannot start %1: %2").arg(QDir::toNativeSeparators(muxerPath_), process_->errorString()));
}

void BatchConverter::removeTemporary()
{
    if (!temporaryPath_.isEmpty()) {
        QFile::remove(temporaryPath_);
        // What a muxer that could not clean up (killed) left behind.
        if (!process_ || process_->state() == QProcess::NotRunning)
            QFile::remove(muxerPendingPath(temporaryPath_));
    }
    temporaryPath_.clear();
    temporary_.reset();
}

void BatchConverter::finishCurrent(bool converted, const QString& reason)
{
    fileActive_ = false;
    timer_.stop();
    if (!converted) {
        removeTemporary();
        failures_.append({source_, reason});
    } else {
        currentPercent_ = 100;
        const int n = total();
        totalPercent_ = int(double(current_) / n * 100.0);
        emit progressChanged(currentPercent_, totalPercent_);
    }
    if (process_) {
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
    }
    emit fileFinished(current_ - 1, converted, reason);
    // The next file starts from the event loop, not from inside the
    // finished process's signal.
    if (running_) {
        const quint64 batch = batchNumber_;
        QTimer::singleShot(0, this, [this, batch] {
            if (batch == batchNumber_)
                startNext();
        });
    }
}

void BatchConverter::cancel()
{
    if (!running_)
        return;
    running_ = false;
    ++batchNumber_;
    timer_.stop();
    if (process_) {
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            // Asked to end, kovamux removes its own temporary file.
            process_->terminate();
            if (!process_->waitForFinished(kMuxerStopMs)) {
                process_->kill();
                process_->waitForFinished(kMuxerStopMs);
            }
        }
        delete process_;
        process_ = nullptr;
    }
    fileActive_ = false;
    removeTemporary();
    emit batchFinished(true);
}

} // namespace kova
