#pragma once
// SIGINT and SIGTERM as a Qt signal: the handler only writes the signal
// number into a pipe, and the event loop turns it into stopRequested, so
// the program can stop its muxer and remove its temporary file before it
// ends. One object per program.
#include <QObject>

class QSocketNotifier;

namespace kova {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The signal that arrived first (0: none yet).
    int received() const { return received_; }
    // Ends the process as that signal would, once everything is cleaned up.
    [[noreturn]] static void endWith(int signal);

signals:
    void stopRequested(int signal);

private:
    void onReadable();

    QSocketNotifier* notifier_ = nullptr;
    int received_ = 0;
};

} // namespace kova
