/*
 * Reads the arguments of a menu disc run, from left to right in one pass, into a MenuDiscLine. A
 * broken rule does not stop the pass: its text is kept in problem, so a caller has to look at that
 * before using the other fields, which may hold values that were refused. Rules that concern
 * several options, or one that was never given, wait until the pass is over, since options and
 * films may come in any order.
 */
#include "disc/DiscCommandLine.h"

#include "transcode/TitleSize.h"

#include <cstdlib>

namespace kova {

namespace {

// Nine digits at most, so the largest number atoi sees is 999999999, which fits a 32-bit int;
// signs and blanks are refused. A number outside low to high is still written to value, while text
// that is not all digits leaves value as it was.
bool wholeNumber(const std::string& text, int low, int high, int& value)
{
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

} // namespace

bool isMenuDiscLine(const std::vector<std::string>& args)
{
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == "--menu-disc") return true;
    return false;
}

MenuDiscLine parseMenuDiscLine(const std::vector<std::string>& args)
{
    MenuDiscLine line;
    // Keeps only the first problem, so that later ones that merely follow from it do not hide the
    // cause.
    auto fail = [&](std::string problem) {
        if (line.problem.empty()) line.problem = std::move(problem);
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Takes the next argument even when it starts with '-', and moves i on so that the loop
        // does not read it again; call it at most once per option. With nothing left it returns an
        // empty text, and whatever a check then says about that text is dropped by fail.
        auto value = [&]() -> std::string {
            if (!hasValue) {
                fail("option " + a + " needs a value");
                return {};
            }
            return args[++i];
        };
        if (a == "--menu-disc") continue;
        if (a == "-o" || a == "--output") {
            if (!line.output.empty()) fail("the output is named twice; give -o once");
            line.output = value();
        } else if (a == "-t" || a == "--temp") {
            line.workDirectory = value();
        } else if (a == "--disc-title") {
            line.request.discTitle = value();
        } else if (a == "--menu-language") {
            const std::string v = value();
            if (v.size() != 2 || !std::isalpha(static_cast<unsigned char>(v[0])) ||
                !std::isalpha(static_cast<unsigned char>(v[1])))
                fail("--menu-language \"" + v + "\": give a two-letter language code (en, de, fr, es, it, ...)");
            // Lower-cased after the check: "DE" is accepted and stored as "de".
            line.request.menuLanguage = v;
            for (char& c : line.request.menuLanguage)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (a == "--chapters-every") {
            const std::string v = value();
            int minutes = 0;
            if (!wholeNumber(v, 1, 600, minutes))
                fail("--chapters-every \"" + v + "\": give a whole number of minutes from 1 to 600");
            line.request.chaptersEvery = minutes;
        } else if (a == "--video-quality") {
            const std::string v = value();
            if (!wholeNumber(v, 2, 31, line.videoQuality)) fail("--video-quality \"" + v + "\": give 2 to 31");
        } else if (a == "--video-bitrate") {
            const std::string v = value();
            if (!wholeNumber(v, 1, 100000, line.videoBitrate))
                fail("--video-bitrate \"" + v + "\": give kbit/s from 1 to 100000");
        } else if (a == "--target-size") {
            const std::string v = value();
            if (readSize(v, line.targetSize))
                line.targetSizeText = v;
            else
                fail(
                    "--target-size takes a size in bytes, or with K, M or G (1024 bytes, 1024 K, 1024 M): 700M, 4.37G");
        } else if (a == "-q" || a == "--quiet") {
            line.quiet = true;
        } else if (a == "--progress-lines") {
            line.progressLines = true;
        } else if (!a.empty() && a[0] == '-') {
            fail("unknown option '" + a +
                 "' with --menu-disc (its options: -o, -t, --disc-title, --menu-language, "
                 "--chapters-every, --video-quality, --video-bitrate, --target-size, -q, --progress-lines)");
        } else {
            line.request.files.push_back(a);
        }
    }
    if (line.targetSize > 0 && line.videoBitrate > 0)
        fail("--target-size works out the video's bit rate itself: give it or --video-bitrate, not both");
    if (line.output.empty()) fail("no output: name the disc with -o");
    if (line.request.files.empty()) fail("no video file named: name the films of the disc after the options");
    return line;
}

} // namespace kova
