#pragma once

// Internal to images/: character rules shared by the HEX and S-record readers.

#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {
namespace RecordText {

// The value of every character as a hexadecimal digit (-1 for none), and
// whether it is a letter, a digit or the underscore, which is what a record's
// text is made of: the characters of every line of a big image are looked up
// here.
struct CharTable
{
    signed char nibble[256];
    bool word[256];
    constexpr CharTable()
        : nibble()
        , word()
    {
        for (int c = 0; c < 256; ++c) {
            nibble[c] = -1;
            word[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        }
        for (int d = 0; d < 10; ++d)
            nibble['0' + d] = static_cast<signed char>(d);
        for (int d = 0; d < 6; ++d) {
            nibble['A' + d] = static_cast<signed char>(10 + d);
            nibble['a' + d] = static_cast<signed char>(10 + d);
        }
    }
};
inline constexpr CharTable chars{};

// The value of a hexadecimal digit in either case, or -1.
inline int hexNibble(char c)
{
    return chars.nibble[static_cast<unsigned char>(c)];
}

inline bool isWordChar(char c)
{
    return chars.word[static_cast<unsigned char>(c)];
}

// The byte written by the two digits at `text`, or -1 when either is not a
// hexadecimal digit.
inline int byteOrMinus(const char* text)
{
    const int high = hexNibble(text[0]);
    const int low = hexNibble(text[1]);
    return (high | low) < 0 ? -1 : high << 4 | low;
}

// The byte written by the two digits at `text`; both must be hexadecimal.
inline unsigned byteAt(const char* text)
{
    return unsigned(hexNibble(text[0]) << 4 | hexNibble(text[1]));
}

// The index of the first character of text[0, size) that is not a hexadecimal
// digit, or -1.
inline int firstNonHex(const char* text, int size)
{
    int bad = 0;
    for (int i = 0; i < size; ++i)
        bad |= hexNibble(text[i]);
    if (bad >= 0)
        return -1;
    for (int i = 0; i < size; ++i) {
        if (hexNibble(text[i]) < 0)
            return i;
    }
    return -1;
}

// The sum of the bytes that the 2·count digits at `text` write, which must be
// hexadecimal.
inline unsigned byteSum(const char* text, int count)
{
    unsigned high = 0;
    unsigned low = 0;
    for (int i = 0; i < count; ++i) {
        high += unsigned(hexNibble(text[2 * i]));
        low += unsigned(hexNibble(text[2 * i + 1]));
    }
    return (high << 4) + low;
}

// A byte as two upper-case digits, for messages.
inline QString hex2(unsigned byte)
{
    return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// A character of a file, shown in a message: printable ASCII as it is,
// anything else as its code.
inline QString describeChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F)
        return QStringLiteral("'%1'").arg(QLatin1Char(c));
    return QStringLiteral("0x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
}

} // namespace RecordText
} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
