#pragma once
// What stops a preview: the text names the file and says what is wrong.
#include <stdexcept>
#include <string>

namespace kova {

class PreviewError : public std::runtime_error {
public:
    explicit PreviewError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace kova
