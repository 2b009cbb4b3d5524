// The XML parser (bytes to document, document back to text) and the model
// XML reader on the same bytes read as a model file.
#include "core/KovaException.h"
#include "fuzz/FuzzSupport.h"
#include "model/ModelFiles.h"
#include "model/ModelXmlWriter.h"
#include "xml/DOMException.h"
#include "xml/DOMParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kova::fuzz::QuietConsole quiet;
    try {
        kova::DOMParser parser;
        std::unique_ptr<kova::DOMDocument> document = parser.parseBytes(data, size);
        if (document) {
            std::u16string text;
            parser.writeNode(document.get(), text, 0, true);
        }
    } catch (const kova::DOMException&) {}

    kova::fuzz::clearWorkFolder();
    const std::string path = kova::fuzz::writeWorkFile("model.xml", {data, size});
    try {
        std::unique_ptr<kova::ModelNode> model = kova::loadModelFile(path, [](const std::string&) {});
        if (model) kova::modelXmlText(*model);
    } catch (const kova::KovaException&) {}
    return 0;
}
