#pragma once

// Internal to images/: where in a record file each 64 KiB window's records lie.

#include "images/recorddecoder.h"
#include "images/recordwindow.h"

#include <QtGlobal>

#include <unordered_map>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// For every 64 KiB window that records write (its three bytes of overhang
// included, as RecordWindow keeps them), the stretch of the file from the
// first such record's line to the end of the last one's, with the line number
// and the decoder's state at its start: loading a window reads that stretch
// instead of the whole file. One entry per window, whatever the size of the
// file: at most 65536 of them for the 32-bit address space.
class WindowIndex
{
public:
    struct Span
    {
        qint64 offset = 0;
        qint64 line = 0;
        quint64 state = 0;
        // File offset just past the last record's line.
        qint64 end = 0;
    };

    void clear();
    // Notes a data record's bytes at the line and the file position after it;
    // the decoder gives its state when the piece starts a window's span.
    void note(const RecordPiece& piece, const LineReader::Line& line, qint64 lineEnd, const RecordDecoder& decoder)
    {
        constexpr quint64 Overhang = RecordWindow::Overhang;
        const quint32 first = quint32(piece.address >= Overhang ? (piece.address - Overhang) >> 16 : 0);
        const quint32 last = quint32((piece.end() - 1) >> 16);
        if (first == last && m_last && first == m_lastWindow) {
            m_last->end = lineEnd;
            return;
        }
        for (quint32 window = first; window <= last; ++window)
            noteWindow(window, line, lineEnd, decoder.state());
    }
    // Moves the end of the span last noted to `lineEnd`.
    void extendLast(qint64 lineEnd) { m_last->end = lineEnd; }
    // The span of the window that starts at `start`, or null.
    const Span* find(quint32 start) const;

private:
    void noteWindow(quint32 window, const LineReader::Line& line, qint64 lineEnd, quint64 state);

    std::unordered_map<quint32, Span> m_spans;
    quint32 m_lastWindow = 0;
    Span* m_last = nullptr;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
