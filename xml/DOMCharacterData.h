#pragma once
// Character data nodes: text, comments and CDATA sections.
#include "xml/DOMNodeVirtual.h"

#include <cstddef>

namespace kova {

class DOMCharacterData : public DOMNodeVirtual {
public:
    explicit DOMCharacterData(std::u16string data = {});

    DOMClone cloneNode(bool deep) override;

    // count units from offset (fewer at the end); an offset past the end throws code 1.
    virtual std::u16string substringData(std::size_t offset, std::size_t count) const;
    virtual void appendData(const std::u16string& text);
    virtual void insertData(std::size_t offset, const std::u16string& text);                     // not supported
    virtual void deleteData(std::size_t offset, std::size_t count);                              // not supported
    virtual void replaceData(std::size_t offset, std::size_t count, const std::u16string& text); // not supported
    const std::u16string& getData() const { return getNodeValue(); }
    void setData(std::u16string data) { setNodeValue(std::move(data)); }

protected:
    DOMCharacterData(std::uint16_t type, std::u16string data);
};

class DOMComment : public DOMCharacterData {
public:
    explicit DOMComment(std::u16string data = {});
    DOMClone cloneNode(bool deep) override;
};

class DOMText : public DOMCharacterData {
public:
    explicit DOMText(std::u16string data = {});
    // Text nodes give no clone.
    DOMClone cloneNode(bool deep) override;

protected:
    DOMText(std::uint16_t type, std::u16string data);
};

class DOMCDATASection : public DOMText {
public:
    explicit DOMCDATASection(std::u16string data = {});
    DOMClone cloneNode(bool deep) override;
};

} // namespace kova
