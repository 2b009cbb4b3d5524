#include "mux/Mpeg4Video.h"

namespace kova {

namespace {

constexpr std::uint8_t kPictureStartCode = 0xB6;

// Position of the first start code prefix 00 00 01 at or after from whose
// code byte satisfies accept, or size.
template <typename Accept>
std::size_t findStartCode(const std::uint8_t* data, std::size_t size, std::size_t from, Accept accept)
{
    if (!data) return size;
    for (std::size_t i = from; i + 3 < size; ++i) {
        if (data[i + 2] > 1) {
            i += 2; // no prefix can begin at i, i + 1 or i + 2
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && accept(data[i + 3])) return i;
    }
    return size;
}

bool isLayerCode(std::uint8_t code) { return code >= 0x20 && code <= 0x2F; }

// Most significant bit first; reading past the end gives zeros and sets
// `over`.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t read(int bits)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            const std::size_t byte = pos_ >> 3;
            std::uint32_t bit = 0;
            if (byte < size_)
                bit = (data_[byte] >> (7 - (pos_ & 7))) & 1u;
            else
                over_ = true;
            v = (v << 1) | bit;
            ++pos_;
        }
        return v;
    }
    bool over() const { return over_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool over_ = false;
};

// The layer header whose start code begins at data[0].
bool parseLayer(const std::uint8_t* data, std::size_t size, Mpeg4LayerInfo& layer)
{
    BitReader b(data + 4, size - 4);
    b.read(1); // random_accessible_vol
    b.read(8); // video_object_type_indication
    int verid = 1;
    if (b.read(1)) { // is_object_layer_identifier
        verid = static_cast<int>(b.read(4));
        b.read(3); // priority
    }
    if (b.read(4) == 0xF) b.read(16); // aspect ratio: extended par
    if (b.read(1)) {                  // vol_control_parameters
        b.read(2);                    // chroma_format
        b.read(1);                    // low_delay
        if (b.read(1)) b.read(79);    // vbv parameters with their markers
    }
    const std::uint32_t shape = b.read(2);
    if (shape == 3 && verid != 1) b.read(4);
    b.read(1); // marker
    const std::uint32_t resolution = b.read(16);
    if (b.over() || resolution == 0) return false;
    int bits = 0;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    layer.known = true;
    layer.timeIncrementBits = bits < 1 ? 1 : bits;
    return true;
}

} // namespace

bool hasMpeg4LayerStartCode(const std::uint8_t* data, std::size_t size)
{
    return findStartCode(data, size, 0, isLayerCode) < size;
}

bool hasMpeg4PictureStartCode(const std::uint8_t* data, std::size_t size)
{
    return findStartCode(data, size, 0, [](std::uint8_t c) { return c == kPictureStartCode; }) < size;
}

bool readMpeg4Layer(const std::uint8_t* data, std::size_t size, Mpeg4LayerInfo& layer)
{
    const std::size_t at = findStartCode(data, size, 0, isLayerCode);
    return at < size && parseLayer(data + at, size - at, layer);
}

Mpeg4Picture classifyMpeg4Frame(const std::uint8_t* data, std::size_t size, Mpeg4LayerInfo& layer)
{
    const std::size_t picture = findStartCode(data, size, 0, [](std::uint8_t c) { return c == kPictureStartCode; });
    if (picture >= size) return Mpeg4Picture::None;
    const std::size_t header = findStartCode(data, picture, 0, isLayerCode);
    if (header < picture) parseLayer(data + header, picture - header, layer);

    BitReader b(data + picture + 4, size - picture - 4);
    const std::uint32_t codingType = b.read(2);
    if (b.over()) return Mpeg4Picture::None;
    if (codingType != 0) return Mpeg4Picture::NotKey;
    if (!layer.known) return Mpeg4Picture::Key;
    while (b.read(1) && !b.over()) {} // modulo_time_base
    b.read(1);                        // marker
    b.read(layer.timeIncrementBits);
    b.read(1); // marker
    const std::uint32_t coded = b.read(1);
    if (b.over()) return Mpeg4Picture::Key; // cut short: as much as can be told
    return coded ? Mpeg4Picture::Key : Mpeg4Picture::NotKey;
}

} // namespace kova
