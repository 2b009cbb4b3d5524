/*
 * Hands one converter track to the engine chunk by chunk, and reports an end with a noted failure
 * as a read error.
 */
#include "transcode/ConvertedTrack.h"

#include "core/FailureCause.h"

namespace kova {

ConvertedTrack::ConvertedTrack(TrackKind kind, std::shared_ptr<MediaConverter> converter, int track)
    : InputFile(kind, converter->path()), converter_(std::move(converter)), track_(track)
{}

Result ConvertedTrack::getNextChunk(ChunkData& out)
{
    out.shared.reset();
    out.size = 0;
    // Once ended, the converter is not asked again. A false from next() means end or failure; the
    // failure text tells which.
    if (ended() || !converter_->next(track_, chunk_)) {
        setEnded();
        if (const std::string failure = converter_->failure(track_); !failure.empty()) {
            noteFailureCause(failure);
            return KOVAMUX_READ_FAILURE;
        }
        return KOVAMUX_ENDFILE;
    }
    // The chunk's storage becomes the engine's buffer; no copy.
    out.data.swap(chunk_.data);
    // Read after the swap, when the vector holds the new chunk.
    out.size = out.data.size();
    key_ = chunk_.key;
    countDelivered();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
