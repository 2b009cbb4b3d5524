/*
 * Parses a bitmap subtitle description line by line, trying each line as a palette colour, then as
 * a sub-palette, then as a picture. Palette and sub-palette lines only change the reader's state;
 * a picture line copies the colours in force into its new entry, so they must come before the
 * pictures they apply to. Neither this state nor the entries are reset, so a second read adds to
 * the first.
 */
#include "subtitles/BitmapListReader.h"

#include "avi/FileUtil.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace kova {

std::string descriptionPictureName(const std::string& field)
{
    if (!field.empty() && field[0] == '"') {
        const std::size_t last = field.rfind('"');
        // A lone opening quote: everything after it is the name, trailing blanks included.
        if (last == 0) return field.substr(1);
        return field.substr(1, last - 1);
    }
    std::size_t end = field.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(field[end - 1]))) --end;
    return field.substr(0, end);
}

BitmapListReader::BitmapListReader()
{
    palette_[3] = palette_[4] = palette_[5] = 0xFF; // colour 1 white, the rest black
}

bool BitmapListReader::read(const std::string& path)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(openInputStream(path, "r"));
    if (!file) return false;
    readFrom(file.get());
    return !std::ferror(file.get());
}

void BitmapListReader::readFrom(std::FILE* file)
{
    // A longer line arrives in pieces of up to 1023 bytes, each parsed as a line of its own.
    char line[1024];
    while (std::fgets(line, sizeof line, file)) readLine(line);
}

void BitmapListReader::readLine(const char* text)
{
    char line[1024];
    std::strncpy(line, text, sizeof line - 1);
    line[sizeof line - 1] = 0;

    int n = 0, r = 0, g = 0, b = 0;
    if (std::sscanf(line, "%d = (%d,%d,%d)", &n, &r, &g, &b) == 4) {
        if (n >= 0 && n < 16) {
            palette_[n * 3] = static_cast<std::uint8_t>(r);
            palette_[n * 3 + 1] = static_cast<std::uint8_t>(g);
            palette_[n * 3 + 2] = static_cast<std::uint8_t>(b);
        }
        return;
    }

    char word[1024] = {};
    int sub[4] = {};
    if (std::sscanf(line, "%1023s (%d %d %d %d)", word, &sub[0], &sub[1], &sub[2], &sub[3]) == 5) {
        for (char* c = word; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        if (std::strcmp(word, "SUBPALETTE") == 0) {
            for (int i = 0; i < 4; ++i)
                if (sub[i] >= 0 && sub[i] < 16) subPalette_[i] = sub[i];
            return;
        }
    }

    // The name field stops at the first '(' and still carries its quotes or trailing blanks, which
    // descriptionPictureName removes. Unless all 13 values are read, the line is ignored.
    int t[8] = {};
    char name[1024] = {};
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (std::sscanf(line, "%d:%d:%d.%d %d:%d:%d.%d %1023[^(] (%d %d %d %d)", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5],
                    &t[6], &t[7], name, &x1, &y1, &x2, &y2) != 13)
        return;

    SubtitleDescriptionEntry e;
    char timeText[128];
    std::snprintf(timeText, sizeof timeText, "[%.02d:%.02d:%.02d.%.03d-%.02d:%.02d:%.02d.%.03d]", t[0], t[1], t[2],
                  t[3], t[4], t[5], t[6], t[7]);
    e.header.setTimeText(timeText);
    // Both corners belong to the picture: x1 = 10 and x2 = 19 give a width of 10.
    e.width = x2 - x1 + 1;
    e.height = y2 - y1 + 1;
    e.header.width = static_cast<std::uint16_t>(e.width);
    e.header.height = static_cast<std::uint16_t>(e.height);
    e.header.left = static_cast<std::uint16_t>(x1);
    e.header.top = static_cast<std::uint16_t>(y1);
    e.header.right = static_cast<std::uint16_t>(x2);
    e.header.bottom = static_cast<std::uint16_t>(y2);
    e.header.secondFieldOffset = 0;
    // Before any palette or sub-palette line, this gives three black entries and a white fourth.
    for (int i = 0; i < 4; ++i) std::memcpy(e.header.palette + i * 3, palette_ + subPalette_[i] * 3, 3);
    e.picture = descriptionPictureName(name);
    entries_.push_back(std::move(e));
}

} // namespace kova
