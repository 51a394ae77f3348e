#pragma once

// Internal to images/: what a text record format tells the record-file reader.

#include "images/linereader.h"
#include "images/recordpiece.h"
#include "images/recordwindow.h"

#include <QString>
#include <QtGlobal>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// One text record format: how a line frames a record, where a data record's
// bytes go, and the checks a record passes before its bytes are used. Framing
// every line is cheap (its type, address and length); checking a record in
// full (every digit, the count, the checksum) costs a pass over its digits and
// is done only for records whose bytes are read. Every failure throws
// Model::Exception with the file and line in its message.
class RecordDecoder
{
public:
    // The format's own texts: the log tag of its reader and its messages.
    struct Texts
    {
        QString tag;
        // %1: the file.
        QString openFailed;
        QString bigEndian;
        // %1: the address.
        QString notFound;
        // %1: the file, %2: the line number, %3: what is wrong.
        QString badRecord;
    };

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

    const QString& tag() const { return m_texts.tag; }
    QString openFailedMessage() const;
    QString bigEndianMessage() const { return m_texts.bigEndian; }
    QString notFoundMessage(const QString& address) const;

protected:
    RecordDecoder(const QString& path, Texts texts);

    const QString& path() const { return m_path; }
    [[noreturn]] void throwBadRecord(const LineReader::Line& line, const QString& what) const;
    // A line that the framing refused: the full check tells why.
    [[noreturn]] void reject(const LineReader::Line& line) const;
    // The first checks of every line's full check: it is no overlong or
    // empty line.
    void checkLineHolds(const LineReader::Line& line) const;

    // skipWindowData() for a format whose `frame(text, size, address, bytes)`
    // frames the line of `size` characters at `text` as a data record, the
    // whole line, of `bytes` bytes from `address` on, or returns false.
    template <typename Frame>
    static int skipLinesOfWindow(const char* text, const char* end, quint32 window, qint64& lines, const Frame& frame)
    {
        const char* p = text;
        int size = 0;
        while (const char* next = LineReader::cutLine(p, end, size)) {
            quint64 address = 0;
            unsigned bytes = 0;
            if (!frame(p, size, address, bytes) || !RecordWindow::belongsOnlyTo(window, address, bytes))
                break;
            p = next;
            ++lines;
        }
        return int(p - text);
    }

private:
    QString m_path;
    Texts m_texts;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
