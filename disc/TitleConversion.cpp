/*
 * Muxes one planned file into a title, as it is or through the converter, then opens the result
 * again and reads its frame rate, frame count, key frames and track languages. Chapters are placed
 * only after that reading, because their marks move to the key frames the written file really has.
 * Tracks are named before the mux, since the languages are later read from those names in the
 * file. A failed mux or reading ends in a KovaException, while moved or dropped chapters only give
 * a note on the console.
 */
#include "disc/TitleConversion.h"

#include "core/Console.h"
#include "core/FailureCause.h"
#include "core/KovaException.h"
#include "core/ResultCodes.h"
#include "core/StreamName.h"
#include "mux/MuxSession.h"
#include "project/ProjectModelBuilder.h"
#include "project/ProjectRecords.h"
#include "transcode/ConvertedInput.h"
#include "transcode/FFmpegHandles.h"
#include "transcode/RatePlan.h"
#include "transcode/TwoPass.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>

namespace kova {

namespace {

std::string clock(double seconds)
{
    char text[32];
    const int whole = static_cast<int>(seconds);
    std::snprintf(text, sizeof text, "%d:%02d:%05.2f", whole / 3600, whole / 60 % 60, seconds - whole / 60 * 60);
    return text;
}

// A complete stream name for every audio and subtitle track that has none
// ("Audio - de;01" from a name that says only the language), so that the
// title's tracks keep their languages and the project takes them as they are.
void nameTracks(MuxEngine& engine)
{
    for (int i = 0; i < engine.trackCount(); ++i) {
        InputFile& track = engine.track(i);
        if (!track.isAudio() && !track.isSubtitle()) continue;
        const ProjectStreamType type = track.isAudio() ? ProjectStreamType::Audio : ProjectStreamType::Subtitle;
        if (isCompleteStreamName(type, track.name())) continue;
        StreamNameData data;
        parseStreamName(track.name(), data);
        track.setName(completeStreamName(type, toUtf16(data.language)));
    }
}

// What is read back from the written title. Key frames are frame numbers, not times, and 25 stands
// as the rate when the stream states no usable one.
struct TitleFile {
    double frameRate = 25;
    long long frames = 0;
    std::vector<long long> keyFrames;
    std::vector<std::string> audio;
    std::vector<std::string> subtitles;
};

// The language comes from the stream's title tag, cut to its first two characters; a stream
// without the tag gives an empty string, which still holds the track's place in the list.
std::string languageOf(const AVStream* st)
{
    const AVDictionaryEntry* e = av_dict_get(st->metadata, "title", nullptr, 0);
    if (!e || !e->value) return {};
    StreamNameData data;
    parseStreamName(e->value, data);
    return data.language.substr(0, 2);
}

TitleFile readTitleFile(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        throw KovaException("File: " + path + ": the title written cannot be read back");
    Format input(raw);
    avformat_find_stream_info(raw, nullptr);
    TitleFile title;
    int video = -1;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* st = raw->streams[i];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            title.audio.push_back(languageOf(st));
        } else if (video < 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // Only the first video stream gets here; a stream that is neither this one nor audio
            // falls to the branch below.
            video = static_cast<int>(i);
            const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) title.frameRate = av_q2d(rate);
            // Zero when the container does not state the count; the packets counted further down
            // then take its place.
            title.frames = st->nb_frames;
        } else {
            title.subtitles.push_back(languageOf(st)); // the subtitle pictures, a video stream to FFmpeg
        }
    }
    if (video < 0) throw KovaException("File: " + path + ": the title written holds no video");
    Packet packet(av_packet_alloc());
    const AVRational base = raw->streams[video]->time_base;
    long long seen = 0;
    // The key flag is on the packets, so the whole file is read through, without decoding.
    while (av_read_frame(raw, packet.get()) >= 0) {
        if (packet->stream_index == video) {
            ++seen;
            if (packet->flags & AV_PKT_FLAG_KEY) {
                const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                // Time stamp to frame number: with a time base of 1/1000 and 25 frames per second,
                // 4000 is 4 seconds and so frame 100. Rounding absorbs stamps that fall slightly
                // beside the frame.
                title.keyFrames.push_back(
                    static_cast<long long>(std::llround(static_cast<double>(ts) * av_q2d(base) * title.frameRate)));
            }
        }
        av_packet_unref(packet.get());
    }
    if (title.frames <= 0) title.frames = seen;
    // chaptersOnKeyFrames searches this list by halves and needs it sorted; frame 0 is put in
    // front so that a mark before the first key frame has a place to land.
    std::sort(title.keyFrames.begin(), title.keyFrames.end());
    if (title.keyFrames.empty() || title.keyFrames.front() != 0) title.keyFrames.insert(title.keyFrames.begin(), 0);
    return title;
}

} // namespace

// With key frames 0, 100 and 200 at 25 frames per second, marks at 0, 4, 6 and 9 seconds are
// frames 0, 100, 150 and 225. They land on 0, 100, 100 and 200: the third is dropped, kept holds
// 0, 1, 3 and moved holds false, false, true. The three lists run in parallel.
KeyFrameChapters chaptersOnKeyFrames(const std::vector<double>& starts, double frameRate,
                                     const std::vector<long long>& keyFrames)
{
    KeyFrameChapters out;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const long long marked = static_cast<long long>(std::floor(starts[k] * frameRate + 0.5));
        auto after = std::upper_bound(keyFrames.begin(), keyFrames.end(), marked);
        // upper_bound gives the first key frame past the mark, so the one before it lies at or
        // before the mark.
        const long long frame = after == keyFrames.begin() ? 0 : *(after - 1);
        if (!out.frames.empty() && frame <= out.frames.back()) continue;
        out.frames.push_back(frame);
        out.kept.push_back(k);
        out.moved.push_back(frame != marked);
    }
    return out;
}

DiscTitle convertTitle(const PlannedTitle& plan, const std::string& file, TranscodeOptions options,
                       std::int64_t targetBytes)
{
    MuxSession session;
    if (session.setOutput(file) != KOVAMUX_SUCCESS)
        throw KovaException("File: " + file + ": the title cannot be written there");
    // A cause left by earlier work must not be reported for this title.
    clearFailureCause();
    const bool copied = takenAsItIs(plan.path, ConvertedRole::All, -1);
    Result r = KOVAMUX_SUCCESS;
    if (copied) {
        r = session.addFile(plan.path, 0, 0);
    } else {
        options.keepsChapters = true;
        // Asks for a key frame at each mark, so that the chapters of a converted title can stay
        // where they were marked.
        for (const PlannedChapter& c : plan.chapters) options.keyFrameTimes.push_back(c.start);
        // Must be in the options before the input is added: both calls below get the same options,
        // and through the shared pointer the same plan.
        if (targetBytes > 0) options.ratePlan = std::make_shared<RatePlan>();
        r = addConvertedInput(*session.engine(), plan.path, ConvertedRole::All, -1, {}, 0, options);
        if (r == KOVAMUX_SUCCESS && targetBytes > 0) {
            const TwoPassRequest sizing{targetBytes, std::to_string(targetBytes), 0, 0};
            std::string input;
            r = prepareSecondPass(*session.engine(), options, sizing, input);
        }
    }
    if (r == KOVAMUX_SUCCESS) {
        nameTracks(*session.engine());
        session.setFileTestWarnings(true);
        r = session.mux();
    }
    if (r != KOVAMUX_SUCCESS) {
        // Copied before the clear, which would lose it; the description of the result code stands
        // in when no cause was recorded.
        std::string why = failureCause().empty() ? resultDescription(r) : failureCause();
        clearFailureCause();
        throw KovaException("File: " + plan.path + ": its title cannot be made (" + resultCodeName(r) + "): " + why);
    }

    const TitleFile written = readTitleFile(file);
    DiscTitle title;
    title.plan = plan;
    title.file = file;
    title.frameRate = written.frameRate;
    title.frames = written.frames;
    title.audioLanguages = written.audio;
    title.subtitleLanguages = written.subtitles;
    // The subtitles the file shows unless told otherwise.
    for (std::size_t k = 0; k < plan.subtitles.size() && k < written.subtitles.size(); ++k)
        if (plan.subtitles[k].shownFirst) {
            // Counted from 1: a mark on the second planned subtitle gives 2. Planned and written
            // subtitles are matched by position.
            title.defaultSubtitle = static_cast<int>(k + 1);
            break;
        }

    std::vector<double> starts;
    for (const PlannedChapter& c : plan.chapters) starts.push_back(c.start);
    const KeyFrameChapters placed = chaptersOnKeyFrames(starts, title.frameRate, written.keyFrames);
    std::vector<PlannedChapter> kept;
    for (std::size_t n = 0; n < placed.frames.size(); ++n) {
        // Dropped chapters shift the positions, so kept leads from the n-th frame back to its
        // planned chapter.
        const PlannedChapter& c = plan.chapters[placed.kept[n]];
        if (placed.moved[n])
            console().printf("\nNote: File: %s: chapter %zu, marked at %s, lies between key frames of the copied "
                             "video; it starts at the key frame before, %s\n",
                             plan.path.c_str(), placed.kept[n] + 1, clock(c.start).c_str(),
                             clock(static_cast<double>(placed.frames[n]) / title.frameRate).c_str());
        kept.push_back(c);
    }
    if (kept.size() < plan.chapters.size())
        console().printf("\nNote: File: %s: %zu chapter(s) share a key frame with the chapter before and are left "
                         "out\n",
                         plan.path.c_str(), plan.chapters.size() - kept.size());
    // A single chapter over the whole title is no chapter menu.
    if (kept.size() == 1 && !plan.chaptersMarked) kept.clear();
    title.plan.chapters = kept;
    // A lone chapter cleared above gets no frame either, so chapters and frames stay lists of
    // equal length.
    if (!kept.empty()) title.chapterFrames = placed.frames;
    return title;
}

} // namespace kova
