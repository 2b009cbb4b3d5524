/*
 * Prepares the second pass of a two-pass conversion and afterwards checks the size of the written
 * title. The rate plan in the options is the state in common: it names the video to convert,
 * measures its pictures in the first pass, and is then given the bits to share over them. A title
 * without such a source is taken as copied video, whose size can only be estimated and compared
 * with the target. Where the input states its length, an impossible target is refused before the
 * slow first pass. Failures note their cause before the code is returned.
 */
#include "transcode/TwoPass.h"

#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/Progress.h"
#include "transcode/CodecOpen.h"
#include "transcode/Demuxer.h"
#include "transcode/RatePlan.h"
#include "transcode/TitleSize.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace kova {

namespace {

constexpr std::uint16_t kAc3Tag = 0x2000;

// The title's tracks as the size arithmetic counts them, for a video of
// that many pictures at that frame rate: the other tracks' data at their
// rates, for the video's length (audio is filled or cut to it).
TitleLayout layoutOf(MuxEngine& engine, std::int64_t pictures, double frameRate, std::int64_t joinedBytes)
{
    TitleLayout l;
    l.otherBytes = static_cast<double>(joinedBytes);
    l.pictures = pictures;
    // 3000 pictures at 25 a second make 120 s; a frame rate of 0 gives a length of 0, and then the
    // audio adds nothing.
    l.seconds = frameRate > 0 ? static_cast<double>(pictures) / frameRate : 0;
    l.tracks = engine.trackCount();
    for (int i = 0; i < engine.trackCount(); ++i) {
        const InputFile& t = engine.track(i);
        // Tracks that are not audio count only through the number of tracks; their data is not
        // estimated.
        if (!t.isAudio()) continue;
        const WaveFormat& f = t.audio.format;
        // At 48000 Hz, 120 s of audio come to 3750 chunks of AC-3 or 5000 of the other formats.
        // Fractions are kept, as this is an estimate.
        l.otherBytes += static_cast<double>(f.avgBytesPerSec) * l.seconds;
        // A chunk for each frame of 1152 samples (MPEG audio) or 1536 (AC-3).
        l.otherChunks += static_cast<double>(f.samplesPerSec) * l.seconds / (f.formatTag == kAc3Tag ? 1536 : 1152);
    }
    return l;
}

std::string rateText(double bitsPerSecond)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f kbit/s", bitsPerSecond / 1000);
    return text;
}

// A video copied as it is: its title is about the size of the files it
// comes from. A size that title meets gets a WARNING, another is refused.
Result copiedVideo(MuxEngine& engine, const TwoPassRequest& request, const std::string& path)
{
    // Without a target size there is nothing to miss, so the copy goes on with a warning.
    // Returning here also keeps the division by targetBytes below from meeting a zero.
    if (request.targetBytes <= 0) {
        beginWarning();
        console().printf("File: %s: its video is copied as it is (MPEG-4 Part 2), so there is no second pass for it; "
                         "give --reencode-video to convert it in two passes\n",
                         path.c_str());
        return KOVAMUX_SUCCESS;
    }
    // A set counts each path once: video and audio tracks out of one 700 MB file add 700 MB, not
    // 1400.
    std::set<std::string> files;
    for (int i = 0; i < engine.trackCount(); ++i) files.insert(engine.track(i).path());
    std::int64_t about = request.joinedBytes;
    // A negative size from fileSize64 counts as 0 instead of lowering the sum.
    for (const std::string& f : files) about += std::max<std::int64_t>(0, fileSize64(f));
    const double share = static_cast<double>(about) / static_cast<double>(request.targetBytes);
    const std::string what = "File: " + path +
                             ": its video is copied as it is (MPEG-4 Part 2) and cannot be brought "
                             "to a size: the title comes to about " +
                             sizeText(about);
    // For a target of 734003200 bytes, estimates from 711983104 to 737673216 pass.
    if (share >= kSmallestShare && share <= kLargestShare) {
        beginWarning();
        console().printf("%s, which meets --target-size %s\n", what.c_str(), request.targetText.c_str());
        return KOVAMUX_SUCCESS;
    }
    noteFailureCause(what + ", not within 97 % to 100.5 % of --target-size " + request.targetText + " (" +
                     sizeText(request.targetBytes) + "); convert it to that size with --transcode --reencode-video");
    return KOVAMUX_FAILURE;
}

} // namespace

Result prepareSecondPass(MuxEngine& engine, const TranscodeOptions& options, const TwoPassRequest& request,
                         std::string& input)
{
    RatePlan* plan = options.ratePlan.get();
    // A name already in `input` is kept here; otherwise the first video track gives it. Once the
    // plan is known to have a source, that source's path replaces it.
    for (int i = 0; i < engine.trackCount() && input.empty(); ++i)
        if (engine.track(i).isVideo()) input = engine.track(i).path();
    if (!plan || !plan->hasSource()) {
        if (input.empty()) {
            noteFailureCause("--target-size and --two-pass size a title's video, and this title has none");
            return KOVAMUX_NO_TRACK;
        }
        // The path the plan recorded for a copied video goes before the one found among the
        // tracks.
        return copiedVideo(engine, request, plan && !plan->copied().empty() ? plan->copied() : input);
    }
    const PlanSource& source = plan->source();
    input = source.input->path();
    const PlayerProfile& profile = source.profile;

    // The sizes that can work, from the length the input states, before
    // any picture is decoded.
    std::int64_t stated = 0;
    // Stays 0 when no video track states a frame count, which puts the size check off until the
    // pictures are counted. With several video tracks the last one's count is used.
    for (int i = 0; i < engine.trackCount(); ++i)
        if (engine.track(i).isVideo()) stated = engine.track(i).frameCount();
    // Used both before and after the first pass, with whichever layout is known by then. Both
    // bounds are themselves accepted sizes.
    auto refuseSize = [&](const TitleLayout& layout) -> Result {
        const SizeBounds bounds = sizeBounds(layout, source.width, source.height, profile);
        if (request.targetBytes >= bounds.smallest && request.targetBytes <= bounds.largest) return KOVAMUX_SUCCESS;
        char picture[128];
        std::snprintf(picture, sizeof picture, "%s of %d x %d pictures at %.3g frames a second",
                      shortTimeText(layout.seconds).c_str(), source.width, source.height, source.frameRate);
        const std::string range =
            "; sizes from " + sizeText(bounds.smallest) + " to " + sizeText(bounds.largest) + " work: give one of them";
        const std::string given = "--target-size " + request.targetText + " (" + sizeText(request.targetBytes) + ")";
        // The figures in these messages repeat constants of the size arithmetic: 0.04 is
        // kLeastBitsPerPixel, and 0.9 and 20000e3 are kRateShare and kUnboundedBitRate in
        // TitleSize.cpp. Change them together, or the message gives another rate than the bounds
        // were worked out from. A player limit of 4000 kbit/s is shown as 3600 kbit/s.
        if (request.targetBytes < bounds.smallest)
            noteFailureCause(given + " is too small for the pictures of " + input + ": " + picture +
                             " with the other tracks need at least " + sizeText(bounds.smallest) +
                             " (0.04 bit a pixel; fewer bits leave little but blocks)" + range);
        else
            noteFailureCause(
                given + " is more than a " + profile.name + " player takes for " + picture + ": at " +
                rateText(profile.maxBitRate > 0 ? 0.9 * static_cast<double>(profile.maxBitRate) : 20000e3) +
                " of video the title comes to " + sizeText(bounds.largest) + range);
        return KOVAMUX_FAILURE;
    };
    if (request.targetBytes > 0 && stated > 0) {
        const TitleLayout layout = layoutOf(engine, stated, source.frameRate, request.joinedBytes);
        if (Result r = refuseSize(layout); r != KOVAMUX_SUCCESS) return r;
    }

    // The first pass, the first share of the progress.
    ProgressReporter* reporter = progressReporter();
    ProgressState state;
    state.framesTotal = stated;
    state.converting = true;
    state.partShare = kFirstPassShare;
    if (reporter) reporter->start();
    std::string error;
    const bool measured = plan->measure(
        [&](std::int64_t pictures) {
            if (!reporter) return;
            // Inputs can hold more pictures than they state, so the count is capped at the total
            // the reporter was given.
            state.framesDone = std::min(pictures, stated);
            reporter->update(state);
        },
        error);
    if (!measured) {
        noteFailureCause("File: " + input + ": the first pass over the video failed: " + error);
        return KOVAMUX_READ_FAILURE;
    }
    engine.setProgressPart(kFirstPassShare);

    // The video's bits, from what the first pass counted.
    const TitleLayout layout = layoutOf(engine, plan->pictures(), source.frameRate, request.joinedBytes);
    double videoBits = 0;
    if (request.targetBytes > 0) {
        // A stated length has already been through this check; otherwise the counted pictures give
        // the first length to check with.
        if (stated <= 0)
            if (Result r = refuseSize(layout); r != KOVAMUX_SUCCESS) return r;
        videoBits = videoBitsFor(request.targetBytes, layout);
    } else {
        // The bit rate is given in kbit/s and capped at the player's full limit, not at the 0.9
        // share used for size bounds. 2000 kbit/s over 120 s gives 240000000 bits.
        double rate = 1000.0 * request.videoBitrate;
        if (profile.limitsRate()) rate = std::min(rate, static_cast<double>(profile.maxBitRate));
        videoBits = rate * layout.seconds;
    }
    // The bits are shared over the pictures measured above, so this has to follow measure().
    plan->share(videoBits);
    return KOVAMUX_SUCCESS;
}

void reportTargetSize(const std::string& output, const TwoPassRequest& request)
{
    const std::int64_t size = fileSize64(output);
    // A negative size means the file's size could not be had, and then nothing is reported.
    if (request.targetBytes <= 0 || size < 0) return;
    const double share = static_cast<double>(size) / static_cast<double>(request.targetBytes);
    if (share >= kSmallestShare && share <= kLargestShare) return;
    beginWarning();
    // Only a title that is too small gets the reason about the quantizer; one that is too large
    // gets just its percentage. 650 MiB against a target of 700 MiB reads 92.9 %.
    console().printf("File: %s: the title comes to %s, %.1f %% of --target-size %s%s\n", output.c_str(),
                     sizeText(size).c_str(), 100 * share, request.targetText.c_str(),
                     share < kSmallestShare ? ": its pictures take no more bits even at the finest quantizer the "
                                              "player allows"
                                            : "");
}

} // namespace kova
