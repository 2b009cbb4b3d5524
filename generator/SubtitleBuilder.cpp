/*
 * Renders menu pictures into subtitle packets and stores them as chunks of an AVI. A caller opens
 * the writer first, calls writeMenuOverlay for each menu, adds the closing picture and then closes
 * the file. Both picture methods go through buildOverlayPacket, which supplies the frame size and
 * palette. Chunk write failures don't throw here, so closeSubtitleAvi must be called to learn
 * whether the file is complete.
 */
#include "generator/SubtitleBuilder.h"

#include "core/KovaException.h"
#include "subtitles/MenuTextRenderer.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"

#include <cstring>

namespace kova {

namespace {

// Transparent, dark grey outline, white body, red highlight body.
constexpr std::uint8_t kOverlayPalette[kSubtitlePaletteLength] = {0, 0, 0, 32, 32, 32, 255, 255, 255, 255, 0, 0};

} // namespace

std::unique_ptr<AviWriter> SubtitleBuilder::openSubtitleAvi(const std::string& path, int width, int height,
                                                            const std::string& streamName)
{
    std::unique_ptr<AviWriter> writer = createWriter(path, false);
    if (!writer) throw KovaException("Unable to open file : " + path + " in SubtitleBuilder::openSubtitleAvi");
    SubtitleStreamInfo info;
    info.rate = 0;
    info.scale = 0;
    info.width = width;
    info.height = height;
    std::memcpy(info.handler, "kova", 4);
    std::memcpy(info.compression, "KVSB", 4);
    info.name = streamName;
    int number = 0;
    if (writer->addSubtitleStream(info, number) != 0)
        throw KovaException("SubtitleBuilder::openSubtitleAvi( ... ) failed to add subtitle track in file : " + path);
    return writer;
}

std::vector<std::uint8_t> SubtitleBuilder::buildOverlayPacket(const SubtitleBitmap& bitmap, int width, int height,
                                                              std::string_view timeText)
{
    std::optional<SubtitlePacket> packet = encodeSubtitleBitmap(bitmap);
    if (!packet) throw KovaException("SubtitleBuilder::buildOverlayPacket unable to encode the menu picture");
    packet->setTimeText(timeText);
    // The packet stores sizes in 16 bits, so width and height must lie between 0 and 65535; the
    // casts would wrap a larger value.
    packet->width = static_cast<std::uint16_t>(width);
    packet->height = static_cast<std::uint16_t>(height);
    packet->left = 0;
    packet->top = 0;
    packet->right = static_cast<std::uint16_t>(width);
    packet->bottom = static_cast<std::uint16_t>(height);
    std::memcpy(packet->palette, kOverlayPalette, sizeof kOverlayPalette);
    return serializeSubtitlePacket(*packet);
}

void SubtitleBuilder::writeMenuOverlay(AviWriter& writer, int width, int height,
                                       const std::vector<ButtonRect>& rectangles,
                                       const std::vector<std::u16string>& labels, int labelPixels)
{
    // Each picture gets a fresh renderer, because one label changes colour and the whole frame is
    // stored again. Three buttons give three pictures with three labels each, nine draws in all;
    // no buttons give no chunk.
    for (std::size_t highlighted = 0; highlighted < rectangles.size(); ++highlighted) {
        std::string error;
        std::unique_ptr<MenuTextRenderer> renderer = MenuTextRenderer::create(width, height, labelPixels, error);
        if (!renderer) throw KovaException("SubtitleBuilder::writeMenuOverlay unable to draw the menu: " + error);
        for (std::size_t k = 0; k < rectangles.size(); ++k) {
            // A button without a label is drawn as empty text, and labels beyond the last
            // rectangle are ignored.
            const std::u16string label = k < labels.size() ? labels[k] : std::u16string();
            const TextExtent extent = renderer->measure(label);
            const ButtonRect& r = rectangles[k];
            // Half the spare space goes before the text: left 100, width 200 and a text width of
            // 80 give x = 100 + 60 = 160. Text wider than its rectangle makes the offset negative
            // and spills over both sides.
            renderer->drawLines({label}, r.left + (r.width - extent.width) / 2, r.top + (r.height - extent.height) / 2,
                                k == highlighted);
        }
        const std::vector<std::uint8_t> packet = buildOverlayPacket(
            renderer->finish(), width, height, highlighted == 0 ? kFirstPictureTime : kOtherPictureTime);
        if (writer.writeChunk(0, 0, packet.data(), static_cast<std::uint32_t>(packet.size())) != 0) return;
    }
}

void SubtitleBuilder::writeClosingPicture(AviWriter& writer, int width, int height)
{
    // Nothing is drawn on this new bitmap, which leaves the picture transparent.
    const std::vector<std::uint8_t> packet =
        buildOverlayPacket(SubtitleBitmap(width, height), width, height, kOtherPictureTime);
    writer.writeChunk(0, 0, packet.data(), static_cast<std::uint32_t>(packet.size()));
}

void SubtitleBuilder::closeSubtitleAvi(AviWriter& writer, const std::string& path)
{
    if (writer.close() != 0)
        throw KovaException("Unable to write to file : " + path + " in SubtitleBuilder::closeSubtitleAvi");
}

} // namespace kova
