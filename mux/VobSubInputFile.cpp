/*
 * Serves sub-pictures as chunks through a reader that parse() opens from either a path or units
 * held in memory, so parse() must succeed before getNextChunk() is called.
 */
#include "mux/VobSubInputFile.h"

#include <cstring>

namespace kova {

VobSubInputFile::VobSubInputFile(std::string path, bool menuMode)
    : InputFile(TrackKind::VobSub, std::move(path)), menuMode_(menuMode)
{}

VobSubInputFile::VobSubInputFile(std::string path, std::string header, std::vector<VobSubUnit> units)
    : InputFile(TrackKind::VobSub, std::move(path)), fromMemory_(true), header_(std::move(header)),
      units_(std::move(units))
{}

Result VobSubInputFile::parse()
{
    if (menuMode_) return KOVAMUX_INVALIDFORMAT;
    // The units are handed over to the reader here, so units_ can't be counted on afterwards.
    const int r = fromMemory_ ? reader_.openUnits(header_, std::move(units_)) : reader_.open(path());
    return r == kVobSubOk ? KOVAMUX_SUCCESS : KOVAMUX_PARSE_FAILURE;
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
        // A read failure ends the track as well, so damaged data isn't retried.
        setEnded();
        return KOVAMUX_READ_FAILURE;
    }
    std::memcpy(out.prepare(packet_.size()), packet_.data(), packet_.size());
    countDelivered();
    return KOVAMUX_SUCCESS;
}

} // namespace kova
