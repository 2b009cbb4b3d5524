#pragma once
// Writing a tree as XML text.
#include "xml/DOMNode.h"

#include <string>

namespace kova {

// Appends node and everything below it to out as XML text (see
// DOMParser::writeNode). No XML declaration is written. Model files call it
// on a document with indent 0 and pretty set, then store the text as UTF-8.
void writeNode(const DOMNode* node, std::u16string& out, int indent, bool pretty);

// The same, returned as a new string.
std::u16string writeNode(const DOMNode* node, int indent = 0, bool pretty = true);

} // namespace kova
