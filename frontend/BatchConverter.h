#pragma once
// Converts a list of sources one after the other by running kovamux in remux
// mode (converting what a title cannot hold as it is) into a temporary file in
// the output folder, then renaming it to the output name. Watches its own
// kovamux process: its progress from its progress lines, its result from its
// exit status and its cause, warning and conversion lines.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "frontend/MuxerReport.h"

#include <memory>

class QTemporaryFile;

namespace kova {

enum class FileState { Waiting = 0, Converting = 1, Done = 2, Failed = 3, DoneWithWarning = 4 };

class BatchConverter : public QObject {
    Q_OBJECT
public:
    struct Failure {
        QString source;
        QString reason; // in plain words, from the muxer's cause line or what else went wrong
    };

    explicit BatchConverter(QString muxerPath, QObject* parent = nullptr);
    ~BatchConverter() override;

    // Starts converting the sources into the folder; false when a batch runs
    // already or there is nothing to do.
    bool start(const QStringList& sources, const QString& outputFolder);
    // Stops the running muxer (asked to end first, so that it removes its
    // own temporary file, then killed if it does not), removes the batch's
    // temporary file and ends the batch; files converted so far are kept.
    void cancel();

    bool isRunning() const { return running_; }
    int total() const { return int(sources_.size()); }
    int current() const { return current_; } // 1-based, 0 before the first
    const QString& muxerPath() const { return muxerPath_; }
    const QString& temporaryPath() const { return temporaryPath_; }
    const QString& outputPath() const { return outputPath_; }
    const QList<Failure>& failures() const { return failures_; }
    const QStringList& outputs() const { return outputs_; }
    int withWarnings() const { return withWarnings_; }
    int currentPercent() const { return currentPercent_; }
    int totalPercent() const { return totalPercent_; }
    // The current file's time left as kovamux estimates it (-1: not known).
    qint64 secondsLeft() const { return secondsLeft_; }
    // What kovamux printed for the current (or last) file, without its
    // progress lines.
    const QString& fileOutput() const { return fileOutput_; }
    // The arguments kovamux is run with for a source and a temporary output.
    static QStringList muxerArguments(const QString& source, const QString& output);
    // The batch's percentage when `done` of `total` files are finished and the
    // current one is at `filePercent`.
    static int batchPercent(int done, int total, int filePercent);

    // The name under which kovamux writes its output until it is complete
    // (a dot, the file name, ".kovamux-partial", in the same folder).
    static QString muxerPendingPath(const QString& output);
    // Removes the temporary files of batches that are gone from the folder:
    // hidden ".clipmill-*.avi" files that no running batch holds.
    static void removeStaleTemporaries(const QString& folder);

signals:
    void fileStarted(int index, const QString& source);
    void progressChanged(int currentPercent, int totalPercent);
    // `outcome.reason` in plain words; the whole output is in fileOutput().
    void fileFinished(int index, const MuxerOutcome& outcome);
    void batchFinished(bool cancelled);

private:
    void startNext();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void collectOutput();
    void takeLine(const QByteArray& line);
    void finishCurrent(const MuxerOutcome& outcome);
    void failCurrent(const QString& reason);
    void removeTemporary();

    QString muxerPath_;
    QString folder_;
    QStringList sources_;
    int current_ = 0;
    bool running_ = false;
    quint64 batchNumber_ = 0;
    bool fileActive_ = false;
    QString source_;
    QString outputPath_;
    QString temporaryPath_;
    // Held open and locked while the batch owns the temporary name.
    std::unique_ptr<QTemporaryFile> temporary_;
    int currentPercent_ = 0;
    int totalPercent_ = 0;
    qint64 secondsLeft_ = -1;
    QProcess* process_ = nullptr;
    QByteArray pendingLine_; // a line not ended yet
    QString fileOutput_;
    QList<Failure> failures_;
    QStringList outputs_;
    int withWarnings_ = 0;
};

} // namespace kova
