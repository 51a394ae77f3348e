#pragma once

// Internal to images/: writing record text for the image writers.

#include <cstddef>
#include <cstdint>

namespace Vexmor {
namespace VxpModel {
namespace RecordFormat {

// Two upper-case hexadecimal digits of a byte.
inline char* put_byte(char* p, unsigned byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    p[0] = digits[(byte >> 4) & 0xF];
    p[1] = digits[byte & 0xF];
    return p + 2;
}

// The digits of `count` bytes and their sum.
inline char* put_bytes(char* p, const uint8_t* bytes, size_t count, unsigned& sum)
{
    for (size_t i = 0; i < count; ++i) {
        sum += bytes[i];
        p = put_byte(p, bytes[i]);
    }
    return p;
}

} // namespace RecordFormat
} // namespace VxpModel
} // namespace Vexmor
