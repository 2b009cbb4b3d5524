// Stored bitmap subtitle packets: parsed, decoded, encoded again and placed
// on the subtitle display as the packet builder does.
#include "fuzz/FuzzSupport.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    const std::optional<kova::SubtitlePacket> packet = kova::parseSubtitlePacket({data, size});
    if (!packet) return 0;
    double start = 0, end = 0;
    kova::parseSubtitleTimestamp(packet->timeTextView(), start, end);
    const std::optional<kova::SubtitleBitmap> bitmap = kova::decodeSubtitlePacket(*packet);
    if (!bitmap) return 0;
    kova::encodeSubtitleBitmap(*bitmap);
    kova::buildSubtitlePacket(*bitmap, *packet);
    return 0;
}
