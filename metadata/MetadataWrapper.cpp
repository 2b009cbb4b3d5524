/*
 * Translates each child of a metadata node into statements of a fresh graph, serializes the graph
 * and writes the bytes to a file. The child's type picks the predicate and the subject: the file
 * itself, a cast member, a track, or one pass of a track. StatementBuilder stands between the
 * nodes and the graph and turns an exceeded limit into an exception. A child of an unhandled type
 * also throws, and since the file is written last, neither case leaves a new one behind.
 */
#include "metadata/MetadataWrapper.h"

#include "avi/FileUtil.h"
#include "core/KovaException.h"
#include "metadata/MetadataGraph.h"
#include "model/MetadataNodes.h"
#include "model/ModelNodes.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

const std::u16string kDefaultLanguage = u"x-default";

std::u16string number(std::uint32_t v) { return toUtf16(std::to_string(v)); }

// "%ux%ux" and "%ux%u".
std::u16string pair(std::uint32_t a, std::uint32_t b, bool trailingX)
{
    return number(a) + u"x" + number(b) + (trailingX ? u"x" : u"");
}

std::u16string trackSubject(const std::u16string& trackID) { return u"#track/" + trackID; }

// Keeps the low 8 bits of the pass, so it lies in 0 to 255: track "1" with pass 2 gives
// "#track/1/2", pass 256 becomes 0 and pass -1 becomes 255.
std::u16string passSubject(const std::u16string& trackID, std::int32_t pass)
{
    return trackSubject(trackID) + u"/" + number(static_cast<std::uint32_t>(pass) & 0xFFu);
}

// Reduces a signed number to 0 to 65535 before it is printed: 70000 becomes 4464 and -1 becomes
// 65535.
std::uint32_t low16(std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFFFu; }

// Adds the statements of one node. It keeps references to the graph and the node, so both must
// outlive it; the node serves only to name the culprit in an error text.
class StatementBuilder {
public:
    StatementBuilder(MetadataGraph& graph, const ModelNode& node) : graph_(graph), node_(node) {}

    // A value about the file: one value per predicate and language.
    void file(const std::u16string& predicate, const std::u16string& value,
              const std::u16string& language = kDefaultLanguage)
    {
        // Replacing comes first, so a repeated node overwrites the earlier value in its old place.
        // Two titles in different languages both stay, while of two publishers, which share the
        // default language, the later one wins.
        int status = replaceFileValue(&graph_, predicate, language, value);
        if (status == kMetadataNoStatement) status = addStatement(&graph_, nullptr, predicate, language, value);
        check(status);
    }

    // Appends without looking for an equal statement, so repeated subjects and predicates all stay
    // in the graph.
    void about(const std::u16string& subject, const std::u16string& predicate, const std::u16string& value)
    {
        check(addStatement(&graph_, &subject, predicate, kDefaultLanguage, value));
    }

private:
    void check(int status)
    {
        // Only the limit status becomes an exception. file has already dealt with
        // kMetadataNoStatement by adding the statement, and the graph is a reference, so it is
        // never null here.
        if (status == kMetadataLimit) {
            throw KovaException("Metadata does not fit the chunk limits: " + toUtf8(node_.getTypeName()) +
                                " objectID: " + std::to_string(node_.getObjectID()) +
                                " in MetadataWrapper::writeMetadataChunk");
        }
    }

    MetadataGraph& graph_;
    const ModelNode& node_;
};

// Tests the child against one type after another and adds the statements of the first match. Text
// about the file goes through file and may replace an earlier value; details of people and tracks
// go through about and pile up.
void addStatements(MetadataGraph& graph, const ModelNode& child)
{
    const std::u16string dc(kDublinCoreUri);
    const std::u16string m = metadataVocabularyUri();
    const std::u16string c = castVocabularyUri();
    const std::u16string t = trackVocabularyUri();
    StatementBuilder add(graph, child);

    if (auto* n = nodeAs<TitleMetaData>(&child, type::TitleMetaData)) {
        add.file(dc + u"title", n->getText(), n->getLanguage());
    } else if (auto* n = nodeAs<RightsMetaData>(&child, type::RightsMetaData)) {
        add.file(dc + u"rights", n->getText(), n->getLanguage());
    } else if (auto* n = nodeAs<PublisherMetaData>(&child, type::PublisherMetaData)) {
        add.file(dc + u"publisher", n->getText());
    } else if (auto* n = nodeAs<TypeMetaData>(&child, type::TypeMetaData)) {
        add.file(m + u"type", n->getText());
    } else if (auto* n = nodeAs<GenreMetaData>(&child, type::GenreMetaData)) {
        add.file(m + u"genre", n->getText());
    } else if (auto* n = nodeAs<EncoderNameMetaData>(&child, type::EncoderNameMetaData)) {
        add.file(m + u"encoderPersonName", n->getText());
    } else if (auto* n = nodeAs<EncoderURIMetaData>(&child, type::EncoderURIMetaData)) {
        add.file(m + u"encoderPersonURI", n->getText());
    } else if (auto* n = nodeAs<CreatorToolMetaData>(&child, type::CreatorToolMetaData)) {
        add.file(m + u"creatorToolName", n->getText());
    } else if (auto* n = nodeAs<CertLevelMetaData>(&child, type::CertLevelMetaData)) {
        add.file(m + u"certificationLevel", n->getText());
    } else if (auto* n = nodeAs<FileIDMetaData>(&child, type::FileIDMetaData)) {
        add.file(m + u"fileIdentifier", n->getText());
    } else if (auto* n = nodeAs<CreatorMetaData>(&child, type::CreatorMetaData)) {
        std::u16string blank;
        nextBlankId(&graph, blank);
        // One id per creator ties name, role and character together. The first creator gets
        // "_:cast/0", the next "_:cast/1", so two people with equal names stay apart.
        const std::u16string subject = u"_:cast/" + blank;
        add.about(subject, c + u"name", n->getName());
        add.about(subject, c + u"role", n->getRole());
        // Name and role are written even when empty; an empty character adds no statement.
        if (!n->getCharacter().empty()) add.about(subject, c + u"character", n->getCharacter());
    } else if (auto* n = nodeAs<CodecInfoMetaData>(&child, type::CodecInfoMetaData)) {
        add.about(trackSubject(n->getTrackID()), t + u"codecName", n->getName());
        add.about(trackSubject(n->getTrackID()), t + u"codecVersion", n->getCodecVersion());
    } else if (auto* n = nodeAs<CodecSettingsMetaData>(&child, type::CodecSettingsMetaData)) {
        // Settings and the two distributions belong to one encoding pass, so their subject carries
        // the pass number, unlike the codec name and version, which hold for the whole track.
        add.about(passSubject(n->getTrackID(), n->getPass()), t + u"codecSettings", n->getSettings());
    } else if (auto* n = nodeAs<QuantizerMetaData>(&child, type::QuantizerMetaData)) {
        std::u16string value;
        const auto& counts = n->getQuantizerDistribution();
        // Joins the counts in index order with commas between them: 3, 0, 5 gives "3,0,5", and an
        // empty list gives an empty value.
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (i > 0) value += u",";
            value += number(counts[i]);
        }
        add.about(passSubject(n->getTrackID(), n->getPass()), t + u"quantizerDist", value);
    } else if (auto* n = nodeAs<FrameTypeMetaData>(&child, type::FrameTypeMetaData)) {
        // The order is I, B, P, S, with B before P; a reader has only the position to tell the
        // four counts apart.
        const std::u16string value = number(low16(n->getNumOfIFrames())) + u"," + number(low16(n->getNumOfBFrames())) +
                                     u"," + number(low16(n->getNumOfPFrames())) + u"," +
                                     number(low16(n->getNumOfSFrames()));
        add.about(passSubject(n->getTrackID(), n->getPass()), t + u"frameTypeDist", value);
    } else if (auto* n = nodeAs<FrameRateMetaData>(&child, type::FrameRateMetaData)) {
        // Rate and scale keep all 32 bits, unlike the sizes below, which are cut to 16: 24000 and
        // 1001 give "24000x1001x".
        add.about(trackSubject(n->getTrackID()), t + u"framePeriod",
                  pair(static_cast<std::uint32_t>(n->getRate()), static_cast<std::uint32_t>(n->getScale()), true));
    } else if (auto* n = nodeAs<VideoResolutionMetaData>(&child, type::VideoResolutionMetaData)) {
        add.about(trackSubject(n->getTrackID()), t + u"resolution",
                  pair(low16(n->getWidth()), low16(n->getHeight()), true));
    } else if (auto* n = nodeAs<PixelAspectRatioMetaData>(&child, type::PixelAspectRatioMetaData)) {
        add.about(trackSubject(n->getTrackID()), t + u"pixelAspectRatio",
                  pair(low16(n->getWidth()), low16(n->getHeight()), false));
    } else if (auto* n = nodeAs<InputSourceMetaData>(&child, type::InputSourceMetaData)) {
        add.about(trackSubject(n->getTrackID()), t + u"sourceInput", n->getText());
    } else if (auto* n = nodeAs<RuntimeMetaData>(&child, type::RuntimeMetaData)) {
        // The cast prints the length as unsigned, so a negative one would appear as a large
        // number: -1 gives 4294967295.
        add.about(trackSubject(n->getTrackID()), t + u"runtime", number(static_cast<std::uint32_t>(n->getLength())));
    } else {
        // The text names no type: two blanks stand between the colon and "in".
        throw KovaException("Unhandled Metadata Type :  in MetadataWrapper::writeMetadataChunk");
    }
}

} // namespace

void MetadataWrapper::writeMetadataChunk(const ModelNode& metaData, const std::filesystem::path& path)
{
    std::unique_ptr<MetadataGraph> graph = createGraph();
    // Children are handled in order, which fixes the order of the records. With no children the
    // chunk still holds the version, the three namespaces and a statement count of 0.
    for (std::size_t i = 0; i < metaData.getChildCount(); ++i) addStatements(*graph, *metaData.getChild(i));
    std::vector<std::uint8_t> bytes;
    serializeGraph(graph.get(), bytes);
    // The bytes are a copy independent of the graph, so it can go before the file is written. If a
    // child throws earlier, the unique_ptr frees it.
    freeGraph(graph);

    // A new file each time (a cut-off chunk is removed, an entry of that name
    // in the temporary folder is replaced, never followed).
    if (!writeNewFile(path.string(), bytes.data(), bytes.size()))
        throw KovaException("Unable to write file : " + path.string() + " in MetadataWrapper::writeMetadataChunk");
}

} // namespace kova
