/*
 * Walks a luma plane in 8 x 8 blocks and adds up absolute differences, from the block's mean and
 * from the previous picture.
 */
#include "transcode/PictureDetail.h"

#include <algorithm>
#include <cstdlib>

namespace kova {

PictureDetail measureDetail(const std::uint8_t* luma, int lineSize, int w, int h, const std::uint8_t* previous)
{
    PictureDetail d;
    // Only whole blocks count: a width of 20 gives two, and the last 4 columns are ignored.
    for (int by = 0; by + 8 <= h; by += 8) {
        for (int bx = 0; bx + 8 <= w; bx += 8) {
            int sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) sum += luma[(by + y) * lineSize + bx + x];
            // Adding 32 rounds to the nearest: a sum of 100 gives 2.
            const int mean = (sum + 32) / 64;
            int spread = 0, change = 0;
            for (int y = 0; y < 8; ++y) {
                const std::uint8_t* row = luma + (by + y) * lineSize + bx;
                const std::uint8_t* before = previous ? previous + (by + y) * w + bx : nullptr;
                for (int x = 0; x < 8; ++x) {
                    spread += std::abs(row[x] - mean);
                    if (before) change += std::abs(row[x] - before[x]);
                }
            }
            d.intra += spread;
            d.inter += previous ? std::min(spread, change) : spread;
        }
    }
    return d;
}

} // namespace kova
