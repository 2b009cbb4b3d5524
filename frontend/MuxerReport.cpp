/*
 * Turns what kovamux prints into values and words for the window. Lines starting with PROGRESS are
 * read one at a time by readProgressLine; readMuxerOutcome takes the whole output with the exit
 * code, skips those lines and gives an outcome with a reason. On the way the helpers strip
 * kovamux's prefixes, then reword known causes and warnings, and text they do not know passes
 * through as it is. Nothing is kept between calls.
 */
#include "frontend/MuxerReport.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace kova {

namespace {

// kovamux's code names ("KOVAMUX_OPEN_FAILURE") say nothing to a person.
// The name runs into the next word ("KOVAMUX_OPEN_FAILUREFile: x").
const QRegularExpression kCodeName(QStringLiteral("KOVAMUX_[A-Z0-9_]+?(?=File:|\\s|$)"));
// "File: <path> stream <n> (<codec>): video converted to MPEG-4 Part 2"
const QRegularExpression
    kConversion(QStringLiteral("^File: .* stream \\d+ \\(([^)]+)\\): (video|audio) converted to (.+)$"));
// "... ended early (cut short); recovered 60 video frames (2.40 s), 62% of the size it claims"
const QRegularExpression kCutShort(QStringLiteral("ended early.*\\b(\\d+)% of the size"));

// The line with kovamux's prefixes taken off: "WARNING: ", "ERROR: ", code
// names, and "File: <source>" where it names the file being converted (the
// row says which file it is).
QString withoutPrefixes(QString line, const QString& source)
{
    // The code name goes first, so that the prefix and then "File:" come to stand at the start of
    // the line, where the checks below look for them. For the source a.avi, "ERROR:
    // KOVAMUX_OPEN_FAILUREFile: a.avi: cannot read it" becomes "ERROR: File: a.avi: cannot read
    // it", then "File: a.avi: cannot read it", and at last "cannot read it".
    line.remove(kCodeName);
    for (const QString& prefix : {QStringLiteral("WARNING:"), QStringLiteral("ERROR:")})
        if (line.startsWith(prefix)) line = line.mid(prefix.size()).trimmed();
    const QString named = QStringLiteral("File: ") + source;
    if (line.startsWith(named)) {
        line = line.mid(named.size());
        if (line.startsWith(QLatin1Char(':'))) line = line.mid(1);
    }
    return line.trimmed();
}

// A cause line in the words a row shows.
QString plainCause(const QString& cause)
{
    // The fixed phrases are matched against kovamux's English wording; if that wording changes,
    // the row shows the raw cause instead.
    if (cause.contains(QStringLiteral("cannot read it: Invalid data found"))) return QStringLiteral("not a video file");
    if (cause.startsWith(QStringLiteral("it has no video stream")))
        return QStringLiteral("not a video file: it has no video stream");
    if (cause.contains(QStringLiteral("cannot read it: No such file or directory")))
        return QStringLiteral("the file is missing");
    return cause;
}

QString plainWarning(const QString& warning)
{
    // The word boundary in the pattern keeps the number whole: "62% of the size" gives 62 and not
    // just 2, although the part before it matches as much as it can.
    if (const auto m = kCutShort.match(warning); m.hasMatch())
        return QStringLiteral("the file ends early: %1 % recovered").arg(m.captured(1));
    return warning;
}

} // namespace

// The space belongs to the test: a line where "PROGRESS" runs on into other characters is not a
// progress line.
bool isProgressLine(const QByteArray& line) { return line.startsWith("PROGRESS "); }

// Expects "PROGRESS", percent, bytes written and seconds left, parted by single spaces; a doubled
// space makes an extra empty field and the line is turned down. "PROGRESS 104 2048 -7" gives 100
// percent, 2048 bytes and -1 seconds.
std::optional<MuxerProgress> readProgressLine(const QByteArray& line)
{
    if (!isProgressLine(line)) return std::nullopt;
    const QList<QByteArray> fields = line.trimmed().split(' ');
    if (fields.size() != 4) return std::nullopt;
    bool ok[3] = {};
    MuxerProgress p;
    p.percent = fields[1].toInt(&ok[0]);
    p.bytesWritten = fields[2].toLongLong(&ok[1]);
    p.secondsLeft = fields[3].toLongLong(&ok[2]);
    // A negative percentage or byte count makes the line invalid, whereas a negative time is
    // accepted and means unknown.
    if (!ok[0] || !ok[1] || !ok[2] || p.percent < 0 || p.bytesWritten < 0) return std::nullopt;
    p.percent = qMin(p.percent, 100);
    if (p.secondsLeft < 0) p.secondsLeft = -1;
    return p;
}

// The exit code alone decides between failure and success; the text only supplies the reason and,
// on success, tells whether there were warnings.
MuxerOutcome readMuxerOutcome(const QString& source, const QString& output, int exitCode)
{
    QStringList lines;
    for (const QString& raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Blank and progress lines are dropped here, so that the last line left can serve as the
        // cause of a failure below.
        if (!line.isEmpty() && !isProgressLine(line.toUtf8())) lines << line;
    }
    MuxerOutcome result;
    if (exitCode != 0) {
        // The cause follows kovamux's ERROR block on a line of its own; the
        // ERROR line itself is the fallback.
        qsizetype error = -1;
        // Searches backwards for the last ERROR line. The index is tested before it is lowered, so
        // the search begins at the last line, and an empty output leaves error at -1.
        for (qsizetype i = lines.size(); i-- > 0 && error < 0;)
            if (lines[i].startsWith(QStringLiteral("ERROR:"))) error = i;
        QString cause;
        // Takes the very last line of the output, and only if something follows the ERROR line.
        // Each later step runs only while the cause is still empty; with no output and exit code 3
        // it ends as "kovamux ended with exit code 3".
        if (error >= 0 && error + 1 < lines.size()) cause = withoutPrefixes(lines.last(), source);
        if (cause.isEmpty() && error >= 0) cause = withoutPrefixes(lines[error], source);
        if (cause.isEmpty()) cause = QStringLiteral("kovamux ended with exit code %1").arg(exitCode);
        result.outcome = Outcome::Failed;
        result.reason = plainCause(cause);
        return result;
    }
    QStringList warnings, conversions;
    for (const QString& line : lines) {
        // Conversions are collected apart from warnings, because a converted codec alone does not
        // make the outcome a warning. "File: a.avi stream 0 (wmv3): video converted to MPEG-4 Part
        // 2" becomes "video codec WMV 9 converted to MPEG-4 Part 2".
        if (const auto m = kConversion.match(line); m.hasMatch()) {
            conversions << QStringLiteral("%1 codec %2 converted to %3")
                               .arg(m.captured(2), codecDisplayName(m.captured(1)), m.captured(3));
        } else if (line.startsWith(QStringLiteral("WARNING:"))) {
            const QString text = plainWarning(withoutPrefixes(line, source));
            // A warning that reads the same after rewording is listed once, however often kovamux
            // printed it.
            if (!text.isEmpty() && !warnings.contains(text)) warnings << text;
        }
    }
    // The reason can be filled even for a plain Converted, when only conversions were found.
    // Warnings stand before conversions in it.
    result.outcome = warnings.isEmpty() ? Outcome::Converted : Outcome::ConvertedWithWarning;
    result.reason = (warnings + conversions).join(QStringLiteral("; "));
    return result;
}

QString codecDisplayName(const QString& ffmpegName)
{
    // Built on the first call and shared by later ones. The keys are lower case and matched
    // exactly.
    static const QHash<QString, QString> names = {
        {QStringLiteral("h264"), QStringLiteral("H.264")},
        {QStringLiteral("hevc"), QStringLiteral("H.265")},
        {QStringLiteral("mpeg4"), QStringLiteral("MPEG-4 Part 2")},
        {QStringLiteral("mpeg1video"), QStringLiteral("MPEG-1")},
        {QStringLiteral("mpeg2video"), QStringLiteral("MPEG-2")},
        {QStringLiteral("mjpeg"), QStringLiteral("Motion JPEG")},
        {QStringLiteral("msmpeg4v2"), QStringLiteral("MS MPEG-4 v2")},
        {QStringLiteral("msmpeg4v3"), QStringLiteral("MS MPEG-4 v3")},
        {QStringLiteral("wmv1"), QStringLiteral("WMV 7")},
        {QStringLiteral("wmv2"), QStringLiteral("WMV 8")},
        {QStringLiteral("wmv3"), QStringLiteral("WMV 9")},
        {QStringLiteral("flv1"), QStringLiteral("Flash Video")},
        {QStringLiteral("theora"), QStringLiteral("Theora")},
        {QStringLiteral("aac"), QStringLiteral("AAC")},
        {QStringLiteral("ac3"), QStringLiteral("AC-3")},
        {QStringLiteral("eac3"), QStringLiteral("E-AC-3")},
        {QStringLiteral("mp3"), QStringLiteral("MP3")},
        {QStringLiteral("mp2"), QStringLiteral("MP2")},
        {QStringLiteral("opus"), QStringLiteral("Opus")},
        {QStringLiteral("vorbis"), QStringLiteral("Vorbis")},
        {QStringLiteral("flac"), QStringLiteral("FLAC")},
        {QStringLiteral("wmav1"), QStringLiteral("WMA 1")},
        {QStringLiteral("wmav2"), QStringLiteral("WMA 2")},
    };
    // Names outside the table fall back in two steps: the pcm_ family, such as pcm_s16le, becomes
    // "PCM", and others are put in capitals, so vp9 becomes "VP9".
    if (const auto it = names.constFind(ffmpegName); it != names.constEnd()) return *it;
    if (ffmpegName.startsWith(QStringLiteral("pcm_"))) return QStringLiteral("PCM");
    return ffmpegName.toUpper();
}

// Shows at most two units and cuts off the rest: 65 gives "1 min 05 s" and 3725 gives "1 h 02
// min". A negative value, which stands for an unknown time, gives an empty string.
QString durationText(qint64 seconds)
{
    if (seconds < 0) return {};
    if (seconds < 60) return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace kova
