#pragma once
// What a menu disc holds, before anything is converted: one title per input
// file, in the order given, with its chapters (the file's own marks, or one
// every few minutes), its audio and subtitle languages and its name.
#include <string>
#include <vector>

namespace kova {

struct PlannedChapter {
    double start = 0;  // seconds from the title's start
    std::string label; // the file's name of the chapter; empty: numbered
};

struct PlannedTrack {
    std::string language;    // two-letter code of the stream-name table; empty when unknown
    bool shownFirst = false; // marked default or forced (subtitles)
};

struct PlannedTitle {
    std::string path;
    std::string objectName; // unique among the project's names
    std::string label;      // shown under its picture: the title tag, or the file's name
    double duration = 0;    // seconds
    std::vector<PlannedChapter> chapters;
    bool chaptersMarked = false; // from the file's own marks
    std::vector<PlannedTrack> audio;
    std::vector<PlannedTrack> subtitles;
};

struct DiscPlan {
    std::string discTitle;
    std::string menuLanguage; // two letters
    std::vector<PlannedTitle> titles;
};

struct DiscRequest {
    std::vector<std::string> files;
    std::string discTitle;    // empty: the first file's title tag or name
    std::string menuLanguage; // empty: the first title's first audio language, else English
    double chaptersEvery = 5; // minutes, for files without chapter marks
};

// Chapter starts every `minutes` over a title of that duration: none for a
// title shorter than two of them.
std::vector<double> evenChapterStarts(double duration, double minutes);

// Reads every file with FFmpeg's libraries and plans the disc. Throws
// KovaException naming the file and the cause when one cannot be read or has
// no video.
DiscPlan planDisc(const DiscRequest& request);

} // namespace kova
