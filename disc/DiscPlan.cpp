/*
 * Probes the requested video files with FFmpeg's libraries and gathers what they hold into a disc
 * plan. planDisc takes the files in order: it settles a title's names, sorts its streams into
 * tracks, then collects its chapters, with evenChapterStarts as the fallback when no mark is
 * usable. The set of names already taken is carried from file to file, so a later title's name
 * depends on the earlier ones. The disc's own title and menu language come last, because they fall
 * back on the first planned title.
 */
#include "disc/DiscPlan.h"

#include "core/KovaException.h"
#include "transcode/LanguageCodes.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <cmath>
#include <cctype>
#include <memory>
#include <set>

namespace kova {

namespace {

// A missing tag and an empty one both give an empty string, so callers need to test only for that.
std::string tag(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

std::string fileStem(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot in first place is kept: ".mkv" stays ".mkv" instead of becoming an empty name.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// Letters and digits of the label, each word capitalised: "my film.mkv"
// gives "MyFilm"; a name that does not start with a letter gets "Title".
std::string objectNameOf(const std::string& label)
{
    std::string name;
    bool upper = true;
    for (const char c : label) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes of 128 and up act as word breaks, so the result is pure ASCII and the cut to 40
        // below cannot split a character.
        if (u < 128 && std::isalnum(u)) {
            name += upper ? static_cast<char>(std::toupper(u)) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    // "2001 film" becomes "2001Film" and then "Title2001Film".
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) name = "Title" + name;
    return name.substr(0, 40);
}

// Names shown in the menus and written in the project, where a value holds
// at most 509 characters: cut at a character's boundary.
std::string shortened(std::string text)
{
    constexpr std::size_t kLongest = 200;
    if (text.size() <= kLongest) return text;
    // text[cut] is the first byte dropped. If it continues a UTF-8 character, the cut moves back
    // to that character's lead byte: a two-byte character at 199 and 200 gives 199 bytes.
    std::size_t cut = kLongest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

struct InputClose {
    // avformat_close_input clears the pointer it is given; here that is the parameter, a copy,
    // while unique_ptr looks after its own.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

} // namespace

std::vector<double> evenChapterStarts(double duration, double minutes)
{
    std::vector<double> starts;
    const double every = minutes * 60.0;
    // An interval of zero would never advance the loop below. An unknown duration, passed as 0,
    // ends here too.
    if (every <= 0 || duration < 2 * every) return starts;
    // The half second keeps a sliver of a chapter off the end: 1500.3 s at 5 minutes gives 0, 300,
    // 600, 900 and 1200, but not 1500.
    for (double t = 0; t < duration - 0.5; t += every) starts.push_back(t);
    return starts;
}

DiscPlan planDisc(const DiscRequest& request)
{
    DiscPlan plan;
    // "Main" counts as taken from the start, so main.mkv becomes "Main2".
    std::set<std::string> names{"Main"};
    for (const std::string& path : request.files) {
        AVFormatContext* raw = nullptr;
        if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
            throw KovaException("File: " + path +
                                ": it cannot be opened as a video file; name a video file that "
                                "exists and that FFmpeg's libraries read");
        // Ownership starts after the open has succeeded; on failure FFmpeg has already freed the
        // context. From here on a throw closes the file.
        std::unique_ptr<AVFormatContext, InputClose> input(raw);
        if (avformat_find_stream_info(raw, nullptr) < 0)
            throw KovaException("File: " + path + ": its streams cannot be read; name another file");

        PlannedTitle title;
        title.path = path;
        const std::string titleTag = tag(raw->metadata, "title");
        title.label = shortened(titleTag.empty() ? fileStem(path) : titleTag);
        std::string name = objectNameOf(fileStem(path));
        // The number goes on after the cut to 40 characters, so it survives on a long name. Two
        // files called "my film.mkv" in different folders give "MyFilm" and "MyFilm2".
        for (int n = 2; names.count(name); ++n) name = objectNameOf(fileStem(path)) + std::to_string(n);
        names.insert(name);
        title.objectName = name;
        // FFmpeg's mark for an unknown duration is negative, so it ends as 0, which the chapter
        // code below reads as unknown.
        title.duration = raw->duration > 0 ? static_cast<double>(raw->duration) / AV_TIME_BASE : 0.0;

        bool video = false;
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            const AVStream* st = raw->streams[i];
            // Cover art counts as a video stream in FFmpeg; without this an audio file with a
            // cover would pass the video check.
            if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
            PlannedTrack track;
            track.language = streamNameLanguage(tag(st->metadata, "language"));
            track.shownFirst = (st->disposition & (AV_DISPOSITION_DEFAULT | AV_DISPOSITION_FORCED)) != 0;
            switch (st->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO: video = true; break;
            case AVMEDIA_TYPE_AUDIO: title.audio.push_back(track); break;
            case AVMEDIA_TYPE_SUBTITLE: title.subtitles.push_back(track); break;
            default: break;
            }
        }
        if (!video) throw KovaException("File: " + path + ": it has no video stream; a title needs one");

        // Chapter marks are on the container's clock, which need not begin at 0. With a start time
        // of 1.4 s, a mark at 61.4 s lies 60 s into the title.
        const double start =
            raw->start_time != AV_NOPTS_VALUE ? static_cast<double>(raw->start_time) / AV_TIME_BASE : 0;
        for (unsigned i = 0; i < raw->nb_chapters; ++i) {
            const AVChapter* c = raw->chapters[i];
            const double at = std::max(0.0, c->start * av_q2d(c->time_base) - start);
            // Keeps the starts strictly rising: of marks at the same time, or several clamped to
            // 0, the first one stays.
            if (!title.chapters.empty() && at <= title.chapters.back().start) continue;
            if (title.duration > 0 && at >= title.duration) continue;
            title.chapters.push_back({at, shortened(tag(c->metadata, "title"))});
        }
        if (!title.chapters.empty()) {
            title.chaptersMarked = true;
            // A first mark after the start: the stretch before it is a chapter too.
            if (title.chapters.front().start > 0.5)
                title.chapters.insert(title.chapters.begin(), PlannedChapter{0, {}});
        } else {
            for (const double t : evenChapterStarts(title.duration, request.chaptersEvery))
                title.chapters.push_back({t, {}});
        }
        plan.titles.push_back(std::move(title));
    }
    if (plan.titles.empty()) throw KovaException("--menu-disc: no video file named; name one or more");

    // titles.front() is valid here because an empty plan has thrown above.
    plan.discTitle = shortened(!request.discTitle.empty() ? request.discTitle : plan.titles.front().label);
    plan.menuLanguage = request.menuLanguage.substr(0, 2);
    if (plan.menuLanguage.empty())
        for (const PlannedTrack& a : plan.titles.front().audio)
            if (!a.language.empty()) {
                // The first audio track with a known language decides; tracks without one are
                // passed over.
                plan.menuLanguage = a.language;
                break;
            }
    if (plan.menuLanguage.empty()) plan.menuLanguage = "en";
    return plan;
}

} // namespace kova
