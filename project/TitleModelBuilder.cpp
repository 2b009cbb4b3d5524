// The titles of the menu model: each title's node with its media tracks,
// chapters and descriptions, its media muxed into a temporary file.
#include "project/ModelBuilder.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "generator/KovaMediaGenerator.h"
#include "model/ModelFiles.h"
#include "model/ModelNodes.h"
#include "project/MuxStreams.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"
#include "xml/TextConvert.h"

#include <memory>
#include <vector>

namespace kova::modelbuild {

// Checks the title, sorts its streams by kind, then builds the node, the media source and the
// tracks. The source comes before the tracks because each track is given it. The tracks hang on
// the title itself when it has no chapters, otherwise on each chapter.
void ModelBuilder::buildTitle(const ProjectTitle& title)
{
    if (!title.description || title.streams.empty() || title.streams.size() > kMaxTitleStreams) {
        const std::string why = !title.description ? "it has no description"
                                : title.streams.empty()
                                    ? "it has no media"
                                    : std::to_string(title.streams.size()) + " streams, more than a title may hold (" +
                                          std::to_string(kMaxTitleStreams) + ")";
        noteProjectFailure(positionPrefix(project_.projectFile, title.at) + "Title " + toUtf8(title.name) + ": " + why);
        throw BuildError{-8, "Failure"};
    }
    std::vector<const ProjectStream*> video, audio, subtitles;
    // Audio and subtitle streams beyond kMaxStreamsOfKind get no track, while every video is
    // collected so that the check below sees a second one.
    for (const ProjectStream& s : title.streams) {
        switch (s.type) {
        case ProjectStreamType::Video: video.push_back(&s); break;
        case ProjectStreamType::Audio:
            if (audio.size() < kMaxStreamsOfKind) audio.push_back(&s);
            break;
        case ProjectStreamType::Subtitle:
            if (subtitles.size() < kMaxStreamsOfKind) subtitles.push_back(&s);
            break;
        }
    }
    if (video.size() != 1)
        throw BuildError{-7, "No video stream detected in Title : " + toUtf8(title.name), title.at,
                         "a title has exactly one VideoMedia"};

    Title* node = attachRecord<Title>(*media_, &title);
    node->setTranslationLookupID(lookupFor(*title.description));
    const int audioCount = static_cast<int>(audio.size());
    const int subtitleCount = static_cast<int>(subtitles.size());
    // Checked against the streams kept above, so a title without audio, whose default is still 1
    // from reading, gets "none".
    node->setDefaultAudioTrack(title.defaultAudioTrack >= 1 && title.defaultAudioTrack <= audioCount
                                   ? trackCode(title.defaultAudioTrack, "wb")
                                   : u"none");
    // Subtitle numbers continue after the audio tracks, as in buildTitleTracks: with two audio
    // tracks, default subtitle 1 becomes number 3.
    node->setDefaultSubtitleTrack(title.defaultSubtitleTrack >= 1 && title.defaultSubtitleTrack <= subtitleCount
                                      ? trackCode(audioCount + title.defaultSubtitleTrack, "sb")
                                      : u"none");

    // A title that is one AVI file as it stands (a converted title, every
    // stream in its order and under its own name) is taken as it is: it is
    // muxed once, into the output, not first into a copy.
    const std::string file = takenWhole(title)
                                 ? title.streams.front().source.path
                                 : mediaFileFor("Title " + toUtf8(title.name), titleStreamsForMux(title), false);

    auto* source = attachChild(*node, std::make_unique<MediaSource>());
    source->setMediaType(u"featureAvi");
    source->setLocation(toUtf16(file));

    const ProjectStream& v = *video.front();
    // 30000 over 1001 gives about 29.97 frames a second; a scale of zero gives 0.0, which
    // buildTitleTracks takes as no known rate.
    const double frameRate = v.scale != 0 ? static_cast<double>(v.rate) / v.scale : 0.0;
    if (title.chapters.empty()) {
        // The end is the last frame, counted from 0: a video of 250 frames runs from 0 to 249.
        buildTitleTracks(*node, *source, 0, static_cast<std::int64_t>(v.frameCount) - 1, audio, subtitles, frameRate);
        return;
    }
    for (const ProjectChapter& chapter : title.chapters) {
        Chapter* c = attachRecord<Chapter>(*node, &chapter);
        c->setTranslationLookupID(lookupFor(chapter.description));
        std::int64_t start = 0, end = 0;
        if (chapter.hasFrames) {
            // Limited while still unsigned, because a very large frame number could turn negative
            // in the cast.
            start = static_cast<std::int64_t>(std::min<std::uint64_t>(chapter.startFrame, INT32_MAX));
            end = static_cast<std::int64_t>(std::min<std::uint64_t>(chapter.endFrame, INT32_MAX));
        } else if (chapter.startTime >= 0.0) {
            // Reached by chapters whose times were not turned into frames while reading, for
            // example when Chapters follows TitleMedia.
            start = framesOf(chapter.startTime, frameRate);
            end = framesOf(chapter.endTime, frameRate);
        }
        buildTitleTracks(*c, *source, start, end, audio, subtitles, frameRate);
    }
}

void ModelBuilder::buildTitleTracks(ModelNode& parent, const MediaSource& source, std::int64_t start, std::int64_t end,
                                    const std::vector<const ProjectStream*>& audio,
                                    const std::vector<const ProjectStream*>& subtitles, double frameRate)
{
    MediaTrack* video = addTrack(parent, source, u"video", u"00dc");
    video->setStartFrame(clampToInt32(start));
    video->setEndFrame(clampToInt32(end));
    // One counter runs through both loops, so audio takes the first numbers and subtitles follow;
    // the default track codes set in buildTitle depend on this order.
    int number = 0;
    for (const ProjectStream* s : audio) {
        MediaTrack* t = addTrack(parent, source, u"audio", trackCode(++number, "wb"));
        if (frameRate > 0.0) {
            // Audio is placed in seconds: frames 250 to 500 at 25 a second give 10.0 to 20.0.
            // Without a rate no times are set.
            t->setStartTime(static_cast<double>(start) / frameRate);
            t->setEndTime(static_cast<double>(end) / frameRate);
        }
        describeStream(*t, *s);
    }
    for (const ProjectStream* s : subtitles) {
        MediaTrack* t = addTrack(parent, source, u"subtitle", trackCode(++number, "sb"));
        t->setStartFrame(0);
        describeStream(*t, *s);
    }
}

bool ModelBuilder::takenWhole(const ProjectTitle& title)
{
    const ProjectStream& first = title.streams.front();
    // A file with more streams than the title uses cannot be taken as it stands, as the extra ones
    // would come along. The title must have a stream, which buildTitle has checked.
    if (first.source.kind != ProjectStreamSource::Kind::PlainFile ||
        first.streamsInSource != static_cast<int>(title.streams.size()))
        return false;
    int kindsSeen = 0; // video, then audio, then subtitles
    for (std::size_t i = 0; i < title.streams.size(); ++i) {
        const ProjectStream& s = title.streams[i];
        const int kind = s.type == ProjectStreamType::Video ? 0 : s.type == ProjectStreamType::Audio ? 1 : 2;
        // Each stream must sit at its own index of the same file, with the only video first and no
        // audio after a subtitle: video, subtitle, audio fails at the third, where kind 1 is below
        // 2.
        if (s.source.kind != first.source.kind || s.source.path != first.source.path ||
            s.streamIndex != static_cast<int>(i) || kind < kindsSeen || (i == 0) != (kind == 0))
            return false;
        kindsSeen = kind;
        if (s.trackOfType > static_cast<int>(kMaxStreamsOfKind)) return false;
        // The file keeps its own stream names, so each audio or subtitle name must already be the
        // one wanted, and the video must ask for none.
        if (kind == 0 ? !s.streamName.empty() : titleStreamName(s) != s.sourceName) return false;
    }
    return true;
}

} // namespace kova::modelbuild
