#pragma once
// Builds MENU chunk bytes by hand for the tests.
#include "avi/ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kova::test {

class ChunkBytes {
public:
    // Byte by byte: inserting ranges into a fresh vector trips a false
    // warning of the compiler.
    ChunkBytes& code(const char* c)
    {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(c[i]));
        return *this;
    }
    ChunkBytes& raw(const std::string& s)
    {
        for (char c : s) bytes_.push_back(static_cast<std::uint8_t>(c));
        return *this;
    }
    ChunkBytes& le32(std::uint32_t v)
    {
        std::uint8_t b[4];
        putLE32(b, v);
        for (std::uint8_t x : b) bytes_.push_back(x);
        return *this;
    }
    ChunkBytes& le64(std::uint64_t v)
    {
        le32(static_cast<std::uint32_t>(v));
        return le32(static_cast<std::uint32_t>(v >> 32));
    }
    ChunkBytes& text(const std::u16string& t)
    {
        le32(static_cast<std::uint32_t>(t.size() * 2));
        for (char16_t c : t) {
            bytes_.push_back(static_cast<std::uint8_t>(c));
            bytes_.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return *this;
    }
    ChunkBytes& zeros(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) bytes_.push_back(0);
        return *this;
    }
    ChunkBytes& append(const std::vector<std::uint8_t>& more)
    {
        for (std::uint8_t x : more) bytes_.push_back(x);
        return *this;
    }
    // Wraps the bytes so far as the payload of a chunk with that code.
    ChunkBytes chunk(const char* c) const
    {
        ChunkBytes out;
        out.code(c).le32(static_cast<std::uint32_t>(bytes_.size())).append(bytes_);
        return out;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// The fields of a MENU chunk with the version marker, without children.
inline ChunkBytes menuFields(std::int32_t version = 1, std::int32_t objectID = 0)
{
    ChunkBytes b;
    b.le64(0).raw("VER").le32(static_cast<std::uint32_t>(version)).le32(static_cast<std::uint32_t>(objectID));
    b.le32(0xFFFFFFFFu).text(u"en");
    return b;
}

} // namespace kova::test
