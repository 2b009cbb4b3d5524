/*
 * Defines the model's type names as compile-time UTF-16 string views and gathers the metadata
 * names into an array that isMetadataType searches. Each constant views a string literal, so it
 * stays valid for the whole run and compares by content, not by address. The constants are inline,
 * so the sources that include the header share one definition. Declaring a metadata name is not
 * enough for the lookup to find it: it must be listed in the array too.
 */
#pragma once
// The type names of the model's nodes. Every piece of per-type processing
// (XML form, MENU chunk, renumbering, metadata chunk) selects on these exact,
// case-sensitive names.
#include <string_view>

namespace kova::type {

// Menu and media nodes.
inline constexpr std::u16string_view KovaMediaManager = u"KovaMediaManager";
inline constexpr std::u16string_view LanguageMenus = u"LanguageMenus";
inline constexpr std::u16string_view Media = u"Media";
inline constexpr std::u16string_view KovaMediaMenu = u"KovaMediaMenu";
inline constexpr std::u16string_view MediaTrack = u"MediaTrack";
inline constexpr std::u16string_view ButtonMenu = u"ButtonMenu";
inline constexpr std::u16string_view MenuRectangle = u"MenuRectangle";
// A complete name, not a prefix for the names that end in it: == against this constant is false
// for u"PlayAction".
inline constexpr std::u16string_view Action = u"Action";
inline constexpr std::u16string_view PlayAction = u"PlayAction";
inline constexpr std::u16string_view PlayFromCurrentOffsetAction = u"PlayFromCurrentOffsetAction";
inline constexpr std::u16string_view MenuTransitionAction = u"MenuTransitionAction";
inline constexpr std::u16string_view ButtonTransitionAction = u"ButtonTransitionAction";
inline constexpr std::u16string_view AudioSelectAction = u"AudioSelectAction";
inline constexpr std::u16string_view SubtitleSelectAction = u"SubtitleSelectAction";
inline constexpr std::u16string_view MediaSource = u"MediaSource";
inline constexpr std::u16string_view MenuTracks = u"MenuTracks";
inline constexpr std::u16string_view Title = u"Title";
inline constexpr std::u16string_view Chapter = u"Chapter";
inline constexpr std::u16string_view TranslationTable = u"TranslationTable";
inline constexpr std::u16string_view TranslationLookup = u"TranslationLookup";
inline constexpr std::u16string_view Translation = u"Translation";
// The container of the metadata nodes, not one of them: it is absent from kMetadataTypes, so
// isMetadataType returns false for it.
inline constexpr std::u16string_view MetaData = u"MetaData";

// Known to the generator and the validator, but no node of these types can
// be created.
inline constexpr std::u16string_view MediaSourceExternal = u"MediaSourceExternal";
inline constexpr std::u16string_view MenuExternalTransitionAction = u"MenuExternalTransitionAction";

// Metadata nodes (children of MetaData only).
inline constexpr std::u16string_view CertLevelMetaData = u"CertLevelMetaData";
// A name added to this group must also go into kMetadataTypes below. The array takes its length
// from its initializer, so no count needs changing with it.
inline constexpr std::u16string_view CodecInfoMetaData = u"CodecInfoMetaData";
inline constexpr std::u16string_view CodecSettingsMetaData = u"CodecSettingsMetaData";
inline constexpr std::u16string_view CreatorMetaData = u"CreatorMetaData";
inline constexpr std::u16string_view CreatorToolMetaData = u"CreatorToolMetaData";
inline constexpr std::u16string_view EncoderNameMetaData = u"EncoderNameMetaData";
inline constexpr std::u16string_view EncoderURIMetaData = u"EncoderURIMetaData";
inline constexpr std::u16string_view FileIDMetaData = u"FileIDMetaData";
inline constexpr std::u16string_view FrameRateMetaData = u"FrameRateMetaData";
inline constexpr std::u16string_view FrameTypeMetaData = u"FrameTypeMetaData";
inline constexpr std::u16string_view GenreMetaData = u"GenreMetaData";
inline constexpr std::u16string_view InputSourceMetaData = u"InputSourceMetaData";
inline constexpr std::u16string_view PixelAspectRatioMetaData = u"PixelAspectRatioMetaData";
inline constexpr std::u16string_view PublisherMetaData = u"PublisherMetaData";
inline constexpr std::u16string_view QuantizerMetaData = u"QuantizerMetaData";
inline constexpr std::u16string_view RightsMetaData = u"RightsMetaData";
inline constexpr std::u16string_view RuntimeMetaData = u"RuntimeMetaData";
inline constexpr std::u16string_view TitleMetaData = u"TitleMetaData";
inline constexpr std::u16string_view TypeMetaData = u"TypeMetaData";
inline constexpr std::u16string_view VideoResolutionMetaData = u"VideoResolutionMetaData";

// The twenty metadata type names, in alphabetical order.
inline constexpr std::u16string_view kMetadataTypes[] = {
    CertLevelMetaData,        CodecInfoMetaData,   CodecSettingsMetaData, CreatorMetaData,
    CreatorToolMetaData,      EncoderNameMetaData, EncoderURIMetaData,    FileIDMetaData,
    FrameRateMetaData,        FrameTypeMetaData,   GenreMetaData,         InputSourceMetaData,
    PixelAspectRatioMetaData, PublisherMetaData,   QuantizerMetaData,     RightsMetaData,
    RuntimeMetaData,          TitleMetaData,       TypeMetaData,          VideoResolutionMetaData,
};

// Compares whole strings with ==, so length and case both count: u"TitleMetaData" matches the
// eighteenth entry, while u"Title" and u"titlemetadata" match none.
inline bool isMetadataType(std::u16string_view name)
{
    // The search is linear and does not rely on the alphabetical order; an unlisted name costs
    // twenty comparisons.
    for (std::u16string_view t : kMetadataTypes) {
        if (t == name) return true;
    }
    // An empty name ends here as well, since no listed name is empty.
    return false;
}

} // namespace kova::type
