#pragma once
// SIGINT and SIGTERM as a Qt signal: the handler only writes the signal
// number into a pipe, and the event loop turns it into stopRequested, so
// the program can stop its muxer and remove its temporary file before it
// ends. One object per program.
#include <QObject>

namespace kova {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // The signal that arrived first (0: none yet); once everything is
    // cleaned up, endWithSignal() (core/Interrupt.h) ends the process with it.
    int received() const { return received_; }

signals:
    void stopRequested(int signal);

private:
    void onReadable();

    int received_ = 0;
};

} // namespace kova
