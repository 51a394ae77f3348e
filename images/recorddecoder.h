#pragma once

// Internal to images/: what a text record format tells the record-file reader.

#include "images/linereader.h"

#include <QString>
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

// One text record format: how a line frames a record, where a data record's
// bytes go, and the checks a record passes before its bytes are used. Framing
// every line is cheap (its type, address and length); checking a record in
// full (every digit, the count, the checksum) costs a pass over its digits and
// is done only for records whose bytes are read. Every failure throws
// Model::Exception with the file and line in its message.
class RecordDecoder
{
public:
    virtual ~RecordDecoder() = default;

    // The addressing state a pass starts with at the first line.
    virtual void restart() = 0;
    // The state in force after the line last decoded, and back to one saved,
    // for a pass that starts at a line in the middle of the file.
    virtual quint64 state() const = 0;
    virtual void resume(quint64 state) = 0;

    // Frames the line into `record`; a line that is no record throws.
    virtual void decode(const LineReader::Line& line, DecodedRecord& record) = 0;
    // Checks a data record in full before its bytes are used.
    virtual void verify(const LineReader::Line& line) const = 0;
    // Passes over the whole lines from `text` on that decode() would frame as
    // data records with all their bytes inside the 64 KiB window at `window`,
    // none of them within its first three bytes (the previous window's
    // overhang): the lines whose only trace in a pass is the end of that
    // window's span. Returns the characters passed, line ends included, and
    // counts the lines; anything else stops it, a line cut by `end` too.
    virtual int skipWindowData(const char* text, const char* end, quint32 window, qint64& lines) const = 0;

    virtual QString tag() const = 0;
    virtual QString openFailedMessage(const QString& path) const = 0;
    virtual QString bigEndianMessage() const = 0;
    virtual QString notFoundMessage(const QString& address) const = 0;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
