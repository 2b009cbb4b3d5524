/*
 * Turns type names into new nodes through one constant table that is searched linearly from the
 * top. The plain function compares names exactly, while the factory handed to XML reading folds
 * ASCII case on both sides first. Both give the caller sole ownership of a freshly built node, and
 * neither keeps state between calls. A node class can be created here by name only once it has a
 * table entry.
 */
#include "model/ModelFactory.h"

#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"

namespace kova {

namespace {

// A plain function pointer needs no captured state, which lets the whole table be a compile-time
// constant.
struct NodeMaker {
    std::u16string_view typeName;
    std::unique_ptr<ModelNode> (*make)();
};

// Gives the constructors one common signature, since the address of a constructor cannot be taken.
// T must be default-constructible and derive from ModelNode.
template <class T>
std::unique_ptr<ModelNode> make()
{
    return std::make_unique<T>();
}

// Each name has to be the one that the class passes to its own base constructor. With a mismatched
// pair the node would be found under one name and carry another, and nodeAs would then reject it.
constexpr NodeMaker kMakers[] = {
    {type::KovaMediaManager, make<KovaMediaManager>},
    {type::LanguageMenus, make<LanguageMenus>},
    {type::Media, make<Media>},
    {type::KovaMediaMenu, make<KovaMediaMenu>},
    {type::MediaTrack, make<MediaTrack>},
    {type::ButtonMenu, make<ButtonMenu>},
    {type::MenuRectangle, make<MenuRectangle>},
    {type::Action, make<Action>},
    {type::PlayAction, make<PlayAction>},
    {type::PlayFromCurrentOffsetAction, make<PlayFromCurrentOffsetAction>},
    {type::MenuTransitionAction, make<MenuTransitionAction>},
    {type::ButtonTransitionAction, make<ButtonTransitionAction>},
    {type::AudioSelectAction, make<AudioSelectAction>},
    {type::SubtitleSelectAction, make<SubtitleSelectAction>},
    {type::MediaSource, make<MediaSource>},
    {type::MenuTracks, make<MenuTracks>},
    {type::Title, make<Title>},
    {type::Chapter, make<Chapter>},
    {type::TranslationTable, make<TranslationTable>},
    {type::TranslationLookup, make<TranslationLookup>},
    {type::Translation, make<Translation>},
    {type::MetaData, make<MetaData>},
    {type::CertLevelMetaData, make<CertLevelMetaData>},
    {type::CodecInfoMetaData, make<CodecInfoMetaData>},
    {type::CodecSettingsMetaData, make<CodecSettingsMetaData>},
    {type::CreatorMetaData, make<CreatorMetaData>},
    {type::CreatorToolMetaData, make<CreatorToolMetaData>},
    {type::EncoderNameMetaData, make<EncoderNameMetaData>},
    {type::EncoderURIMetaData, make<EncoderURIMetaData>},
    {type::FileIDMetaData, make<FileIDMetaData>},
    {type::FrameRateMetaData, make<FrameRateMetaData>},
    {type::FrameTypeMetaData, make<FrameTypeMetaData>},
    {type::GenreMetaData, make<GenreMetaData>},
    {type::InputSourceMetaData, make<InputSourceMetaData>},
    {type::PixelAspectRatioMetaData, make<PixelAspectRatioMetaData>},
    {type::PublisherMetaData, make<PublisherMetaData>},
    {type::QuantizerMetaData, make<QuantizerMetaData>},
    {type::RightsMetaData, make<RightsMetaData>},
    {type::RuntimeMetaData, make<RuntimeMetaData>},
    {type::TitleMetaData, make<TitleMetaData>},
    {type::TypeMetaData, make<TypeMetaData>},
    {type::VideoResolutionMetaData, make<VideoResolutionMetaData>},
};

} // namespace

std::unique_ptr<ModelNode> createModelNode(std::u16string_view typeName)
{
    for (const NodeMaker& m : kMakers) {
        // The first match wins, so a second entry with the same name would never be reached.
        if (m.typeName == typeName) return m.make();
    }
    return nullptr;
}

ModelNodeFactory::~ModelNodeFactory() = default;

std::unique_ptr<ModelNode> KovaNodeFactory::create(std::u16string_view elementName) const
{
    // Folded once before the loop, as the requested name stays the same for the whole search.
    const std::u16string lower = asciiLower(elementName);
    for (const NodeMaker& m : kMakers) {
        // An element "mediatrack" therefore yields a MediaTrack. The node carries the spelling its
        // constructor sets, not the one from the XML, so later exact comparisons still work.
        if (asciiLower(m.typeName) == lower) return m.make();
    }
    return nullptr;
}

} // namespace kova
