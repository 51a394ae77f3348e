#pragma once

// Internal to images/: character rules shared by the HEX and S-record readers.

#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {
namespace RecordText {

// The value of a hexadecimal digit in either case, or -1.
inline int hexNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Letters, digits and the underscore: what a record's text is made of.
inline bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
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
    for (int i = 0; i < size; ++i) {
        if (hexNibble(text[i]) < 0)
            return i;
    }
    return -1;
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
