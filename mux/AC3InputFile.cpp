/*
 * Presents an AC-3 file as an input track by handing the work to an Ac3Reader: create opens and
 * measures the file, parse copies out the stream description, and getNextChunk delivers one frame
 * per call.
 */
#include "mux/AC3InputFile.h"

#include "core/Console.h"

#include <cstring>

namespace kova {

AC3InputFile::AC3InputFile(const std::string& path, std::unique_ptr<Ac3Reader> reader)
    : InputFile(TrackKind::Ac3, path), reader_(std::move(reader))
{}

std::unique_ptr<AC3InputFile> AC3InputFile::create(const std::string& path)
{
    auto reader = Ac3Reader::open(path);
    if (!reader) return nullptr;
    return std::unique_ptr<AC3InputFile>(new AC3InputFile(path, std::move(reader)));
}

Result AC3InputFile::parse()
{
    reader_->streamInfo(audio);
    return KOVAMUX_SUCCESS;
}

Result AC3InputFile::getNextChunk(ChunkData& out)
{
    // Cleared before reading, so a caller sees an empty chunk at the end or after a failure.
    out.size = 0;
    const int r = reader_->readFrame();
    if (r == -1) {
        setEnded();
        return KOVAMUX_ENDFILE;
    }
    if (r != 0) {
        console().write("AC3InputFile::GetNextChunk FAILURE\n");
        return KOVAMUX_READ_FAILURE;
    }
    std::memcpy(out.prepare(reader_->chunkLength()), reader_->chunk(), reader_->chunkLength());
    countDelivered();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
