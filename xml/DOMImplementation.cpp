#include "xml/DOMImplementation.h"

namespace kova {

DOMImplementation::~DOMImplementation() = default;

bool DOMImplementation::hasFeature(const std::u16string&, const std::u16string&) const { return false; }

std::unique_ptr<DOMDocumentType> DOMImplementation::createDocumentType(std::u16string qualifiedName,
                                                                       std::u16string publicId,
                                                                       std::u16string systemId) const
{
    return std::make_unique<DOMDocumentType>(std::move(qualifiedName), std::move(publicId), std::move(systemId));
}

std::unique_ptr<DOMDocument> DOMImplementation::createDocument(std::u16string namespaceURI,
                                                               const std::u16string& qualifiedName,
                                                               std::unique_ptr<DOMDocumentType> doctype) const
{
    auto document = std::make_unique<DOMDocument>();
    document->setNamespaceURI(std::move(namespaceURI));
    // Only the first colon splits the name: "a:b:c" gives prefix "a" and name "b:c", and ":b"
    // gives an empty prefix and name "b".
    const std::size_t colon = qualifiedName.find(u':');
    if (colon == std::u16string::npos) {
        document->setNodeName(qualifiedName);
    } else {
        document->setNodeName(qualifiedName.substr(colon + 1));
        document->setPrefix(qualifiedName.substr(0, colon));
    }
    // doctype came in by value, so this move passes its ownership on to the document.
    document->setDoctype(std::move(doctype));
    return document;
}

} // namespace kova
