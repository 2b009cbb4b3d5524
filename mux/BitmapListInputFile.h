#pragma once
// The track source of a bitmap subtitle description file (".txt"): one
// packet per listed picture. Outside menu mode each picture is cropped and
// placed on the subtitle display; in menu mode it is encoded unchanged at the
// rectangle its line gives, and the track's frame size is the first
// rectangle's size.
#include "mux/InputFile.h"
#include "subtitles/BitmapListReader.h"

#include <string>

namespace kova {

class BitmapListInputFile : public InputFile {
public:
    // Pictures and packets larger than this are refused.
    static constexpr std::size_t kPacketBufferSize = 2764800;

    BitmapListInputFile(std::string path, bool menuMode);

    // 5 for an empty path, 7 when the description cannot be read, 15 when a
    // listed picture does not exist, else 0.
    Result parse() override;
    // One packet per entry; 3 after the last; 6 for a picture that cannot be
    // read or is not a 4-bit uncompressed bitmap; 1 when it cannot be encoded.
    Result getNextChunk(ChunkData& out) override;

    const BitmapListReader& description() const { return list_; }
    // Where a listed picture is looked for: relative names beside the
    // description file first, then as given.
    std::string picturePath(const std::string& name) const;

private:
    BitmapListReader list_;
    std::size_t next_ = 0;
    bool menuMode_ = false;
};

} // namespace kova
