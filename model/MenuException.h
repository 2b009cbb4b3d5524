#pragma once
// The exceptions of the MENU chunk reader and writer: one wide text, the
// formatted message. They are not KovaExceptions; the generator turns them
// into one.
#include <exception>
#include <string>

namespace kova {

class MenuException : public std::exception {
public:
    explicit MenuException(std::u16string message);
    ~MenuException() override;

    const std::u16string& getMessage() const { return message_; }
    // A copy of the message for the caller to keep.
    std::u16string copyMessage() const { return message_; }
    // The message as UTF-8.
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    std::u16string message_;
    std::string utf8_;
};

// A MENU chunk of a newer version than this reader supports.
class MenuVersionException : public MenuException {
public:
    using MenuException::MenuException;
};

} // namespace kova
