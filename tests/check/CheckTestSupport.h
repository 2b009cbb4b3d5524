#pragma once
// Builders of small RIFF files for the media-file parser and file tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "avi/ByteOrder.h"

namespace kova::test {

class RiffBuilder {
public:
    std::vector<std::uint8_t> bytes;

    void raw(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const std::uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void id(const char* s) { raw(s, 4); }
    void u32(std::uint32_t v)
    {
        std::uint8_t b[4];
        putLE32(b, v);
        raw(b, 4);
    }
    void u16(std::uint16_t v)
    {
        std::uint8_t b[2];
        putLE16(b, v);
        raw(b, 2);
    }
    // "RIFF"/"LIST"/"MRIF" + size placeholder + type; returns the size position.
    std::size_t begin(const char* tag, const char* type)
    {
        id(tag);
        const std::size_t at = bytes.size();
        u32(0);
        id(type);
        return at;
    }
    void end(std::size_t sizeAt)
    {
        putLE32(bytes.data() + sizeAt, static_cast<std::uint32_t>(bytes.size() - sizeAt - 4));
    }
    // A chunk with its data, padded to an even size when pad is set.
    void chunk(const char* tag, const std::vector<std::uint8_t>& data, bool pad = true)
    {
        id(tag);
        u32(static_cast<std::uint32_t>(data.size()));
        raw(data.data(), data.size());
        if (pad && (data.size() & 1u)) bytes.push_back(0);
    }
    void chunk(const char* tag, const std::string& text, bool pad = true)
    {
        chunk(tag, std::vector<std::uint8_t>(text.begin(), text.end()), pad);
    }
    // A chunk header with any size field and no data.
    void header(const char* tag, std::uint32_t size)
    {
        id(tag);
        u32(size);
    }
};

} // namespace kova::test
