#pragma once
// Reads what a preview needs out of an interactive media file: the menu
// models of its MENU chunks, and from a menu video stored in the file the
// first chunks of its picture stream and the overlay packets of its subtitle
// streams.
#include "avi/StreamInfo.h"
#include "model/ModelNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kova {

// One MENU chunk of the file, parsed.
struct MenuModel {
    std::int64_t chunkOffset = 0; // of the chunk's id in the file
    bool inFirstTitle = false;    // the chunk sits inside the first title (the automatic header menu)
    std::unique_ptr<ModelNode> root;
};

// Every menu model of the file, in file order. Throws PreviewError naming the
// file when it cannot be read, is no RIFF file, holds no menu at all (a plain
// title) or holds a MENU chunk that cannot be read.
std::vector<MenuModel> readMenuModels(const std::string& path);

// The parts of one menu video a preview uses.
struct MenuVideo {
    VideoStreamInfo video;                         // the picture stream's description
    std::vector<std::vector<std::uint8_t>> frames; // its first chunks, in file order
    // Overlay packets per subtitle stream number, in file order.
    std::map<int, std::vector<std::vector<std::uint8_t>>> overlays;
};

// Reads the menu video of `size` bytes stored at `offset` in the file (an AVI
// stored with "MRIF" for its RIFF id): up to maxFrames chunks of stream
// videoStream and every chunk of the subtitle streams. Throws PreviewError
// naming the file and the offset when the video cannot be read or
// videoStream is no picture stream.
MenuVideo readMenuVideo(const std::string& path, std::int64_t offset, std::int64_t size, int videoStream,
                        std::size_t maxFrames);

// The stream names of the AVI (a title) that begins at `offset` in the file,
// by stream number, for the streams that carry one. Empty when no AVI header
// can be read there; a preview then goes without them.
std::map<int, std::string> streamNamesAt(const std::string& path, std::int64_t offset);

// The stream number of a track code ("02sb" -> 2, reversed "bs20" -> 2); -1
// when the code holds none.
int streamNumberOfTrack(const std::u16string& trackID);

} // namespace kova
