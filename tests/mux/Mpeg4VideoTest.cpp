// Key frames of MPEG-4 (Part 2) video by their pictures: intra coded and
// coded. Whether a picture is coded is read behind its time increment,
// whose width the video object layer header gives.
#include "mux/Mpeg4Video.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace kova;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits most significant first, after a start code.
class Bits {
public:
    explicit Bits(std::uint8_t code) : bytes_{0, 0, 1, code} {}
    Bits& put(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
            ++used_;
        }
        return *this;
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

// A layer header with that time increment resolution (a plain rectangular
// layer without the optional parts).
Bytes layer(std::uint32_t resolution)
{
    return Bits(0x20)
        .put(0, 1)           // random_accessible_vol
        .put(1, 8)           // video_object_type_indication
        .put(0, 1)           // is_object_layer_identifier
        .put(1, 4)           // aspect_ratio_info
        .put(0, 1)           // vol_control_parameters
        .put(0, 2)           // rectangular shape
        .put(1, 1)           // marker
        .put(resolution, 16) // vop_time_increment_resolution
        .put(1, 1)           // marker
        .put(0, 1)           // fixed_vop_rate
        .put(0, 8)
        .bytes();
}

// A picture header: coding type, one second of modulo time base, the time
// increment in `bits` bits, the coded flag, then some data.
Bytes picture(int codingType, int bits, bool coded)
{
    return Bits(0xB6)
        .put(static_cast<std::uint32_t>(codingType), 2)
        .put(0b10, 2)
        .put(1, 1)
        .put(3, bits)
        .put(1, 1)
        .put(coded ? 1 : 0, 1)
        .put(0x5A5A, 16)
        .bytes();
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Mpeg4Picture classify(const Bytes& frame, Mpeg4LayerInfo& l)
{
    return classifyMpeg4Frame(frame.data(), frame.size(), l);
}

TEST(Mpeg4Pictures, KeyFramesAreIntraCodedAndCoded)
{
    // 30000 ticks a second need 15 bits of time increment; 25 need 5; 1 needs 1.
    for (std::uint32_t resolution : {30000u, 25u, 1u}) {
        SCOPED_TRACE(resolution);
        const Bytes vol = layer(resolution);
        Mpeg4LayerInfo l;
        ASSERT_TRUE(readMpeg4Layer(vol.data(), vol.size(), l));
        const int bits = resolution == 30000 ? 15 : resolution == 25 ? 5 : 1;
        EXPECT_EQ(l.timeIncrementBits, bits);
        EXPECT_EQ(classify(picture(0, bits, true), l), Mpeg4Picture::Key);
        EXPECT_EQ(classify(picture(0, bits, false), l), Mpeg4Picture::NotKey); // a skipped frame
        EXPECT_EQ(classify(picture(1, bits, true), l), Mpeg4Picture::NotKey);
        EXPECT_EQ(classify(picture(2, bits, true), l), Mpeg4Picture::NotKey);
        EXPECT_EQ(classify(picture(3, bits, true), l), Mpeg4Picture::NotKey);
    }
}

TEST(Mpeg4Pictures, LayerInTheFrameAndFramesWithoutPictures)
{
    // The layer header in front of the first picture is read first.
    Mpeg4LayerInfo l;
    EXPECT_EQ(classify(layer(25) + picture(0, 5, false), l), Mpeg4Picture::NotKey);
    EXPECT_TRUE(l.known);
    EXPECT_EQ(classify(layer(25) + picture(0, 5, true) + picture(1, 5, true), l), Mpeg4Picture::Key);
    // Only the first picture counts (packed frames hold two).
    EXPECT_EQ(classify(picture(1, 5, true) + picture(0, 5, true), l), Mpeg4Picture::NotKey);

    // Without a layer header an intra picture counts as coded.
    Mpeg4LayerInfo none;
    EXPECT_EQ(classify(picture(0, 5, false), none), Mpeg4Picture::Key);
    EXPECT_EQ(classify(Bytes{}, none), Mpeg4Picture::None);
    EXPECT_EQ(classify(Bytes{0, 0, 1, 0xB2, 1, 2, 3}, none), Mpeg4Picture::None);
    EXPECT_EQ(classify(Bytes{0, 0, 1, 0xB6}, none), Mpeg4Picture::None); // cut before its type
    EXPECT_FALSE(none.known);

    // What tells MPEG-4 Part 2 by its content.
    const Bytes frame = layer(25) + picture(0, 5, true);
    EXPECT_TRUE(hasMpeg4LayerStartCode(frame.data(), frame.size()));
    EXPECT_TRUE(hasMpeg4PictureStartCode(frame.data(), frame.size()));
    const Bytes h264 = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x21, 0x9A}; // slice NAL 0x21 looks like a layer code
    EXPECT_TRUE(hasMpeg4LayerStartCode(h264.data(), h264.size()));
    EXPECT_FALSE(hasMpeg4PictureStartCode(h264.data(), h264.size()));
}

} // namespace
