/*
 * Builds one window of hexadecimal text and cuts dwords out of it. reset comes first, because it
 * sizes the buffer that put copies into. A fault kept by failOverhang stays until the next reset.
 */
#include "images/recordwindow.h"

#include <algorithm>
#include <cstring>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

void RecordWindow::reset(quint32 start)
{
    m_start = start;
    m_length = 0;
    m_overhangFault.reset();
    m_text.fill('\0', int(2 * (Size + Overhang)));
}

void RecordWindow::put(const RecordPiece& piece)
{
    const quint64 from = std::max<quint64>(piece.address, m_start);
    const quint64 to = std::min<quint64>(piece.end(), quint64(m_start) + Size + Overhang);
    if (from >= to)
        return;
    // Two characters per byte: in window 0x10000, a piece of 8 bytes at 0x1FFFE is cut at 0x20003,
    // so 5 bytes (10 digits) are copied and m_length becomes 0x10000.
    std::memcpy(m_text.data() + 2 * (from - m_start), piece.digits + 2 * (from - piece.address),
                size_t(2 * (to - from)));
    // Bytes of the overhang belong to the next window's data.
    const quint64 inside = std::min<quint64>(to, quint64(m_start) + Size);
    if (inside > from)
        m_length = std::max(m_length, quint32(inside - m_start));
}

void RecordWindow::failOverhang(const Model::Exception& fault)
{
    if (!m_overhangFault)
        m_overhangFault = fault;
}

QByteArray RecordWindow::dwordText(quint32 address) const
{
    // In window 0x10000 a dword at 0x1FFFC ends inside, while one at 0x1FFFD needs the overhang.
    if (m_overhangFault && quint64(address) + 4 > quint64(m_start) + Size)
        throw *m_overhangFault;
    return m_text.mid(int(2 * (address - m_start)), 8);
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
