/*
 * Reads text subtitle files into timed cues and draws them, one cue per call, into small 4-bit
 * pictures. A load decodes the file to UTF-16, cuts it into lines, parses them by file extension,
 * sorts the cues by start time and appends them to the list in the handle. A render takes the cue
 * at the handle's position, wraps its lines, stacks them as far as the height allows and draws
 * outline and body into the handle's bitmap. Something must be loaded before the first render, and
 * each later load sends rendering back to the first cue.
 */
#include "subtitles/KSConverter.h"

#include "subtitles/SubtitleBitmap.h"
#include "subtitles/TextRenderer.h"
#include "xml/TextConvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

namespace kova {

struct KSConverter {
    std::vector<SubtitleCue> cues;
    // Index of the cue the next render takes. It is -1 until something is loaded, and every load
    // sets it to 0.
    int next = -1;
    SubtitleBitmap bitmap; // the last rendered picture
    // Created by the first render that has a cue to draw, then reused. If creation fails it stays
    // null, so the next render tries again.
    std::unique_ptr<TextRenderer> renderer;
    std::string fontError;
    int droppedLines = 0;           // of the last rendered cue
    KSConverterLoadReport lastLoad; // of the last file loaded
};

namespace {

void discardTrace(const char*) {}

// Never null, because setKSConverterTraceHook replaces null by discardTrace; trace() therefore
// calls it without a test.
KSConverterTraceHook traceHook = discardTrace;

// Addresses are traced as 32-bit values.
unsigned traced(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// The arguments go to snprintf unchecked, so their types must match the format. Text beyond 1023
// characters, for instance from a long path, is cut.
template <typename... Args>
void trace(const char* format, Args... args)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    traceHook(text);
}

// Font of the text subtitles: 16 points at 96 pixels per inch, bold.
constexpr const char* kSubtitleFontFamily = "Arial";
// Integer division: 16 * 96 / 72 gives 21 pixels.
constexpr int kSubtitleFontPixels = kSubtitleFontPoints * 96 / 72;

// --- reading the file -----------------------------------------------------------------------

// The text of a file: UTF-8, or, when it is not UTF-8 at all, ISO-8859-1.
// A UTF-8 file with a few malformed bytes stays UTF-8: each such byte becomes
// U+FFFD and its line is noted in replacedLines.
bool readText(const char* path, std::u16string& text, std::vector<int>& replacedLines)
{
    // With an error_code a missing file makes file_size report an error instead of throwing. The
    // limit is tested before anything is read into memory.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kSubtitleFileLimit) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    if (utf8ToUtf16(bytes, text)) return true;
    // Text in another 8-bit encoding has hardly ever a well-formed
    // multi-byte sequence; UTF-8 with a stray byte has more of them than
    // malformed bytes.
    Utf8Account account;
    std::string_view body(bytes);
    // The byte order mark goes before the conversion, so the malformed offsets count from the
    // start of body, the same view the line counter below walks.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    std::u16string lenient = toUtf16(body, account);
    // With 40 multi-byte sequences and 2 malformed bytes the text stays UTF-8; with 1 sequence and
    // 5 malformed bytes it falls through to ISO-8859-1.
    if (account.multiByte > 0 && account.multiByte >= account.malformed.size()) {
        text = std::move(lenient);
        int line = 1;
        std::size_t at = 0;
        // The position and line number carry over from one offset to the next, so body is walked
        // only once; this relies on ascending offsets. Several bad bytes in one line give one
        // entry. Blank lines count here, although tokenizeLines drops them later.
        for (const std::size_t offset : account.malformed) {
            for (; at < offset; ++at)
                if (body[at] == '\n') ++line;
            if (replacedLines.empty() || replacedLines.back() != line) replacedLines.push_back(line);
        }
        return true;
    }
    text.clear();
    text.reserve(bytes.size());
    // ISO-8859-1 bytes equal their code points. Reading them as unsigned keeps 0xE9 at U+00E9
    // instead of sign-extending it to U+FFE9.
    for (unsigned char c : bytes) text.push_back(static_cast<char16_t>(c));
    return true;
}

// Start time in milliseconds: 1 h 2 min 3 s 4 ms gives 3723004. The sum is done in 64 bits because
// the fields come unchecked from the file.
std::int64_t startOf(const SubtitleCue& c)
{
    return ((static_cast<std::int64_t>(c.startHours) * 60 + c.startMinutes) * 60 + c.startSeconds) * 1000 +
           c.startMilliseconds;
}

// Cues that start before a cue above them; the cues are then put in order
// of their start (cues that start together keep their order).
int sortByStart(std::vector<SubtitleCue>& cues)
{
    int outOfOrder = 0;
    std::int64_t latest = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const std::int64_t start = startOf(cues[i]);
        if (i > 0 && start < latest) ++outOfOrder;
        // Each cue is compared with the latest start so far, not with its direct neighbour: starts
        // of 1, 5, 2 and 3 seconds count two cues out of order.
        latest = std::max(latest, start);
    }
    if (outOfOrder > 0)
        std::stable_sort(cues.begin(), cues.end(),
                         [](const SubtitleCue& a, const SubtitleCue& b) { return startOf(a) < startOf(b); });
    return outOfOrder;
}

// The pieces between CR and LF characters, empty pieces skipped; every piece
// cut to the line limit (never inside a surrogate pair).
std::vector<std::u16string> tokenizeLines(const std::u16string& text)
{
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) end = text.size();
        if (end > start) {
            std::size_t length = std::min(end - start, kSubtitleLineLimit);
            if (length < end - start && length > 0) {
                const char16_t last = text[start + length - 1];
                // A high surrogate at the cut would lose its low half, so it is dropped too; such
                // a line keeps 999 units instead of 1000.
                if (last >= 0xD800 && last < 0xDC00) --length;
            }
            lines.emplace_back(text, start, length);
        }
        // Between CR and LF lies an empty piece, which is skipped, so CR, LF and CR LF all work
        // alike. Blank lines vanish as well, which is why parseSubRip can't use them to find the
        // end of a cue.
        start = end + 1;
    }
    return lines;
}

// A line as 8-bit text for the scanners (all field syntax is ASCII).
struct ScanLine {
    std::string utf8;
    // The scan formats give no field width. No field can be longer than its line, so the line's
    // size plus the terminating zero is always enough.
    std::vector<char> buffer; // room for any %s or %[ field of the line

    explicit ScanLine(const std::u16string& line) : utf8(toUtf8(line)), buffer(utf8.size() + 1) {}
    const char* c_str() const { return utf8.c_str(); }
    char* field() { return buffer.data(); }
};

// Tells cue text from the index line of the next cue: a line holding just a number is not text.
// "42" gives false, while "42 men" and "42nd" fill both fields and count as text, as does a line
// that starts with no number.
bool isTextLine(ScanLine& line)
{
    int number = 0;
    const bool twoFields = std::sscanf(line.c_str(), "%d %s\n", &number, line.field()) == 2;
    const bool oneNumber = std::sscanf(line.c_str(), "%d\n", &number) == 1;
    if (!twoFields && oneNumber) return false;
    return std::sscanf(line.c_str(), "%[^\r\n]\n", line.field()) == 1;
}

// Deletes every stretch from a '<' to the next '>' (from the last '<' before
// that '>'); a '<' never closed and a '>' without a '<' before it stay.
std::u16string removeMarkup(const std::u16string& line)
{
    std::u16string out;
    out.reserve(line.size());
    for (char16_t c : line) {
        if (c == u'>') {
            // The output serves as a stack: "a<b<i>c" has become "a<b<i" when the '>' arrives, is
            // cut back to "a<b", and ends as "a<bc".
            const std::size_t open = out.rfind(u'<');
            if (open != std::u16string::npos) {
                out.erase(open);
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

// Expects an index line, a time line and any number of text lines, over and over. Any index or
// time line that doesn't scan fails the whole file; no lines at all succeed with no cues.
bool parseSubRip(const std::vector<std::u16string>& lines, std::vector<SubtitleCue>& cues)
{
    std::size_t i = 0;
    while (i < lines.size()) {
        ScanLine indexLine(lines[i]);
        int index = 0;
        // The index must be there, but its value is not kept; the order comes from the file and
        // the later sort.
        if (std::sscanf(indexLine.c_str(), "%d\n", &index) != 1) return false;
        if (++i >= lines.size()) return false;
        ScanLine timeLine(lines[i]);
        SubtitleCue cue;
        if (std::sscanf(timeLine.c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d\n", &cue.startHours, &cue.startMinutes,
                        &cue.startSeconds, &cue.startMilliseconds, &cue.endHours, &cue.endMinutes, &cue.endSeconds,
                        &cue.endMilliseconds) != 8)
            return false;
        ++i;
        while (i < lines.size()) {
            ScanLine text(lines[i]);
            // The line that ends the text is not consumed, so the outer loop reads it as the next
            // index.
            if (!isTextLine(text)) break;
            cue.lines.push_back(removeMarkup(lines[i]));
            ++i;
        }
        cues.push_back(std::move(cue));
    }
    return true;
}

// Frame f at 29.97 frames per second, split into h, m, s, ms by truncation.
void framesToTime(int frame, std::int32_t& h, std::int32_t& m, std::int32_t& s, std::int32_t& ms)
{
    // One frame lasts 1001/30 ms. Each step takes off the whole larger units before the next:
    // frame 2000 is 66733.4 ms and becomes 1 min, 6 s, 733 ms.
    double t = frame * 33.366700033366705;
    h = static_cast<std::int32_t>(std::trunc(t / 3600000.0));
    t -= h * 3600000.0;
    m = static_cast<std::int32_t>(std::trunc(t / 60000.0));
    t -= m * 60000.0;
    s = static_cast<std::int32_t>(std::trunc(t / 1000.0));
    t -= s * 1000.0;
    ms = static_cast<std::int32_t>(std::trunc(t));
}

// Each line is one cue. The first line that fits neither form ends the parse without an error, and
// the cues before it are kept.
void parseFrameNumbered(const std::vector<std::u16string>& lines, std::vector<SubtitleCue>& cues)
{
    for (const std::u16string& line : lines) {
        ScanLine scan(line);
        int start = 0;
        int end = 0;
        if (std::sscanf(scan.c_str(), "{%d}{%d}%[^\r\n]\n", &start, &end, scan.field()) != 3) {
            end = 0;
            // A cue with empty second braces has no end frame, so its end time becomes all zeros.
            if (std::sscanf(scan.c_str(), "{%d}{}%[^\r\n]\n", &start, scan.field()) != 2) return;
        }
        SubtitleCue cue;
        framesToTime(start, cue.startHours, cue.startMinutes, cue.startSeconds, cue.startMilliseconds);
        framesToTime(end, cue.endHours, cue.endMinutes, cue.endSeconds, cue.endMilliseconds);
        const std::u16string text = toUtf16(scan.field());
        std::size_t from = 0;
        // Text lines are separated by '|', and empty pieces are skipped: "one||two" gives two
        // lines. At the end bar becomes text.size(), which moves from past the size and stops the
        // loop.
        while (from <= text.size()) {
            std::size_t bar = text.find(u'|', from);
            if (bar == std::u16string::npos) bar = text.size();
            if (bar > from) cue.lines.emplace_back(text, from, bar - from);
            from = bar + 1;
        }
        cues.push_back(std::move(cue));
    }
}

std::string lowerExtension(const char* path)
{
    const std::string p(path);
    const std::size_t dot = p.rfind('.');
    if (dot == std::string::npos) return {};
    // The dot is part of the result. Only A to Z are lowered, independent of the locale, so
    // "FILM.SRT" gives ".srt".
    std::string e = p.substr(dot);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return e;
}

// --- rendering ------------------------------------------------------------------------------

int roundUp8(int v) { return (v + 7) / 8 * 8; }

void formatTime(const SubtitleCue& c, char* timestamp)
{
    char text[160];
    std::snprintf(text, sizeof text, "[%.02d:%.02d:%.02d.%.03d-%.02d:%.02d:%.02d.%.03d]", c.startHours, c.startMinutes,
                  c.startSeconds, c.startMilliseconds, c.endHours, c.endMinutes, c.endSeconds, c.endMilliseconds);
    // Two brackets, a dash and two times of 12 characters make 27. The precisions pad short
    // numbers with zeros, so there are never fewer to copy; wider numbers, such as 100 hours, push
    // the tail out of the copied part.
    std::copy(text, text + 27, timestamp);
    timestamp[27] = 0;
}

// The words of a line; runs of spaces count as one separator.
std::vector<std::u16string> splitWords(const std::u16string& line)
{
    std::vector<std::u16string> words;
    std::size_t from = 0;
    while (from < line.size()) {
        std::size_t space = line.find(u' ', from);
        if (space == std::u16string::npos) space = line.size();
        if (space > from) words.emplace_back(line, from, space - from);
        from = space + 1;
    }
    return words;
}

} // namespace

// A line too wide for the display is split once at spaces: words 0..n/2 on the
// first line, the rest on the second (each word followed by one space).
void splitSubtitleLine(const std::u16string& line, std::vector<std::u16string>& out)
{
    const std::vector<std::u16string> words = splitWords(line);
    // Word k itself still goes to the first line: 5 words split 3 and 2, 4 words split 3 and 1,
    // and with 1 or 2 words the second line is empty.
    const std::size_t k = words.size() / 2;
    std::u16string first;
    std::u16string second;
    for (std::size_t w = 0; w < words.size(); ++w) {
        std::u16string& target = w <= k ? first : second;
        target += words[w];
        target += u' ';
    }
    out.push_back(std::move(first));
    out.push_back(std::move(second));
}

void wrapSubtitleLine(const std::u16string& line, const std::function<int(const std::u16string&)>& width,
                      std::vector<std::u16string>& out)
{
    // A line that fits is passed on untouched, with its own spacing; only split lines are rebuilt
    // with single spaces.
    if (width(line) <= kSubtitleLineSplitWidth) {
        out.push_back(line);
        return;
    }
    std::vector<std::u16string> halves;
    splitSubtitleLine(line, halves);
    for (std::u16string& half : halves) {
        if (width(half) <= kSubtitleLineSplitWidth) {
            out.push_back(std::move(half));
            continue;
        }
        // Still too wide: as many words on each line as fit.
        std::u16string current;
        for (const std::u16string& word : splitWords(half)) {
            std::u16string candidate = current + word + u' ';
            // The test for an empty line lets a word wider than the limit stand alone, instead of
            // putting an empty line before it.
            if (!current.empty() && width(candidate) > kSubtitleLineSplitWidth) {
                out.push_back(std::move(current));
                candidate = word + u' ';
            }
            current = std::move(candidate);
        }
        out.push_back(std::move(current));
    }
}

// Computed in 64 bits so the product can't overflow: height 480 gives 8, 576 gives 9, and 120
// gives 2, raised to 3.
int subtitleOutlineWidth(int renderHeight) { return std::max(3, static_cast<int>(8LL * renderHeight / 480)); }

void setKSConverterTraceHook(KSConverterTraceHook hook) { traceHook = hook ? hook : discardTrace; }

int KSConverterCreate(KSConverterHandle* handle)
{
    trace("KSConverterCreate\n(\n    phSubConv          := 0x%.08X\n);\n", traced(handle));
    if (!handle) return kKSConverterBadArgument;
    *handle = new (std::nothrow) KSConverter();
    // The caller owns the object until KSConverterClose. When allocation fails, *handle is null.
    return *handle ? 0 : kKSConverterNoMemory;
}

int KSConverterClose(KSConverterHandle handle)
{
    trace("KSConverterClose\n(\n    hSubConv           := 0x%.08X\n);\n", traced(handle));
    delete handle;
    return 0;
}

int KSConverterLoadFile(KSConverterHandle handle, const char* path)
{
    // A null path is traced as an empty string, since %s must not be given null.
    trace("KSConverterLoadFile\n(\n    hSubConv           := 0x%.08X\n    path               := 0x%.08X (\"%s\")\n);\n",
          traced(handle), traced(path), path ? path : "");
    if (!handle || !path) return kKSConverterBadArgument;
    const std::string extension = lowerExtension(path);
    if (extension != ".srt" && extension != ".sub") return 1;
    // Cleared before reading, so after a failed read or parse the report no longer describes the
    // previous file. A wrong extension returns earlier and leaves it alone.
    handle->lastLoad = {};
    std::u16string text;
    if (!readText(path, text, handle->lastLoad.replacedLines)) return 1;
    const std::vector<std::u16string> lines = tokenizeLines(text);
    text.clear();
    // Parsed into a local list, so a file that fails halfway adds nothing to the handle.
    std::vector<SubtitleCue> cues;
    if (extension == ".srt") {
        if (!parseSubRip(lines, cues)) return 1;
    } else {
        parseFrameNumbered(lines, cues);
    }
    // Only this file's cues are sorted; those loaded earlier stay in front of them whatever their
    // times.
    handle->lastLoad.outOfOrder = sortByStart(cues);
    return KSConverterLoadCues(handle, std::move(cues));
}

int KSConverterLoadCues(KSConverterHandle handle, std::vector<SubtitleCue> cues)
{
    if (!handle) return kKSConverterBadArgument;
    handle->cues.insert(handle->cues.end(), std::make_move_iterator(cues.begin()), std::make_move_iterator(cues.end()));
    // Back to the first cue of the whole list, not the first of the new ones.
    handle->next = 0;
    return 0;
}

int KSConverterRenderNext(KSConverterHandle handle, int renderWidth, int renderHeight, int* bitmapWidth,
                          int* bitmapHeight, const std::uint8_t** pixels, std::uint32_t* byteCount, char* timestamp)
{
    trace("KSConverterLoadFile\n(\n    hSubConv           := 0x%.08X\n    renderWidth        := 0x%.08X\n"
          "    renderHeight       := 0x%.08X\n    rawData            := 0x%.08X\n    rawSize            := 0x%.08X\n"
          "    timestamp          := 0x%.08X\n);\n",
          traced(handle), static_cast<unsigned>(renderWidth), static_cast<unsigned>(renderHeight), traced(pixels),
          traced(byteCount), traced(timestamp));
    if (!handle || !pixels || !byteCount) return kKSConverterBadArgument;
    // True both before any load and after the last cue.
    if (handle->next < 0 || static_cast<std::size_t>(handle->next) >= handle->cues.size()) return kKSConverterNoCue;

    if (!handle->renderer) {
        handle->renderer = TextRenderer::create(kSubtitleFontFamily, kSubtitleFontPixels, true, handle->fontError);
        // Returns before the position advances, so the same cue is tried again.
        if (!handle->renderer) return kKSConverterNoFont;
    }
    TextRenderer& font = *handle->renderer;
    const int pen = subtitleOutlineWidth(renderHeight);

    const SubtitleCue& cue = handle->cues[static_cast<std::size_t>(handle->next)];
    std::vector<std::u16string> lines;
    const auto lineWidth = [&font](const std::u16string& text) { return font.measure(text).width; };
    for (const std::u16string& line : cue.lines) wrapSubtitleLine(line, lineWidth, lines);
    ++handle->next;

    // The clamp keeps the rounding from overflowing. A width of 720 allows 712 pixels, a height of
    // 480 allows 472, and sizes of 8 or less allow none.
    const int maxWidth = std::max(0, roundUp8(std::clamp(renderWidth, 0, 1 << 16)) - 8);
    const int maxHeight = std::max(0, roundUp8(std::clamp(renderHeight, 0, 1 << 16)) - 8);
    std::vector<int> heights;
    int width = 0;
    int height = 0;
    for (const std::u16string& line : lines) {
        int w = 0;
        int h = 0;
        if (!line.empty()) {
            const TextExtent e = font.measure(line);
            // Room for the outline around the text, which is drawn 4 pixels in from the left and
            // top: a text 100 wide takes 117, rounded up to 120. Empty lines take no space.
            w = roundUp8(e.width + 17);
            h = e.height + 9;
        }
        // The first line that doesn't fit ends the stack, even if a later one would fit. From here
        // on heights.size() is the number of lines kept.
        if (height + h > maxHeight) break;
        height += h;
        width = std::max(width, w);
        heights.push_back(h);
    }
    handle->droppedLines =
        static_cast<int>(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(heights.size()), lines.end(),
                                       [](const std::u16string& line) { return !line.empty(); }));
    width = std::min(width, maxWidth);
    if (width % 2) ++width;
    // Even sides make the pixel count even, so the byte count below has no half byte. maxHeight is
    // a multiple of 8, so an odd height has room for one more row.
    if (height % 2) ++height;

    handle->bitmap = SubtitleBitmap(width, height);
    int y = 0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        if (!lines[i].empty()) {
            // The outline goes first, so the body covers the part of it that lies over the
            // letters.
            font.drawOutline(handle->bitmap, 4, y + 4, lines[i], pen, 1);
            font.drawText(handle->bitmap, 4, y + 4, lines[i], 2);
        }
        y += heights[i];
    }

    *pixels = handle->bitmap.bytes().data();
    *byteCount = static_cast<std::uint32_t>(static_cast<std::uint64_t>(width) * height / 2);
    if (bitmapWidth) *bitmapWidth = width;
    if (bitmapHeight) *bitmapHeight = height;
    if (timestamp) formatTime(cue, timestamp);
    return 0;
}

// Points at the handle's own list, so it shows later loads and ends with the handle.
const std::vector<SubtitleCue>* KSConverterCues(KSConverterHandle handle) { return handle ? &handle->cues : nullptr; }

// Set by each render that gets as far as stacking lines; a render that returns an error leaves the
// old count.
int KSConverterDroppedLines(KSConverterHandle handle) { return handle ? handle->droppedLines : 0; }

const KSConverterLoadReport* KSConverterLastLoad(KSConverterHandle handle)
{
    return handle ? &handle->lastLoad : nullptr;
}

std::string KSConverterFontError(KSConverterHandle handle) { return handle ? handle->fontError : std::string(); }

} // namespace kova
