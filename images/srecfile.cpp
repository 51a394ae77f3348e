#include "images/srecfile.h"

#include "images/recordtext.h"
#include "model/vxmodelexception.h"

#include <QDebug>
#include <QObject>

#include <algorithm>
#include <cstring>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using Model::ErrorCode;
using Model::Exception;
using namespace RecordText;

const QString SrecFile::Tag = QStringLiteral("[ImageParser::SrecFile]");

namespace {

constexpr int WindowChars = 0x20000;
constexpr unsigned WindowSize = 0x10000;
// Four address bytes and the checksum byte of an S3 record carry no data.
constexpr unsigned S3Overhead = 5;

// The fewest bytes a record of each type counts: its address and checksum.
int minimumCount(char type)
{
    switch (type) {
    case '3':
    case '7':
        return 5;
    case '6':
        return 4;
    case '5':
        return 3;
    default:
        return 0;
    }
}

QByteArray segmentDigits(unsigned address)
{
    return QByteArray::number(address >> 16, 16).toUpper().rightJustified(4, '0');
}

} // namespace

// One checked record; `data` points at the data digits of an S3 record.
struct SrecFile::Record
{
    char type = 0;
    unsigned count = 0;
    quint64 address = 0;
    unsigned dataLength = 0;
    const char* data = nullptr;

    // S7 ends the data; the S5 and S6 count records stand after it.
    bool endsRun() const { return type == '7' || type == '5' || type == '6'; }
};

SrecFile::SrecFile(const QString& path_, bool littleEndian_)
    : ImageParser(path_, littleEndian_)
    , m_file(path_)
    , m_lines(m_file)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Exception(QObject::tr("Failed to open SREC file: %1").arg(path), ErrorCode::OperationFailed);
    m_sflashBuffer.reserve(WindowChars);
    if (!littleEndian)
        throw Exception(QObject::tr("Only little-endian SREC images are supported"), ErrorCode::UnsupportedEndianness);
    prebufferSflashSection();
}

SrecFile::~SrecFile()
{
    m_file.close();
}

QString SrecFile::getTag() const
{
    return Tag;
}

quint64 SrecFile::dataCapacity() const
{
    // Two digits per byte at the very least.
    return quint64(m_file.size()) / 2;
}

void SrecFile::throwBadRecord(const QString& what) const
{
    throw Exception(QObject::tr("Bad data record format in SREC image: %1, line %2: %3")
                        .arg(path, QString::number(m_lines.lineNumber()), what),
                    ErrorCode::InvalidInput);
}

SrecFile::Record SrecFile::readRecord(const LineReader::Line& line) const
{
    if (line.overlong)
        throwBadRecord(QObject::tr("the line is longer than any record"));
    if (line.size == 0)
        throwBadRecord(QObject::tr("empty line"));
    const char* text = line.data;
    if (line.size < 2 || text[0] != 'S' || text[1] < '0' || text[1] > '9')
        throwBadRecord(QObject::tr("the line does not start with an S-record type"));

    Record record;
    record.type = text[1];
    const int minimum = minimumCount(record.type);
    if (minimum == 0)
        throwBadRecord(QObject::tr("S%1 record where a data record (S3) or an end record (S5, S6, S7) belongs")
                           .arg(QLatin1Char(record.type)));

    // A data record is the whole line; after an end record anything that is
    // not a letter or digit is ignored.
    int end = 2;
    if (record.endsRun()) {
        while (end < line.size && isWordChar(text[end]))
            ++end;
    } else {
        end = line.size;
    }
    const int digits = end - 2;
    const int bad = firstNonHex(text + 2, digits);
    if (bad >= 0)
        throwBadRecord(QObject::tr("%1 is not a hexadecimal digit").arg(describeChar(text[2 + bad])));
    if (digits < 2 || digits % 2 != 0)
        throwBadRecord(QObject::tr("a record needs an even number of digits after its type, not %1").arg(digits));

    record.count = byteAt(text + 2);
    const int bytes = digits / 2 - 1;
    if (int(record.count) < minimum)
        throwBadRecord(QObject::tr("byte count 0x%1 is below the minimum of %2 for an S%3 record")
                           .arg(hex2(record.count))
                           .arg(minimum)
                           .arg(QLatin1Char(record.type)));
    if (bytes != int(record.count))
        throwBadRecord(QObject::tr("byte count 0x%1 does not match the record's %2 bytes")
                           .arg(hex2(record.count), QString::number(bytes)));
    unsigned sum = 0;
    for (int i = 0; i < bytes; ++i)
        sum += byteAt(text + 2 + 2 * i);
    const unsigned given = byteAt(text + 2 + 2 * bytes);
    if (((sum + given) & 0xFF) != 0xFF) {
        const unsigned expected = ~sum & 0xFF;
        throwBadRecord(QObject::tr("checksum 0x%1 should be 0x%2")
                           .arg(hex2(given), hex2(expected)));
    }

    if (record.type == '3') {
        record.address = quint64(byteAt(text + 4)) << 24 | byteAt(text + 6) << 16 | byteAt(text + 8) << 8
                         | byteAt(text + 10);
        record.dataLength = record.count - S3Overhead;
        record.data = text + 12;
        if (record.address + record.dataLength > (quint64(1) << 32))
            throwBadRecord(QObject::tr("%1 bytes at 0x%2 run past address 0xFFFFFFFF")
                               .arg(record.dataLength)
                               .arg(record.address, 8, 16, QLatin1Char('0')));
    }
    return record;
}

bool SrecFile::findBaseAddress(unsigned address)
{
    const QByteArray digits = segmentDigits(address);
    LineReader::Line line;
    while (m_lines.next(line)) {
        if (line.size < 9 || line.data[0] != 'S' || line.data[1] != '3'
            || std::memcmp(line.data + 4, digits.constData(), 4) != 0)
            continue;
        m_currentLine = QByteArray(line.data, line.size);
        qDebug().noquote() << Tag << "Base Record for:" << QString::number(address, 16) << " found:"
                           << QLatin1String(m_currentLine);
        return true;
    }
    return false;
}

bool SrecFile::findBaseAddress(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    return findBaseAddress(ok ? value : 0u);
}

void SrecFile::prebufferSflashSection()
{
    try {
        m_lines.rewind();
        if (!findBaseAddress(SflashStart))
            throw Exception(QObject::tr("Address [0x%1] not found in SREC image").arg(SflashStart, 0, 16),
                            ErrorCode::NotFound);
        m_sflashBuffer.fill('\0', WindowChars);

        LineReader::Line line{m_currentLine.constData(), m_currentLine.size(), false};
        for (bool first = true; first || m_lines.next(line); first = false) {
            const Record record = readRecord(line);
            if (record.endsRun())
                break;
            // A record that leaves the window, or starts outside it, ends the run.
            if (record.address + record.dataLength > quint64(SflashStart) + WindowSize)
                break;
            if (record.address < SflashStart)
                break;
            const unsigned offset = unsigned(record.address - SflashStart);
            std::memcpy(m_sflashBuffer.data() + 2 * offset, record.data, 2 * record.dataLength);
        }
        qDebug().noquote() << Tag << "Sflash section was read successfully";
    } catch (const Exception& e) {
        throw Exception(QObject::tr("Failed to parse XQIF configuration: %1").arg(e.message), e.code);
    }
}

void SrecFile::prebufferMainFlashData(const QString& address)
{
    bool ok = false;
    unsigned value = address.toUInt(&ok, 16);
    if (!ok)
        value = 0;
    const quint32 window = value & ~(WindowSize - 1);
    if (window == m_mainFlashStart && quint64(value) < quint64(m_mainFlashStart) + m_mainFlashLength)
        return;

    m_lines.rewind();
    if (!findBaseAddress(value))
        throw Exception(QObject::tr("Address [0x%1] not found in SREC image").arg(address), ErrorCode::NotFound);
    m_mainFlashStart = window;
    m_mainFlashLength = 0;
    m_mainFlashBuffer.fill('\0', WindowChars);

    LineReader::Line line{m_currentLine.constData(), m_currentLine.size(), false};
    for (bool first = true; first || m_lines.next(line); first = false) {
        const Record record = readRecord(line);
        if (record.endsRun())
            break;
        if (record.address < window || record.address >= quint64(window) + WindowSize)
            break;
        const unsigned offset = unsigned(record.address - window);
        const unsigned end = offset + record.dataLength;
        if (end < WindowSize) {
            std::memcpy(m_mainFlashBuffer.data() + 2 * offset, record.data, 2 * record.dataLength);
            // Records need not come in address order: the window reaches as
            // far as its furthest record.
            m_mainFlashLength = std::max(m_mainFlashLength, end);
            continue;
        }
        // The record reaches the window's end: it is kept whole, so that a
        // dword at the window's end can still be read, and ends the run.
        m_mainFlashBuffer.resize(int(2 * offset));
        m_mainFlashBuffer.append(record.data, int(2 * record.dataLength));
        m_mainFlashLength = WindowSize;
        break;
    }
}

QByteArray SrecFile::readSflashDword(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    const int offset = int((ok ? value : 0u) & (WindowSize - 1));
    QByteArray dword = m_sflashBuffer.mid(2 * offset, 8);
    return rotateDwordValue(dword);
}

QByteArray SrecFile::readMainFlashDword(unsigned address)
{
    if (address < m_mainFlashStart || quint64(address) >= quint64(m_mainFlashStart) + m_mainFlashLength)
        throw Exception(QObject::tr("Address [0x%1] not found in SREC image").arg(address, 0, 16),
                        ErrorCode::NotFound);
    QByteArray dword = m_mainFlashBuffer.mid(int(2 * (address - m_mainFlashStart)), 8);
    return rotateDwordValue(dword);
}

QByteArray SrecFile::readMainFlashDword(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    return readMainFlashDword(ok ? value : 0u);
}

QByteArray SrecFile::readDword(const QString& address)
{
    validateAddress(address);
    if (isAddressInSflash(address))
        return readSflashDword(address);
    prebufferMainFlashData(address);
    return readMainFlashDword(address);
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
