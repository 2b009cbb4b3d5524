#pragma once
// The exception of the document model and the XML reader: a code and a text.
#include <exception>
#include <string>

namespace kova {

class DOMException : public std::exception {
public:
    // The codes in use.
    enum Code : int {
        INDEX_SIZE_ERR = 1,        // index out of range, node not found in a list
        HIERARCHY_REQUEST_ERR = 3, // a node appended to itself or below itself
        INVALID_CHARACTER_ERR = 5, // malformed input
        NOT_FOUND_ERR = 8,         // an attribute name not followed by "="
        NOT_SUPPORTED_ERR = 9,     // operation not supported
        NAMESPACE_ERR = 14,        // namespace error
    };

    DOMException(int code, std::u16string message);
    ~DOMException() override;

    int getCode() const { return code_; }
    const std::u16string& getMessage() const { return message_; }
    // The message as UTF-8.
    const char* what() const noexcept override { return utf8_.c_str(); }

    // Where the parser stood in its text when it failed: line and column
    // counted from 1; 0 when the exception does not come from the parser.
    int line() const { return line_; }
    int column() const { return column_; }
    void setPosition(int line, int column)
    {
        line_ = line;
        column_ = column;
    }

private:
    int code_;
    int line_ = 0;
    int column_ = 0;
    std::u16string message_;
    std::string utf8_;
};

// The exception of an operation the model does not implement.
[[noreturn]] void throwNotSupported(const char16_t* message);

} // namespace kova
