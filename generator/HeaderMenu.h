#pragma once
// The automatic header menu: a title menu listing every title of a model and
// a chapter menu per title with chapters, one language group per language of
// the first title's name, with the button labels drawn into a subtitle
// overlay muxed over a background video.
#include "generator/SubtitleBuilder.h"
#include "model/ModelNode.h"
#include "model/ModelNodes.h"

#include <memory>
#include <string>
#include <vector>

namespace kova {

// Builds the header menu of sourceRoot over the background video and writes
// its model to headerModelPath. The overlay and the muxed menu video are
// made in tempDirectory (which ends in '/'). Throws KovaException.
void writeHeaderMenu(const std::string& headerModelPath, const ModelNode& sourceRoot,
                     const std::string& backgroundVideoPath, const std::string& tempDirectory);

class HeaderMenu : public SubtitleBuilder {
public:
    // Files made in the temporary directory.
    static constexpr const char* kHeaderAviName = "headMenu.avi";
    static constexpr const char* kOverlayAviName = "headMenuSubtitle.avi";

    // Everything writeHeaderMenu does but the final write of the model: the
    // new model, the overlay AVI and, when there are pictures, the background
    // muxed with the overlay into the header AVI. Throws KovaException.
    std::unique_ptr<ModelNode> buildHeaderMenu(const ModelNode& sourceRoot, const std::string& backgroundVideoPath,
                                               const std::string& tempDirectory);

    // A new node of the same type under parent with the fields that describe
    // it (not its references to copies, which the caller sets): MediaSource,
    // MediaTrack, Chapter, and TranslationLookup with a copy of each of its
    // translations. Null for any other type (or no node).
    static ModelNode* copyModelNode(const ModelNode* node, ModelNode& parent);

    // The "menuAvi" MediaSource of the background under menuTracks, and the
    // frame size of the video. KovaException "Unable to open file : <path>"
    // when it cannot be read as an AVI file.
    static MediaSource* createBackgroundSource(const std::string& path, ModelNode& menuTracks, int& width, int& height);

    // The tracks of one source for one start time; none of them is in a
    // model yet.
    struct SourceTracks {
        std::unique_ptr<MediaTrack> video;
        std::vector<std::unique_ptr<MediaTrack>> audio;
        std::vector<std::unique_ptr<MediaTrack>> subtitles;
    };
    // One record per source and start time (seconds), in that order.
    static std::vector<SourceTracks> buildSourceTracks(const std::vector<const MediaSource*>& sources,
                                                       const std::vector<double>& startTimes);

    // The background video and audio tracks of a menu and one overlay track
    // per button (button k shows overlay picture firstFrame + k).
    static void createMenuMedia(MediaSource& background, ModelNode& menuTracks, KovaMediaMenu& menu, int firstFrame,
                                int buttonCount);

    // With pictures written, muxes the background and the overlay into the
    // header AVI and points the background source at it. The overlay track,
    // and every audio track of the background without a complete name, are
    // named in `language` there (the reader of AVI files does not take the
    // names of subtitle streams over), so the menu video passes the checks
    // of stream names.
    static void finishHeaderMenu(MediaSource& background, const std::string& overlayPath,
                                 const std::string& headerAviPath, int packetCount, const std::string& language);
    static void muxInSubtitle(const std::string& outputPath, const std::string& backgroundPath,
                              const std::string& overlayPath, const std::string& language);

    // The label of a chapter menu's return button in that language.
    static std::u16string returnWord(const std::u16string& languageCode);
    // The labels of the buttons that lead to the next and the previous page
    // of a menu too long for one picture.
    static std::u16string nextWord(const std::u16string& languageCode);
    static std::u16string previousWord(const std::u16string& languageCode);
    // The language the streams of the menu video are named in: the first
    // header language without its country, or "en" when that is not a known
    // language code.
    static std::string streamLanguage(const std::u16string& firstLanguage);
    // The overlay stream's name: "Subtitle - <language>;01".
    static std::string overlayStreamName(const std::u16string& firstLanguage);
};

} // namespace kova
