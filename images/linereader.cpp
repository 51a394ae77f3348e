/*
 * Cuts a file into lines through one 256 KiB buffer. The unread text lies between m_begin and
 * m_end, and m_bufferOffset plus m_begin is its file offset, so these have to move together. The
 * inline next() serves lines that lie whole in the buffer and falls back to nextAcrossFill(),
 * which calls fill() for more text and skipRestOfLine() for a line that outgrows the limit.
 */
#include "images/linereader.h"

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

namespace {
// Large reads keep the scan of a big image at the speed of the page cache.
constexpr int BufferSize = 1 << 18;
} // namespace

LineReader::LineReader(QFile& file)
    : m_file(file)
    , m_buffer(BufferSize, Qt::Uninitialized)
{
}

void LineReader::rewind()
{
    seek(0, 1);
}

void LineReader::seek(qint64 offset, qint64 lineNumber)
{
    m_file.seek(offset);
    m_bufferOffset = offset;
    m_begin = m_end = 0;
    m_eof = false;
    // handOut() raises the number before storing it, so the count starts one below the line to
    // come.
    m_lineNumber = lineNumber - 1;
}

bool LineReader::fill()
{
    if (m_eof)
        return false;
    // Callers arrive with at most MaxLineLength unread characters, so moving these to the front
    // leaves room; a read into a full buffer would get nothing and pass for the end of the file.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
        m_bufferOffset += m_begin;
        m_end -= m_begin;
        m_begin = 0;
    }
    const qint64 got = m_file.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (got <= 0) {
        m_eof = true;
        return false;
    }
    m_end += int(got);
    return true;
}

void LineReader::skipRestOfLine()
{
    m_begin = m_end;
    while (fill()) {
        const char* buffer = m_buffer.constData();
        const char* newline = static_cast<const char*>(std::memchr(buffer, '\n', size_t(m_end)));
        if (newline) {
            m_begin = int(newline - buffer) + 1;
            return;
        }
        m_begin = m_end;
    }
}

bool LineReader::nextAcrossFill(Line& line)
{
    int searched = 0;
    for (;;) {
        // `searched` counts from m_begin, so it stays right when fill() moves the text, while
        // `begin` has to be taken anew.
        const int available = m_end - m_begin;
        const char* begin = m_buffer.constData() + m_begin;
        const qint64 offset = m_bufferOffset + m_begin;
        const char* newline =
            static_cast<const char*>(std::memchr(begin + searched, '\n', size_t(available - searched)));
        int length = 0;
        if (newline && newline - begin > MaxLineLength) {
            m_begin += int(newline - begin) + 1;
            handOut(line, nullptr, 0, true, offset);
            return true;
        }
        if (newline) {
            length = int(newline - begin);
            m_begin += length + 1;
        } else if (available > MaxLineLength) {
            skipRestOfLine();
            handOut(line, nullptr, 0, true, offset);
            return true;
        } else {
            searched = available;
            if (fill())
                continue;
            // The last line has no line end; fill() may have moved it.
            if (available == 0)
                return false;
            begin = m_buffer.constData() + m_begin;
            length = available;
            m_begin = m_end;
        }
        handOut(line, begin, withoutCarriageReturn(begin, length), false, offset);
        return true;
    }
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
