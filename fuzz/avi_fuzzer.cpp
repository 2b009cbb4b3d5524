// The AVI reader: the low-level reader through every movi chunk, AVIX part
// and idx1 entry, with both spellings of stream chunk ids, then the
// multiplexer's container object with every track reader read to its end.
#include "avi/AviParseState.h"
#include "fuzz/FuzzSupport.h"
#include "mux/AviInputFile.h"

#include <vector>

namespace {

// Opens the file once in the chosen id mode and calls the reader's queries in turn, ignoring their
// results. What counts is that they return at all on damaged input.
void readLowLevel(const std::string& path, bool allowReversed)
{
    auto state = kova::AviParseState::openAvi(path, allowReversed);
    if (!state) return;
    const kova::AviStreamCounts counts = state->streamCounts();
    // Runs one past the last stream number: with 2 streams it asks for 0, 1 and 2, so the
    // out-of-range answer is exercised too.
    for (int n = 0; n < counts.total + 1; ++n) {
        kova::VideoStreamInfo video;
        kova::AudioStreamInfo audio;
        kova::SubtitleStreamInfo subtitle;
        state->videoInfo(n, video);
        state->audioInfo(n, audio);
        state->subtitleInfo(n, subtitle);
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
        state->protectionData(n, data, length);
        state->streamHeader(n);
    }
    for (int n = 0; n < kova::kMaxSuperIndexStreams; ++n) state->superIndex(n);

    const std::uint32_t entries = state->idx1EntryCount();
    // The entry count comes from the input, so the cap keeps a huge index from using up the run.
    for (std::uint32_t i = 0; i < entries && i < 4096; ++i) {
        kova::Idx1Entry entry;
        state->idx1Entry(i, entry);
    }
    std::vector<std::uint8_t> buffer(1 << 16);
    // Results other than KOVAMUX_ENDFILE do not end the loop, so the guard bounds a reader that
    // stops advancing.
    for (int guard = 0; guard < 100000 && !state->readingStopped(); ++guard) {
        int type = 0, stream = 0;
        std::uint32_t bytes = 0;
        char id[5];
        if (state->readNextChunk(buffer.data(), buffer.size(), type, stream, bytes, id) == kova::KOVAMUX_ENDFILE) break;
    }
}

// Reads the tracks one after another, with a fresh guard for each. The two queries follow a
// successful read because they concern the chunk just delivered.
void readTracks(const std::string& path)
{
    kova::AviInputFile file(path);
    if (file.parse() != kova::KOVAMUX_SUCCESS) return;
    kova::ChunkData chunk;
    for (const auto& track : file.tracks()) {
        for (int guard = 0; guard < 100000; ++guard) {
            if (track->getNextChunk(chunk) != kova::KOVAMUX_SUCCESS) break;
            track->isKeyFrame();
            track->lastWasProtectionChunk();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    kova::fuzz::clearWorkFolder();
    const std::string path = kova::fuzz::writeWorkFile("input.avi", {data, size});
    readLowLevel(path, false);
    readLowLevel(path, true);
    readTracks(path);
    return 0;
}
