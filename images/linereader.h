#pragma once

// Internal to images/: the line reader of the HEX and S-record readers.

#include <QByteArray>
#include <QFile>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// Reads a text file line by line through one fixed buffer, so that scanning an
// image of any size takes the same memory. A line is handed out as a view into
// that buffer, valid until the next call; "\n" and "\r\n" end a line and are
// not part of it. Lines are numbered from 1 for messages.
class LineReader
{
public:
    struct Line
    {
        const char* data = nullptr;
        int size = 0;
        // Longer than MaxLineLength: no record, so only this flag is kept.
        bool overlong = false;
    };

    explicit LineReader(QFile& file);

    // Back to the first line.
    void rewind();
    // The next line, or false at the end of the file (or on a read error).
    bool next(Line& line);
    // The number of the line last handed out.
    qint64 lineNumber() const { return m_lineNumber; }

    // Far longer than any record either format allows.
    static constexpr int MaxLineLength = 4096;

private:
    bool fill();
    void skipRestOfLine();

    QFile& m_file;
    QByteArray m_buffer;
    int m_begin = 0;
    int m_end = 0;
    bool m_eof = false;
    qint64 m_lineNumber = 0;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
