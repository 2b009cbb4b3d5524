// The one table of input extensions: which names each option takes as they
// are, by which reader, and how the usage names them.
#include "mux/InputExtensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kova {
namespace {

TEST(InputExtensions, EachRoleTakesItsExtensionsOnly)
{
    // The pool holds 14 extensions, among them .wav, .mkv and the upper-case .AVI, which no role
    // takes, so a role is tested on what it refuses as well as on what it accepts.
    const std::vector<std::string> all{".avi", ".kova", ".tmp", ".ksub", ".mp3", ".mp2", ".ac3",
                                       ".srt", ".idx",  ".txt", ".sub",  ".wav", ".mkv", ".AVI"};
    struct Case {
        const char* name;
        InputRole role;
        std::vector<std::string> taken;
    };
    const Case cases[] = {
        {"video", kInputVideo, {".avi", ".kova", ".tmp"}},
        {"audio", kInputAudio, {".avi", ".kova", ".tmp", ".mp3", ".mp2", ".ac3"}},
        {"subtitle", kInputSubtitle, {".avi", ".kova", ".tmp", ".ksub", ".srt", ".idx", ".txt", ".sub"}},
        {"join", kInputJoin, {".avi", ".kova", ".tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& extension : all) {
            // The expectation comes from the taken list alone: .mp3 must give a row for
            // kInputAudio and a null pointer for kInputVideo and kInputJoin.
            const bool expected = std::find(c.taken.begin(), c.taken.end(), extension) != c.taken.end();
            EXPECT_EQ(findInputExtension("dir/title" + extension, c.role) != nullptr, expected) << extension;
        }
    }
}

TEST(InputExtensions, ReaderByTheLastDot)
{
    struct Case {
        const char* path;
        bool found;
        // Compared only where a row is found, so the Avi in the cases with found set to false is a
        // filler.
        InputFormat format;
    };
    const Case cases[] = {
        {"a.avi", true, InputFormat::Avi},
        {"a.b.ksub", true, InputFormat::Avi},
        {"music.mp2", true, InputFormat::MpegAudio},
        {"film.ac3", true, InputFormat::Ac3},
        {"cues.srt", true, InputFormat::SubRip},
        {"frames.sub", true, InputFormat::FrameNumberedText},
        {"pictures.txt", true, InputFormat::BitmapList},
        {"dvd.idx", true, InputFormat::VobSub},
        {"title.avi.part", false, InputFormat::Avi}, // the last dot counts
        {"folder.avi/title", false, InputFormat::Avi},
        {"noextension", false, InputFormat::Avi},
        {"TITLE.AVI", false, InputFormat::Avi}, // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // No role is passed here, so the default argument decides; with it audio, subtitle and
        // container names are all found.
        const InputExtension* row = findInputExtension(c.path);
        ASSERT_EQ(row != nullptr, c.found);
        if (row) {
            EXPECT_EQ(row->format, c.format);
        }
    }
}

TEST(InputExtensions, UsageNamesTheDocumentedOnesInItsOrder)
{
    EXPECT_EQ(namedExtensions(kInputRemux), ".kova, .avi");
    EXPECT_EQ(namedExtensions(kInputVideo), ".kova, .avi");
    // The second argument stands before the last name only, while the earlier names keep the
    // comma. The .mp2 that the audio role accepts above is absent from the text, so accepting an
    // extension does not mean naming it.
    EXPECT_EQ(namedExtensions(kInputAudio, " and "), ".kova, .avi, .mp3 and .ac3");
    EXPECT_EQ(namedExtensions(kInputSubtitle), ".kova, .avi, .srt, .idx., .txt");
    EXPECT_EQ(namedExtensions(kInputJoin), ".kova, .avi");
}

} // namespace
} // namespace kova
