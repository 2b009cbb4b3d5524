#pragma once
// The players a title is made for: each profile is the picture size, the
// macroblock rate, the video buffer and the bit rate a player's decoder is
// built to take. "home" is the standard-definition home player (Advanced
// Simple Profile, Level 5), "portable" the small-screen player (Level 3),
// "none" no limits beyond what a title holds.
#include <cstdint>
#include <string>
#include <string_view>

namespace kova {

struct PlayerProfile {
    const char* name;  // as the command lines spell it
    const char* level; // what the player's decoder is built to, in words
    int maxWidth;      // largest picture
    int maxHeight;
    std::int64_t macroblocksPerSecond; // 0: not bounded
    std::int64_t bufferBits;           // the decoder's video buffer (VBV); 0: not bounded
    std::int64_t maxBitRate;           // bit/s into that buffer; 0: not bounded

    // Whether the profile bounds the rate at all ("none" does not).
    bool limitsRate() const { return bufferBits > 0 && maxBitRate > 0; }
};

// The default profile ("home").
const PlayerProfile& defaultPlayerProfile();
// The profile of that name; null when there is none.
const PlayerProfile* findPlayerProfile(std::string_view name);
// "home, portable or none", for messages and usage texts.
std::string playerProfileNames();

} // namespace kova
