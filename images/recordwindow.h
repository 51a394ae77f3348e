#pragma once

// Internal to images/: one 64 KiB window of a record file's bytes.

#include "images/recordpiece.h"
#include "model/vxmodelexception.h"

#include <QByteArray>

#include <optional>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The bytes of the 64 KiB from a multiple of 0x10000 on, as hexadecimal text
// in the file's digits and letter case: byte k at characters 2k and 2k+1, NUL
// where no record wrote. The three bytes after the window are kept as well,
// so that a dword at any address of the window is whole, whichever record
// (this window's or the next one's) holds its last bytes.
class RecordWindow
{
public:
    static constexpr quint32 Size = 0x10000;
    static constexpr quint32 Overhang = 3;

    // Empties the window and moves it to `start`.
    void reset(quint32 start);

    quint32 start() const { return m_start; }
    // Offset just past the furthest byte inside the window that a record
    // wrote; 0 while none did.
    quint32 length() const { return m_length; }

    // Whether the piece holds bytes of the window itself, or of its overhang.
    bool touchesInside(const RecordPiece& piece) const
    {
        return piece.address < quint64(m_start) + Size && piece.end() > m_start;
    }
    bool touches(const RecordPiece& piece) const
    {
        return piece.address < quint64(m_start) + Size + Overhang && piece.end() > m_start;
    }
    // Whether `size` bytes at `address`, one at least, lie in the window
    // that starts at `window` and not in its first Overhang bytes: bytes that
    // no other window holds, not even in its overhang.
    static bool belongsOnlyTo(quint32 window, quint64 address, quint64 size)
    {
        return size != 0 && address >= quint64(window) + Overhang && address + size <= quint64(window) + Size;
    }
    // Copies the bytes of the piece that lie in the window or its overhang.
    void put(const RecordPiece& piece);
    // A record that holds bytes of the overhang only failed its check: the
    // next window's fault, raised only by a dword that needs those bytes.
    void failOverhang(const Model::Exception& fault);
    // The eight digits of the dword at the address, which lies in the window.
    QByteArray dwordText(quint32 address) const;

    static quint32 windowOf(quint64 address) { return quint32(address) & ~(Size - 1); }

private:
    quint32 m_start = 0;
    quint32 m_length = 0;
    QByteArray m_text;
    std::optional<Model::Exception> m_overhangFault;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
