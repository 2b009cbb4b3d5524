#include "xml/DOMException.h"

#include "xml/TextConvert.h"

namespace kova {

DOMException::DOMException(int code, std::u16string message)
    : code_(code), message_(std::move(message)), utf8_(toUtf8(message_))
{}

DOMException::~DOMException() = default;

void throwNotSupported(const char16_t* message) { throw DOMException(DOMException::NOT_SUPPORTED_ERR, message); }

} // namespace kova
