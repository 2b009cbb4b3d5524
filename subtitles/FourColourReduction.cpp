/*
 * Turns RGBA pictures into bitmaps of transparent plus three colours, and scales or crops them.
 * The reduction gathers the drawn pixels into weighted colour bins, picks and refines up to three
 * centres from those bins, then goes over the pixels again to give each drawn one its nearest
 * centre. Cropping works on the reduced bitmap, whose rows count from the bottom, while scaling
 * works on full-colour pictures, whose rows count from the top.
 */
#include "subtitles/FourColourReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace kova {

namespace {

// Gathering and drawing must test against the same limit: a pixel drawn but never gathered could
// meet an empty list of centres and get value 1 with no colour set for it.
constexpr int kDrawnAlpha = 128;
constexpr int kColours = 3;
// A fixed number of rounds bounds the work; there is no test for the centres having settled.
constexpr int kRefinements = 4;

struct Colour {
    double r = 0, g = 0, b = 0;
};

double distance2(const Colour& a, const Colour& b)
{
    const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The drawn pixels by colour, gathered in bins of 5 bits a channel unless
// there are few enough colours to keep them exactly.
struct Bin {
    // Holds channel sums while pixels are being added and becomes a mean only after the division
    // by count.
    Colour mean;
    double count = 0;
};

std::vector<Bin> gatherColours(const RgbaPicture& picture)
{
    // Stops growing at four colours, which is enough to show that the coarse bins are needed. With
    // three or fewer it has seen every drawn pixel, so its counts are complete.
    std::unordered_map<std::uint32_t, Bin> exact;
    std::unordered_map<std::uint32_t, Bin> coarse;
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * 4;
        if (p[3] < kDrawnAlpha) continue;
        auto add = [&](std::unordered_map<std::uint32_t, Bin>& bins, std::uint32_t key) {
            Bin& b = bins[key];
            b.mean.r += p[0];
            b.mean.g += p[1];
            b.mean.b += p[2];
            b.count += 1;
        };
        if (exact.size() <= kColours) add(exact, static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        // Dropping the low 3 bits puts 8 neighbouring levels of a channel together: (255, 128, 7)
        // falls in bin (31, 16, 0). The bin still sums the full values, so its mean is not rounded
        // to that grid.
        add(coarse, static_cast<std::uint32_t>((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)));
    }
    std::unordered_map<std::uint32_t, Bin>& chosen = exact.size() <= kColours ? exact : coarse;
    std::vector<std::pair<std::uint32_t, Bin>> sorted(chosen.begin(), chosen.end());
    // Keys decide ties, so that the choice does not depend on the hash order.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Bin> bins;
    bins.reserve(sorted.size());
    for (auto& [key, b] : sorted) {
        b.mean.r /= b.count;
        b.mean.g /= b.count;
        b.mean.b /= b.count;
        bins.push_back(b);
    }
    return bins;
}

// On equal distance the lower index wins. An empty list also gives 0, so callers need at least one
// centre before using the result as an index.
std::size_t nearest(const std::vector<Colour>& centres, const Colour& c)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < centres.size(); ++i)
        if (distance2(c, centres[i]) < distance2(c, centres[best])) best = i;
    return best;
}

// Seeds the centres greedily, then moves each to the weighted mean of the bins nearest to it, as
// k-means does. Returns fewer than three when there are fewer distinct bins, and none when nothing
// is drawn.
std::vector<Colour> chooseColours(const std::vector<Bin>& bins)
{
    std::vector<Colour> centres;
    if (bins.empty()) return centres;
    const auto commonest =
        std::max_element(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) { return a.count < b.count; });
    centres.push_back(commonest->mean);
    while (centres.size() < kColours) {
        double bestScore = 0;
        const Bin* best = nullptr;
        for (const Bin& b : bins) {
            // Count times squared distance lets a rare but distinct colour win: 10 pixels at
            // distance 100 score 100000, while 100 pixels at distance 20 score 40000. A bin
            // already chosen as a centre scores 0, so it is not picked twice.
            const double score = b.count * distance2(b.mean, centres[nearest(centres, b.mean)]);
            if (score > bestScore) {
                bestScore = score;
                best = &b;
            }
        }
        if (!best) break;
        centres.push_back(best->mean);
    }
    for (int round = 0; round < kRefinements; ++round) {
        std::vector<Bin> sums(centres.size());
        for (const Bin& b : bins) {
            Bin& s = sums[nearest(centres, b.mean)];
            s.mean.r += b.mean.r * b.count;
            s.mean.g += b.mean.g * b.count;
            s.mean.b += b.mean.b * b.count;
            s.count += b.count;
        }
        // A centre that attracted no bins stays where it is, which also avoids dividing by zero.
        for (std::size_t i = 0; i < centres.size(); ++i)
            if (sums[i].count > 0)
                centres[i] = {sums[i].mean.r / sums[i].count, sums[i].mean.g / sums[i].count,
                              sums[i].mean.b / sums[i].count};
    }
    return centres;
}

std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Source spans and weights of each target position along one axis.
struct Tap {
    // weights[k] belongs to source position from + k, so the weights must stay contiguous.
    int from = 0;
    std::vector<double> weights;
};

// Each target position covers source / target source positions, and each weight is the covered
// share. Going from 3 to 2 the step is 1.5: target 0 takes 2/3 of source 0 and 1/3 of source 1,
// target 1 takes 1/3 of source 1 and 2/3 of source 2. Both sizes must be at least 1.
std::vector<Tap> areaTaps(int source, int target)
{
    std::vector<Tap> taps(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / target;
    for (int i = 0; i < target; ++i) {
        const double begin = i * step, end = (i + 1) * step;
        Tap& t = taps[static_cast<std::size_t>(i)];
        // The limit keeps the index inside the source should rounding push begin up to its end.
        t.from = std::min(source - 1, static_cast<int>(std::floor(begin)));
        for (int j = t.from; j < source && j < end; ++j) {
            const double w = std::min<double>(end, j + 1) - std::max<double>(begin, j);
            if (w > 0) t.weights.push_back(w / step);
        }
    }
    return taps;
}

} // namespace

FourColourPicture reduceToFourColours(const RgbaPicture& picture)
{
    FourColourPicture out;
    out.bitmap = SubtitleBitmap(picture.width, picture.height);
    const std::vector<Colour> centres = chooseColours(gatherColours(picture));
    // Centre i becomes palette entry i + 1, because entry 0 is the transparent one. Entries
    // without a centre stay black.
    for (std::size_t i = 0; i < centres.size(); ++i) {
        out.palette[3 * (i + 1)] = channel(centres[i].r);
        out.palette[3 * (i + 1) + 1] = channel(centres[i].g);
        out.palette[3 * (i + 1) + 2] = channel(centres[i].b);
    }
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (p[3] < kDrawnAlpha) continue;
            const std::size_t c = nearest(centres, Colour{double(p[0]), double(p[1]), double(p[2])});
            // Flips the rows: in a picture 10 high, y = 0 goes to row 9.
            out.bitmap.setPixel(x, picture.height - 1 - y, static_cast<std::uint8_t>(c + 1));
        }
    return out;
}

void cropToDrawn(FourColourPicture& picture, int& left, int& top)
{
    const SubtitleBitmap& b = picture.bitmap;
    // The box starts inside out, so the first drawn pixel sets all four sides and x1 stays -1 if
    // there is none. In that case left and top are not moved.
    int x0 = b.width(), x1 = -1, row0 = b.height(), row1 = -1;
    for (int row = 0; row < b.height(); ++row)
        for (int x = 0; x < b.width(); ++x)
            if (b.pixel(x, row) != 0) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                row0 = std::min(row0, row);
                row1 = std::max(row1, row);
            }
    if (x1 < 0) {
        picture.bitmap = SubtitleBitmap();
        return;
    }
    SubtitleBitmap cropped(x1 - x0 + 1, row1 - row0 + 1);
    for (int row = row0; row <= row1; ++row)
        for (int x = x0; x <= x1; ++x) cropped.setPixel(x - x0, row - row0, b.pixel(x, row));
    // Rows count from the bottom: the top moves down by the rows cut above.
    top += b.height() - 1 - row1;
    left += x0;
    // This must come last, since b refers to picture.bitmap and its old height is needed to move
    // top.
    picture.bitmap = std::move(cropped);
}

RgbaPicture scaleRgbaPicture(const RgbaPicture& source, int width, int height)
{
    if (width < 1 || height < 1 || source.width < 1 || source.height < 1) return {};
    if (width == source.width && height == source.height) return source;
    const std::vector<Tap> across = areaTaps(source.width, width);
    const std::vector<Tap> down = areaTaps(source.height, height);
    // Premultiplied, scaled across first.
    std::vector<std::array<double, 4>> rows(static_cast<std::size_t>(width) * source.height);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < width; ++x) {
            std::array<double, 4> sum{};
            const Tap& t = across[static_cast<std::size_t>(x)];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const std::uint8_t* p = source.at(t.from + static_cast<int>(k), y);
                const double a = p[3] * t.weights[k];
                sum[0] += p[0] * a;
                sum[1] += p[1] * a;
                sum[2] += p[2] * a;
                sum[3] += a;
            }
            rows[static_cast<std::size_t>(y) * width + x] = sum;
        }
    RgbaPicture out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::array<double, 4> sum{};
            const Tap& t = down[static_cast<std::size_t>(y)];
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const auto& p = rows[static_cast<std::size_t>(t.from + static_cast<int>(k)) * width + x];
                for (int c = 0; c < 4; ++c)
                    sum[static_cast<std::size_t>(c)] += p[static_cast<std::size_t>(c)] * t.weights[k];
            }
            std::uint8_t* q = out.at(x, y);
            // With no alpha there is no colour to recover, so the pixel keeps its zero bytes and
            // the division by zero is avoided.
            if (sum[3] > 0)
                for (int c = 0; c < 3; ++c) q[c] = channel(sum[static_cast<std::size_t>(c)] / sum[3]);
            q[3] = channel(sum[3]);
        }
    return out;
}

} // namespace kova
