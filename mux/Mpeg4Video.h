#pragma once
// What the MPEG-4 (Part 2) video bitstream tells the muxer: whether bytes
// hold its start codes at all, and whether a frame is a key frame. Only the
// few header fields needed for that are read.
#include <cstddef>
#include <cstdint>

namespace kova {

// The video object layer header fields that the picture headers depend on.
struct Mpeg4LayerInfo {
    bool known = false;        // a layer header has been read
    int timeIncrementBits = 0; // width of vop_time_increment
};

// True when data holds a video object layer start code (00 00 01 20..2F).
bool hasMpeg4LayerStartCode(const std::uint8_t* data, std::size_t size);
// True when data holds a picture (VOP) start code (00 00 01 B6).
bool hasMpeg4PictureStartCode(const std::uint8_t* data, std::size_t size);

// Reads the first video object layer header in data into layer; false (layer
// unchanged) when there is none or it is cut short.
bool readMpeg4Layer(const std::uint8_t* data, std::size_t size, Mpeg4LayerInfo& layer);

enum class Mpeg4Picture {
    None,   // no picture start code
    Key,    // the first picture is intra coded and coded
    NotKey, // predicted, bidirectional, sprite, or not coded
};

// Classifies a frame by its first picture. A layer header in front of the
// picture updates layer first. Whether an intra picture is coded can only
// be read with a known layer; without one it counts as coded.
Mpeg4Picture classifyMpeg4Frame(const std::uint8_t* data, std::size_t size, Mpeg4LayerInfo& layer);

} // namespace kova
