#include "tests/transcode/DisplayMatrixPatch.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kova::test {

// Writes a display matrix into the tkhd box of an MP4 file's video track,
// as phones store it.
void setDisplayMatrix(const std::string& path, const std::int32_t m[9])
{
    std::vector<std::uint8_t> b = readWholeFile(path);
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
               static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
    };
    // The boxes directly inside [start, end): type and body range.
    struct Box {
        std::string type;
        std::size_t body, end;
    };
    auto boxes = [&](std::size_t start, std::size_t end) {
        std::vector<Box> out;
        while (start + 8 <= end) {
            const std::size_t size = be32(start);
            if (size < 8 || start + size > end) break;
            out.push_back({std::string(reinterpret_cast<const char*>(&b[start + 4]), 4), start + 8, start + size});
            start += size;
        }
        return out;
    };
    auto child = [&](const Box& parent, const char* type) {
        for (const Box& c : boxes(parent.body, parent.end))
            if (c.type == type) return c;
        return Box{};
    };
    bool written = false;
    for (const Box& moov : boxes(0, b.size())) {
        if (moov.type != "moov") continue;
        for (const Box& trak : boxes(moov.body, moov.end)) {
            if (trak.type != "trak") continue;
            const Box hdlr = child(child(trak, "mdia"), "hdlr");
            if (hdlr.type.empty() || std::memcmp(&b[hdlr.body + 8], "vide", 4) != 0) continue;
            const Box tkhd = child(trak, "tkhd");
            const std::size_t matrix = tkhd.body + 4 + (b[tkhd.body] == 1 ? 32 : 20) + 16;
            for (int i = 0; i < 9; ++i) {
                const auto v = static_cast<std::uint32_t>(m[i]);
                for (int k = 0; k < 4; ++k) b[matrix + 4 * i + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
            }
            written = true;
        }
    }
    ASSERT_TRUE(written) << path;
    writeWholeFile(path, b);
}

} // namespace kova::test
