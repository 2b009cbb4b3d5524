#include "mux/AviInputFile.h"

#include "avi/AviParseState.h"
#include "cli/Console.h"

namespace kova {

AviInputFile::AviInputFile(std::string path) : path_(std::move(path)) {}
AviInputFile::~AviInputFile() = default;

Result AviInputFile::parse()
{
    auto state = AviParseState::openAvi(path_, true);
    if (!state) {
        console().write("AviInputFile::Parse() Open failure\n");
        return KOVAMUX_OPEN_FAILURE;
    }
    tracks_.clear();
    const int count = state->streamCounts().total;
    for (int n = 0; n < count; ++n) {
        const int kind = state->streamKind(n);
        if (kind != kStreamVideo && kind != kStreamAudio && kind != kStreamSubtitle) continue;
        if (kind == kStreamSubtitle && subtitleSizeFromMainHeader_) {
            subtitleWidth_ = static_cast<int>(state->mainHeader().width);
            subtitleHeight_ = static_cast<int>(state->mainHeader().height);
        }
        tracks_.push_back(AviTrackDescriptor{n, kind});
    }
    state->close();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
