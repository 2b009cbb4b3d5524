/*
 * Turns a ProgressState into console text, either one line redrawn in place or a new line for each
 * higher percentage. Both reporters take the percentage and the time left from a ProgressMeasure,
 * whose clocks are set again in start(), so that call belongs before the first update(). One
 * reporter drops updates by time, the other by percentage. finish() then writes the closing state,
 * unless a PROGRESS line has already given 100.
 */
#include "cli/ProgressDisplay.h"

#include "core/Console.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kova {

int ProgressMeasure::percent(const ProgressState& state)
{
    if (state.framesTotal <= 0) return -1;
    const double part =
        std::clamp(static_cast<double>(state.framesDone) / static_cast<double>(state.framesTotal), 0.0, 1.0);
    // The small addition keeps floor from losing a percent to rounding: 29 of 100 frames in a
    // single part gives 28.999999999999996, which must count as 29.
    const auto p = static_cast<std::int64_t>(std::floor(100 * (state.partBefore + state.partShare * part) + 1e-9));
    return static_cast<int>(p < 0 ? 0 : (p > 100 ? 100 : p));
}

double ProgressMeasure::elapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::int64_t ProgressMeasure::secondsLeft(const ProgressState& state) const
{
    if (state.framesTotal <= 0 || state.framesDone <= 0) return -1;
    const std::int64_t remaining = std::max<std::int64_t>(0, state.framesTotal - state.framesDone);
    const double inPart = std::chrono::duration<double>(std::chrono::steady_clock::now() - partStarted).count();
    const double perFrame = inPart / static_cast<double>(state.framesDone);
    // The parts after this one, at the pace of this one by their shares.
    const double after = std::max(0.0, 1 - state.partBefore - state.partShare);
    const double later =
        state.partShare > 0 ? perFrame * static_cast<double>(state.framesTotal) * after / state.partShare : 0;
    return static_cast<std::int64_t>(perFrame * static_cast<double>(remaining) + later + 0.5);
}

// Units are decimal, so 12345678 bytes gives "12.3 MB".
std::string formatSize(std::uint64_t bytes)
{
    char text[32];
    if (bytes >= 1000ull * 1000 * 1000)
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    else if (bytes >= 1000ull * 1000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    return text;
}

std::string formatDuration(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 carries over to "1:00"; a negative time
    // counts as 0.
    const auto whole = static_cast<std::int64_t>(seconds < 0 ? 0 : seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", whole / 3600, static_cast<int>(whole / 60 % 60),
                      static_cast<int>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(whole / 60), static_cast<int>(whole % 60));
    return text;
}

std::string formatSpeed(const ProgressState& state, double elapsedSeconds)
{
    // The lower limit on the elapsed time avoids dividing by zero and wild figures in the first
    // moments.
    if (!state.converting || state.secondsWritten <= 0 || elapsedSeconds <= 0.05) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.1fx", state.secondsWritten / elapsedSeconds);
    return text;
}

void StatusLineProgress::start()
{
    // The clock runs from the first title: a menu build writes several.
    if (!begun_) measure_.started = std::chrono::steady_clock::now();
    measure_.partStarted = std::chrono::steady_clock::now();
    begun_ = true;
    // A cleared time marks that nothing is drawn yet, so the first update of each title passes the
    // time check.
    lastDrawn_ = {};
    lastWidth_ = 0;
}

void StatusLineProgress::update(const ProgressState& state)
{
    const auto now = std::chrono::steady_clock::now();
    if (lastDrawn_ != std::chrono::steady_clock::time_point{} && now - lastDrawn_ < std::chrono::milliseconds(100))
        return;
    lastDrawn_ = now;
    draw(state);
}

void StatusLineProgress::finish(const ProgressState& state)
{
    ProgressState whole = state;
    // The total may be more than the frames that came: 990 of 1000 is drawn as 990 of 990, so the
    // part counts as complete and has no time left.
    if (whole.framesTotal > 0 && whole.framesDone < whole.framesTotal) whole.framesTotal = whole.framesDone;
    draw(whole);
}

void StatusLineProgress::draw(const ProgressState& state)
{
    std::string line = "\r";
    const int percent = ProgressMeasure::percent(state);
    char part[64];
    if (percent >= 0) {
        std::snprintf(part, sizeof part, "%3d%%  ", percent);
        line += part;
    }
    line += formatSize(state.bytesWritten) + " written";
    const double elapsed = measure_.elapsedSeconds();
    if (elapsed > 0.05) line += "  " + formatSize(static_cast<std::uint64_t>(state.bytesWritten / elapsed)) + "/s";
    if (const std::int64_t left = measure_.secondsLeft(state); left >= 0)
        line += "  " + formatDuration(static_cast<double>(left)) + " left";
    if (const std::string speed = formatSpeed(state, elapsed); !speed.empty()) line += "  " + speed;
    // Spaces wipe what a longer line drew before.
    const std::size_t width = line.size();
    if (width < lastWidth_) line.append(lastWidth_ - width, ' ');
    lastWidth_ = width;
    console().write(line);
    console().flush();
}

void ProgressLines::start()
{
    measure_.started = std::chrono::steady_clock::now();
    measure_.partStarted = measure_.started;
    lastPercent_ = -1;
}

void ProgressLines::update(const ProgressState& state)
{
    const int percent = ProgressMeasure::percent(state);
    // An unknown percentage is -1, never above lastPercent_, so without a frame count only
    // finish() writes a line.
    if (percent > lastPercent_) emit(percent, state);
}

void ProgressLines::finish(const ProgressState& state)
{
    if (lastPercent_ < 100) emit(100, state);
}

void ProgressLines::emit(int percent, const ProgressState& state)
{
    lastPercent_ = percent;
    std::int64_t left = percent >= 100 ? 0 : measure_.secondsLeft(state);
    // An estimate not yet possible is written as 0, so the line keeps its three numbers and no
    // negative one.
    if (left < 0) left = 0;
    console().printf("PROGRESS %d %" PRIu64 " %" PRId64 "\n", percent, state.bytesWritten, left);
    console().flush();
}

} // namespace kova
