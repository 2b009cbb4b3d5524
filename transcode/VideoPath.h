#pragma once
// The video of a title: MPEG-4 Part 2 is handed over as it is; other video
// goes decoder -> picture stage (VideoFilterChain: turned, deinterlaced,
// tone mapped and scaled as its PicturePlan says) -> MPEG-4 Part 2 encoder.
// Decoding and the picture stage run on the reading thread; the encoder has
// a thread of its own, a few pictures behind. Each picture lands in the
// frame slot of its time: frames missing in the input repeat the picture
// before, and a frame rate above what a title holds is halved, keeping the
// same frame of each pair. Pictures the
// decoder cannot give back are counted and said in a WARNING.
#include "avi/StreamInfo.h"
#include "check/PlayerProfile.h"
#include "transcode/EncoderLimits.h"
#include "transcode/PictureFilterPlan.h"
#include "transcode/StreamPath.h"
#include "transcode/VideoFilterChain.h"

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kova {

class VideoPath : public StreamPath {
public:
    // The path for input stream `stream`; null with the reason in `error`.
    // The description of the track and its frame rate are filled in.
    static std::unique_ptr<VideoPath> create(const PathContext& context, int stream, const TranscodeOptions& options,
                                             VideoStreamInfo& info, double& frameRate, std::string& error);
    ~VideoPath() override;

    void push(const AVPacket& packet, double titleTime) override;
    void finish() override;
    bool copied() const override { return !decoder_; }
    // The encoder's longest distance between key frames, in frames.
    int keyInterval() const { return keyInterval_; }

private:
    VideoPath(const PathContext& context, int stream);
    void receiveFrames();
    void decoded(const AVFrame* frame);
    bool openPictureStage(const AVFrame& first);
    void pullPictures();
    void place(Frame picture);
    void encodeAll();
    void encode(const AVFrame* picture);
    // A picture within the player's limits, at the quantizer they allow, or
    // left out.
    void encodePicture(AVFrame* picture);
    void reportDamage();

    int stream_;
    AVRational timeBase_{1, 1};
    double frameRate_ = 0;
    CodecContext decoder_;
    CodecContext encoder_; // used by the encoder's thread only, once it runs
    int quality_ = 0;      // the quantizer each picture carries
    int keyInterval_ = 0;
    std::unique_ptr<PictureRateControl> limits_; // the player's buffer, when it has one
    PlayerProfile profile_{};                    // the player the pictures are made for, or copied ones checked for
    std::vector<std::uint32_t> copiedSizes_;
    PictureSource source_; // the stream's pictures, for the plan
    PicturePlan plan_;
    std::unique_ptr<VideoFilterChain> picture_; // set up on the first picture
    bool pictureFailed_ = false;
    BoundedQueue<Frame> pictures_;
    std::thread encoder_thread_;
    Frame frame_{av_frame_alloc()};
    Frame last_;                      // the picture placed last, for frames repeated
    std::int64_t nextSlot_ = 0;       // the next output frame
    std::set<std::int64_t> keySlots_; // frames encoded as key frames whatever comes

    // Damage: times of the packets sent whose pictures have not come out,
    // pictures that came out damaged, and packets the decoder refused.
    std::set<std::int64_t> waiting_;
    std::set<std::int64_t> lost_;
    std::int64_t firstDecoded_ = AV_NOPTS_VALUE;
    std::int64_t damagedPictures_ = 0;
    double firstDamage_ = -1;
    double lastDamage_ = -1;
    int refusedPackets_ = 0;
    bool inDamage_ = false;
    std::int64_t holes_ = 0; // frames missing between pictures
    double firstHole_ = -1;
    double lastHole_ = -1;
    std::int64_t decodedPictures_ = 0;
    std::int64_t flaggedPictures_ = 0; // decoded with errors of their own
    std::int64_t sentPackets_ = 0;
};

} // namespace kova
