// Little-endian fields of a byte stream that comes from outside.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace zv {

/// Reads forward. Beyond the end every field is 0, so a parser may read a whole section and then
/// ask overran() once.
class ByteReader {
public:
    /// Null data and a negative size are an empty stream.
    ByteReader(const uint8_t* data, int size) : m_data(data), m_size(data ? std::max(size, 0) : 0)
    {}

    int size() const { return m_size; }

    /// The bytes read or skipped so far; it keeps counting beyond the end.
    int64_t position() const { return m_position; }

    bool has(int64_t bytes) const { return m_position + bytes <= m_size; }
    bool overran() const { return !has(0); }

    bool startsWith(std::string_view text) const
    {
        return has(std::ssize(text)) && std::equal(text.begin(), text.end(), m_data + m_position);
    }

    int peek() const { return has(1) ? m_data[m_position] : 0; }
    void skip(uint32_t bytes) { m_position += bytes; }

    int u8() { return static_cast<int>(field(1)); }
    int u16() { return static_cast<int>(field(2)); }
    int32_t i32() { return static_cast<int32_t>(field(4)); }

private:
    uint32_t field(int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i, ++m_position) {
            value |= static_cast<uint32_t>(peek()) << (8 * i);
        }
        return value;
    }

    const uint8_t* m_data;
    int m_size;
    int64_t m_position = 0;
};

} // namespace zv
