#pragma once
// The bitmap subtitle description file: a 16-colour palette ("n = (r,g,b)"),
// a sub-palette ("SUBPALETTE (a b c d)", keyword in any letter case) that
// picks the four packet colours, and one line per picture:
//   h:m:s.ms h:m:s.ms name (x1 y1 x2 y2)
// where the name may be quoted. Other lines are ignored.
#include "subtitles/SubtitlePacket.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kova {

struct SubtitleDescriptionEntry {
    // Time text, rectangle (width, height, left, top, right, bottom) and the
    // packet palette in force when the line was read.
    SubtitlePacket header;
    int width = 0;       // x2 - x1 + 1
    int height = 0;      // y2 - y1 + 1
    std::string picture; // the name as written
};

class BitmapListReader {
public:
    BitmapListReader();

    // Reads the lines of a description. false when the file cannot be read.
    bool read(const std::string& path);
    void readFrom(std::FILE* file);
    // One line (at most 1023 bytes are looked at).
    void readLine(const char* line);

    const std::vector<SubtitleDescriptionEntry>& entries() const { return entries_; }
    const std::uint8_t (&palette() const)[48] { return palette_; }
    const int (&subPalette() const)[4] { return subPalette_; }

private:
    std::uint8_t palette_[48] = {};
    int subPalette_[4] = {0, 0, 0, 1};
    std::vector<SubtitleDescriptionEntry> entries_;
};

// The picture name of a subtitle line's name field: a quoted name is the text
// between the first and the last double quote, an unquoted one loses its
// trailing blanks.
std::string descriptionPictureName(const std::string& field);

} // namespace kova
