#pragma once
// The text subtitle converter: reads a SubRip (".srt") or frame-numbered
// (".sub") file into a list of cues and renders one cue after the other into
// a 4-colour picture: colour 0 transparent, 1 the outline, 2 the text body.
//
// Handle interface; every call returns 0 on success:
//   KSConverterCreate      4 when the object cannot be allocated
//   KSConverterLoadFile    3 without handle or path; 1 when the file cannot
//                          be read, has another extension or does not parse
//   KSConverterRenderNext  1 when no cue is left; 3 without handle, pixel
//                          pointer or byte count; 5 when no font can be had
//   KSConverterClose       a missing handle is accepted
// Every call first hands a trace text with its arguments to the trace hook,
// which by default discards it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kova {

struct KSConverter;
using KSConverterHandle = KSConverter*;

inline constexpr int kKSConverterNoCue = 1;
inline constexpr int kKSConverterBadArgument = 3;
inline constexpr int kKSConverterNoMemory = 4;
inline constexpr int kKSConverterNoFont = 5;

// Largest text subtitle file read (64 MiB, far beyond any film); larger
// files do not load.
inline constexpr std::uintmax_t kSubtitleFileLimit = 64u << 20;

// Longest text line kept, in UTF-16 units; longer lines are cut.
inline constexpr std::size_t kSubtitleLineLimit = 1000;

// Render geometry of text subtitles.
inline constexpr int kSubtitleFontPoints = 16;
inline constexpr int kSubtitleLineSplitWidth = 552;

// One cue: times as read from the file, lines top first.
struct SubtitleCue {
    std::int32_t startHours = 0, endHours = 0;
    std::int32_t startMinutes = 0, endMinutes = 0;
    std::int32_t startSeconds = 0, endSeconds = 0;
    std::int32_t startMilliseconds = 0, endMilliseconds = 0;
    std::vector<std::u16string> lines;
};

int KSConverterCreate(KSConverterHandle* handle);
int KSConverterLoadFile(KSConverterHandle handle, const char* path);
// Cues taken from elsewhere (a text track of another container), appended
// like the cues of a file; 3 without handle.
int KSConverterLoadCues(KSConverterHandle handle, std::vector<SubtitleCue> cues);
// Renders the next cue with the given render size. The pixels (bottom-up,
// two per byte, see SubtitleBitmap) stay valid until the next render or the
// close. timestamp, when given, receives the 27-character time text and a
// terminating zero (28 bytes).
int KSConverterRenderNext(KSConverterHandle handle, int renderWidth, int renderHeight, int* bitmapWidth,
                          int* bitmapHeight, const std::uint8_t** pixels, std::uint32_t* byteCount, char* timestamp);
int KSConverterClose(KSConverterHandle handle);

// The cues loaded so far (null handle: none).
const std::vector<SubtitleCue>* KSConverterCues(KSConverterHandle handle);
// Lines with text of the last rendered cue that were dropped because they
// did not fit the maximum height (0 when all fit).
int KSConverterDroppedLines(KSConverterHandle handle);
// Why the last render found no font (empty otherwise).
std::string KSConverterFontError(KSConverterHandle handle);

// What loading changed in the text of the last file, for the warnings.
struct KSConverterLoadReport {
    // Lines (counting from 1) where bytes that are not UTF-8 were replaced by
    // U+FFFD in a file that is UTF-8 otherwise; a file with no well-formed
    // multi-byte sequence at all is read as ISO-8859-1 instead.
    std::vector<int> replacedLines;
    // Cues that start before a cue above them in the file; the cues of the
    // file were then sorted by start time (a stable sort).
    int outOfOrder = 0;
};
// The report of the last file loaded (null handle: none).
const KSConverterLoadReport* KSConverterLastLoad(KSConverterHandle handle);

// Pen width of the outline for a render height: max(3, 8 * height / 480).
int subtitleOutlineWidth(int renderHeight);

// Splits a line too wide for the display once at spaces: words 0..n/2 on
// the first line and the rest on the second, each word followed by one
// space; both lines (the second possibly empty) are appended to out.
void splitSubtitleLine(const std::u16string& line, std::vector<std::u16string>& out);

// The display lines of one text line, appended to out. A line whose width
// (given by `width`, pixels) exceeds the split width is split once as above;
// a piece still too wide is then wrapped at spaces, greedily, each word
// followed by one space, so that every line fits except one made of a single
// word wider than the display. Right-to-left text is wrapped the same way, in
// logical order.
void wrapSubtitleLine(const std::u16string& line, const std::function<int(const std::u16string&)>& width,
                      std::vector<std::u16string>& out);

// Where trace texts go; null restores the hook that discards them.
using KSConverterTraceHook = void (*)(const char* text);
void setKSConverterTraceHook(KSConverterTraceHook hook);

} // namespace kova
