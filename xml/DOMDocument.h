#pragma once
// The document node: the top of a tree, with its document type.
#include "xml/DOMAttr.h"
#include "xml/DOMCharacterData.h"
#include "xml/DOMDocumentType.h"
#include "xml/DOMElement.h"
#include "xml/DOMNodeVirtual.h"

#include <memory>
#include <string>

namespace kova {

class DOMDocument : public DOMNodeVirtual {
public:
    DOMDocument();
    ~DOMDocument() override;

    // Keeps track of the document element: the first element appended here.
    DOMNode* appendChild(std::unique_ptr<DOMNode>&& newChild) override;
    using DOMNodeVirtual::appendChild;
    std::unique_ptr<DOMNode> removeChild(DOMNode* oldChild) override;

    virtual std::unique_ptr<DOMElement> createElement(std::u16string tagName);
    virtual std::unique_ptr<DOMNode> createDocumentFragment();                   // not supported
    virtual std::unique_ptr<DOMText> createTextNode(const std::u16string& data); // not supported
    virtual std::unique_ptr<DOMComment> createComment(std::u16string data);
    virtual std::unique_ptr<DOMCDATASection> createCDATASection(std::u16string data);
    virtual std::unique_ptr<DOMNode> createProcessingInstruction(const std::u16string& target,
                                                                 const std::u16string& data); // not supported
    virtual std::unique_ptr<DOMAttr> createAttribute(std::u16string name);
    virtual std::unique_ptr<DOMNode> createEntityReference(const std::u16string& name); // not supported
    virtual DOMDocumentType* getDoctype() const { return doctype_.get(); }
    virtual DOMElement* getDocumentElement() const { return documentElement_; }
    virtual DOMNodeList* getElementsByTagName(const std::u16string& tagName) const; // not supported
    virtual std::unique_ptr<DOMNode> importNode(DOMNode* node, bool deep);          // not supported
    // The prefix is the part of qualifiedName before its first ':', the name
    // the part after it; a name without ':' throws code 14.
    virtual std::unique_ptr<DOMElement> createElementNS(std::u16string namespaceURI,
                                                        const std::u16string& qualifiedName);
    virtual std::unique_ptr<DOMAttr> createAttributeNS(const std::u16string& namespaceURI,
                                                       const std::u16string& qualifiedName); // not supported
    virtual DOMNodeList* getElementsByTagNameNS(const std::u16string& namespaceURI,
                                                const std::u16string& localName) const; // not supported
    virtual DOMElement* getElementById(const std::u16string& id) const;                 // not supported

    void setDoctype(std::unique_ptr<DOMDocumentType> doctype) { doctype_ = std::move(doctype); }

private:
    std::unique_ptr<DOMDocumentType> doctype_;
    DOMElement* documentElement_ = nullptr;
};

} // namespace kova
