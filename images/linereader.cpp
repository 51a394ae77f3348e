#include "images/linereader.h"

#include <cstring>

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
    m_file.seek(0);
    m_begin = m_end = 0;
    m_eof = false;
    m_lineNumber = 0;
}

bool LineReader::fill()
{
    if (m_eof)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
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

bool LineReader::next(Line& line)
{
    int searched = 0;
    for (;;) {
        const int available = m_end - m_begin;
        const char* begin = m_buffer.constData() + m_begin;
        const char* newline =
            static_cast<const char*>(std::memchr(begin + searched, '\n', size_t(available - searched)));
        int length = 0;
        if (newline && newline - begin > MaxLineLength) {
            m_begin += int(newline - begin) + 1;
            line = Line{nullptr, 0, true};
            ++m_lineNumber;
            return true;
        }
        if (newline) {
            length = int(newline - begin);
            m_begin += length + 1;
        } else if (available > MaxLineLength) {
            skipRestOfLine();
            line = Line{nullptr, 0, true};
            ++m_lineNumber;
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
        if (length > 0 && begin[length - 1] == '\r')
            --length;
        line = Line{begin, length, false};
        ++m_lineNumber;
        return true;
    }
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
