/*
 * Moves chunks from a track's queue to the writer and keeps the state the kinds of tracks share at
 * their end and at joins. A chunk enters through queueEntry, leaves through writeFront, and its
 * buffer then goes to the context's pool. The first failed write or allocation sets the context's
 * failed flag, which the output stage checks before it writes more.
 */
#include "mux/OutputTrack.h"

#include "mux/VideoTrack.h"

#include <new>

namespace kova {

Result OutputContext::writeChunk(int stream, unsigned flags, const void* data, std::uint32_t size,
                                 const std::shared_ptr<const void>& owner)
{
    if (writer->writeChunk(stream, flags, data, size, owner) != 0) {
        failed = true;
        return KOVAMUX_DISKSPACE;
    }
    return KOVAMUX_SUCCESS;
}

const VideoTrack* OutputContext::latestVideoEnd(bool finishedOnly) const
{
    const VideoTrack* latest = nullptr;
    // Starting below zero lets a video with nothing read yet (end 0) be chosen; on equal ends the
    // first in track order stays.
    double best = -1;
    for (const VideoTrack* v : videos) {
        if (finishedOnly && !v->finished()) continue;
        const double end = v->written() + v->buffered();
        if (end > best) {
            best = end;
            latest = v;
        }
    }
    return latest;
}

OutputTrack::OutputTrack(OutputKind kind, OutputContext& context, Duration period)
    : context_(context), period_(period), periodSeconds_(period.seconds()), kind_(kind)
{}

OutputTrack::~OutputTrack() = default;

void OutputTrack::finish()
{
    if (finished_) return;
    finished_ = true;
    atBoundary_ = false;
    // finish() returns nothing, so running out of memory here is passed on through the shared
    // flag.
    try {
        endInput();
    } catch (const std::bad_alloc&) {
        context_.failed = true;
    }
}

void OutputTrack::holdAtBoundary()
{
    if (finished_) return;
    atBoundary_ = true;
    reachBoundary();
}

void OutputTrack::queueEntry(Entry& e)
{
    Entry& slot = queue_.pushBack();
    slot.buf.swap(e.buf);
    slot.shared = std::move(e.shared);
    slot.size = e.size;
    slot.key = e.key;
    slot.protection = e.protection;
    slot.start = e.start;
    slot.duration = e.duration;
    // After the swap this is the buffer the slot held before, not the chunk's data.
    context_.pool.give(std::move(e.buf));
}

Result OutputTrack::writeEntry(Entry& e)
{
    unsigned flags = 0;
    if (e.key) flags |= kWriteKeyFrame;
    if (e.protection) flags |= kWriteProtection;
    const Result r = context_.writeChunk(stream_, flags, e.bytes(), e.size, e.shared.owner);
    context_.pool.give(std::move(e.buf));
    return r;
}

Result OutputTrack::writeFront()
{
    Entry& e = queue_.front();
    // Copied first, because popFront ends the use of the entry that noteWritten has to count.
    const std::uint32_t size = e.size;
    const bool frame = !e.protection;
    const double duration = e.duration;
    Result r = writeEntry(e);
    queue_.popFront();
    noteWritten(size, frame, duration);
    return r;
}

Result OutputTrack::writeDirect(const std::uint8_t* data, std::uint32_t size)
{
    return context_.writeChunk(stream_, kWriteKeyFrame, data, size);
}

Result OutputTrack::writeQueued()
{
    while (!queue_.empty())
        if (Result r = writeFront(); r != KOVAMUX_SUCCESS) return r;
    return KOVAMUX_SUCCESS;
}

} // namespace kova
