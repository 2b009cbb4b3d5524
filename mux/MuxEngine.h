#pragma once
// The multiplexer engine: owns the input tracks, the files joined to the end
// of the title and the output options; prints the stream report, sets up the
// output stage and runs the read loop.
#include "avi/PendingOutput.h"
#include "core/Progress.h"
#include "core/ResultCodes.h"
#include "mux/InputFile.h"
#include "mux/OutputStage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kova {

// Called after every chunk with (context, frames written, total frames, 0).
using MuxProgressCallback = void (*)(void* context, std::int32_t framesWritten, std::int32_t totalFrames,
                                     std::int32_t reserved);

class MuxEngine {
public:
    explicit MuxEngine(std::string outputPath);
    ~MuxEngine();
    MuxEngine(const MuxEngine&) = delete;
    MuxEngine& operator=(const MuxEngine&) = delete;

    const std::string& outputPath() const { return outputPath_; }

    // The title is written under the output's temporary name (see
    // PendingOutput.h), made when the run starts writing, and moved over the
    // output name once it is complete; mux() gives KOVAMUX_OPEN_FAILURE, with
    // the cause noted, when another run is writing that output or the file
    // cannot be made. Without it (and when appending) the title is written
    // straight into the output path.
    void publishWhenComplete() { publish_ = true; }
    // Writes straight into the output path, a file the caller owns: from its
    // end (an empty file gets a whole title), and a failed run leaves it to
    // the caller. Drops a temporary file begun before.
    void writeInPlace()
    {
        publish_ = false;
        inPlace_ = true;
    }

    // Appends a track; its position is its output stream number.
    int addTrack(std::unique_ptr<InputFile> track);
    int trackCount() const { return static_cast<int>(tracks_.size()); }
    InputFile& track(int index) { return *tracks_[static_cast<std::size_t>(index)].file; }
    const InputFile& track(int index) const { return *tracks_[static_cast<std::size_t>(index)].file; }
    int countTracks(bool (InputFile::*is)() const) const;

    // The tracks of one file joined to the end of the title.
    void addJoinFile(std::vector<std::unique_ptr<InputFile>> tracks);
    int joinCount() const { return static_cast<int>(joins_.size()); }

    // An input whose whole content becomes the metadata chunk.
    void setMetadataSource(std::string path) { metadataPath_ = std::move(path); }
    void setAttachedFile(std::string path) { firstAttached_ = std::move(path); }
    void setSecondAttachedFile(std::string path) { secondAttached_ = std::move(path); }
    void setAppend(bool on) { append_ = on; }
    bool append() const { return append_; }
    void setReversedIds(bool on) { reversedIds_ = on; }
    void setPreloadSubtitles(bool on) { preloadSubtitles_ = on; }
    // Warn when the title will fail the file tests (PCM audio, no video):
    // for titles that are made to be played, not for the temporary media of
    // a menu project.
    void setFileTestWarnings(bool on) { fileTestWarnings_ = on; }
    // The writing is the last part of the work, after `before` of it (a
    // first pass over the video): the progress it reports goes on from there.
    void setProgressPart(double before) { progressBefore_ = before; }
    void setProgress(MuxProgressCallback callback, void* context)
    {
        progress_ = callback;
        progressContext_ = context;
    }

    // Writes the title. Runs once; a second call gives KOVAMUX_FAILURE, a
    // title without tracks KOVAMUX_NO_TRACK, a title into which no video
    // frame (without video: no chunk at all) could be read
    // KOVAMUX_READ_FAILURE.
    // When the run fails or is interrupted (core/Interrupt.h), the
    // temporary file is removed and an existing output stays as it was; a
    // file written in place is left to its owner.
    Result mux(bool menuMode);

    // Why the last run failed, where more is known than the result code:
    // the path of the input at fault and a message. Empty otherwise.
    const std::string& failedInput() const { return failedInput_; }
    const std::string& failureMessage() const { return failureMessage_; }

    // Frames handed to the output stage so far.
    std::int32_t framesWritten() const { return framesWritten_; }
    // The playing time of the video written so far; -1 for a title without video.
    std::int64_t writtenMilliseconds() const;
    // The output stage (after mux has set it up; for tests).
    OutputStage& outputStage() { return stage_; }

private:
    struct Slot {
        std::unique_ptr<InputFile> file;
        bool ended = false;
    };

    Result run(bool menuMode);
    Result setUp();
    Result writeMetadata();
    Result preloadSubtitles();
    Result checkNotEmpty();
    // Warns of a title that the file tests will fail: PCM audio, no video.
    void warnOfFailingFileTests();
    Slot* slotAt(int position, int segment);
    Slot* sourceFor(int position);
    void endOfPart(int position);
    void crossWhenGathered();
    void reportProgress();
    ProgressState progressState() const;
    void reportCuesLeft() const;

    std::string outputPath_;
    PendingOutput pending_;
    bool publish_ = false;
    bool inPlace_ = false;
    std::string failedInput_;
    std::string failureMessage_;
    std::vector<Slot> tracks_;
    std::vector<std::vector<Slot>> joins_;
    int segment_ = 0; // 0: the main tracks, k: join file k; every track reads the same one

    std::string metadataPath_;
    std::string firstAttached_;
    std::string secondAttached_;
    bool append_ = false;
    bool reversedIds_ = false;
    bool preloadSubtitles_ = false;
    bool fileTestWarnings_ = false;
    MuxProgressCallback progress_ = nullptr;
    void* progressContext_ = nullptr;
    double progressBefore_ = 0;

    OutputStage stage_;
    ChunkData chunk_;
    std::int32_t framesWritten_ = 0;
    std::int32_t totalFrames_ = 0;
    std::uint64_t chunksHandled_ = 0;
    std::uint64_t chunksTaken_ = 0; // chunks handed to the output stage
    std::uint64_t bytesTaken_ = 0;  // their bytes, with chunk headers
    bool ran_ = false;
};

} // namespace kova
