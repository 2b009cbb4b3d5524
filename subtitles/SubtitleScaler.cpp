// Run scaling of subtitle pictures.
#include "subtitles/SubtitleEncoder.h"

namespace kova {

namespace {

// New position or length along an axis: value * dst / src, truncated.
int scaled(int value, int dst, int src) { return static_cast<int>(static_cast<long long>(value) * dst / src); }

// Scales each row run by run. From width 8 to 4, a run of 3 at column 2 becomes 3 * 4 / 8 = 1
// pixel at column 1, while a run of 1 becomes 0 pixels and vanishes. As start and length are both
// rounded down, their sum cannot pass dstWidth.
SubtitleBitmap scaleHorizontally(const SubtitleBitmap& src, int dstWidth)
{
    SubtitleBitmap dst(dstWidth, src.height());
    const int srcWidth = src.width();
    for (int row = 0; row < src.height(); ++row) {
        int x = 0;
        while (x < srcWidth) {
            const std::uint8_t colour = src.pixel(x, row);
            if (colour == 0) {
                ++x;
                continue;
            }
            int n = 1;
            while (x + n < srcWidth && src.pixel(x + n, row) == colour) ++n;
            dst.fillRun(scaled(x, dstWidth, srcWidth), row, scaled(n, dstWidth, srcWidth), colour);
            x += n;
        }
    }
    return dst;
}

// The same along columns. A vertical run crosses rows, so it is set pixel by pixel instead of with
// fillRun.
SubtitleBitmap scaleVertically(const SubtitleBitmap& src, int dstHeight)
{
    SubtitleBitmap dst(src.width(), dstHeight);
    const int srcHeight = src.height();
    for (int x = 0; x < src.width(); ++x) {
        int row = 0;
        while (row < srcHeight) {
            const std::uint8_t colour = src.pixel(x, row);
            if (colour == 0) {
                ++row;
                continue;
            }
            int n = 1;
            while (row + n < srcHeight && src.pixel(x, row + n) == colour) ++n;
            const int start = scaled(row, dstHeight, srcHeight);
            const int count = scaled(n, dstHeight, srcHeight);
            for (int i = 0; i < count; ++i) dst.setPixel(x, start + i, colour);
            row += n;
        }
    }
    return dst;
}

} // namespace

// An axis that keeps its size is skipped, and equal sizes give a plain copy. Swapping the two
// passes could change the result, because the second pass finds its runs in the already truncated
// output of the first.
SubtitleBitmap scaleSubtitleBitmap(const SubtitleBitmap& source, int dstWidth, int dstHeight)
{
    if (dstWidth < 0) dstWidth = 0;
    if (dstHeight < 0) dstHeight = 0;
    const bool sameWidth = dstWidth == source.width();
    const bool sameHeight = dstHeight == source.height();
    if (sameWidth && sameHeight) return source;
    if (sameWidth) return scaleVertically(source, dstHeight);
    if (sameHeight) return scaleHorizontally(source, dstWidth);
    return scaleHorizontally(scaleVertically(source, dstHeight), dstWidth);
}

} // namespace kova
