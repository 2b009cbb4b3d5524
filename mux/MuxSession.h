#pragma once
// The multiplexer's front object: names the output, takes the inputs in a
// fixed order, sets the options and writes the title. Every operation but
// setOutput returns KOVAMUX_FAILURE until an output has been set.
#include "core/ResultCodes.h"
#include "mux/MuxEngine.h"

#include <memory>
#include <string>

namespace kova {

class MuxSession {
public:
    // Most tracks of a kind in one title.
    static constexpr int kMaxVideoTracks = 1;
    static constexpr int kMaxAudioTracks = 8;
    static constexpr int kMaxSubtitleTracks = 8;

    MuxSession();
    ~MuxSession();
    MuxSession(const MuxSession&) = delete;
    MuxSession& operator=(const MuxSession&) = delete;

    // Creates the engine for that output. 0. The title is written under a
    // temporary name beside it and moved over it once complete (see
    // avi/PendingOutput.h); mux() gives KOVAMUX_OPEN_FAILURE, with the cause
    // noted (core/FailureCause.h), when another run is writing that output
    // or the temporary file cannot be made.
    Result setOutput(const std::string& path);
    // Creates the engine for a file the caller owns (a temporary file of its
    // own, or one it appends to): the title is written straight into it, and
    // a failed run leaves what is there to the caller. 0.
    Result setOutputInPlace(const std::string& path);

    // Opens the file as an AVI container, whatever its name, and adds all its
    // tracks in stream order. With sizeFromMainHeader its subtitle tracks take
    // their frame size from the main header. 5 when it cannot be opened, or a
    // reader's own code (7, 9).
    Result addFile(const std::string& path, int sizeFromMainHeader = 0, int highResolution = 0);
    // The video track of an AVI file (".avi", ".kova", ".tmp" or any other
    // name). 10 when there is one already, 13 when the file has none.
    Result addVideo(const std::string& path, const std::string& streamName);
    // One audio track, by extension: ".avi", ".kova", ".tmp" a track of an AVI
    // file; ".mp3", ".mp2" and ".ac3" files are not read yet
    // (KOVAMUX_NOTIMPL); others 4. track: -1 or 0 the first audio track, n
    // the n-th; 13 when there is none. 10 for a ninth audio track.
    Result addAudio(const std::string& path, const std::string& streamName, int track, int offsetMs);
    // One subtitle track: ".avi", ".kova", ".ksub", ".tmp" a track of an AVI
    // file; ".srt" SubRip and ".sub" frame-numbered text rendered into
    // pictures (4 for a ".sub" that is not text); ".txt" bitmap subtitle
    // descriptions; ".idx" VobSub pairs; others 4. 10 for a ninth subtitle track.
    Result addSubtitle(const std::string& path, const std::string& streamName, int track, bool menuMode, int flags);
    // A file joined to the end of the title: ".avi", ".kova" or ".tmp" (else
    // 4), opened as an AVI container (5 on failure).
    Result addJoin(const std::string& path);

    Result setMenuMode(bool on);
    // Read all AVI and text subtitle chunks before the main loop.
    Result setPreloadSubtitles(bool on);
    // Warn of a title that will fail the file tests (see MuxEngine).
    Result setFileTestWarnings(bool on);
    Result setReversedIds(bool on);
    // Append to an existing output file; switches reversed ids on.
    Result setAppend(bool on);
    // The writer's first attached file.
    Result setAttachedFile(const std::string& path);
    // Renames a track (1 for an index out of range).
    Result setTrackName(int index, const std::string& name);
    // Replaces the console spinner.
    Result setProgress(MuxProgressCallback callback, void* context);
    // The whole content of that file becomes the metadata chunk. 5 when the
    // file does not exist.
    Result addMetadataSource(const std::string& path);

    Result mux();

    // The engine (null before setOutput).
    MuxEngine* engine() { return engine_.get(); }

private:
    Result addTrackOf(const std::string& path, TrackKind kind, const std::string& streamName, int track, int offsetMs,
                      bool sizeFromMainHeader);

    std::unique_ptr<MuxEngine> engine_;
    bool menuMode_ = false;
};

} // namespace kova
