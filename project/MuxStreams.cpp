/*
 * Turns a list of project streams into one AVI file through a MuxSession. Each stream's source is
 * first mapped to a readable file: a plain file directly, a segment of a larger file through a
 * temporary copy that streams can share. The files are then added to the session kind by kind, and
 * the mux runs last. A failure at any of these steps is recorded in a MuxFailure, which
 * describeMuxFailure can turn into a line of text.
 */
#include "project/MuxStreams.h"

#include "avi/ChunkIdTurner.h"
#include "avi/FileUtil.h"
#include "mux/MuxEngine.h"
#include "mux/MuxSession.h"
#include "project/ProjectApi.h"
#include "project/ProjectRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kova {

namespace {

// Upper limit of the copy buffer, 1 MiB; a smaller segment gets a buffer of just its own size.
constexpr std::size_t kCopyBlock = 1 << 20;

// Compares exactly four bytes and needs no terminator, so id must have four readable bytes.
bool same(const char* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

// Temporary copies made by one run, removed with it.
class SegmentCopies {
public:
    // The file to read a stream of that source from; empty on failure.
    std::string fileFor(const ProjectStreamSource& source)
    {
        using Kind = ProjectStreamSource::Kind;
        if (source.kind == Kind::PlainFile) return source.path;
        // Path and offset identify a segment; its size and kind are not part of the key. Two audio
        // streams of the same title segment thus read from one copy.
        const auto key = std::make_pair(source.path, source.offset);
        if (const auto found = copies_.find(key); found != copies_.end()) return found->second;
        const char* prefix = source.kind == Kind::MenuSegment ? kMenuSegmentCopyPrefix : kTitleSegmentCopyPrefix;
        const std::string copy = files_.create(tempDirectory(), prefix);
        if (copy.empty()) return {};
        copies_.emplace(key, copy);
        if (!copySegmentToFile(source, copy)) return {};
        return copy;
    }

private:
    TemporaryFiles files_;
    std::map<std::pair<std::string, std::uint64_t>, std::string> copies_;
};

// Shifts multiplexer results clear of -1, which stands for a failed setup: result 1 becomes -4,
// result 5 becomes -8.
int muxFailure(Result r) { return -(static_cast<int>(r) + 3); }

} // namespace

bool copySegmentToFile(const ProjectStreamSource& source, const std::string& destination)
{
    const std::int64_t total = fileSize64(source.path);
    // A RIFF file opens with a 12-byte header (tag, size, form type), so anything shorter cannot
    // be an AVI segment.
    if (total < 0 || source.size < 12) return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(total);
    // Subtracting instead of adding offset and size keeps huge values from wrapping around. With a
    // file of 1000 bytes and offset 900, a size of 200 exceeds the remaining 100 and is refused.
    if (source.offset > fileSize || source.size > fileSize - source.offset) return false;

    FilePtr in(std::fopen(source.path.c_str(), "rb"));
    if (!in) return false;
    {
        // Opening for writing empties the destination, so it happens only after the source has
        // opened. The inner block closes the file again before turnChunkIds works on it by name.
        FilePtr out(std::fopen(destination.c_str(), "wb"));
        if (!out) return false;
        if (fseeko(in.get(), static_cast<off_t>(source.offset), SEEK_SET) != 0) return false;
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, source.size)));
        bool first = true;
        // A segment of 2.5 MiB goes over in blocks of 1, 1 and 0.5 MiB. A short read ends the copy
        // as a failure.
        for (std::uint64_t left = source.size; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, n, in.get()) != n) return false;
            // Only the start of the segment can hold the tag, and the 12-byte minimum ensures that
            // the first block contains all of it.
            if (first && source.kind == ProjectStreamSource::Kind::MenuSegment && same(buffer.data(), "MRIF"))
                std::memcpy(buffer.data(), "RIFF", 4);
            first = false;
            if (std::fwrite(buffer.data(), 1, n, out.get()) != n) return false;
            left -= n;
        }
        // fwrite may leave data in the stream's buffer; flushing brings a late write error, such
        // as a full disk, to light while it can still be returned.
        if (std::fflush(out.get()) != 0) return false;
    }
    if (source.kind == ProjectStreamSource::Kind::MenuSegment) {
        // Menu videos are stored with their chunk ids turned around; a
        // track source reads them in their usual order.
        ChunkIdTurnCounts turned;
        return turnChunkIds(destination, ChunkIdOrder::NumberFirst, turned);
    }
    return true;
}

int muxStreamsToFile(const std::vector<ProjectStream>& streams, const std::string& output, bool menuMode,
                     MuxFailure* failure)
{
    MuxFailure ignored;
    // Gives the code below one place to write to, whether or not the caller wants details. A
    // recorded stream points into the caller's list, which must therefore outlive the failure
    // record.
    MuxFailure& why = failure ? *failure : ignored;
    why = MuxFailure{};
    // Declared before the session so that it is destroyed after it: the copies are removed once
    // the session is gone.
    SegmentCopies copies;
    MuxSession session;
    if (session.setOutput(output) != KOVAMUX_SUCCESS) {
        why.message = "the output " + output + " cannot be set up";
        return -1;
    }

    // Video first, then audio, then subtitles: the order the track codes of
    // the file follow. The first stream of its kind is asked for as track 0
    // ("the first"), so that a file holding nothing else (a subtitle or
    // audio file muxed on its own) is accepted as well.
    std::map<std::string, const ProjectStream*> byFile; // the stream each file was added for
    for (const ProjectStreamType type :
         {ProjectStreamType::Video, ProjectStreamType::Audio, ProjectStreamType::Subtitle}) {
        for (const ProjectStream& stream : streams) {
            if (stream.type != type) continue;
            const std::string file = copies.fileFor(stream.source);
            if (file.empty()) {
                why.stream = &stream;
                why.message = "its segment of " + stream.source.path + " cannot be copied to the temporary directory";
                return -1;
            }
            // emplace keeps the first stream added from a file, so a later failure in a shared
            // file is put down to that one.
            byFile.emplace(file, &stream);
            // Values 0 and 1 both become 0; from the second stream on the number stays as it is,
            // so 2 is passed as 2.
            const int track = stream.trackOfType <= 1 ? 0 : stream.trackOfType;
            Result r = KOVAMUX_SUCCESS;
            switch (type) {
            case ProjectStreamType::Video: r = session.addVideo(file, stream.streamName); break;
            case ProjectStreamType::Audio: r = session.addAudio(file, stream.streamName, track, 0); break;
            case ProjectStreamType::Subtitle:
                r = session.addSubtitle(file, stream.streamName, track, menuMode, 0);
                break;
            }
            if (r != KOVAMUX_SUCCESS) {
                why.stream = &stream;
                why.code = r;
                why.message = muxFailureMessage(r, session);
                return muxFailure(r);
            }
        }
    }
    if (menuMode) {
        session.setMenuMode(true);
        session.setPreloadSubtitles(true);
    }
    // A run that fails after it created the output removes it again.
    if (const Result r = session.mux(); r != KOVAMUX_SUCCESS) {
        why.code = r;
        why.message = muxFailureMessage(r, session);
        // A failure during the run names just an input file, which byFile leads back to a stream.
        // Without an engine or a matching file, why.stream stays null and the failure belongs to
        // the whole.
        if (const MuxEngine* engine = session.engine())
            if (const auto found = byFile.find(engine->failedInput()); found != byFile.end())
                why.stream = found->second;
        return muxFailure(r);
    }
    return 0;
}

std::string muxFailureMessage(Result r, MuxSession& session)
{
    const MuxEngine* engine = session.engine();
    if (engine && !engine->failureMessage().empty()) return engine->failureMessage();
    return resultDescription(r);
}

// Reads through failure.stream, so the list given to muxStreamsToFile must still exist. Without a
// stream or code the line is short, as in "Menu Main: the output x.avi cannot be set up".
std::string describeMuxFailure(const MuxFailure& failure, const std::string& whole)
{
    std::string line;
    if (failure.stream && !failure.stream->origin.empty()) line = failure.stream->origin + ": ";
    if (failure.stream && !failure.stream->element.empty())
        line += failure.stream->element + " " + failure.stream->fileName + " in " + whole;
    else if (failure.stream)
        line += failure.stream->source.path + " in " + whole;
    else
        line += whole;
    line += ": ";
    if (failure.code != 0) {
        line += resultCodeName(failure.code);
        line += " ";
    }
    line += failure.message.empty() ? std::string("the multiplexer failed") : failure.message;
    return line;
}

} // namespace kova
