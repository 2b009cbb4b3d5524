/*
 * Takes fourccs apart byte by byte and converts between AVI stream chunk ids and their stream
 * number and type. The plain helpers try one byte order; streamNumberOf and chunkTypeOf repeat
 * them on the reversed id if the first try finds nothing and the caller allows it. kSuffixes is
 * indexed by ChunkType for both parsing and makeChunkId, so its order must follow the enum.
 */
#include "avi/FourCC.h"

#include <cstdio>
#include <cstring>

namespace kova {

void splitFourCC(FourCC value, char out[5])
{
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    out[4] = 0;
}

std::string fourccToString(FourCC value)
{
    char c[5];
    splitFourCC(value, c);
    return std::string(c, 4);
}

static int lowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool fourccEqualNoCase(FourCC a, FourCC b)
{
    for (int i = 0; i < 4; ++i) {
        int ca = static_cast<int>((a >> (8 * i)) & 0xFF);
        int cb = static_cast<int>((b >> (8 * i)) & 0xFF);
        if (lowerAscii(ca) != lowerAscii(cb)) return false;
    }
    return true;
}

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static int streamNumberPlain(FourCC id)
{
    char c[5];
    splitFourCC(id, c);
    if (isDigit(c[0]) && isDigit(c[1])) return (c[0] - '0') * 10 + (c[1] - '0');
    if (c[0] == 'i' && c[1] == 'x' && isDigit(c[2]) && isDigit(c[3])) return (c[2] - '0') * 10 + (c[3] - '0');
    return -1;
}

int streamNumberOf(FourCC id, bool allowReversed)
{
    int n = streamNumberPlain(id);
    // An id held as "bw10" has no leading digits; reversed it reads "01wb", which gives stream 1.
    if (n < 0 && allowReversed) n = streamNumberPlain(reverseFourCC(id));
    return n;
}

static const char* const kSuffixes[] = {"", "wb", "db", "dc", "dd", "sb", "ix"};

static int chunkTypePlain(FourCC id)
{
    char c[5];
    splitFourCC(id, c);
    for (int t = 1; t <= 6; ++t)
        if (c[2] == kSuffixes[t][0] && c[3] == kSuffixes[t][1]) return t;
    // Ids such as "ix00" carry the type in front, so the suffix test above misses them.
    if (c[0] == 'i' && c[1] == 'x') return kChunkIndex;
    return kChunkNone;
}

int chunkTypeOf(FourCC id, bool allowReversed)
{
    int t = chunkTypePlain(id);
    if (t == kChunkNone && allowReversed) t = chunkTypePlain(reverseFourCC(id));
    return t;
}

FourCC makeChunkId(int streamNumber, int type, bool reversed)
{
    if (type < 1 || type > 6) return 0;
    char text[16];
    // Stream numbers must lie in 0 to 99: a third digit would push the suffix beyond the four
    // characters taken below.
    std::snprintf(text, sizeof text, "%02d%s", streamNumber, kSuffixes[type]);
    FourCC id = makeFourCC(text[0], text[1], text[2], text[3]);
    return reversed ? reverseFourCC(id) : id;
}

} // namespace kova
