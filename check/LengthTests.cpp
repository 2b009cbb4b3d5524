// The file tests of lengths: the stream headers' and the main header's counts
// against the chunks the title holds.
#include "check/FileTestGroups.h"
#include "check/FileTestSegments.h"
#include "check/FormatText.h"

#include <algorithm>

namespace kova {

using namespace filetest;

namespace {

// Compares the video stream header's length with the number of video chunks: those the segment's
// index lists plus those in its continuation. 100 entries and 20 continuation chunks ask for a
// length of 120. Segments without headers or with several indexes are reported and skipped, since
// no single count would apply.
class VideoLength : public FileTest {
public:
    VideoLength() : FileTest("Checks the dwLength parameter for video") {}

protected:
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.empty()) {
                addResult("Zero stream headers.", kStatusError, 33001);
                continue;
            }
            if (s.indexes.size() > 1) {
                addResult("More than one index in title.", kStatusError, 33002);
                continue;
            }
            const Stream* video = videoStream(s);
            if (video == nullptr || s.indexes.empty()) continue; // reported by the track and index tests
            // The emptiness test above must come first, because front() on an empty vector is
            // undefined.
            long long frames = countVideoEntries(*s.indexes.front(), video->number);
            // Only ids with this stream's number and the letters dc are added; audio chunks and
            // those of other streams pass by.
            forEachContinuationChunk(s, [&](std::uint32_t id, std::uint32_t) {
                if (isStreamChunk(id, video->number, 'd', 'c')) ++frames;
            });
            if (frames != video->header.length)
                addResult("Video's dwLength parameter is incorrect.", kStatusError, 33003);
        }
    }
};

// Gathers chunk counts and byte totals for all streams in one pass over the index and one over the
// continuation chunks, then compares each audio stream's header length with its own total.
class AudioLength : public FileTest {
public:
    AudioLength() : FileTest("Checks the dwLength parameter for audio") {}

protected:
    // A stream with sample size 0 counts one per chunk; a stream with a
    // sample size counts its bytes in samples of that size.
    void check(const MediaFileParser& file) override
    {
        for (const Segment& s : segmentsOf(file)) {
            if (s.strh.empty()) {
                addResult("Zero stream headers", kStatusError, 34001);
                continue;
            }
            if (s.strf.empty()) {
                addResult("Zero format headers.", kStatusError, 34002);
                continue;
            }
            if (s.indexes.size() > 1) {
                addResult("More than one index in title.", kStatusError, 34003);
                continue;
            }
            // Ends the segment without a report of its own, unlike the three conditions above.
            if (s.indexes.empty()) continue;
            const std::size_t n = s.streams.size();
            // Both arrays are indexed by stream number, so each stream's number must be below the
            // count of streams.
            std::vector<std::uint64_t> chunks(n, 0), bytes(n, 0);
            bool badTrack = false;
            forEachIndexEntry(*s.indexes.front(), [&](const IndexEntry& e) {
                const int t = streamNumberOfId(e.id);
                if (t < 0 || static_cast<std::size_t>(t) >= n) {
                    // One report per segment is enough, and the walk goes on so that the totals of
                    // the valid streams stay complete.
                    if (!badTrack) {
                        badTrack = true;
                        addResult("Ran across a bad chunk track id.", kStatusError, 34004);
                    }
                    return true;
                }
                if (isStreamChunk(e.id, t, 'w', 'b')) {
                    ++chunks[static_cast<std::size_t>(t)];
                    bytes[static_cast<std::size_t>(t)] += e.size;
                }
                return true;
            });
            forEachContinuationChunk(s, [&](std::uint32_t id, std::uint32_t size) {
                const int t = streamNumberOfId(id);
                // The range test must precede any use of t as an index. An id without a matching
                // stream is passed over silently here, whereas the index walk reports it.
                if (t >= 0 && static_cast<std::size_t>(t) < n && isStreamChunk(id, t, 'w', 'b')) {
                    ++chunks[static_cast<std::size_t>(t)];
                    bytes[static_cast<std::size_t>(t)] += size;
                }
            });
            for (const Stream& st : s.streams) {
                if (st.kind != StreamKindOf::Audio) continue;
                const auto i = static_cast<std::size_t>(st.number);
                // The zero test also avoids a division by zero. With a sample size of 4, 1000
                // bytes give 250 samples; the division drops an incomplete last sample, so 1002
                // bytes give 250 as well.
                const std::uint64_t expected = st.header.sampleSize == 0 ? chunks[i] : bytes[i] / st.header.sampleSize;
                if (expected != st.header.length)
                    addResult("Audio's dwLength parameter is incorrect.", kStatusError, 34005);
            }
        }
    }
};

// Compares the main header's frame total with the video entries of each index. Unlike VideoLength
// it leaves continuation chunks out of the count.
class MainHeaderFrames : public FileTest {
public:
    MainHeaderFrames() : FileTest("Check Main Header Frame Count = Index count") {}

protected:
    void check(const MediaFileParser& file) override
    {
        const std::vector<Segment> segments = segmentsOf(file);
        // Segments without an index are reported in a pass of their own, because the loop below
        // starts from the indexes and would never reach them.
        for (const Segment& s : segments)
            if (s.indexes.empty())
                addResult(formatText("No index in title. Riff Offset(0x%llX)", ull(s.offset())), kStatusError, 40001);
        std::vector<const ChunkNode*> indexes;
        file.collectByKind(ChunkKind::Index, indexes);
        for (const ChunkNode* index : indexes) {
            const Segment* s = segmentOfIndex(segments, index);
            if (s == nullptr) {
                addResult(formatText("Did not find parent for index can not complete test. Riff Offset(0x%llX)",
                                     ull(index->dataOffset())),
                          kStatusError, 40002);
                continue;
            }
            if (s->mainHeaders.size() != 1) {
                addResult(formatText("There must be 1 and only one Main Header per title. Riff Offset(0x%llX)",
                                     ull(s->offset())),
                          kStatusError, 40003);
                continue;
            }
            const auto main = readMainHeader(*s->mainHeaders.front());
            const Stream* video = videoStream(*s);
            // Without a video stream the entries of stream 0 are counted.
            const long long entries = countVideoEntries(*index, video ? video->number : 0);
            // A main header that cannot be read counts as 0 frames, so it shows up as a mismatch
            // as soon as the index has video entries.
            const long long frames = main ? main->totalFrames : 0;
            if (frames != entries)
                addResult(formatText("Avi Main header value is %lld should be %lld. Riff Offset(0x%llX)", frames,
                                     entries, ull(s->offset())),
                          kStatusError, 40004);
        }
    }
};

} // namespace

// Each call hands a new test object to the caller, who owns it.
std::unique_ptr<FileTest> videoLengthTest() { return std::make_unique<VideoLength>(); }
std::unique_ptr<FileTest> audioLengthTest() { return std::make_unique<AudioLength>(); }
std::unique_ptr<FileTest> mainHeaderFramesTest() { return std::make_unique<MainHeaderFrames>(); }

} // namespace kova
