#pragma once
// The metadata nodes: children of a MetaData node, without children of their
// own. Texts start empty, integers at 0. trackID names a track by its stream
// chunk code ("00dc") and is copied unchanged into the metadata chunk.
#include "model/ModelNode.h"
#include "model/TypeNames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova {

// A metadata node holding one text.
class TextMetaData : public ModelNode {
public:
    const std::u16string& getText() const { return text_; }
    void setText(std::u16string v) { text_ = std::move(v); }

protected:
    explicit TextMetaData(std::u16string_view typeName) : ModelNode(typeName) {}

private:
    std::u16string text_;
};

// A metadata node holding one text in one language.
class LanguageTextMetaData : public TextMetaData {
public:
    const std::u16string& getLanguage() const { return language_; }
    void setLanguage(std::u16string v) { language_ = std::move(v); }

protected:
    explicit LanguageTextMetaData(std::u16string_view typeName) : TextMetaData(typeName) {}

private:
    std::u16string language_;
};

// A metadata node about one track.
class TrackMetaData : public ModelNode {
public:
    const std::u16string& getTrackID() const { return trackID_; }
    void setTrackID(std::u16string v) { trackID_ = std::move(v); }

protected:
    explicit TrackMetaData(std::u16string_view typeName) : ModelNode(typeName) {}

private:
    std::u16string trackID_;
};

// Title of the work in one language.
class TitleMetaData : public LanguageTextMetaData {
public:
    TitleMetaData() : LanguageTextMetaData(type::TitleMetaData) {}
};

// Rights statement in one language.
class RightsMetaData : public LanguageTextMetaData {
public:
    RightsMetaData() : LanguageTextMetaData(type::RightsMetaData) {}
};

class PublisherMetaData : public TextMetaData {
public:
    PublisherMetaData() : TextMetaData(type::PublisherMetaData) {}
};

// Kind of work.
class TypeMetaData : public TextMetaData {
public:
    TypeMetaData() : TextMetaData(type::TypeMetaData) {}
};

class GenreMetaData : public TextMetaData {
public:
    GenreMetaData() : TextMetaData(type::GenreMetaData) {}
};

// Name of the authoring tool.
class CreatorToolMetaData : public TextMetaData {
public:
    CreatorToolMetaData() : TextMetaData(type::CreatorToolMetaData) {}
};

// Name of the person who encoded the file.
class EncoderNameMetaData : public TextMetaData {
public:
    EncoderNameMetaData() : TextMetaData(type::EncoderNameMetaData) {}
};

// URI of the person who encoded the file.
class EncoderURIMetaData : public TextMetaData {
public:
    EncoderURIMetaData() : TextMetaData(type::EncoderURIMetaData) {}
};

class CertLevelMetaData : public TextMetaData {
public:
    CertLevelMetaData() : TextMetaData(type::CertLevelMetaData) {}
};

class FileIDMetaData : public TextMetaData {
public:
    FileIDMetaData() : TextMetaData(type::FileIDMetaData) {}
};

// One cast or crew member.
class CreatorMetaData : public ModelNode {
public:
    CreatorMetaData() : ModelNode(type::CreatorMetaData) {}

    const std::u16string& getName() const { return name_; }
    void setName(std::u16string v) { name_ = std::move(v); }
    const std::u16string& getRole() const { return role_; }
    void setRole(std::u16string v) { role_ = std::move(v); }
    // The character played; may be empty.
    const std::u16string& getCharacter() const { return character_; }
    void setCharacter(std::u16string v) { character_ = std::move(v); }

private:
    std::u16string name_;
    std::u16string role_;
    std::u16string character_;
};

// Codec name and version of one track.
class CodecInfoMetaData : public TrackMetaData {
public:
    CodecInfoMetaData() : TrackMetaData(type::CodecInfoMetaData) {}

    const std::u16string& getName() const { return name_; }
    void setName(std::u16string v) { name_ = std::move(v); }
    const std::u16string& getCodecVersion() const { return codecVersion_; }
    void setCodecVersion(std::u16string v) { codecVersion_ = std::move(v); }

private:
    std::u16string name_;
    std::u16string codecVersion_;
};

// Codec settings of one encoding pass of a track.
class CodecSettingsMetaData : public TrackMetaData {
public:
    CodecSettingsMetaData() : TrackMetaData(type::CodecSettingsMetaData) {}

    const std::u16string& getSettings() const { return settings_; }
    void setSettings(std::u16string v) { settings_ = std::move(v); }
    std::int32_t getPass() const { return pass_; }
    void setPass(std::int32_t v) { pass_ = v; }

private:
    std::u16string settings_;
    std::int32_t pass_ = 0;
};

// Frame rate of a track as rate and scale.
class FrameRateMetaData : public TrackMetaData {
public:
    FrameRateMetaData() : TrackMetaData(type::FrameRateMetaData) {}

    std::int32_t getRate() const { return rate_; }
    void setRate(std::int32_t v) { rate_ = v; }
    std::int32_t getScale() const { return scale_; }
    void setScale(std::int32_t v) { scale_ = v; }

private:
    std::int32_t rate_ = 0;
    std::int32_t scale_ = 0;
};

// Number of frames of each coding type in one encoding pass.
class FrameTypeMetaData : public TrackMetaData {
public:
    FrameTypeMetaData() : TrackMetaData(type::FrameTypeMetaData) {}

    std::int32_t getPass() const { return pass_; }
    void setPass(std::int32_t v) { pass_ = v; }
    std::int32_t getNumOfIFrames() const { return numOfIFrames_; }
    void setNumOfIFrames(std::int32_t v) { numOfIFrames_ = v; }
    std::int32_t getNumOfBFrames() const { return numOfBFrames_; }
    void setNumOfBFrames(std::int32_t v) { numOfBFrames_ = v; }
    std::int32_t getNumOfPFrames() const { return numOfPFrames_; }
    void setNumOfPFrames(std::int32_t v) { numOfPFrames_ = v; }
    std::int32_t getNumOfSFrames() const { return numOfSFrames_; }
    void setNumOfSFrames(std::int32_t v) { numOfSFrames_ = v; }

private:
    std::int32_t pass_ = 0;
    std::int32_t numOfIFrames_ = 0;
    std::int32_t numOfBFrames_ = 0;
    std::int32_t numOfPFrames_ = 0;
    std::int32_t numOfSFrames_ = 0;
};

// Description of the source a track was made from.
class InputSourceMetaData : public TrackMetaData {
public:
    InputSourceMetaData() : TrackMetaData(type::InputSourceMetaData) {}

    const std::u16string& getText() const { return text_; }
    void setText(std::u16string v) { text_ = std::move(v); }

private:
    std::u16string text_;
};

// A width and a height of one track.
class SizeMetaData : public TrackMetaData {
public:
    std::int32_t getWidth() const { return width_; }
    void setWidth(std::int32_t v) { width_ = v; }
    std::int32_t getHeight() const { return height_; }
    void setHeight(std::int32_t v) { height_ = v; }

protected:
    explicit SizeMetaData(std::u16string_view typeName) : TrackMetaData(typeName) {}

private:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};

// Pixel aspect ratio of a track.
class PixelAspectRatioMetaData : public SizeMetaData {
public:
    PixelAspectRatioMetaData() : SizeMetaData(type::PixelAspectRatioMetaData) {}
};

// Picture size of a track.
class VideoResolutionMetaData : public SizeMetaData {
public:
    VideoResolutionMetaData() : SizeMetaData(type::VideoResolutionMetaData) {}
};

// How often each quantizer was used in one pass.
class QuantizerMetaData : public TrackMetaData {
public:
    QuantizerMetaData() : TrackMetaData(type::QuantizerMetaData) {}

    std::int32_t getPass() const { return pass_; }
    void setPass(std::int32_t v) { pass_ = v; }
    const std::vector<std::uint16_t>& getQuantizerDistribution() const { return distribution_; }
    void setQuantizerDistribution(std::vector<std::uint16_t> v) { distribution_ = std::move(v); }
    std::size_t getQuantizerDistributionLength() const { return distribution_.size(); }

private:
    std::int32_t pass_ = 0;
    std::vector<std::uint16_t> distribution_;
};

// Running time of a track.
class RuntimeMetaData : public TrackMetaData {
public:
    RuntimeMetaData() : TrackMetaData(type::RuntimeMetaData) {}

    std::int32_t getLength() const { return length_; }
    void setLength(std::int32_t v) { length_ = v; }

private:
    std::int32_t length_ = 0;
};

} // namespace kova
