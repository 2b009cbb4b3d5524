#include "frontend/BatchConverter.h"

#include "frontend/OutputNaming.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <sys/file.h>

#include <utility>

namespace kova {

namespace {
// What is kept of one file's console for the log (progress lines are not
// kept): the tail, where the cause of a failure comes last.
constexpr qsizetype kOutputKept = 1024 * 1024;
// A line longer than this is no progress line; it goes to the log in pieces.
constexpr qsizetype kLongestLine = 64 * 1024;
// How long a stopped muxer has to clean up before it is killed.
constexpr int kMuxerStopMs = 5000;
// A temporary file of ours that nobody holds, and untouched this long, is
// left over from a batch that ended without cleaning up.
constexpr qint64 kStaleAfterSeconds = 60;
const QString kTemporaryPattern = QStringLiteral(".clipmill-XXXXXX.avi");
} // namespace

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
        if (info.lastModified().secsTo(QDateTime::currentDateTime()) < kStaleAfterSeconds) continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) continue;
        // A running batch holds a lock on its file.
        if (::flock(file.handle(), LOCK_EX | LOCK_NB) == 0) QFile::remove(info.filePath());
    }
}

BatchConverter::BatchConverter(QString muxerPath, QObject* parent) : QObject(parent), muxerPath_(std::move(muxerPath))
{}

QStringList BatchConverter::muxerArguments(const QString& source, const QString& output)
{
    // The source and the output are single arguments of the list: no shell,
    // no quoting. Files that a title holds as they are get remuxed byte for
    // byte; others are converted.
    return {QStringLiteral("-r"),          source,
            QStringLiteral("-o"),          output,
            QStringLiteral("--transcode"), QStringLiteral("--progress-lines")};
}

int BatchConverter::batchPercent(int done, int total, int filePercent)
{
    if (total <= 0) return 0;
    const qint64 hundredths = qint64(qBound(0, done, total)) * 100 + qBound(0, filePercent, 100);
    return int(hundredths / total);
}

BatchConverter::~BatchConverter()
{
    // Nobody listens any more: stop the muxer and remove its file quietly.
    blockSignals(true);
    if (running_) cancel();
}

bool BatchConverter::start(const QStringList& sources, const QString& outputFolder)
{
    if (running_ || sources.isEmpty() || !QFileInfo(outputFolder).isDir()) return false;
    sources_ = sources;
    folder_ = outputFolder;
    current_ = 0;
    failures_.clear();
    outputs_.clear();
    withWarnings_ = 0;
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
        currentPercent_ = 0;
        secondsLeft_ = -1;
        fileOutput_.clear();
        pendingLine_.clear();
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
            failCurrent(tr("cannot create a temporary file in %1: %2").arg(QDir::toNativeSeparators(folder_), reason));
            return;
        }
        ::flock(temporary_->handle(), LOCK_EX | LOCK_NB);
        temporaryPath_ = temporary_->fileName();

        process_ = new QProcess(this);
        process_->setProcessChannelMode(QProcess::MergedChannels);
        connect(process_, &QProcess::readyRead, this, &BatchConverter::collectOutput);
        connect(process_, &QProcess::finished, this, &BatchConverter::onProcessFinished);
        connect(process_, &QProcess::errorOccurred, this, &BatchConverter::onProcessError);
        process_->start(muxerPath_, muxerArguments(source_, temporaryPath_));
        return;
    }
    if (running_) {
        running_ = false;
        currentPercent_ = totalPercent_ = 100;
        emit progressChanged(currentPercent_, totalPercent_);
        emit batchFinished(false);
    }
}

void BatchConverter::collectOutput()
{
    if (!process_) return;
    pendingLine_ += process_->readAll();
    qsizetype end;
    while ((end = pendingLine_.indexOf('\n')) >= 0) {
        takeLine(pendingLine_.left(end));
        pendingLine_.remove(0, end + 1);
    }
    if (pendingLine_.size() > kLongestLine) {
        takeLine(pendingLine_);
        pendingLine_.clear();
    }
}

void BatchConverter::takeLine(const QByteArray& line)
{
    if (const auto progress = readProgressLine(line)) {
        currentPercent_ = progress->percent;
        secondsLeft_ = progress->secondsLeft;
        totalPercent_ = batchPercent(current_ - 1, total(), currentPercent_);
        emit progressChanged(currentPercent_, totalPercent_);
        return;
    }
    fileOutput_ += QString::fromUtf8(line);
    fileOutput_ += QLatin1Char('\n');
    if (fileOutput_.size() > kOutputKept) fileOutput_.remove(0, fileOutput_.size() - kOutputKept);
}

void BatchConverter::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!fileActive_) return;
    collectOutput();
    if (!pendingLine_.isEmpty()) takeLine(pendingLine_);
    pendingLine_.clear();
    if (status != QProcess::NormalExit) {
        failCurrent(tr("kovamux stopped unexpectedly"));
        return;
    }
    const MuxerOutcome outcome = readMuxerOutcome(source_, fileOutput_, exitCode);
    if (outcome.outcome == Outcome::Failed) {
        finishCurrent(outcome);
        return;
    }
    // The name may have been taken while the muxer ran: take the next free one.
    if (QFileInfo::exists(outputPath_)) outputPath_ = freeOutputPath(source_, folder_);
    if (!QFile::rename(temporaryPath_, outputPath_)) {
        failCurrent(tr("cannot rename the converted file to %1").arg(QDir::toNativeSeparators(outputPath_)));
        return;
    }
    temporaryPath_.clear();
    temporary_.reset();
    QFile::setPermissions(outputPath_, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                           QFile::ReadGroup | QFile::ReadOther);
    outputs_ << outputPath_;
    finishCurrent(outcome);
}

void BatchConverter::onProcessError(QProcess::ProcessError error)
{
    if (!fileActive_ || error != QProcess::FailedToStart) return;
    failCurrent(tr("cannot start %1: %2").arg(QDir::toNativeSeparators(muxerPath_), process_->errorString()));
}

void BatchConverter::removeTemporary()
{
    if (!temporaryPath_.isEmpty()) {
        QFile::remove(temporaryPath_);
        // What a muxer that could not clean up (killed) left behind.
        if (!process_ || process_->state() == QProcess::NotRunning) QFile::remove(muxerPendingPath(temporaryPath_));
    }
    temporaryPath_.clear();
    temporary_.reset();
}

void BatchConverter::failCurrent(const QString& reason)
{
    fileOutput_ += reason + QLatin1Char('\n');
    finishCurrent({Outcome::Failed, reason});
}

void BatchConverter::finishCurrent(const MuxerOutcome& outcome)
{
    fileActive_ = false;
    if (outcome.outcome == Outcome::Failed) {
        removeTemporary();
        failures_.append({source_, outcome.reason});
    } else {
        withWarnings_ += outcome.outcome == Outcome::ConvertedWithWarning;
        currentPercent_ = 100;
    }
    secondsLeft_ = -1;
    // A failed file counts as done for the batch's progress.
    totalPercent_ = batchPercent(current_, total(), 0);
    emit progressChanged(currentPercent_, totalPercent_);
    if (process_) {
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
    }
    emit fileFinished(current_ - 1, outcome);
    // The next file starts from the event loop, not from inside the
    // finished process's signal.
    if (running_) {
        const quint64 batch = batchNumber_;
        QTimer::singleShot(0, this, [this, batch] {
            if (batch == batchNumber_) startNext();
        });
    }
}

void BatchConverter::cancel()
{
    if (!running_) return;
    running_ = false;
    ++batchNumber_;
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
