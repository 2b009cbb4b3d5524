/*
 * Carries a failure up the stack as texts that a handler can read and partly change: only the
 * message and type name have setters. A handler that catches by reference, changes them and
 * rethrows with a plain throw passes the changed texts on.
 */
#pragma once
// The exception of the menu path: four texts, message first. Handlers print
// the message followed by a newline and rethrow or drop it.
#include <stdexcept>
#include <string>

namespace kova {

inline constexpr const char* kUnknownSystemExceptionType = "unknownSystemExceptionType";
inline constexpr const char* kOkException = "okException";
inline constexpr const char* kBadUserInput = "badUserInput";
inline constexpr const char* kErrorStop = "errorStop";
inline constexpr const char* kErrorWarning = "errorWarning";

class KovaException : public std::exception {
public:
    explicit KovaException(std::string message)
        : message_(std::move(message)), source_("Unknown"), kind_(kErrorStop), typeName_("KovaException")
    {}
    // Leaves the type name empty until setTypeName() is called, unlike the constructor that takes
    // only a message.
    KovaException(std::string message, std::string source, std::string kind)
        : message_(std::move(message)), source_(std::move(source)), kind_(std::move(kind))
    {}

    std::string message() const { return message_; }
    const std::string& source() const { return source_; }
    const std::string& kind() const { return kind_; }
    const std::string& typeName() const { return typeName_; }

    void setMessage(std::string message) { message_ = std::move(message); }
    void setTypeName(std::string name) { typeName_ = std::move(name); }

    // The pointer is into message_, so it is valid only until setMessage() or the end of the
    // exception object.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
    std::string source_;
    std::string kind_;
    std::string typeName_;
};

} // namespace kova
