/*
 * Moves model trees between disk and memory and names the files kept beside them. Loading parses
 * the file, scans the document's top-level nodes and hands the matching element to a
 * ModelXmlReader. Saving goes from modelXmlText through UTF-8 to a single write. XML trouble ends
 * in a message and null, while model errors reach the caller as exceptions.
 */
#include "model/ModelFiles.h"

#include "avi/FileUtil.h"
#include "core/Console.h"
#include "core/KovaException.h"
#include "model/ModelXmlReader.h"
#include "model/ModelXmlWriter.h"
#include "xml/DOMException.h"
#include "xml/DOMNodeList.h"
#include "xml/DOMParser.h"
#include "xml/TextConvert.h"

namespace kova {

std::string modelFileNameForBase(const std::string& base) { return base + ".v1.xml"; }

std::filesystem::path badModelFilePath(const std::filesystem::path& path)
{
    // The += extends the file name itself, so a.v1.xml becomes a.v1.xml.bad.xml, where /= would
    // add a path component.
    std::filesystem::path bad = path;
    bad += kBadModelFileSuffix;
    return bad;
}

std::filesystem::path mergedModelFilePath(const std::filesystem::path& firstModelFile)
{
    return firstModelFile.parent_path() / kMergedModelFileName;
}

std::unique_ptr<ModelNode> loadModelFile(const std::filesystem::path& path, const ModelLog& log)
{
    auto report = [&log](const std::string& message) {
        if (log) {
            log(message);
        } else {
            console().write(message + "\n");
        }
    };
    std::unique_ptr<DOMDocument> document;
    try {
        document = loadXmlDocument(path);
    } catch (const DOMException& e) {
        // "file:line:column: " before the parser's own text.
        report(e.line() > 0
                   ? path.string() + ":" + std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.what()
                   : std::string(e.what()));
        return nullptr;
    } catch (...) {
        report("domParser->parse through an unknown exception");
        return nullptr;
    }
    // Null here is passed on without a message.
    if (!document) return nullptr;
    const DOMNodeList* top = document->getChildNodes();
    for (std::size_t i = 0; top && i < top->getLength(); ++i) {
        const DOMNode* node = top->item(i);
        if (node->getNodeName() == u"KovaMediaManager") return makeModelXmlReader().build(*node);
    }
    return nullptr;
}

void writeModelFile(const ModelNode& root, const std::filesystem::path& path)
{
    // The whole text exists before the file is touched, so a model that cannot be written leaves
    // an existing file alone.
    const std::string text = toUtf8(modelXmlText(root));
    if (!writeNewFile(path.string(), text.data(), text.size()))
        throw KovaException("Unable to write to file : " + path.string() + " in writeModelFile");
}

} // namespace kova
