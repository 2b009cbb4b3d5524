#pragma once
// An MPEG audio file (".mp3", ".mp2") as a single audio track: one
// compressed frame per chunk.
#include "mux/InputFile.h"
#include "mux/MpegAudioReader.h"

#include <memory>
#include <string>

namespace kova {

class MP3InputFile : public InputFile {
public:
    // Null when the file cannot be opened or holds no usable frame.
    static std::unique_ptr<MP3InputFile> create(const std::string& path);

    Result parse() override;
    Result getNextChunk(ChunkData& out) override;

    const MpegAudioReader& reader() const { return *reader_; }

private:
    MP3InputFile(const std::string& path, std::unique_ptr<MpegAudioReader> reader);
    std::unique_ptr<MpegAudioReader> reader_;
};

} // namespace kova
