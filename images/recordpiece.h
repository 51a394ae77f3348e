#pragma once

// Internal to images/: what a line of a text record format decodes into.

#include <QtGlobal>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// Bytes of a data record at consecutive addresses: `size` bytes from
// `address` on, written by the 2·size digits at `digits`. Addresses are 64-bit
// so that a record's end past 0xFFFFFFFF is seen, not wrapped.
struct RecordPiece
{
    quint64 address = 0;
    unsigned size = 0;
    const char* digits = nullptr;

    quint64 end() const { return address + size; }
};

// A line as the reader needs it. A data record gives one piece, or two when
// its format wraps its bytes round inside a segment; a data record without
// bytes gives none.
struct DecodedRecord
{
    enum Kind { Data, Other, End };
    Kind kind = Other;
    int pieces = 0;
    RecordPiece piece[2];

    void set(Kind kind_)
    {
        kind = kind_;
        pieces = 0;
    }
    void add(quint64 address, unsigned size, const char* digits)
    {
        RecordPiece& p = piece[pieces++];
        p.address = address;
        p.size = size;
        p.digits = digits;
    }
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
