#pragma once
// The bits of a video shared out over its pictures before it is encoded: a
// first pass, fast, decodes the pictures and measures the detail of each at
// the title's picture size (as the encoder's rate control measures it); the
// bits the video may take are then shared out by that detail, heavier
// pictures getting more, and held where the player's buffer could not take
// them. In the second pass the rate control spends each picture's share,
// paying back what earlier pictures took over or under it.
#include "check/PlayerProfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kova {

class Demuxer;

// The video that is measured, as its path encodes it.
struct PlanSource {
    std::shared_ptr<Demuxer> input;
    int stream = -1;
    int width = 0; // the title's pictures
    int height = 0;
    double frameRate = 25;
    int keyInterval = 250; // the encoder's longest distance between key frames
    PlayerProfile profile = defaultPlayerProfile();
};

class RatePlan {
public:
    // Set by the video's path when it encodes the video; a video copied as
    // it is has no source.
    void setSource(PlanSource source) { source_ = std::move(source); }
    bool hasSource() const { return source_.input != nullptr; }
    const PlanSource& source() const { return source_; }
    // The path of a video copied as it is (MPEG-4 Part 2), which no plan
    // can size.
    void setCopied(const std::string& path) { copied_ = path; }
    const std::string& copied() const { return copied_; }

    // The first pass: every picture of the source, in the frame slots the
    // video's path puts them in. `progress` is told the pictures measured
    // so far. False with the cause in `error`.
    using Progress = std::function<void(std::int64_t pictures)>;
    bool measure(const Progress& progress, std::string& error);
    std::int64_t pictures() const { return static_cast<std::int64_t>(detail_.size()); }
    double seconds() const { return static_cast<double>(pictures()) / source_.frameRate; }

    // Shares out that many bits over the pictures measured.
    void share(double videoBits);
    bool shared() const { return !bits_.empty(); }
    // The bits of picture n (from 0), and of the pictures before it; past
    // the pictures measured, the average.
    double bitsFor(std::int64_t picture) const;
    double bitsBefore(std::int64_t picture) const;

private:
    PlanSource source_;
    std::string copied_;
    std::vector<double> detail_; // by picture: what it costs to code, in detail units
    std::vector<bool> key_;
    std::vector<double> bits_;   // by picture, once shared out
    std::vector<double> before_; // the bits of the pictures before each
};

} // namespace kova
