#include "mux/VobSubInputFile.h"

#include <cstring>

namespace kova {

VobSubInputFile::VobSubInputFile(std::string path, bool menuMode)
    : InputFile(TrackKind::VobSub, std::move(path)), menuMode_(menuMode)
{
}

Result VobSubInputFile::parse()
{
    if (menuMode_) return KOVAMUX_INVALIDFORMAT;
    return reader_.open(path()) == kVobSubOk ? KOVAMUX_SUCCESS : KOVAMUX_PARSE_FAILURE;
}

Result VobSubInputFile::getNextChunk(ChunkData& out)
{
    out.size = 0;
    if (ended()) return KOVAMUX_ENDFILE;
    const int r = reader_.readNext(packet_);
    if (r == kVobSubEnd) {
        setEnded();
        return KOVAMUX_ENDFILE;
    }
    if (r != kVobSubOk) {
        setEnded();
        return KOVAMUX_READ_FAILURE;
    }
    std::memcpy(out.prepare(packet_.size()), packet_.data(), packet_.size());
    countDelivered();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
