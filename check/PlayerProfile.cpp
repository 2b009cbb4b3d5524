#include "check/PlayerProfile.h"

#include <array>

namespace kova {

namespace {

// The buffer sizes are counted in units of 16,384 bits, as the levels state them.
constexpr std::int64_t kBufferUnit = 16384;

constexpr std::array<PlayerProfile, 3> kProfiles{{
    {"home", "Advanced Simple Profile, Level 5", 720, 576, 48600, 112 * kBufferUnit, 8000 * 1000},
    {"portable", "Advanced Simple Profile, Level 3", 352, 288, 11880, 40 * kBufferUnit, 768 * 1000},
    // What any title holds: pictures up to 720 x 576, nothing bounded.
    {"none", "no player limits", 720, 576, 0, 0, 0},
}};

} // namespace

const PlayerProfile& defaultPlayerProfile() { return kProfiles.front(); }

const PlayerProfile* findPlayerProfile(std::string_view name)
{
    for (const PlayerProfile& p : kProfiles)
        if (name == p.name) return &p;
    return nullptr;
}

std::string playerProfileNames()
{
    std::string text;
    for (std::size_t i = 0; i < kProfiles.size(); ++i) {
        if (i > 0) text += i + 1 == kProfiles.size() ? " or " : ", ";
        text += kProfiles[i].name;
    }
    return text;
}

} // namespace kova
