/*
 * Builds three small films with ffmpeg, runs kovamux over them once, and hands the paths, log and
 * exit code to the disc tests. menuDisc() is the way in: its first call makes the scratch folder
 * and fills it through makeDisc(), and later calls return the same record. The side files for
 * chapters and subtitles must be written before the ffmpeg run that reads them, and the films
 * before kovamux runs.
 */
#include "tests/disc/DiscFixture.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace kova::test {

// ASSERT_EQ leaves only this function, so a caller carries on after a failed run with the test
// already marked as failed. -y lets a second run replace an output file of the same name, and
// -nostdin keeps ffmpeg from waiting for keys.
void runFfmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"-v", "error", "-y", "-nostdin"};
    all.insert(all.end(), args.begin(), args.end());
    const ProcessResult run = runProgram("ffmpeg", all);
    ASSERT_EQ(run.exitCode, 0) << run.output;
}

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before ffmpeg
// opens the file.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

DiscFiles makeDisc(const std::string& folder)
{
    DiscFiles f;
    f.folder = folder;
    f.holiday = folder + "/a.mkv";
    f.lecture = folder + "/b.mp4";
    f.clip = folder + "/c.mp4";
    f.disc = folder + "/films.kova";
    f.project = folder + "/films.project.xml";
    f.work = folder + "/films.work/";

    std::string chapters = ";FFMETADATA1\ntitle=Holiday Film\n";
    const double ends[] = {7.3, 13.1, 20.0};
    // Each chapter ends where the next begins, in milliseconds: the second runs from 7300 to
    // 13100.
    for (int k = 0; k < 3; ++k)
        chapters += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(static_cast<int>(kHolidayMarks[k] * 1000)) +
                    "\nEND=" + std::to_string(static_cast<int>(ends[k] * 1000)) + "\ntitle=" + kHolidayChapters[k] +
                    "\n";
    writeText(folder + "/chapters.txt", chapters);
    writeText(folder + "/en.srt",
              "1\n00:00:01,000 --> 00:00:04,000\nHello\n\n2\n00:00:10,000 --> 00:00:12,000\nAgain\n");
    writeText(folder + "/fr.srt", "1\n00:00:01,000 --> 00:00:04,000\nBonjour\n");
    // Inputs count from 0 in the order given: picture 0, the two tones 1 and 2, English subtitles
    // 3, French 4, chapters 5. The -map options set the stream order in the file, which the track
    // numbers in the tests depend on.
    runFfmpeg({"-f",
               "lavfi",
               "-i",
               "testsrc2=s=176x98:r=10:d=20,hue=h=t*18",
               "-f",
               "lavfi",
               "-i",
               "sine=f=440:d=20:sample_rate=22050",
               "-f",
               "lavfi",
               "-i",
               "sine=f=660:d=20:sample_rate=22050",
               "-i",
               folder + "/en.srt",
               "-i",
               folder + "/fr.srt",
               "-i",
               folder + "/chapters.txt",
               "-map",
               "0:v",
               "-map",
               "1:a",
               "-map",
               "2:a",
               "-map",
               "3",
               "-map",
               "4",
               "-map_metadata",
               "5",
               "-map_chapters",
               "5",
               "-c:v",
               "libx264",
               "-g",
               "50",
               "-c:a",
               "aac",
               "-ac",
               "1",
               "-c:s",
               "srt",
               "-metadata:s:a:0",
               "language=ger",
               "-metadata:s:a:1",
               "language=eng",
               "-metadata:s:s:0",
               "language=eng",
               "-metadata:s:s:1",
               "language=fre",
               "-disposition:s:0",
               "0",
               "-disposition:s:1",
               "forced",
               f.holiday});
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=64x48:r=1:d=720", "-c:v", "libx264", "-g", "60", f.lecture});
    runFfmpeg({"-f", "lavfi", "-i", "smptebars=s=160x120:r=10:d=4", "-f", "lavfi", "-i", "sine=f=300:d=4", "-c:v",
               "libx264", "-c:a", "aac", "-ac", "1", f.clip});
    // The exit code is kept rather than asserted, so each test can check it and show the log.
    const ProcessResult run = runKovaMux({"--menu-disc", "-o", f.disc, f.holiday, f.lecture, f.clip});
    f.exitCode = run.exitCode;
    f.log = run.output;
    return f;
}

} // namespace

const DiscFiles& menuDisc()
{
    static std::unique_ptr<ScratchDir> dir;
    static DiscFiles files;
    // dir is set before makeDisc() runs, so a build that fails is not tried again by the next
    // test.
    if (!dir) {
        dir = std::make_unique<ScratchDir>();
        files = makeDisc(dir->path().string());
    }
    return files;
}

} // namespace kova::test
