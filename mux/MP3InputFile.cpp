/*
 * Hands on each frame of the MPEG reader as one chunk, copied into the caller's reusable storage,
 * while parse only reports what the reader learned on opening.
 */
#include "mux/MP3InputFile.h"

#include <cstring>

namespace kova {

MP3InputFile::MP3InputFile(const std::string& path, std::unique_ptr<MpegAudioReader> reader)
    : InputFile(TrackKind::Mp3, path), reader_(std::move(reader))
{}

std::unique_ptr<MP3InputFile> MP3InputFile::create(const std::string& path)
{
    auto reader = MpegAudioReader::open(path);
    if (!reader) return nullptr;
    return std::unique_ptr<MP3InputFile>(new MP3InputFile(path, std::move(reader)));
}

Result MP3InputFile::parse()
{
    reader_->streamInfo(audio);
    return KOVAMUX_SUCCESS;
}

Result MP3InputFile::getNextChunk(ChunkData& out)
{
    out.size = 0;
    // Whatever stops the reader, be it the file's end or bytes without a header, ends the track.
    if (reader_->readFrame() != 0) {
        setEnded();
        return KOVAMUX_ENDFILE;
    }
    std::memcpy(out.prepare(reader_->chunkLength()), reader_->chunk(), reader_->chunkLength());
    countDelivered();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
