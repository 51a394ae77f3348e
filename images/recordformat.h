#pragma once

// Internal to images/: writing record text for the image writers.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vexmor {
namespace VxpModel {
namespace RecordFormat {

// The two upper-case hexadecimal digits of every byte value, side by side.
struct DigitPairs
{
    char text[512];
    constexpr DigitPairs()
        : text()
    {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            text[2 * b] = digits[b >> 4];
            text[2 * b + 1] = digits[b & 0xF];
        }
    }
};
inline constexpr DigitPairs digit_pairs{};

// Two upper-case hexadecimal digits of a byte.
inline char* put_byte(char* p, unsigned byte)
{
    std::memcpy(p, digit_pairs.text + 2 * (byte & 0xFF), 2);
    return p + 2;
}

// The digits of `count` bytes; their sum is added to `sum`.
inline char* put_bytes(char* p, const uint8_t* bytes, size_t count, unsigned& sum)
{
    unsigned total = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned byte = bytes[i];
        total += byte;
        std::memcpy(p + 2 * i, digit_pairs.text + 2 * byte, 2);
    }
    sum += total;
    return p + 2 * count;
}

} // namespace RecordFormat
} // namespace VxpModel
} // namespace Vexmor
