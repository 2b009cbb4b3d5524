/*
 * Turns a list of project streams into one AVI file. muxStreamsToFile asks SegmentCopies for a
 * readable file per stream, adds those files to a MuxSession by kind and then runs it. Streams
 * lying inside an interactive media file go through copySegmentToFile first, which cuts the
 * segment out into a temporary file and, for a menu segment, lets restoreChunkIds edit that copy
 * in place. A failure travels back as a negative number and a MuxFailure, which describeMuxFailure
 * turns into one line of text.
 */
#include "project/MuxStreams.h"

#include "avi/ByteOrder.h"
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

// The result of fclose is dropped here, so code that writes calls fflush itself and checks that
// before the file closes.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kCopyBlock = 1 << 20;

// Seeks before each read, and a short read counts as failure. The seek also matters to
// restoreChunkIds, which mixes reads and writes on one FILE: C requires a repositioning between
// the two.
bool readAt(std::FILE* f, std::uint64_t pos, void* buffer, std::size_t n)
{
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fread(buffer, 1, n, f) == n;
}

bool writeAt(std::FILE* f, std::uint64_t pos, const void* buffer, std::size_t n)
{
    return fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 && std::fwrite(buffer, 1, n, f) == n;
}

bool same(const char* id, const char* tag) { return std::memcmp(id, tag, 4) == 0; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A two-letter chunk type of a stream: video "dc", audio "wb", subtitle
// "sb", and (for chunks, not index entries) overlay data "dd".
bool isStreamType(const char* two, bool withOverlayData)
{
    const char a = lower(two[0]), b = lower(two[1]);
    return (a == 'd' && b == 'c') || (a == 'w' && b == 'b') || (a == 's' && b == 'b') ||
           (withOverlayData && a == 'd' && b == 'd');
}

// "dc00" -> "00dc": a stream chunk id with its type in front of its number.
bool isTurnedAround(const char* id, bool withOverlayData)
{
    // An id in the usual order, such as "00dc", starts with digits and fails the type test, so
    // running over a file twice does not turn ids back.
    return isStreamType(id, withOverlayData) && isDigit(id[2]) && isDigit(id[3]);
}

void turnAround(char* id)
{
    const char swapped[4] = {id[2], id[3], id[0], id[1]};
    std::memcpy(id, swapped, 4);
}

// Puts the chunk ids of a prepared menu video back in their usual order:
// stream chunks of the movi lists ("dc00" -> "00dc"), the index ("1idx" ->
// "idx1") and its entries. Header lists and other lists are left alone.
bool restoreChunkIds(const std::string& path)
{
    // "r+b" opens the copy for editing without emptying it. Ids are replaced by ids of the same
    // length, so no offset or size in the file changes.
    FilePtr file(std::fopen(path.c_str(), "r+b"));
    if (!file) return false;
    std::FILE* f = file.get();
    const std::int64_t total = fileSize64(path);
    if (total < 0) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(total);
    std::vector<char> block;
    std::uint64_t pos = 0;
    // A chunk header takes 8 bytes, id and size; fewer bytes at the end are left as they are. A
    // chunk whose size reaches past the end moves pos beyond size and ends the loop.
    while (pos + 8 <= size) {
        char head[12];
        if (!readAt(f, pos, head, 8)) return false;
        const std::uint32_t chunkSize = getLE32(reinterpret_cast<const std::uint8_t*>(head + 4));
        if (same(head, "RIFF") || same(head, "MRIF")) {
            // Steps over id, size and form type only, so the next round meets the first chunk
            // inside. The movi lists are entered the same way, which lets one flat loop walk both
            // levels.
            pos += 12;
            continue;
        }
        if (same(head, "LIST")) {
            if (!readAt(f, pos + 8, head + 8, 4)) return false;
            if (same(head + 8, "movi")) {
                pos += 12;
                continue;
            }
        } else if (same(head, "1idx") || same(head, "idx1")) {
            if (!writeAt(f, pos, "idx1", 4)) return false;
            const std::uint64_t data = pos + 8;
            // The declared size may reach past the end of the file. With size 1000, data 900 and a
            // chunkSize of 200, inFile becomes 100 and entries 6; the 4 bytes left over are
            // ignored.
            const std::uint64_t inFile = data < size ? std::min<std::uint64_t>(chunkSize, size - data) : 0;
            const std::uint64_t entries = inFile / 16;
            constexpr std::uint64_t kEntriesPerBlock = 4096;
            for (std::uint64_t done = 0; done < entries;) {
                const std::size_t n = static_cast<std::size_t>(std::min(entries - done, kEntriesPerBlock));
                const std::uint64_t at = data + done * 16;
                block.resize(n * 16);
                if (!readAt(f, at, block.data(), n * 16)) return false;
                for (std::size_t i = 0; i < n; ++i) {
                    char* entry = block.data() + i * 16;
                    if (isTurnedAround(entry, false)) turnAround(entry);
                }
                if (!writeAt(f, at, block.data(), n * 16)) return false;
                done += n;
            }
        } else if (isTurnedAround(head, true)) {
            turnAround(head);
            if (!writeAt(f, pos, head, 4)) return false;
        }
        // Chunks are padded to an even length: a chunkSize of 5 moves pos by 8 + 5 + 1 = 14. The
        // 64-bit sum cannot wrap for a chunkSize near 4 GiB.
        pos += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
    }
    return std::fflush(f) == 0;
}

// Temporary copies made by one run, removed with it.
class SegmentCopies {
public:

    // The file to read a stream of that source from; empty on failure.
    std::string fileFor(const ProjectStreamSource& source)
    {
        using Kind = ProjectStreamSource::Kind;
        if (source.kind == Kind::PlainFile) return source.path;
        // Streams of one segment share path and offset and so share one copy.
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

// Shifted by 3 so that results from 0 up stay clear of the -1 of a failed setup: result 1 gives
// -4.
int muxFailure(Result r) { return -(static_cast<int>(r) + 3); }

} // namespace

bool copySegmentToFile(const ProjectStreamSource& source, const std::string& destination)
{
    const std::int64_t total = fileSize64(source.path);
    // Twelve bytes are a RIFF header with its form type; the minimum also ensures that the first
    // block holds the four id bytes compared below.
    if (total < 0 || source.size < 12) return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(total);
    // Compared by subtraction because offset + size could wrap. In a file of 1000 bytes, offset
    // 900 with size 200 fails since 200 > 100; the first test keeps the subtraction from going
    // below zero.
    if (source.offset > fileSize || source.size > fileSize - source.offset) return false;

    FilePtr in(std::fopen(source.path.c_str(), "rb"));
    if (!in) return false;
    {
        // This scope closes the output before restoreChunkIds opens the same path again.
        FilePtr out(std::fopen(destination.c_str(), "wb"));
        if (!out) return false;
        if (fseeko(in.get(), static_cast<off_t>(source.offset), SEEK_SET) != 0) return false;
        std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBlock, source.size)));
        bool first = true;
        for (std::uint64_t left = source.size; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            if (std::fread(buffer.data(), 1, n, in.get()) != n) return false;
            if (first && source.kind == ProjectStreamSource::Kind::MenuSegment && same(buffer.data(), "MRIF"))
                std::memcpy(buffer.data(), "RIFF", 4);
            first = false;
            if (std::fwrite(buffer.data(), 1, n, out.get()) != n) return false;
            left -= n;
        }
        if (std::fflush(out.get()) != 0) return false;
    }
    if (source.kind == ProjectStreamSource::Kind::MenuSegment) return restoreChunkIds(destination);
    return true;
}

int muxStreamsToFile(const std::vector<ProjectStream>& streams, const std::string& output, bool menuMode,
                     MuxFailure* failure)
{
    MuxFailure ignored;
    MuxFailure& why = failure ? *failure : ignored;
    why = MuxFailure{};
    // Declared before the session, so it is destroyed after it: the copies outlive the session
    // that reads them.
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
    std::map<std::string, const ProjectStream*> byFile;   // the stream each file was added for
    for (const ProjectStreamType type : {ProjectStreamType::Video, ProjectStreamType::Audio, ProjectStreamType::Subtitle}) {
        for (const ProjectStream& stream : streams) {
            if (stream.type != type) continue;
            const std::string file = copies.fileFor(stream.source);
            if (file.empty()) {
                why.stream = &stream;
                why.message = "its segment of " + stream.source.path + " cannot be copied to the temporary directory";
                return -1;
            }
            // emplace keeps the first stream added for a file, so when several streams share one
            // segment copy, a later failure of that file is laid to the first of them.
            byFile.emplace(file, &stream);
            const int track = stream.trackOfType <= 1 ? 0 : stream.trackOfType;
            Result r = KOVAMUX_SUCCESS;
            switch (type) {
            case ProjectStreamType::Video:
                r = session.addVideo(file, stream.streamName);
                break;
            case ProjectStreamType::Audio:
                r = session.addAudio(file, stream.streamName, track, 0);
                break;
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
        // Once the session runs, a failure is known by input file only; byFile leads back to the
        // stream. Without an engine or a match the stream stays null.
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

std::string describeMuxFailure(const MuxFailure& failure, const std::string& whole)
{
    std::string line;
    // An origin of "p.xml:4", element OverlayMedia, file o.txt and whole "Menu Main" start the
    // line as "p.xml:4: OverlayMedia o.txt in Menu Main: ".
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
