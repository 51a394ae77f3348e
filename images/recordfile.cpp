/*
 * Answers dword reads from two 64 KiB windows. The constructor's pass fills m_sflash and notes in
 * m_index where each window's records lie; a read outside the supervisory flash looks its window
 * up there, seeks to that stretch and fills m_mainFlash. Both passes send records through
 * collect(), which verifies before it stores, and jump over other windows' data with
 * skipWindowData(). They share m_lines and the decoder's addressing state, so each pass sets both
 * before its first line.
 */
#include "images/recordfile.h"

#include "model/vxmodelexception.h"

#include <QDebug>
#include <QObject>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using Model::ErrorCode;
using Model::Exception;

namespace {

// Text that is not hexadecimal gives 0; readDword() validates its address before it gets here.
unsigned addressValue(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    return ok ? value : 0u;
}

} // namespace

RecordFile::RecordFile(const QString& path_, bool littleEndian_, std::unique_ptr<RecordDecoder> decoder)
    : ImageParser(path_, littleEndian_)
    , m_decoder(std::move(decoder))
    , m_file(path_)
    , m_lines(m_file)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Exception(m_decoder->openFailedMessage(), ErrorCode::OperationFailed);
    if (!littleEndian)
        throw Exception(m_decoder->bigEndianMessage(), ErrorCode::UnsupportedEndianness);
    prebufferSflashSection();
}

RecordFile::~RecordFile()
{
    m_file.close();
}

quint64 RecordFile::dataCapacity() const
{
    // Two digits per byte at the very least.
    return quint64(m_file.size()) / 2;
}

void RecordFile::prebufferSflashSection()
{
    try {
        m_index.clear();
        m_sflash.reset(SflashStart);
        m_mainFlashLoaded = false;
        m_lines.rewind();
        m_decoder->restart();
        LineReader::Line line;
        DecodedRecord record;
        while (m_lines.next(line)) {
            m_decoder->decode(line, record);
            if (record.kind == DecodedRecord::End)
                break;
            bool sflash = false;
            for (int i = 0; i < record.pieces; ++i) {
                m_index.note(record.piece[i], line, m_lines.position(), *m_decoder);
                sflash = sflash || m_sflash.touches(record.piece[i]);
            }
            // The index has to cover the skipped lines too: without extendLast() the span would
            // end before them and a later load of that window would stop short.
            if (sflash)
                collect(m_sflash, record, line);
            else if (record.pieces == 1 && skipWindowData(record.piece[0], m_sflash))
                m_index.extendLast(m_lines.position());
        }
        if (m_sflash.length() == 0)
            throw Exception(m_decoder->notFoundMessage(QString::number(SflashStart, 16)), ErrorCode::NotFound);
        qDebug().noquote() << m_decoder->tag() << "Sflash section was read successfully";
    } catch (const Exception& e) {
        throw Exception(QObject::tr("Failed to parse XQIF configuration: %1").arg(e.message), e.code);
    }
}

bool RecordFile::skipWindowData(const RecordPiece& piece, const RecordWindow& collecting)
{
    // Most lines of a big image are data records of the window of the line
    // before. Those of a window other than the one a pass collects hold none
    // of its bytes, not even of its overhang, as long as none of them starts
    // in its own window's first bytes or runs past its end.
    const quint32 window = RecordWindow::windowOf(piece.address);
    if (window == collecting.start() || !RecordWindow::belongsOnlyTo(window, piece.address, piece.size))
        return false;
    // Only whole lines already in the buffer are passed; the following next() fetches more.
    m_lines.skipLines([&](const char* text, const char* end, qint64& lines) {
        return m_decoder->skipWindowData(text, end, window, lines);
    });
    return true;
}

void RecordFile::collect(RecordWindow& window, const DecodedRecord& record, const LineReader::Line& line) const
{
    // A dword at the window's last address, such as 0x1000FFFF, needs three bytes of the next
    // window. A bad record that reaches only those does not fail the whole load; its exception is
    // left with the window instead.
    bool inside = false;
    bool overhang = false;
    for (int i = 0; i < record.pieces; ++i) {
        inside = inside || window.touchesInside(record.piece[i]);
        overhang = overhang || window.touches(record.piece[i]);
    }
    if (inside) {
        m_decoder->verify(line);
    } else if (overhang) {
        try {
            m_decoder->verify(line);
        } catch (const Exception& e) {
            window.failOverhang(e);
            return;
        }
    } else {
        return;
    }
    for (int i = 0; i < record.pieces; ++i)
        window.put(record.piece[i]);
}

void RecordFile::loadMainFlashWindow(quint32 start, const QString& address)
{
    // Cleared first, so that an exception halfway leaves no partly filled window that looks
    // cached; the next read loads again.
    m_mainFlashLoaded = false;
    const WindowIndex::Span* span = m_index.find(start);
    if (!span)
        throw Exception(m_decoder->notFoundMessage(address), ErrorCode::NotFound);
    m_mainFlash.reset(start);
    // File position and addressing state belong together: records decoded with the state of
    // another line could get wrong addresses.
    m_lines.seek(span->offset, span->line);
    m_decoder->resume(span->state);
    LineReader::Line line;
    DecodedRecord record;
    while (m_lines.position() < span->end && m_lines.next(line)) {
        m_decoder->decode(line, record);
        if (record.kind == DecodedRecord::End)
            break;
        collect(m_mainFlash, record, line);
        if (record.pieces == 1)
            skipWindowData(record.piece[0], m_mainFlash);
    }
    m_mainFlashLoaded = true;
}

void RecordFile::prebufferMainFlashData(const QString& address)
{
    const quint32 start = RecordWindow::windowOf(addressValue(address));
    // After a read of 0x10012344, one of 0x1001FFF0 falls into the same window 0x10010000 and does
    // not touch the file.
    if (m_mainFlashLoaded && m_mainFlash.start() == start)
        return;
    loadMainFlashWindow(start, address);
}

bool RecordFile::findBaseAddress(unsigned address) const
{
    return m_index.find(RecordWindow::windowOf(address)) != nullptr;
}

bool RecordFile::findBaseAddress(const QString& address) const
{
    return findBaseAddress(addressValue(address));
}

QByteArray RecordFile::readSflashDword(const QString& address) const
{
    // Only the offset in the window counts: 0x16007C0C gives 0x7C0C. The digits come in address
    // order, so 44332211 is turned into 11223344.
    QByteArray dword = m_sflash.dwordText(SflashStart + (addressValue(address) & (RecordWindow::Size - 1)));
    return rotateDwordValue(dword);
}

QByteArray RecordFile::readMainFlashDword(unsigned address) const
{
    // Loads nothing itself, so prebufferMainFlashData() has to run for the address before. The
    // window test precedes the subtraction, which would wrap for an address below the start.
    if (!m_mainFlashLoaded || RecordWindow::windowOf(address) != m_mainFlash.start()
        || address - m_mainFlash.start() >= m_mainFlash.length())
        throw Exception(m_decoder->notFoundMessage(QString::number(address, 16)), ErrorCode::NotFound);
    QByteArray dword = m_mainFlash.dwordText(address);
    return rotateDwordValue(dword);
}

QByteArray RecordFile::readMainFlashDword(const QString& address) const
{
    return readMainFlashDword(addressValue(address));
}

QByteArray RecordFile::readDword(const QString& address)
{
    // This has to come first, since addressValue() would turn bad text into address 0.
    validateAddress(address);
    if (isAddressInSflash(address))
        return readSflashDword(address);
    prebufferMainFlashData(address);
    return readMainFlashDword(address);
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
