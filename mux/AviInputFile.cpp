/*
 * Opens one AVI file and turns it into a list of parsed track readers. The streams are listed
 * first, then a reader is built and parsed for each, and the first refusal ends the work. The one
 * demuxer is passed to every reader as a shared pointer, so it outlives parse() as long as a
 * reader holds it.
 */
#include "mux/AviInputFile.h"

#include "avi/AviParseState.h"
#include "core/Console.h"
#include "core/FailureCause.h"
#include "mux/AviDemuxer.h"
#include "mux/AviTrackReaders.h"
#include "mux/RefusalText.h"

namespace kova {

AviInputFile::AviInputFile(std::string path) : path_(std::move(path)) {}
AviInputFile::~AviInputFile() = default;

Result AviInputFile::parse()
{
    tracks_.clear();
    readers_.clear();
    clearFailureCause();
    auto demuxer = AviDemuxer::open(path_);
    if (!demuxer) {
        console().write("AviInputFile::Parse() Open failure\n");
        noteFailureCause(notAviCause(path_));
        return KOVAMUX_OPEN_FAILURE;
    }
    AviParseState& state = demuxer->state();
    const int count = state.streamCounts().total;
    for (int n = 0; n < count; ++n) {
        // n counts all streams of the file, so with video, other, audio the descriptors hold 0 and
        // 2.
        const int kind = state.streamKind(n);
        if (kind == kStreamVideo || kind == kStreamAudio || kind == kStreamSubtitle)
            tracks_.push_back(AviTrackDescriptor{n, kind});
    }
    for (const AviTrackDescriptor& t : tracks_) {
        if (t.kind == kStreamSubtitle && subtitleSizeFromMainHeader_) {
            subtitleWidth_ = static_cast<int>(state.mainHeader().width);
            subtitleHeight_ = static_cast<int>(state.mainHeader().height);
        }
        auto reader = createAviTrackReader(t.kind, demuxer, t.streamNumber);
        if (t.kind == kStreamSubtitle) {
            reader->subtitleSizeFromMainHeader = subtitleSizeFromMainHeader_;
            reader->subtitleWidth = subtitleWidth_;
            reader->subtitleHeight = subtitleHeight_;
        }
        Result r = reader->parse();
        // The refused reader is dropped, so tracks_ can then be longer than readers_.
        if (r != KOVAMUX_SUCCESS) return r;
        readers_.push_back(std::move(reader));
    }
    return KOVAMUX_SUCCESS;
}

} // namespace kova
