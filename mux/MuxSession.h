#pragma once
// The multiplexer's front object: names the output, takes the inputs in a
// fixed order and writes the title.
#include "cli/ResultCodes.h"

#include <string>

namespace kova {

class MuxSession {
public:
    MuxSession();
    ~MuxSession();

    Result setOutput(const std::string& path);
    Result addVideo(const std::string& path, const std::string& streamName);
    Result addFile(const std::string& path, int kind, int flags);
    Result addAudio(const std::string& path, const std::string& streamName, int track, int offsetMs);
    Result addSubtitle(const std::string& path, const std::string& streamName, int track, bool menuMode, int flags);
    Result addJoin(const std::string& path);
    Result setMenuMode(bool on);
    Result setPreloadSubtitles(bool on);
    Result mux();

private:
    std::string output_;
    bool menuMode_ = false;
    bool preloadSubtitles_ = false;
};

} // namespace kova
