#pragma once
// Converts a list of sources one after the other by running kovamux in remux
// mode into a temporary file in the output folder, then renaming it to the
// output name. Watches its own kovamux process: its progress from the size of
// the temporary file, its result from its exit status.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QTemporaryFile;

namespace kova {

enum class FileState { Waiting = 0, Converting = 1, Done = 2, Failed = 3 };

class BatchConverter : public QObject {
    Q_OBJECT
public:
    struct Failure {
        QString source;
        QString reason;   // the muxer's ERROR line, or what else went wrong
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
    int current() const { return current_; }   // 1-based, 0 before the first
    const QString& muxerPath() const { return muxerPath_; }
    const QString& temporaryPath() const { return temporaryPath_; }
    const QString& outputPath() const { return outputPath_; }
    const QList<Failure>& failures() const { return failures_; }
    const QStringList& outputs() const { return outputs_; }
    int currentPercent() const { return currentPercent_; }
    int totalPercent() const { return totalPercent_; }

    // The name under which kovamux writes its output until it is complete
    // (a dot, the file name, ".kovamux-partial", in the same folder).
    static QString muxerPendingPath(const QString& output);
    // Removes the temporary files of batches that are gone from the folder:
    // hidden ".clipmill-*.avi" files that no running batch holds.
    static void removeStaleTemporaries(const QString& folder);

    // How often the temporary file's size is read while the muxer runs.
    void setPollInterval(int milliseconds) { timer_.setInterval(milliseconds); }

signals:
    void fileStarted(int index, const QString& source);
    void progressChanged(int currentPercent, int totalPercent);
    void fileFinished(int index, bool converted, const QString& reason);
    void batchFinished(bool cancelled);

private:
    void startNext();
    void poll();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void collectOutput();
    void finishCurrent(bool converted, const QString& reason);
    void removeTemporary();
    QString errorLine() const;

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
    qint64 sourceSize_ = 0;
    int currentPercent_ = 0;
    int totalPercent_ = 0;
    QProcess* process_ = nullptr;
    QByteArray output_;
    QTimer timer_;
    QList<Failure> failures_;
    QStringList outputs_;
};

} // namespace kova
