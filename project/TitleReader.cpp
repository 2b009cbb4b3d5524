// The titles of a project: their attributes, descriptions, chapters and
// media, read into the project's records.
#include "project/SchemaReader.h"

#include "core/StreamName.h"
#include "project/ProjectApi.h"
#include "xml/TextConvert.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

namespace kova::schema {

// Fills a local record and adds it to the project as the last step, so a title that fails is not
// left half read in project_.titles. The name is entered before the children are read, so a name
// already in use is reported ahead of problems inside the title.
void SchemaReader::title(const ScannedTag& tag)
{
    const char* element = "Title";
    const Attributes a = read(tag, element);
    ProjectTitle t;
    t.at = at(tag);
    t.name = a.text(u"Name");
    t.defaultAudioTrack = a.int32(u"DefaultAudioTrack", 1);
    // Values below 1 mean no default and become -1. Leaving the attributes out gives audio track 1
    // but no subtitle.
    if (t.defaultAudioTrack < 1) t.defaultAudioTrack = -1;
    t.defaultSubtitleTrack = a.int32(u"DefaultSubtitleTrack", -1);
    if (t.defaultSubtitleTrack < 1) t.defaultSubtitleTrack = -1;
    enterName(t.name, NameRegistry::kTitle, t.at, kErrNameInUse, element, a.at(u"Name"));

    for (const ScannedTag& child : tag.children) {
        if (named(child, u"Description"))
            description(child, t.description);
        else if (named(child, u"TitleMedia"))
            titleMedia(child, t);
        else if (named(child, u"Chapters"))
            chapters(child, t);
        else
            unexpected(child, element);
    }
    if (!t.description) fail(kErrRequiredChildNotFound, element, u"Description", t.at, "a Title needs a Description");
    // Waits for the whole loop, since Chapters can stand before the TitleMedia that brings the
    // video.
    checkChapterBounds(t);

    // A default track the title does not have would be dropped.
    auto checkDefault = [&](const char16_t* attribute, int value, int count, const char* kind) {
        // Only a written default is held to the count, so the implied audio track 1 passes in a
        // title without audio. With two audio tracks, "3" fails, while "0", stored as -1, passes.
        if (!a.has(attribute) || value < 1 || value <= count) return;
        fail(kErrValueNotValid, element, attribute, a.at(attribute),
             quotedValue(a.text(attribute)) + " is not one of the " + std::to_string(count) + " " + kind +
                 " tracks of title " + shownValue(t.name) + "; allowed: " +
                 (count > 0 ? "1 to " + std::to_string(count) + ", or 0 for none" : std::string("0 for none")));
    };
    const TitleTrackCounts tracks = trackCountsOf(t);
    checkDefault(u"DefaultAudioTrack", t.defaultAudioTrack, tracks.audio, "audio");
    checkDefault(u"DefaultSubtitleTrack", t.defaultSubtitleTrack, tracks.subtitles, "subtitle");
    project_.titles.push_back(std::move(t));
}

// Adds translations to out, which may already hold some from an earlier Description of the same
// parent.
void SchemaReader::description(const ScannedTag& tag, std::optional<ProjectDescription>& out)
{
    const char* element = "Description";
    read(tag, element);
    if (!out) out.emplace();
    // Counts this element alone, so an empty Description fails even when an earlier one has filled
    // out.
    int translations = 0;
    for (const ScannedTag& child : tag.children) {
        if (!named(child, u"Translation")) unexpected(child, element);
        const char* inner = "Translation";
        const Attributes a = read(child, inner);
        noChildren(child, inner);
        const std::u16string language = a.text(u"Language");
        // The search runs before set, while the old text is still there to be quoted in the
        // warning.
        for (const ProjectDescription::Translation& t : out->translations)
            if (t.language == language)
                warn(a.at(u"Language"), "a second Translation for language " + quotedValue(language) + " replaces " +
                                            quotedValue(t.text) + " by " + quotedValue(a.text(u"Value")));
        out->set(language, a.text(u"Value"));
        ++translations;
    }
    if (translations == 0)
        fail(kErrRequiredChildNotFound, element, u"Translation", at(tag), "a Description needs a Translation");
}

void SchemaReader::chapters(const ScannedTag& tag, ProjectTitle& t)
{
    const char* element = "Chapters";
    read(tag, element);
    int count = 0;
    for (const ScannedTag& child : tag.children) {
        if (!named(child, u"Chapter")) unexpected(child, element);
        chapter(child, t);
        ++count;
    }
    if (count == 0) fail(kErrRequiredChildNotFound, element, u"Chapters", at(tag), "Chapters needs a Chapter");
}

// Settles which attributes are present, then reads and compares their values, and only then enters
// the name and reads the children. The checks build on each other: once mixing is ruled out and a
// start is known to be given, exactly one pair remains in use.
void SchemaReader::chapter(const ScannedTag& tag, ProjectTitle& t)
{
    const char* element = "Chapter";
    const Attributes a = read(tag, element);
    ProjectChapter c;
    c.at = at(tag);
    c.name = a.text(u"Name");

    const bool startTime = a.has(u"StartTime"), endTime = a.has(u"EndTime");
    const bool startFrame = a.has(u"StartFrame"), endFrame = a.has(u"EndFrame");
    if ((startTime || endTime) && (startFrame || endFrame))
        fail(kErrFramesAndTime, element, startFrame ? u"StartFrame" : u"EndFrame",
             a.at(startFrame ? u"StartFrame" : u"EndFrame"), "give times or frames, not both");
    // Also catches an end given alone, so the next check has only a start without its end to find.
    if (!startTime && !startFrame)
        fail(kErrStartAndEnd, element, u"StartFrame", c.at, "give StartTime and EndTime, or StartFrame and EndFrame");
    if ((startTime && !endTime) || (startFrame && !endFrame))
        fail(kErrValueNotFound, element, u"EndTime", c.at,
             startTime ? "StartTime needs an EndTime" : "StartFrame needs an EndFrame");
    // A chapter that ends before it starts has no frames to play.
    auto checkOrder = [&](const char16_t* start, const char16_t* end, bool ordered) {
        if (ordered) return;
        fail(kErrValueNotValid, element, end, a.at(end),
             quotedValue(a.text(end)) + " is before " + u8(start) + " " + quotedValue(a.text(start)) +
                 ": a chapter cannot end before it starts; allowed: " + u8(start) + " or later");
    };
    // A start time of 0 or more later marks the chapter as given in seconds; computeChapterFrames
    // and checkChapterBounds tell the two forms apart by it.
    if (startTime) {
        c.startTime = a.real(u"StartTime", -1.0);
        c.endTime = a.real(u"EndTime", -1.0);
        checkOrder(u"StartTime", u"EndTime", c.endTime >= c.startTime);
    } else {
        c.startFrame = a.uint64(u"StartFrame", 0);
        c.endFrame = a.uint64(u"EndFrame", 0);
        // Frames as written need no video rate, so they are final here; a chapter given in seconds
        // waits for computeChapterFrames.
        c.hasFrames = true;
        checkOrder(u"StartFrame", u"EndFrame", c.endFrame >= c.startFrame);
    }
    registry().enter(c.name, nullptr, NameRegistry::kChapter, c.at); // a taken name is no error

    std::optional<ProjectDescription> d;
    for (const ScannedTag& child : tag.children) {
        if (named(child, u"Description"))
            description(child, d);
        else
            unexpected(child, element);
    }
    if (!d) fail(kErrRequiredChildNotFound, element, u"Description", c.at, "a Chapter needs a Description");
    c.description = std::move(*d);
    t.chapters.push_back(std::move(c));
}

void SchemaReader::titleMedia(const ScannedTag& tag, ProjectTitle& t)
{
    const char* element = "TitleMedia";
    read(tag, element);
    // Only a missing video fails here; buildTitle refuses a title that has more than one.
    bool video = false;
    for (const ScannedTag& child : tag.children) {
        if (named(child, u"VideoMedia")) {
            t.streams.push_back(media(child, ProjectStreamType::Video, "VideoMedia", true));
            video = true;
        } else if (named(child, u"AudioMedia")) {
            t.streams.push_back(media(child, ProjectStreamType::Audio, "AudioMedia", true));
        } else if (named(child, u"SubtitleMedia")) {
            t.streams.push_back(media(child, ProjectStreamType::Subtitle, "SubtitleMedia", true));
        } else {
            unexpected(child, element);
        }
    }
    if (!video) fail(kErrRequiredChildNotFound, element, u"VideoMedia", at(tag), "TitleMedia needs a VideoMedia");
    // Converts the chapters read so far. Those that come later in the title can keep only their
    // times, and buildTitle then works out their frames.
    computeChapterFrames(t);
}

void SchemaReader::computeChapterFrames(ProjectTitle& t)
{
    const ProjectStream* video = firstVideo(t);
    if (!video || video->scale == 0) return;
    const double rate = video->rate, scale = video->scale;
    for (ProjectChapter& c : t.chapters) {
        if (c.startTime < 0) continue; // given in frames
        // The fraction is dropped, giving the frame on screen at that time: 10 seconds at
        // 30000/1001 is 299.7 and becomes 299.
        const double start = std::trunc(c.startTime * rate / scale);
        // Holding only the end to the limit below is enough, because chapter has made sure that
        // the start is not later.
        const double end = std::trunc(c.endTime * rate / scale);
        // Frame numbers of the model are 32-bit.
        if (end > kInt32Max)
            fail(kErrValueNotValid, "Chapter", u"EndTime", c.at,
                 "frame " + numberText(end) + " at " + numberText(rate) + "/" + numberText(scale) +
                     " frames a second is past the last frame a title can have (" + numberText(kInt32Max) + ")");
        c.startFrame = start > 0 ? static_cast<std::uint64_t>(start) : 0;
        c.endFrame = end > 0 ? static_cast<std::uint64_t>(end) : 0;
        c.hasFrames = true;
    }
}

// Says nothing when the video has no scale or no frame count. Chapters in seconds may not have
// been converted by now, so their frames are worked out again here.
void SchemaReader::checkChapterBounds(const ProjectTitle& t)
{
    const ProjectStream* video = firstVideo(t);
    if (!video || video->scale == 0 || video->frameCount == 0) return;
    const double perSecond = static_cast<double>(video->rate) / video->scale;
    const std::uint64_t frames = video->frameCount;
    for (const ProjectChapter& c : t.chapters) {
        const bool times = c.startTime >= 0;
        const double start = times ? std::trunc(c.startTime * perSecond) : static_cast<double>(c.startFrame);
        const double end = times ? std::trunc(c.endTime * perSecond) : static_cast<double>(c.endFrame);
        // The start must lie before the frame count, while the end may equal it: in a video of 250
        // frames at 25 a second, an end of 10 seconds is frame 250 and passes, but a start of 10
        // seconds is reported.
        const bool startsAfter = start >= static_cast<double>(frames);
        if (!startsAfter && end <= static_cast<double>(frames)) continue;
        char length[64];
        std::snprintf(length, sizeof length, "%.2f", static_cast<double>(frames) / perSecond);
        warn(c.at, "Chapter " + shownValue(c.name) + (startsAfter ? " starts at frame " : " ends at frame ") +
                       numberText(startsAfter ? start : end) + ", past the end of title " + shownValue(t.name) +
                       ", which has " + std::to_string(frames) + " frames (" + length + " seconds)");
    }
}

// Resolves a media element to one stream of another loaded project, copies that stream's record
// and overrides what the element states. The search narrows from file to title to track, each with
// its own error code. Video and menu media return early, since the language, description and name
// rules below concern audio and subtitles in a title.
ProjectStream SchemaReader::media(const ScannedTag& tag, ProjectStreamType type, const char* element, bool inTitle,
                                  bool overlay)
{
    const bool video = type == ProjectStreamType::Video;
    const char* label = overlay ? "OverlayMedia" : element;
    // An overlay is read by the rules of OverlayMedia, while errors still name the element the
    // caller passed.
    const Attributes a = read(tag, label, element);
    std::optional<ProjectDescription> d;
    for (const ScannedTag& child : tag.children) {
        if (!video && inTitle && named(child, u"Description"))
            description(child, d);
        else
            unexpected(child, element, label);
    }
    if (!video && inTitle && !d)
        fail(kErrRequiredChildNotFound, element, u"Description", at(tag),
             std::string(element) + " in TitleMedia needs a Description");

    const std::u16string fileName = a.text(u"FileName");
    std::string reason;
    // A context without a loader ends in the same error as a file that cannot be loaded, with an
    // empty reason.
    Project* source = context_.loadReference ? context_.loadReference(joinedPath(fileName), overlay, reason) : nullptr;
    if (source == nullptr) fail(kErrMediaLoad, element, fileName, a.at(u"FileName"), reason);
    const std::uint32_t titleNumber = a.uint32(u"TitleNumber", 1);
    if (titleNumber > source->titles.size())
        fail(kErrTitleNotFound, element, u"TitleNumber", a.at(u"TitleNumber"),
             quotedValue(a.text(u"TitleNumber")) + ": " + shownValue(fileName) + " holds " +
                 std::to_string(source->titles.size()) + " title(s)");
    const ProjectTitle& sourceTitle = source->titles[titleNumber - 1];

    const ProjectStream* found = nullptr;
    std::uint32_t seen = 0;
    if (video) {
        found = firstVideo(sourceTitle);
    } else {
        const std::uint32_t sourceTrack = a.uint32(u"SourceTrack", 1);
        // Counts streams of the wanted kind alone: in a file with video, audio, audio and
        // subtitle, audio SourceTrack 2 is the third stream.
        for (const ProjectStream& s : sourceTitle.streams)
            if (s.type == type && ++seen == sourceTrack) {
                found = &s;
                break;
            }
        seen = 0;
        for (const ProjectStream& s : sourceTitle.streams) seen += s.type == type ? 1 : 0;
    }
    if (found == nullptr) {
        const char* kind = video ? "video" : type == ProjectStreamType::Audio ? "audio" : "subtitle";
        fail(kErrStreamNotFound, element, fileName, video ? a.at(u"FileName") : a.at(u"SourceTrack"),
             video ? std::string("the file holds no video stream")
                   : "SourceTrack " + quotedValue(a.text(u"SourceTrack").empty() ? u"1" : a.text(u"SourceTrack")) +
                         ": the file holds " + std::to_string(seen) + " " + kind + " stream(s)");
    }

    // A copy, so the changes below leave the loaded project alone, while the fields not changed
    // still describe the stream that was found.
    ProjectStream stream = *found;
    stream.element = label;
    stream.fileName = toUtf8(fileName);
    const std::string prefix = positionPrefix(context_.file, at(tag));
    // Cuts the closing colon and space, so "a.xml:3:5: " becomes "a.xml:3:5".
    stream.origin = prefix.size() > 2 ? prefix.substr(0, prefix.size() - 2) : std::string();
    // The name and description come from the other project's title; left in place they would pass
    // for this one's.
    stream.streamName.clear();
    stream.description.reset();
    if (video) return stream;

    const std::u16string locale = a.text(u"Locale");
    if (locale.size() > 2)
        warn(a.at(u"Locale"),
             std::string(label) + " Locale " + quotedValue(locale) + ": only the first two characters are used");
    // Without Locale the language copied from the file stays; a Locale of "eng" is cut to "en".
    if (!locale.empty()) stream.language = locale.substr(0, 2);
    if (!inTitle) return stream;

    if (stream.language.empty()) {
        const int track = a.has(u"SourceTrack") ? static_cast<int>(a.uint32(u"SourceTrack", 0)) : 0;
        char text[64];
        std::snprintf(text, sizeof text, "  Track: %d", track);
        fail(kErrLocaleNotSpecified, element, u"File: " + fileName + u16(text), a.at(u"FileName"),
             "the file names no language for the stream; give Locale");
    }
    // CountryCode alone is accepted and makes no stream name. MediaDesc cannot do without it, as
    // the name is built from both.
    if (a.has(u"MediaDesc") && !a.has(u"CountryCode"))
        fail(kErrMediaDescWithoutCountry, element, fileName, a.at(u"MediaDesc"), "give CountryCode with MediaDesc");
    if (a.has(u"MediaDesc")) checkStreamName(a, type, stream.language, element);
    if (a.has(u"MediaDesc")) {
        char role[16];
        // Language en, country US and MediaDesc 1 on an audio stream give "Audio - en-US;01".
        std::snprintf(role, sizeof role, ";%02u", static_cast<unsigned>(a.uint32(u"MediaDesc", 0)));
        stream.streamName = std::string(type == ProjectStreamType::Audio ? "Audio" : "Subtitle") + " - " +
                            toUtf8(stream.language) + "-" + toUtf8(a.text(u"CountryCode")) + role;
    }
    stream.description = std::move(d);
    return stream;
}

// Runs before the name is put together, and checks the language finally chosen, which may come
// from the file instead of Locale.
void SchemaReader::checkStreamName(const Attributes& a, ProjectStreamType type, const std::u16string& language,
                                   const char* element)
{
    const std::string kind = type == ProjectStreamType::Audio ? "Audio" : "Subtitle";
    auto codes = [](std::span<const CodeName> table) {
        return listOf(table, [](const CodeName& c) { return toUtf16(c.code); });
    };
    if (language.size() != 2 || languageName(toUtf8(language)) == nullptr)
        fail(kErrValueNotValid, element, u"Locale", a.at(u"Locale"),
             quotedValue(language) +
                 " is no language code a stream name can carry; allowed: " + codes(languageTable()));
    const std::u16string country = a.text(u"CountryCode");
    if (country.size() != 2 || countryName(toUtf8(country)) == nullptr)
        fail(kErrValueNotValid, element, u"CountryCode", a.at(u"CountryCode"),
             quotedValue(country) + " is no country code a stream name can carry; allowed: " + codes(countryTable()));
    char role[16];
    std::snprintf(role, sizeof role, "%02u", static_cast<unsigned>(a.uint32(u"MediaDesc", 0)));
    // The number is padded to two digits for the table, so 1 is looked up as "01"; 100 stays three
    // digits long and is refused before the lookup.
    if (std::char_traits<char>::length(role) != 2 || roleName(kind, role) == nullptr)
        fail(kErrValueNotValid, element, u"MediaDesc", a.at(u"MediaDesc"),
             quotedValue(a.text(u"MediaDesc")) + " is no " + kind +
                 " role; allowed: " + listOf(roleTable(kind), [](const CodeName& c) {
                     // Listed as a plain number, the way the attribute is written, so code "01" is
                     // shown as 1.
                     return toUtf16(std::to_string(std::atoi(c.code)) + " " + c.name);
                 }));
}

} // namespace kova::schema
