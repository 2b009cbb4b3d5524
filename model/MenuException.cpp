/*
 * Stores an exception's message in two encodings, converting it once at construction.
 */
#include "model/MenuException.h"

#include "xml/TextConvert.h"

namespace kova {

// message_ is declared before utf8_, so the conversion reads the filled member, not the moved-from
// parameter.
MenuException::MenuException(std::u16string message) : message_(std::move(message)), utf8_(toUtf8(message_)) {}

MenuException::~MenuException() = default;

} // namespace kova
