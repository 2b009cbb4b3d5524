#pragma once
// An attribute, or a namespace declaration (named by its prefix, valued by its URI).
#include "xml/DOMNodeVirtual.h"

namespace kova {

class DOMAttr : public DOMNodeVirtual {
public:
    explicit DOMAttr(std::u16string name = {}, std::u16string value = {});

    // A new attribute with the same name, value and flag (deep); the node itself (shallow).
    DOMClone cloneNode(bool deep) override;

    virtual const std::u16string& getName() const { return getNodeName(); }
    virtual bool getSpecified() const { return specified_; }
    virtual const std::u16string& getValue() const { return getNodeValue(); }
    virtual void setValue(std::u16string value) { setNodeValue(std::move(value)); }
    void setSpecified(bool specified) { specified_ = specified; }

private:
    bool specified_ = true;
};

} // namespace kova
