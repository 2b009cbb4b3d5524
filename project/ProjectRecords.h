#pragma once
// The in-memory authoring project: what the project reader builds from a
// project file (or from a media, subtitle or audio file given in its place)
// and what the model builder turns into the menu model and the temporary
// media files. Lists keep file order. Names and texts are UTF-16.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "project/SourcePosition.h"

namespace kova {

class MediaFileParser;

// Translations of one described object, in the order first seen. A second
// translation for a language replaces the text of the first.
struct ProjectDescription {
    struct Translation {
        std::u16string language;
        std::u16string text;
    };
    std::vector<Translation> translations;

    void set(const std::u16string& language, const std::u16string& text)
    {
        for (Translation& t : translations)
            if (t.language == language) {
                t.text = text;
                return;
            }
        translations.push_back({language, text});
    }
};

enum class ProjectStreamType : int { Audio = 1, Video = 2, Subtitle = 3 };

// Where a stream's data is read from.
struct ProjectStreamSource {
    enum class Kind {
        PlainFile,    // an AVI file (or a temporary file muxed from a subtitle or audio file)
        TitleSegment, // one title RIFF of a multi-title interactive media file
        MenuSegment,  // one menu video inside an interactive media file
    };
    Kind kind = Kind::PlainFile;
    std::string path;         // the file on disk (UTF-8)
    std::uint64_t offset = 0; // segment start in that file (not PlainFile)
    std::uint64_t size = 0;   // segment size in bytes, header included (not PlainFile)
};

struct ProjectStream {
    ProjectStreamType type = ProjectStreamType::Video;
    ProjectStreamSource source;
    // 0-based stream number within its file or segment.
    int streamIndex = 0;
    // 1-based number among the streams of its type in that file or segment
    // (what MuxSession::addAudio and addSubtitle take as track number).
    int trackOfType = 1;
    // How many streams its file or segment holds.
    int streamsInSource = 0;
    std::u16string language; // two characters, or empty
    std::string streamName;  // stream-name text handed to the muxer; empty = keep the source's
    std::string sourceName;  // the stream's own name ("strn") in its file, as read
    // The project element that named the stream ("OverlayMedia") and its
    // FileName as written, for reports; empty for streams of a file loaded
    // on its own.
    std::string element;
    std::string fileName;
    // "file:line:column" of that element, for reports; empty when unknown.
    std::string origin;
    std::optional<ProjectDescription> description;

    // Facts of the stream header, for video frame arithmetic.
    std::uint32_t rate = 0;
    std::uint32_t scale = 0;
    std::uint64_t frameCount = 0; // strh length: frames of a video, pictures of a subtitle stream
};

struct ProjectChapter {
    std::u16string name;
    double startTime = -1.0; // seconds; -1 when not given
    double endTime = -1.0;
    std::uint64_t startFrame = 0;
    std::uint64_t endFrame = 0;
    bool hasFrames = false; // start and end frames are set (given, or computed from times)
    ProjectDescription description;
    SourcePosition at; // the element
};

struct ProjectTitle {
    std::u16string name;
    int defaultAudioTrack = 1;     // -1 none
    int defaultSubtitleTrack = -1; // -1 none
    std::optional<ProjectDescription> description;
    std::vector<ProjectStream> streams;
    std::vector<ProjectChapter> chapters;
    SourcePosition at; // the element
};

// Most streams of one kind that take part in a title; later ones are left out.
inline constexpr std::size_t kMaxStreamsOfKind = 17;

// The audio and the subtitle tracks of a title: its streams of each kind
// that take part in it.
struct TitleTrackCounts {
    int audio = 0;
    int subtitles = 0;
};
inline TitleTrackCounts trackCountsOf(const ProjectTitle& title)
{
    TitleTrackCounts counts;
    for (const ProjectStream& s : title.streams) {
        if (s.type == ProjectStreamType::Audio) ++counts.audio;
        if (s.type == ProjectStreamType::Subtitle) ++counts.subtitles;
    }
    counts.audio = std::min(counts.audio, static_cast<int>(kMaxStreamsOfKind));
    counts.subtitles = std::min(counts.subtitles, static_cast<int>(kMaxStreamsOfKind));
    return counts;
}

struct ProjectStreamSelection {
    std::u16string title;
    int track = 0;
    int kind = 0;                // 0 audio, 1 subtitle
    SourcePosition titleAt = {}; // the Title attribute
    SourcePosition trackAt = {}; // the Track attribute
};

struct ProjectEvent {
    enum class Navigation { None, Play, MenuTransition, Resume, ButtonSelect };
    std::vector<ProjectStreamSelection> selections;
    Navigation navigation = Navigation::None;
    // Play: title, chapter (optional). MenuTransition: menu, button
    // (optional). Resume: title. ButtonSelect: button.
    std::u16string target;
    std::u16string secondary;
    // Where the two attributes stand; the navigation element's place for
    // one that is not given.
    SourcePosition targetAt, secondaryAt;
};

struct ProjectButton {
    std::u16string name;
    std::int32_t overlayFrame = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::u16string navLeft, navRight, navUp, navDown;
    std::optional<ProjectEvent> selectEvent;
    SourcePosition at; // the element
    SourcePosition overlayFrameAt;
    SourcePosition navLeftAt, navRightAt, navUpAt, navDownAt;
};

enum class ProjectMenuType : int { Force = 1, Chapter = 2, Audio = 3, Subtitle = 4, Title = 5, Other = 6 };

struct ProjectMenu {
    std::u16string name;
    ProjectMenuType type = ProjectMenuType::Other;
    // Background video, then its audio and overlay streams when given.
    std::vector<ProjectStream> media;
    std::optional<ProjectEvent> enterEvent;
    std::optional<ProjectEvent> exitEvent;
    std::vector<ProjectButton> buttons;
    std::u16string startButton; // the button selected when the menu opens
    SourcePosition at;          // the element
};

struct ProjectMenuGroup {
    std::u16string language; // empty for the global group
    std::u16string startMenu;
    std::u16string rootMenu;
    // The start menu comes first.
    std::vector<ProjectMenu> menus;
};

struct ProjectMenus {
    std::u16string defaultMenuLanguage; // at most two characters
    std::u16string initialMenu;
    std::vector<ProjectMenuGroup> groups;
};

struct Project {
    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // Set when the project was made from a media file.
    std::unique_ptr<MediaFileParser> parser;
    std::vector<ProjectTitle> titles;
    std::optional<ProjectMenus> menus;
    // The source file, kept for media files and for menu-model files.
    std::string sourcePath;
    // The project file as named, for the positions of messages; empty for
    // projects made from media files.
    std::string projectFile;
    // Temporary files this project made (subtitle or audio inputs muxed into
    // media files); removed when the project is released.
    std::vector<std::string> temporaryFiles;
    // Projects loaded for the media the project refers to; they own the
    // parsers and temporary files the streams point into.
    std::vector<std::unique_ptr<Project>> referenced;

    bool isMenuModelProject() const { return !parser && titles.empty() && !sourcePath.empty(); }
};

} // namespace kova
