/*
 * Compares the streams of a model's titles and, when they all match, folds the later titles into
 * the first. The work runs in three passes whose order matters. The first only reads, opening the
 * source files and building one description per title, so a mismatch ends the check with the model
 * untouched. The second numbers the feature sources as segments and puts the track times on one
 * running timeline, which needs the titles still apart. The third moves the child nodes across,
 * redirects the actions that named a merged title and drops the emptied node.
 */
#include "check/TitleMediaChecker.h"

#include <cstring>
#include <memory>
#include <vector>

#include "avi/AviParseState.h"
#include "core/KovaException.h"
#include "model/ModelNodes.h"
#include "model/TypeNames.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

// Equality looks at the listed fields alone. Rate and scale are compared as raw numbers, so 25/1
// and 50/2 count as different, and the four-byte codes are compared byte for byte, so letter case
// matters. Subtitle streams use this type too.
struct VideoDescription {
    VideoStreamInfo info;
    std::uint16_t language = 0;
    bool operator==(const VideoDescription& o) const
    {
        return info.rate == o.info.rate && info.scale == o.info.scale && info.width == o.info.width &&
               info.height == o.info.height && info.quality == o.info.quality &&
               std::memcmp(info.handler, o.info.handler, 4) == 0 &&
               std::memcmp(info.compression, o.info.compression, 4) == 0 && language == o.language;
    }
};

// The format's extra bytes are compared over the full kMaxWaveExtra length whatever extraSize
// says, so bytes past the stated size also decide equality.
struct AudioDescription {
    AudioStreamInfo info;
    std::uint16_t language = 0;
    bool operator==(const AudioDescription& o) const
    {
        const WaveFormat& a = info.format;
        const WaveFormat& b = o.info.format;
        return info.initialFrames == o.info.initialFrames && info.scale == o.info.scale && info.rate == o.info.rate &&
               info.start == o.info.start && info.sampleSize == o.info.sampleSize && a.formatTag == b.formatTag &&
               a.channels == b.channels && a.samplesPerSec == b.samplesPerSec && a.avgBytesPerSec == b.avgBytesPerSec &&
               a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample && a.extraSize == b.extraSize &&
               std::memcmp(a.extra, b.extra, kMaxWaveExtra) == 0 && language == o.language;
    }
};

// Vector equality needs the same number of streams in the same order within each kind. How the
// kinds are interleaved in the file does not matter, because each has its own list.
struct TitleMedia {
    std::vector<VideoDescription> video;
    std::vector<AudioDescription> audio;
    std::vector<VideoDescription> subtitles;
    bool operator==(const TitleMedia& o) const
    {
        return video == o.video && audio == o.audio && subtitles == o.subtitles;
    }
};

struct SourceLength {
    std::int64_t frames = 0;
    double seconds = 0;
};

std::string toUtf8(const std::u16string& s)
{
    std::string out;
    utf16ToUtf8(s, out);
    return out;
}

// Callers may dereference the result without a test, since a failed open leaves by exception and
// never as null.
std::unique_ptr<AviParseState> openSource(const std::string& path)
{
    auto state = AviParseState::openAvi(path, true);
    if (!state) throw KovaException("Unable to open file : " + path);
    return state;
}

// Appends to the lists, so calling it for several sources of one title builds a single
// description. A stream whose info call returns nonzero is left out, as are streams of other
// kinds; a stream without a header gets language 0.
void describe(const AviParseState& state, TitleMedia& out)
{
    const int n = state.streamCounts().total;
    for (int i = 0; i < n; ++i) {
        const StreamHeader* h = state.streamHeader(i);
        const std::uint16_t language = h ? h->language : 0;
        switch (state.streamKind(i)) {
        case kStreamVideo: {
            VideoDescription d;
            d.language = language;
            if (state.videoInfo(i, d.info) == 0) out.video.push_back(d);
            break;
        }
        case kStreamAudio: {
            AudioDescription d;
            d.language = language;
            if (state.audioInfo(i, d.info) == 0) out.audio.push_back(d);
            break;
        }
        case kStreamSubtitle: {
            VideoDescription d;
            d.language = language;
            if (state.subtitleInfo(i, d.info) == 0) out.subtitles.push_back(d);
            break;
        }
        default: break;
        }
    }
}

std::vector<MediaTrack*> tracksOf(ModelNode& title)
{
    std::vector<ModelNode*> nodes;
    title.collectDescendantsByType(type::MediaTrack, nodes);
    std::vector<MediaTrack*> out;
    for (ModelNode* n : nodes)
        if (auto* t = nodeAs<MediaTrack>(n, type::MediaTrack)) out.push_back(t);
    return out;
}

// Hands over ownership, so the node keeps its address and pointers to it stay valid. When
// removeChild gives nothing back, the destination is left alone.
void moveChild(ModelNode& from, ModelNode* child, ModelNode& to)
{
    std::unique_ptr<ModelNode> owned = from.removeChild(child);
    if (owned) {
        owned->setParent(&to);
        to.addChild(std::move(owned));
    }
}

} // namespace

bool TitleMediaChecker::check(ModelNode& root)
{
    std::vector<ModelNode*> titles;
    root.collectDescendantsByType(type::Title, titles);
    if (titles.size() < 2) return false;
    auto pathOf = [&](const MediaSource& s) { return resolve_ ? resolve_(s.getLocation()) : toUtf8(s.getLocation()); };

    // The media of every title, compared with the first title's.
    std::vector<TitleMedia> media(titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
        for (ModelNode* n : titles[i]->childrenByType(type::MediaSource)) {
            const auto* source = nodeAs<MediaSource>(n, type::MediaSource);
            if (source == nullptr) continue;
            describe(*openSource(pathOf(*source)), media[i]);
        }
        // Title 0 is described before any comparison, so media[0] is complete here. Leaving at the
        // first difference also spares opening the files of the remaining titles.
        if (i > 0 && !(media[i] == media[0])) return false;
    }

    // Segments, lengths and track times, in title order.
    double secondsBefore = 0;
    std::int64_t framesBefore = 0;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Sums the title's feature sources only; sources of other media types neither add length
        // nor get a segment number.
        SourceLength length;
        for (ModelNode* n : titles[i]->childrenByType(type::MediaSource)) {
            auto* source = nodeAs<MediaSource>(n, type::MediaSource);
            if (source == nullptr ||
                (source->getMediaType() != u"featureAvi" && source->getMediaType() != u"featureVideo"))
                continue;
            const auto state = openSource(pathOf(*source));
            const MainHeader& h = state->mainHeader();
            length.frames += h.totalFrames;
            length.seconds += h.microSecPerFrame * 1e-06 * h.totalFrames;
            // The segment is the title's position, so feature sources of one title share a number
            // and the first title's get 0.
            source->setSegment(static_cast<std::uint32_t>(i));
        }
        for (MediaTrack* t : tracksOf(*titles[i])) {
            // Complete the track to the title's length, then shift it past the
            // titles before it.
            if (t->getEndFrame() < 0 && length.frames > 0) t->setEndFrame(static_cast<std::int32_t>(length.frames - 1));
            // A zero end time counts as unset, whereas the frame test above uses below zero
            // because 0 is a valid last frame.
            if (t->getEndTime() <= 0 && length.seconds > 0) t->setEndTime(length.seconds);
            // With a first title of 100 frames at 40,000 microseconds, secondsBefore is 4.0 and
            // framesBefore 100: a video track of the second title at frames 0 to 49 becomes 100 to
            // 149, and its times grow by 4.0.
            if (i > 0) {
                t->setStartTime(t->getStartTime() + secondsBefore);
                t->setEndTime(t->getEndTime() + secondsBefore);
                if (t->getType() == u"video") {
                    t->setStartFrame(static_cast<std::int32_t>(t->getStartFrame() + framesBefore));
                    t->setEndFrame(static_cast<std::int32_t>(t->getEndFrame() + framesBefore));
                }
            }
        }
        // Added only after this title's tracks are shifted; doing it earlier would push them past
        // their own title.
        secondsBefore += length.seconds;
        framesBefore += length.frames;
    }

    // Every later title moves into the first one.
    ModelNode& first = *titles[0];
    // Gathered once from the whole model, so actions outside the titles are redirected too. The
    // pointers outlast the moves below because nodes change parent without being copied.
    std::vector<ModelNode*> actions;
    root.collectDescendantsByType(type::PlayAction, actions);
    root.collectDescendantsByType(type::PlayFromCurrentOffsetAction, actions);
    std::vector<ModelNode*> selects;
    root.collectDescendantsByType(type::AudioSelectAction, selects);
    root.collectDescendantsByType(type::SubtitleSelectAction, selects);
    for (std::size_t i = 1; i < titles.size(); ++i) {
        ModelNode& title = *titles[i];
        ModelNode* chapter = nullptr;
        const auto chapters = title.childrenByType(type::Chapter);
        if (chapters.empty()) {
            // The merged title needs a chapter to stand for it, as the play actions below may have
            // to target one. The new chapter takes over the title's lookup ID and its direct
            // tracks.
            auto fresh = std::make_unique<Chapter>();
            if (const auto* t = nodeAs<Title>(&title, type::Title))
                fresh->setTranslationLookupID(t->getTranslationLookupID());
            chapter = attachChild(title, std::move(fresh));
            for (ModelNode* track : title.childrenByType(type::MediaTrack)) moveChild(title, track, *chapter);
        } else {
            chapter = chapters.front();
        }
        // Moving a child shrinks the title's child list, so the children are copied out first;
        // indexing the live list while moving would skip nodes.
        std::vector<ModelNode*> children;
        for (std::size_t c = 0; c < title.getChildCount(); ++c) children.push_back(title.getChild(c));
        for (ModelNode* child : children) moveChild(title, child, first);

        for (ModelNode* n : actions) {
            auto* play = dynamic_cast<PlayAction*>(n);
            if (play == nullptr || play->getTitleID() != title.getObjectID()) continue;
            // An action that played the title as a whole now targets its chapter, because the
            // title's own ID is about to disappear.
            if (play->getMediaObjectID() == title.getObjectID()) play->setMediaObjectID(chapter->getObjectID());
            play->setTitleID(first.getObjectID());
        }
        // Track selections name the title their tracks now belong to.
        for (ModelNode* n : selects) {
            if (auto* a = nodeAs<AudioSelectAction>(n, type::AudioSelectAction);
                a && a->getTitleID() == title.getObjectID())
                a->setTitleID(first.getObjectID());
            if (auto* s = nodeAs<SubtitleSelectAction>(n, type::SubtitleSelectAction);
                s && s->getTitleID() == title.getObjectID())
                s->setTitleID(first.getObjectID());
        }
        if (ModelNode* parent = title.getParent()) parent->removeChild(&title); // destroys the emptied title
    }
    return true;
}

} // namespace kova
