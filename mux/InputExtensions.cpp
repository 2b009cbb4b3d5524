#include "mux/InputExtensions.h"

#include <array>
#include <vector>

namespace kova {

namespace {

constexpr unsigned kAviRoles = kInputRemux | kInputVideo | kInputAudio | kInputSubtitle | kInputJoin;

// In the order the usage names them.
constexpr std::array kInputExtensions{
    InputExtension{".kova", InputFormat::Avi, kAviRoles, kAviRoles},
    InputExtension{".avi", InputFormat::Avi, kAviRoles, kAviRoles},
    InputExtension{".tmp", InputFormat::Avi, kAviRoles}, // a menu construction's temporary file
    InputExtension{".ksub", InputFormat::Avi, kInputSubtitle},
    InputExtension{".mp3", InputFormat::MpegAudio, kInputAudio, kInputAudio},
    InputExtension{".mp2", InputFormat::MpegAudio, kInputAudio},
    InputExtension{".ac3", InputFormat::Ac3, kInputAudio, kInputAudio},
    InputExtension{".srt", InputFormat::SubRip, kInputSubtitle, kInputSubtitle},
    // The usage has always written this one with a dot after it; scripts
    // compare that text, so it stays.
    InputExtension{".idx", InputFormat::VobSub, kInputSubtitle, kInputSubtitle, ".idx."},
    InputExtension{".txt", InputFormat::BitmapList, kInputSubtitle, kInputSubtitle},
    // A ".sub" given as a subtitle is text: the picture file of a VobSub
    // pair comes with its ".idx".
    InputExtension{".sub", InputFormat::FrameNumberedText, kInputSubtitle},
};

} // namespace

std::string_view extensionOf(std::string_view path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    return path.substr(dot);
}

const InputExtension* findInputExtension(std::string_view path)
{
    const std::string_view extension = extensionOf(path);
    if (extension.empty()) return nullptr;
    for (const InputExtension& row : kInputExtensions)
        if (row.extension == extension) return &row;
    return nullptr;
}

const InputExtension* findInputExtension(std::string_view path, InputRole role)
{
    const InputExtension* row = findInputExtension(path);
    return row && (row->roles & role) != 0 ? row : nullptr;
}

std::string namedExtensions(InputRole role, std::string_view lastJoin)
{
    std::vector<std::string_view> names;
    for (const InputExtension& row : kInputExtensions)
        if ((row.named & role) != 0) names.push_back(row.shown.empty() ? row.extension : row.shown);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? lastJoin : std::string_view(", ");
        text += names[i];
    }
    return text;
}

} // namespace kova
