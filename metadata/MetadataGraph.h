#pragma once
// The in-memory statement graph behind the metadata chunk: namespace
// declarations and (subject, predicate, object) statements, serialized as a
// compact big-endian block.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Scheme and host of the system's own vocabularies. The metadata (M), cast
// (C) and track (T) vocabularies all live below it.
inline constexpr std::u16string_view kMetadataBaseUri = u"http://kovamux.org";
inline constexpr std::u16string_view kMetadataVocabularyPath = u"/2004/11/metadata#";
inline constexpr std::u16string_view kCastVocabularyPath = u"/2004/11/cast#";
inline constexpr std::u16string_view kTrackVocabularyPath = u"/2004/11/track#";
// The standard namespaces of the statement model and of the Dublin Core
// element set 1.1.
inline constexpr std::u16string_view kRdfSyntaxUri = u"http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::u16string_view kDublinCoreUri = u"http://purl.org/dc/elements/1.1/";

std::u16string metadataVocabularyUri(); // M
std::u16string castVocabularyUri();     // C
std::u16string trackVocabularyUri();    // T

// Term kinds of the chunk.
enum MetadataTermKind : std::uint16_t {
    kTermSubject = 1,
    kTermPredicate = 3,
    kTermContext = 5,
    kTermPlainLiteral = 6,
};

// Results of the graph operations.
enum MetadataStatus : int {
    kMetadataOk = 0,
    kMetadataNoGraph = 2,
    kMetadataNoStatement = 3,       // replaceFileValue found nothing to replace
    kMetadataNamespaceTooLarge = 5, // a namespace entry does not fit
    kMetadataEmptyTerm = 6,         // a term's text encodes to no bytes
    kMetadataLimit = 7,             // a count or length limit would be passed
};

// Limits of one graph.
inline constexpr std::size_t kMaxMetadataNamespaces = 8;
inline constexpr std::size_t kMaxMetadataStatements = 1024;
inline constexpr std::size_t kMaxMetadataTextBytes = 1024; // UTF-8 bytes of any text but a language
inline constexpr std::size_t kMaxMetadataLanguageBytes = 64;
inline constexpr std::size_t kMaxMetadataStatementBytes = 2048; // one encoded statement

struct MetadataNamespace {
    std::u16string prefix;
    std::u16string uri;
};

struct MetadataStatement {
    std::optional<std::u16string> subject; // none: a statement about the file itself
    std::u16string predicate;              // full URI
    std::u16string value;                  // the plain literal
    std::u16string language;
};

struct MetadataGraph {
    std::uint16_t formatVersion = 1;
    std::vector<MetadataNamespace> namespaces; // at most kMaxMetadataNamespaces
    std::uint32_t blankCounter = 0;
    std::vector<MetadataStatement> statements; // at most kMaxMetadataStatements, in insertion order
};

// A graph holding the three declarations "kova" (M), "rdf" and "dc".
std::unique_ptr<MetadataGraph> createGraph();
// Gives value to the first statement without subject that has this predicate
// and language; kMetadataNoStatement when there is none.
int replaceFileValue(MetadataGraph* graph, std::u16string_view predicate, std::u16string_view language,
                     std::u16string_view value);
// Appends a statement (subject null: about the file).
int addStatement(MetadataGraph* graph, const std::u16string* subject, std::u16string_view predicate,
                 std::u16string_view language, std::u16string_view value);
// The blank-node counter as decimal text; the counter is then incremented.
int nextBlankId(MetadataGraph* graph, std::u16string& out);
// The chunk bytes: version, namespace block, statement count and records.
int serializeGraph(const MetadataGraph* graph, std::vector<std::uint8_t>& out);
void freeGraph(std::unique_ptr<MetadataGraph>& graph);

} // namespace kova
