#pragma once
// An AC-3 file (".ac3") as a single audio track: one sync frame per chunk.
#include "mux/Ac3Reader.h"
#include "mux/InputFile.h"

#include <memory>
#include <string>

namespace kova {

class AC3InputFile : public InputFile {
public:
    // Null when the file cannot be opened or holds no usable frame.
    static std::unique_ptr<AC3InputFile> create(const std::string& path);

    Result parse() override;
    Result getNextChunk(ChunkData& out) override;

    const Ac3Reader& reader() const { return *reader_; }

private:
    AC3InputFile(const std::string& path, std::unique_ptr<Ac3Reader> reader);
    std::unique_ptr<Ac3Reader> reader_;
};

} // namespace kova
