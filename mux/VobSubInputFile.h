#pragma once
// The track source of a VobSub pair (".idx" and ".sub"): one bitmap subtitle
// packet per sub-picture of the index's active track.
#include "mux/InputFile.h"
#include "subtitles/VobSubReader.h"

#include <string>
#include <vector>

namespace kova {

class VobSubInputFile : public InputFile {
public:
    VobSubInputFile(std::string path, bool menuMode);
    // Sub-picture units another container held, with its index header text
    // (see VobSubReader::openUnits); `path` names that container.
    VobSubInputFile(std::string path, std::string header, std::vector<VobSubUnit> units);

    // 9 in menu mode, 7 when the index or the ".sub" file cannot be opened
    // or read, else 0.
    Result parse() override;
    // One packet per sub-picture; 3 at the end, 6 for damaged sub-picture data.
    Result getNextChunk(ChunkData& out) override;

    const VobSubReader& reader() const { return reader_; }

private:
    VobSubReader reader_;
    std::vector<std::uint8_t> packet_;
    bool menuMode_ = false;
    bool fromMemory_ = false;
    std::string header_;
    std::vector<VobSubUnit> units_;
};

} // namespace kova
