#pragma once
// The menu disc the disc tests look at, made once per test program: three
// films as phones and downloads leave them (a Matroska film with chapter
// marks, German and English sound and English and French subtitles, the
// French ones forced; a 12-minute MP4 film without chapters or sound, tiny
// and at 1 frame a second; a plain MP4 clip), and the disc made of them.
#include <string>
#include <vector>

namespace kova::test {

struct DiscFiles {
    std::string folder;
    std::string holiday; // a.mkv: 20 s, 176x98 at 10 fps, its colours turning with time
    std::string lecture; // b.mp4: 12 minutes
    std::string clip;    // c.mp4: 4 s
    std::string disc;    // films.kova
    std::string project; // films.project.xml
    std::string work;    // films.work/
    std::string log;     // what kovamux printed
    int exitCode = -1;
};

// Chapter marks of the Matroska film, seconds, and their names.
inline constexpr double kHolidayMarks[] = {0.0, 7.3, 13.1};
inline constexpr const char* kHolidayChapters[] = {"Arrival", "Beach", "Home"};

const DiscFiles& menuDisc();

// Runs ffmpeg with the arguments; fails the test with its output when it fails.
void runFfmpeg(const std::vector<std::string>& args);

} // namespace kova::test
