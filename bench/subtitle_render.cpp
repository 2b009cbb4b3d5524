// Renders every cue of a text subtitle file through the converter and the
// packet builder, as a text subtitle track does, and prints the time taken
// and the cues per second (the first cue, which opens the font, included).
#include "subtitles/KSConverter.h"
#include "subtitles/SubtitleBitmap.h"
#include "subtitles/SubtitleEncoder.h"
#include "subtitles/SubtitlePacket.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <vector>

// Exits with 2 on wrong usage, 1 when loading or rendering fails, and 0 once the cues run out.
int main(int argc, char** argv)
{
    using namespace kova;
    if (argc != 2) {
        std::fprintf(stderr, "usage: subtitle_render file.srt|file.sub\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    KSConverterHandle h = nullptr;
    if (KSConverterCreate(&h) != 0 || KSConverterLoadFile(h, argv[1]) != 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        KSConverterClose(h);
        return 1;
    }
    // Splits the load from the rendering; the load time covers creating the converter as well as
    // reading the file.
    const auto loaded = std::chrono::steady_clock::now();
    int cues = 0;
    std::size_t packetBytes = 0;
    for (;;) {
        int w = 0, ht = 0;
        const std::uint8_t* pixels = nullptr;
        std::uint32_t bytes = 0;
        char time[28] = {};
        const int r = KSConverterRenderNext(h, 640, 480, &w, &ht, &pixels, &bytes, time);
        // The end of the cues is tested before the error check, so it leaves the loop normally
        // instead of being reported as a failed render.
        if (r == kKSConverterNoCue) break;
        if (r != 0) {
            std::fprintf(stderr, "render failed (%d): %s\n", r, KSConverterFontError(h).c_str());
            KSConverterClose(h);
            return 1;
        }
        SubtitlePacket header;
        header.setTimeText(time);
        header.width = static_cast<std::uint16_t>(w);
        header.height = static_cast<std::uint16_t>(ht);
        const std::uint8_t palette[12] = {0, 0, 0, 0, 0, 0, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
        std::memcpy(header.palette, palette, sizeof palette);
        auto packet =
            buildSubtitlePacket(SubtitleBitmap(w, ht, std::vector<std::uint8_t>(pixels, pixels + bytes)), header);
        // A cue whose packet could not be built adds no bytes but is still counted below.
        if (packet) packetBytes += packet->size();
        ++cues;
    }
    // Closed before the end time is taken, so the total includes the converter's clean-up.
    KSConverterClose(h);
    const auto end = std::chrono::steady_clock::now();
    const double total = std::chrono::duration<double>(end - start).count();
    const double load = std::chrono::duration<double>(loaded - start).count();
    // Processor time is summed over the threads of the process, so it can exceed the elapsed time.
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // The rate divides by the total, load included: 1000 cues in 2.5 s, of which 0.5 s was
    // loading, print as 400. A total of zero prints 0 instead of dividing.
    std::printf("cues: %d\nload: %.3f s\ntotal: %.3f s (processor time %.3f s)\ncues per second: %.0f\n"
                "packet bytes: %zu\n",
                cues, load, total, cpu, total > 0 ? cues / total : 0.0, packetBytes);
    return 0;
}
