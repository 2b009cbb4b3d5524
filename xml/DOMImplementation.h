#pragma once
// The factory of documents and document types.
#include "xml/DOMDocument.h"

#include <memory>
#include <string>

namespace kova {

class DOMImplementation {
public:
    virtual ~DOMImplementation();
    // Always false.
    virtual bool hasFeature(const std::u16string& feature, const std::u16string& version) const;
    virtual std::unique_ptr<DOMDocumentType> createDocumentType(std::u16string qualifiedName, std::u16string publicId,
                                                                std::u16string systemId) const;
    // A new document with that namespace URI, named by the part of
    // qualifiedName after its first ':' (all of it without one), prefixed by
    // the part before, holding doctype.
    virtual std::unique_ptr<DOMDocument> createDocument(std::u16string namespaceURI,
                                                        const std::u16string& qualifiedName,
                                                        std::unique_ptr<DOMDocumentType> doctype) const;
};

} // namespace kova
