#include "xml/DOMDocumentType.h"

namespace kova {

DOMDocumentType::DOMDocumentType(std::u16string name, std::u16string publicId, std::u16string systemId)
    : DOMNodeVirtual(DOCUMENT_TYPE_NODE, std::move(name)), publicId_(std::move(publicId)),
      systemId_(std::move(systemId))
{}

} // namespace kova
