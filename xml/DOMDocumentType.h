#pragma once
// The document type of a document: a name, a public id and a system id.
#include "xml/DOMNodeVirtual.h"

#include <string>

namespace kova {

class DOMDocumentType : public DOMNodeVirtual {
public:
    DOMDocumentType(std::u16string name, std::u16string publicId, std::u16string systemId);

    const std::u16string& getName() const { return getNodeName(); }
    const std::u16string& getPublicId() const { return publicId_; }
    const std::u16string& getSystemId() const { return systemId_; }

private:
    std::u16string publicId_;
    std::u16string systemId_;
};

} // namespace kova
