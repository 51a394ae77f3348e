#include "images/hexfile.h"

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

const QString HexFile::Tag = QStringLiteral("[ImageParser::HexFile]");

namespace {

constexpr int WindowChars = 0x20000;
constexpr unsigned WindowSize = 0x10000;

enum RecordType : unsigned {
    DataRecord = 0x00,
    EndOfFileRecord = 0x01,
    ExtendedLinearAddressRecord = 0x04,
    StartLinearAddressRecord = 0x05,
};

// The end-of-file record is recognised only in this exact form.
constexpr char EndOfFileLine[] = ":00000001FF";
constexpr int EndOfFileLineSize = int(sizeof(EndOfFileLine)) - 1;
// The start of an extended linear address record.
constexpr char BaseRecordPrefix[] = ":02000004";
constexpr int BaseRecordPrefixSize = int(sizeof(BaseRecordPrefix)) - 1;
constexpr int BaseRecordSize = BaseRecordPrefixSize + 6;

bool isEndOfFile(const LineReader::Line& line)
{
    return line.size == EndOfFileLineSize && std::memcmp(line.data, EndOfFileLine, EndOfFileLineSize) == 0;
}

QByteArray segmentDigits(unsigned address)
{
    return QByteArray::number(address >> 16, 16).toUpper().rightJustified(4, '0');
}

} // namespace

// One checked record; `data` points at its data digits inside the line.
struct HexFile::Record
{
    unsigned count = 0;
    unsigned offset = 0;
    unsigned type = 0;
    const char* data = nullptr;
};

HexFile::HexFile(const QString& path_, bool littleEndian_)
    : ImageParser(path_, littleEndian_)
    , m_file(path_)
    , m_lines(m_file)
{
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Exception(QObject::tr("Failed to open HEX file: %1").arg(path), ErrorCode::OperationFailed);
    m_sflashBuffer.reserve(WindowChars);
    if (!littleEndian)
        throw Exception(QObject::tr("Only little-endian HEX images are supported"), ErrorCode::UnsupportedEndianness);
    prebufferSflashSection();
}

HexFile::~HexFile()
{
    m_file.close();
}

QString HexFile::getTag() const
{
    return Tag;
}

quint64 HexFile::dataCapacity() const
{
    // Two digits per byte at the very least.
    return quint64(m_file.size()) / 2;
}

void HexFile::throwBadRecord(const QString& what) const
{
    throw Exception(QObject::tr("Bad data record format in HEX image: %1, line %2: %3")
                        .arg(path, QString::number(m_lines.lineNumber()), what),
                    ErrorCode::InvalidInput);
}

void HexFile::throwSflashOverflow(const QString& what) const
{
    throw Exception(QObject::tr("Sflash section is too large to fit in buffer: %1, line %2: %3")
                        .arg(path, QString::number(m_lines.lineNumber()), what),
                    ErrorCode::BufferOverflow);
}

HexFile::Record HexFile::readRecord(const LineReader::Line& line) const
{
    if (line.overlong)
        throwBadRecord(QObject::tr("the line is longer than any record"));
    if (line.size == 0)
        throwBadRecord(QObject::tr("empty line"));
    const char* text = line.data;
    if (text[0] != ':')
        throwBadRecord(QObject::tr("the line does not start with ':'"));

    // The record is the run of letters and digits after the colon; whatever
    // follows it is allowed after a data record only.
    int end = 1;
    while (end < line.size && isWordChar(text[end]))
        ++end;
    const int digits = end - 1;
    const int bad = firstNonHex(text + 1, digits);
    if (bad >= 0)
        throwBadRecord(QObject::tr("%1 is not a hexadecimal digit").arg(describeChar(text[1 + bad])));
    if (digits < 10 || digits % 2 != 0)
        throwBadRecord(QObject::tr("a record needs an even number of at least 10 digits, not %1").arg(digits));

    Record record;
    record.count = byteAt(text + 1);
    record.offset = byteAt(text + 3) << 8 | byteAt(text + 5);
    record.type = byteAt(text + 7);
    record.data = text + 9;
    const int bytes = digits / 2;
    if (bytes != int(record.count) + 5)
        throwBadRecord(QObject::tr("byte count 0x%1 does not match the record's %2 data bytes")
                           .arg(hex2(record.count), QString::number(bytes - 5)));
    unsigned sum = 0;
    for (int i = 0; i < bytes; ++i)
        sum += byteAt(text + 1 + 2 * i);
    if ((sum & 0xFF) != 0) {
        const unsigned given = byteAt(text + digits - 1);
        const unsigned expected = (given - sum) & 0xFF;
        throwBadRecord(QObject::tr("checksum 0x%1 should be 0x%2")
                           .arg(hex2(given), hex2(expected)));
    }

    const bool trailing = end < line.size;
    switch (record.type) {
    case DataRecord:
        break;
    case EndOfFileRecord:
        throwBadRecord(QObject::tr("an end-of-file record must read %1").arg(QLatin1String(EndOfFileLine)));
    case ExtendedLinearAddressRecord:
        if (record.count != 2 || record.offset != 0 || trailing)
            throwBadRecord(QObject::tr("malformed extended linear address record"));
        break;
    case StartLinearAddressRecord:
        if (record.count != 4 || record.offset != 0 || trailing)
            throwBadRecord(QObject::tr("malformed start linear address record"));
        break;
    default:
        throwBadRecord(QObject::tr("record type %1 is not supported")
                           .arg(hex2(record.type)));
    }
    return record;
}

bool HexFile::findBaseAddress(unsigned address)
{
    const QByteArray digits = segmentDigits(address);
    LineReader::Line line;
    while (m_lines.next(line)) {
        if (line.size != BaseRecordSize || std::memcmp(line.data, BaseRecordPrefix, BaseRecordPrefixSize) != 0
            || std::memcmp(line.data + BaseRecordPrefixSize, digits.constData(), 4) != 0
            || !isWordChar(line.data[BaseRecordSize - 2]) || !isWordChar(line.data[BaseRecordSize - 1]))
            continue;
        readRecord(line);
        qDebug().noquote() << Tag << "Base Record found:" << QLatin1String(line.data, line.size);
        return true;
    }
    return false;
}

bool HexFile::findBaseAddress(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    return findBaseAddress(ok ? value : 0u);
}

void HexFile::prebufferSflashSection()
{
    try {
        m_lines.rewind();
        if (!findBaseAddress(SflashStart))
            throw Exception(QObject::tr("Address [0x%1] not found in HEX image").arg(SflashStart, 0, 16),
                            ErrorCode::NotFound);
        m_sflashBuffer.fill('\0', WindowChars);

        LineReader::Line line;
        while (m_lines.next(line)) {
            if (isEndOfFile(line))
                break;
            const Record record = readRecord(line);
            if (record.type == StartLinearAddressRecord)
                break;
            if (record.type == ExtendedLinearAddressRecord) {
                // Supervisory-flash data that goes on into the next segment
                // does not fit the window; any other segment ends the run.
                const unsigned segment = byteAt(record.data) << 8 | byteAt(record.data + 2);
                if (segment == (SflashStart + WindowSize) >> 16)
                    throwSflashOverflow(QObject::tr("the data goes on past the 64 KiB window"));
                break;
            }
            if (record.offset + record.count > WindowSize)
                throwSflashOverflow(QObject::tr("%1 bytes at offset 0x%2 run past the 64 KiB window")
                                        .arg(record.count)
                                        .arg(record.offset, 4, 16, QLatin1Char('0')));
            std::memcpy(m_sflashBuffer.data() + 2 * record.offset, record.data, 2 * record.count);
        }
        qDebug().noquote() << Tag << "Sflash section was read successfully";
    } catch (const Exception& e) {
        throw Exception(QObject::tr("Failed to parse XQIF configuration: %1").arg(e.message), e.code);
    }
}

void HexFile::prebufferMainFlashData(const QString& address)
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
        throw Exception(QObject::tr("Address [0x%1] not found in HEX image").arg(address), ErrorCode::NotFound);
    m_mainFlashStart = window;
    m_mainFlashLength = 0;
    m_mainFlashBuffer.fill('\0', WindowChars);

    LineReader::Line line;
    while (m_lines.next(line)) {
        if (isEndOfFile(line))
            break;
        const Record record = readRecord(line);
        if (record.type != DataRecord)
            break;
        // A record may cross the end of its segment: it is kept whole, so that
        // a dword at the window's end can still be read. Beyond the last
        // segment there is no address for its bytes.
        const quint32 end = record.offset + record.count;
        if (end > WindowSize && window == ~(WindowSize - 1))
            throwBadRecord(QObject::tr("%1 bytes at offset 0x%2 run past address 0xFFFFFFFF")
                               .arg(record.count)
                               .arg(record.offset, 4, 16, QLatin1Char('0')));
        if (record.count == 0)
            continue;
        if (int(2 * end) > m_mainFlashBuffer.size())
            m_mainFlashBuffer.append(QByteArray(int(2 * end) - m_mainFlashBuffer.size(), '\0'));
        std::memcpy(m_mainFlashBuffer.data() + 2 * record.offset, record.data, 2 * record.count);
        // Records need not come in address order: the window reaches as far as
        // its furthest record.
        m_mainFlashLength = std::max(m_mainFlashLength, end);
    }
}

QByteArray HexFile::readSflashDword(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    const int offset = int((ok ? value : 0u) & (WindowSize - 1));
    QByteArray dword = m_sflashBuffer.mid(2 * offset, 8);
    return rotateDwordValue(dword);
}

QByteArray HexFile::readMainFlashDword(unsigned address)
{
    if (address < m_mainFlashStart || quint64(address) >= quint64(m_mainFlashStart) + m_mainFlashLength)
        throw Exception(QObject::tr("Address [0x%1] not found in HEX image").arg(address, 0, 16), ErrorCode::NotFound);
    QByteArray dword = m_mainFlashBuffer.mid(int(2 * (address - m_mainFlashStart)), 8);
    return rotateDwordValue(dword);
}

QByteArray HexFile::readMainFlashDword(const QString& address)
{
    bool ok = false;
    const unsigned value = address.toUInt(&ok, 16);
    return readMainFlashDword(ok ? value : 0u);
}

QByteArray HexFile::readDword(const QString& address)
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
