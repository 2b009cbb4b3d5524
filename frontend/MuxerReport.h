#pragma once
// What Clipmill reads from kovamux: its progress lines while it runs, and,
// once it has ended, what became of the file in plain words, taken from its
// cause, warning and conversion lines.
#include <QByteArray>
#include <QString>

#include <optional>

namespace kova {

// "PROGRESS <percent> <bytes written> <seconds left>".
struct MuxerProgress {
    int percent = 0;
    qint64 bytesWritten = 0;
    qint64 secondsLeft = -1; // -1: not known
};
std::optional<MuxerProgress> readProgressLine(const QByteArray& line);
bool isProgressLine(const QByteArray& line);

enum class Outcome { Converted, ConvertedWithWarning, Failed };

struct MuxerOutcome {
    Outcome outcome = Outcome::Failed;
    // Plain words: why it failed, what it warned about, which streams were
    // converted rather than copied (joined by "; "); empty when nothing is to
    // be said.
    QString reason;
};

// Reads kovamux's whole output for one source (progress lines may be in it)
// and its exit code.
MuxerOutcome readMuxerOutcome(const QString& source, const QString& output, int exitCode);

// A codec as people know it, from FFmpeg's short name ("h264" -> "H.264").
QString codecDisplayName(const QString& ffmpegName);

// "45 s", "3 min 05 s", "1 h 02 min"; empty for a negative count.
QString durationText(qint64 seconds);

} // namespace kova
