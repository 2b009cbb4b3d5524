/*
 * Builds a metadata graph in memory and turns it into a big-endian byte stream. createGraph
 * supplies the namespaces, addStatement and replaceFileValue fill in statements after a size
 * check, and serializeGraph writes the namespaces followed by the statements. The size check and
 * the serializer share statementBytes, so the limit applies to the same record size that is
 * written. Functions taking a graph pointer report a null graph through a status code.
 */
#include "metadata/MetadataGraph.h"

#include "avi/ByteOrder.h"
#include "xml/TextConvert.h"

namespace kova {

namespace {

std::string encode(std::u16string_view text) { return toUtf8(text); }

void appendBE16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    std::uint8_t b[2];
    putBE16(b, v);
    out.insert(out.end(), b, b + 2);
}

void appendBE32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    std::uint8_t b[4];
    putBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void appendBytes(std::vector<std::uint8_t>& out, const std::string& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Bytes of one encoded statement record after its own count.
std::size_t statementBytes(std::size_t subject, std::size_t predicate, std::size_t language, std::size_t value)
{
    // The four terms are subject, predicate, object and context, each with a 4-byte count and a
    // 2-byte kind; the object adds two more 4-byte counts. That makes 32 fixed bytes: no subject,
    // a 10-byte predicate, a 2-byte language and a 5-byte value give 6 + 16 + 21 + 6 = 49.
    return (4 + 2 + subject) + (4 + 2 + predicate) + (4 + 2 + 4 + 4 + language + value) + (4 + 2);
}

// Limits apply to encoded UTF-8 bytes, not UTF-16 units, so a single accented letter can count as
// two. A null subject counts as zero bytes.
int checkStatement(const std::u16string* subject, std::u16string_view predicate, std::u16string_view language,
                   std::u16string_view value)
{
    const std::size_t s = subject ? encode(*subject).size() : 0;
    const std::size_t p = encode(predicate).size();
    const std::size_t l = encode(language).size();
    const std::size_t v = encode(value).size();
    if (s > kMaxMetadataTextBytes || p > kMaxMetadataTextBytes || v > kMaxMetadataTextBytes ||
        l > kMaxMetadataLanguageBytes || statementBytes(s, p, l, v) > kMaxMetadataStatementBytes) {
        return kMetadataLimit;
    }
    return kMetadataOk;
}

} // namespace

std::u16string metadataVocabularyUri()
{
    return std::u16string(kMetadataBaseUri) + std::u16string(kMetadataVocabularyPath);
}
std::u16string castVocabularyUri() { return std::u16string(kMetadataBaseUri) + std::u16string(kCastVocabularyPath); }
std::u16string trackVocabularyUri() { return std::u16string(kMetadataBaseUri) + std::u16string(kTrackVocabularyPath); }

std::unique_ptr<MetadataGraph> createGraph()
{
    auto graph = std::make_unique<MetadataGraph>();
    graph->namespaces.push_back({u"kova", metadataVocabularyUri()});
    graph->namespaces.push_back({u"rdf", std::u16string(kRdfSyntaxUri)});
    graph->namespaces.push_back({u"dc", std::u16string(kDublinCoreUri)});
    return graph;
}

int replaceFileValue(MetadataGraph* graph, std::u16string_view predicate, std::u16string_view language,
                     std::u16string_view value)
{
    if (!graph) return kMetadataNoGraph;
    for (MetadataStatement& s : graph->statements) {
        // Only statements without a subject qualify, and the first match ends the search; later
        // duplicates keep their value.
        if (!s.subject && s.predicate == predicate && s.language == language) {
            // Checked before the assignment, so a rejected value leaves the old one in place.
            if (int status = checkStatement(nullptr, predicate, language, value)) return status;
            s.value = value;
            return kMetadataOk;
        }
    }
    return kMetadataNoStatement;
}

int addStatement(MetadataGraph* graph, const std::u16string* subject, std::u16string_view predicate,
                 std::u16string_view language, std::u16string_view value)
{
    if (!graph) return kMetadataNoGraph;
    if (graph->statements.size() >= kMaxMetadataStatements) return kMetadataLimit;
    if (int status = checkStatement(subject, predicate, language, value)) return status;
    MetadataStatement s;
    // A null subject stays unset, which differs from an empty one: serializeGraph accepts the
    // first and refuses the second.
    if (subject) s.subject = *subject;
    s.predicate = predicate;
    s.language = language;
    s.value = value;
    graph->statements.push_back(std::move(s));
    return kMetadataOk;
}

int nextBlankId(MetadataGraph* graph, std::u16string& out)
{
    if (!graph) return kMetadataNoGraph;
    // The current number is handed out before the counter advances: a counter of 4 yields "4" and
    // becomes 5.
    out = toUtf16(std::to_string(graph->blankCounter++));
    return kMetadataOk;
}

int serializeGraph(const MetadataGraph* graph, std::vector<std::uint8_t>& out)
{
    if (!graph) return kMetadataNoGraph;
    // Earlier content is discarded. An error found later returns with part of the stream already
    // in out, so the buffer is usable only after kMetadataOk.
    out.clear();
    appendBE16(out, graph->formatVersion);
    appendBE16(out, static_cast<std::uint16_t>(graph->namespaces.size()));
    for (const MetadataNamespace& ns : graph->namespaces) {
        std::string entry = encode(ns.prefix + u"=" + ns.uri);
        // The terminator is part of the stored entry and of its count: prefix "dc" with a 10-byte
        // URI takes 2 + 1 + 10 + 1 = 14 bytes.
        entry.push_back('\0');
        if (entry.size() > kMaxMetadataTextBytes) return kMetadataNamespaceTooLarge;
        appendBE32(out, static_cast<std::uint32_t>(entry.size()));
        appendBytes(out, entry);
    }
    appendBE32(out, static_cast<std::uint32_t>(graph->statements.size()));
    for (const MetadataStatement& s : graph->statements) {
        const std::string subject = s.subject ? encode(*s.subject) : std::string();
        const std::string predicate = encode(s.predicate);
        const std::string language = encode(s.language);
        const std::string value = encode(s.value);
        // Empty terms are refused here, since addStatement checks only upper limits.
        if ((s.subject && subject.empty()) || predicate.empty()) return kMetadataEmptyTerm;
        // This count excludes its own four bytes and must equal what the four terms below append;
        // a change to their layout needs the same change in statementBytes.
        appendBE32(out, static_cast<std::uint32_t>(
                            statementBytes(subject.size(), predicate.size(), language.size(), value.size())));
        // Subject: kind 1 and its text, if any.
        appendBE32(out, static_cast<std::uint32_t>(2 + subject.size()));
        // Without a subject the term is still written, with a count of 2 and no text, so each
        // record keeps four terms.
        appendBE16(out, kTermSubject);
        appendBytes(out, subject);
        // Predicate: kind 3 and the property URI.
        appendBE32(out, static_cast<std::uint32_t>(2 + predicate.size()));
        appendBE16(out, kTermPredicate);
        appendBytes(out, predicate);
        // Object: kind 6, no datatype, the language, the value to the end.
        appendBE32(out, static_cast<std::uint32_t>(2 + 4 + 4 + language.size() + value.size()));
        appendBE16(out, kTermPlainLiteral);
        appendBE32(out, 0);
        appendBE32(out, static_cast<std::uint32_t>(language.size()));
        appendBytes(out, language);
        // The value has no count of its own. Its length is what remains of the object term: a
        // count of 17 with a 2-byte language leaves 17 - 10 - 2 = 5 bytes.
        appendBytes(out, value);
        // Context: kind 5 alone.
        appendBE32(out, 2);
        appendBE16(out, kTermContext);
    }
    return kMetadataOk;
}

// The caller's pointer becomes null, so later calls with it return kMetadataNoGraph; freeing an
// already null graph does nothing.
void freeGraph(std::unique_ptr<MetadataGraph>& graph) { graph.reset(); }

} // namespace kova
