#include "images/hexfile.h"

#include "images/recordtext.h"
#include "model/vxmodelexception.h"

#include <QObject>

#include <cstring>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using Model::ErrorCode;
using Model::Exception;
using namespace RecordText;

const QString HexFile::Tag = QStringLiteral("[ImageParser::HexFile]");

namespace {

constexpr quint64 SegmentSize = 0x10000;
constexpr quint64 AddressSpace = quint64(1) << 32;
constexpr quint64 SflashEnd = quint64(ImageParser::SflashStart) + ImageParser::SflashSize;

enum RecordType : unsigned {
    DataRecord = 0x00,
    EndOfFileRecord = 0x01,
    ExtendedSegmentAddressRecord = 0x02,
    StartSegmentAddressRecord = 0x03,
    ExtendedLinearAddressRecord = 0x04,
    StartLinearAddressRecord = 0x05,
};

// The end-of-file record is recognised only in this exact form.
constexpr char EndOfFileLine[] = ":00000001FF";
constexpr int EndOfFileLineSize = int(sizeof(EndOfFileLine)) - 1;
// ':', count, offset, type and checksum around the data digits, which come
// after the first four.
constexpr int RecordFrame = 11;
constexpr int DataDigits = 9;

bool isEndOfFile(const LineReader::Line& line)
{
    return line.size == EndOfFileLineSize && std::memcmp(line.data, EndOfFileLine, EndOfFileLineSize) == 0;
}

// A data record as its framing gives it: a record of type 00 whose byte count
// agrees with its length; the checksum and the data digits are not looked at.
struct FramedData
{
    unsigned count = 0;
    unsigned offset = 0;
};

enum class Framing { Data, Other, Bad };

// Frames the line of `size` characters at `text`; anything that is not a
// letter or digit may follow a data record. It runs for nearly every line of a
// big image, in the skip loop too.
Q_ALWAYS_INLINE Framing frameData(const char* text, int size, FramedData& data)
{
    if (size < RecordFrame || text[0] != ':')
        return Framing::Bad;
    const int count = byteOrMinus(text + 1);
    const int high = byteOrMinus(text + 3);
    const int low = byteOrMinus(text + 5);
    const int type = byteOrMinus(text + 7);
    if ((count | high | low | type) < 0)
        return Framing::Bad;
    if (type != DataRecord)
        return Framing::Other;
    const int end = RecordFrame + 2 * count;
    if (size != end && (size < end || isWordChar(text[end])))
        return Framing::Bad;
    data.count = unsigned(count);
    data.offset = unsigned(high << 8 | low);
    return Framing::Data;
}

// One record, checked in full; `data` points at its data digits in the line.
struct Record
{
    unsigned count = 0;
    unsigned offset = 0;
    unsigned type = 0;
    const char* data = nullptr;
};

class HexRecordDecoder : public RecordDecoder
{
public:
    explicit HexRecordDecoder(const QString& path)
        : RecordDecoder(path, {HexFile::Tag, QObject::tr("Failed to open HEX file: %1"),
                               QObject::tr("Only little-endian HEX images are supported"),
                               QObject::tr("Address [0x%1] not found in HEX image"),
                               QObject::tr("Bad data record format in HEX image: %1, line %2: %3")})
    {
    }

    void restart() override
    {
        m_base = 0;
        m_segmented = false;
    }
    quint64 state() const override { return quint64(m_base) | quint64(m_segmented) << 32; }
    void resume(quint64 state) override
    {
        m_base = quint32(state);
        m_segmented = (state >> 32) != 0;
    }

    void decode(const LineReader::Line& line, DecodedRecord& record) override;
    void verify(const LineReader::Line& line) const override { check(line); }
    int skipWindowData(const char* text, const char* end, quint32 window, qint64& lines) const override;

private:
    Record check(const LineReader::Line& line) const;
    [[noreturn]] void throwSflashOverflow(const LineReader::Line& line, const QString& what) const;
    void dataPieces(const LineReader::Line& line, unsigned count, unsigned offset, DecodedRecord& record) const;
    void addressRecord(const LineReader::Line& line, const Record& record);

    // The address that the last extended address record set.
    quint32 m_base = 0;
    // Whether that record was an extended segment address record.
    bool m_segmented = false;
};

void HexRecordDecoder::throwSflashOverflow(const LineReader::Line& line, const QString& what) const
{
    throw Exception(QObject::tr("Sflash section is too large to fit in buffer: %1, line %2: %3")
                        .arg(path(), QString::number(line.number), what),
                    ErrorCode::BufferOverflow);
}

Record HexRecordDecoder::check(const LineReader::Line& line) const
{
    checkLineHolds(line);
    const char* text = line.data;
    if (text[0] != ':')
        throwBadRecord(line, QObject::tr("the line does not start with ':'"));

    // The record is the run of letters and digits after the colon; whatever
    // follows it is allowed after a data record only.
    int end = 1;
    while (end < line.size && isWordChar(text[end]))
        ++end;
    const int digits = end - 1;
    const int bad = firstNonHex(text + 1, digits);
    if (bad >= 0)
        throwBadRecord(line, QObject::tr("%1 is not a hexadecimal digit").arg(describeChar(text[1 + bad])));
    if (digits < 10 || digits % 2 != 0)
        throwBadRecord(line,
                       QObject::tr("a record needs an even number of at least 10 digits, not %1").arg(digits));

    Record record;
    record.count = byteAt(text + 1);
    record.offset = byteAt(text + 3) << 8 | byteAt(text + 5);
    record.type = byteAt(text + 7);
    record.data = text + DataDigits;
    const int bytes = digits / 2;
    if (bytes != int(record.count) + 5)
        throwBadRecord(line, QObject::tr("byte count 0x%1 does not match the record's %2 data bytes")
                                 .arg(hex2(record.count), QString::number(bytes - 5)));
    const unsigned sum = byteSum(text + 1, bytes);
    if ((sum & 0xFF) != 0) {
        const unsigned given = byteAt(text + digits - 1);
        const unsigned expected = (given - sum) & 0xFF;
        throwBadRecord(line, QObject::tr("checksum 0x%1 should be 0x%2").arg(hex2(given), hex2(expected)));
    }

    const bool trailing = end < line.size;
    switch (record.type) {
    case DataRecord:
        break;
    case EndOfFileRecord:
        throwBadRecord(line, QObject::tr("an end-of-file record must read %1").arg(QLatin1String(EndOfFileLine)));
    case ExtendedSegmentAddressRecord:
        if (record.count != 2 || record.offset != 0 || trailing)
            throwBadRecord(line, QObject::tr("malformed extended segment address record"));
        break;
    case StartSegmentAddressRecord:
        if (record.count != 4 || record.offset != 0 || trailing)
            throwBadRecord(line, QObject::tr("malformed start segment address record"));
        break;
    case ExtendedLinearAddressRecord:
        if (record.count != 2 || record.offset != 0 || trailing)
            throwBadRecord(line, QObject::tr("malformed extended linear address record"));
        break;
    case StartLinearAddressRecord:
        if (record.count != 4 || record.offset != 0 || trailing)
            throwBadRecord(line, QObject::tr("malformed start linear address record"));
        break;
    default:
        throwBadRecord(line, QObject::tr("record type %1 is not supported").arg(hex2(record.type)));
    }
    return record;
}

void HexRecordDecoder::dataPieces(const LineReader::Line& line, unsigned count, unsigned offset,
                                  DecodedRecord& record) const
{
    record.set(DecodedRecord::Data);
    if (count == 0)
        return;
    const char* digits = line.data + DataDigits;
    const quint64 address = quint64(m_base) + offset;
    if (m_segmented && offset + count > SegmentSize) {
        // The offset wraps round inside the segment.
        const unsigned first = unsigned(SegmentSize - offset);
        record.add(address, first, digits);
        record.add(m_base, count - first, digits + 2 * first);
        return;
    }
    const quint64 end = address + count;
    if (end > AddressSpace)
        throwBadRecord(line, QObject::tr("%1 bytes at offset 0x%2 run past address 0xFFFFFFFF")
                                 .arg(count)
                                 .arg(offset, 4, 16, QLatin1Char('0')));
    if (end > SflashEnd && address < SflashEnd && address >= ImageParser::SflashStart)
        throwSflashOverflow(line, QObject::tr("%1 bytes at offset 0x%2 run past the 64 KiB window")
                                      .arg(count)
                                      .arg(offset, 4, 16, QLatin1Char('0')));
    record.add(address, count, digits);
}

void HexRecordDecoder::addressRecord(const LineReader::Line& line, const Record& record)
{
    const unsigned value = byteAt(record.data) << 8 | byteAt(record.data + 2);
    if (record.type == ExtendedSegmentAddressRecord) {
        m_base = value << 4;
        m_segmented = true;
        return;
    }
    // Supervisory-flash data that goes on into the next segment does not
    // fit the window.
    if (!m_segmented && m_base == ImageParser::SflashStart && value == (ImageParser::SflashStart >> 16) + 1)
        throwSflashOverflow(line, QObject::tr("the data goes on past the 64 KiB window"));
    m_base = value << 16;
    m_segmented = false;
}

void HexRecordDecoder::decode(const LineReader::Line& line, DecodedRecord& record)
{
    // Framing only: the digits and the checksum of a data record are checked
    // when its bytes are read.
    FramedData data;
    const Framing framing = line.overlong ? Framing::Bad : frameData(line.data, line.size, data);
    if (framing == Framing::Bad)
        reject(line);
    if (framing == Framing::Data) {
        dataPieces(line, data.count, data.offset, record);
        return;
    }
    if (isEndOfFile(line)) {
        record.set(DecodedRecord::End);
        return;
    }
    const Record checked = check(line);
    if (checked.type == ExtendedSegmentAddressRecord || checked.type == ExtendedLinearAddressRecord)
        addressRecord(line, checked);
    record.set(DecodedRecord::Other);
}

int HexRecordDecoder::skipWindowData(const char* text, const char* end, quint32 window, qint64& lines) const
{
    // Under a segment address a window need not start at the base.
    if (m_segmented || m_base != window)
        return 0;
    const auto frame = [window](const char* line, int size, quint64& address, unsigned& bytes) {
        // Text after the record goes through decode(), as everything else.
        FramedData data;
        if (frameData(line, size, data) != Framing::Data || size != RecordFrame + 2 * int(data.count))
            return false;
        address = quint64(window) + data.offset;
        bytes = data.count;
        return true;
    };
    return skipLinesOfWindow(text, end, window, lines, frame);
}

} // namespace

HexFile::HexFile(const QString& path_, bool littleEndian_)
    : RecordFile(path_, littleEndian_, std::make_unique<HexRecordDecoder>(path_))
{
}

QString HexFile::getTag() const
{
    return Tag;
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
