#pragma once

// Internal to images/: the line reader of the HEX and S-record readers.

#include <QByteArray>
#include <QFile>

#include <cstring>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// Reads a text file line by line through one fixed buffer, so that scanning an
// image of any size takes the same memory. A line is handed out as a view into
// that buffer, valid until the next call; "\n" and "\r\n" end a line and are
// not part of it. Lines are numbered from 1 for messages, and every line knows
// where it starts in the file, so that a later pass can start there again.
class LineReader
{
public:
    struct Line
    {
        const char* data = nullptr;
        int size = 0;
        // Longer than MaxLineLength: no record, so only this flag is kept.
        bool overlong = false;
        qint64 number = 0;
        // File offset of the line's first character.
        qint64 offset = 0;
    };

    explicit LineReader(QFile& file);

    // Back to the first line.
    void rewind();
    // To the line that starts at `offset` and has the number `lineNumber`,
    // both as a line handed out before told them.
    void seek(qint64 offset, qint64 lineNumber);
    // The next line, or false at the end of the file (or on a read error).
    bool next(Line& line)
    {
        // Most lines lie whole in the buffer.
        const char* begin = m_buffer.constData() + m_begin;
        int length = 0;
        const char* after = cutLine(begin, m_buffer.constData() + m_end, length);
        // `after` counts the line end: the limit is for the line with any "\r".
        if (!after || after - begin > MaxLineLength + 1)
            return nextAcrossFill(line);
        const qint64 offset = m_bufferOffset + m_begin;
        m_begin += int(after - begin);
        handOut(line, begin, length, false, offset);
        return true;
    }
    // Lets `skipper` pass over whole lines of the buffer: it is given the
    // buffered text from the next line on and returns how many characters of
    // whole lines it passed, counting them in `lines`. What it stops at is
    // the next line that next() hands out.
    template <typename Skipper>
    void skipLines(Skipper&& skipper)
    {
        qint64 lines = 0;
        const char* begin = m_buffer.constData() + m_begin;
        m_begin += skipper(begin, m_buffer.constData() + m_end, lines);
        m_lineNumber += lines;
    }
    // The line at `text` if its line end comes before `end`: its size without
    // the line end, and the character after that; null otherwise.
    static const char* cutLine(const char* text, const char* end, int& size)
    {
        const char* newline = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
        if (!newline)
            return nullptr;
        size = withoutCarriageReturn(text, int(newline - text));
        return newline + 1;
    }
    // The file offset just past the line last handed out and its line end.
    qint64 position() const { return m_bufferOffset + m_begin; }

    // Far longer than any record either format allows.
    static constexpr int MaxLineLength = 4096;

private:
    // The size of the `size` characters at `text` without a "\r" at their end.
    static int withoutCarriageReturn(const char* text, int size)
    {
        return size > 0 && text[size - 1] == '\r' ? size - 1 : size;
    }
    bool nextAcrossFill(Line& line);
    bool fill();
    void skipRestOfLine();
    void handOut(Line& line, const char* data, int size, bool overlong, qint64 offset)
    {
        line.data = data;
        line.size = size;
        line.overlong = overlong;
        line.number = ++m_lineNumber;
        line.offset = offset;
    }

    QFile& m_file;
    QByteArray m_buffer;
    // File offset of the buffer's first character.
    qint64 m_bufferOffset = 0;
    int m_begin = 0;
    int m_end = 0;
    bool m_eof = false;
    qint64 m_lineNumber = 0;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
