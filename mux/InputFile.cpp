/*
 * Gives a track its starting name by kind, alike for AVI tracks and separate files; a kind outside
 * the three groups starts with an empty name.
 */
#include "mux/InputFile.h"

namespace kova {

static std::string defaultName(TrackKind kind)
{
    switch (kind) {
    case TrackKind::AviVideo: return "Video ";
    case TrackKind::AviAudio:
    case TrackKind::Mp3:
    case TrackKind::Ac3: return "Audio ";
    case TrackKind::AviSubtitle:
    case TrackKind::Srt:
    case TrackKind::KovaText:
    case TrackKind::VobSub: return "Subtitle ";
    default: return {};
    }
}

InputFile::InputFile(TrackKind kind, std::string path) : kind_(kind), path_(std::move(path)), name_(defaultName(kind))
{}

} // namespace kova
