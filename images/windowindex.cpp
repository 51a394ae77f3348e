#include "images/windowindex.h"

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

void WindowIndex::clear()
{
    m_spans.clear();
    m_last = nullptr;
}

void WindowIndex::noteWindow(quint32 window, const LineReader::Line& line, qint64 lineEnd, quint64 state)
{
    // References into an unordered_map stay valid while it grows.
    const auto inserted = m_spans.try_emplace(window, Span{line.offset, line.number, state, lineEnd});
    Span& span = inserted.first->second;
    span.end = lineEnd;
    m_lastWindow = window;
    m_last = &span;
}

const WindowIndex::Span* WindowIndex::find(quint32 start) const
{
    const auto it = m_spans.find(start >> 16);
    return it == m_spans.end() ? nullptr : &it->second;
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
