/*
 * Serialises a DOM tree through a short-lived DOMParser; the string-returning overload delegates
 * to the appending one.
 */
#include "xml/XmlWriter.h"

#include "xml/DOMParser.h"

namespace kova {

void writeNode(const DOMNode* node, std::u16string& out, int indent, bool pretty)
{
    DOMParser parser;
    parser.writeNode(node, out, indent, pretty);
}

std::u16string writeNode(const DOMNode* node, int indent, bool pretty)
{
    // Must start empty, since the call below appends.
    std::u16string out;
    writeNode(node, out, indent, pretty);
    return out;
}

} // namespace kova
