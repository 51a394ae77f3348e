#include "images/srecfile.h"

#include "images/recordtext.h"

#include <QObject>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using namespace RecordText;

const QString SrecFile::Tag = QStringLiteral("[ImageParser::SrecFile]");

namespace {

constexpr quint64 AddressSpace = quint64(1) << 32;
// "S", the type and the count before the address.
constexpr int RecordHead = 4;

// The address bytes of each record type; 0 for a type that does not exist.
int addressBytes(char type)
{
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 0;
    }
}

bool isDataType(char type)
{
    return type == '1' || type == '2' || type == '3';
}

// S5 and S6 count the data records, S7, S8 and S9 end them: both stand after
// the data.
bool endsData(char type)
{
    return type >= '5' && type <= '9';
}

// A data record as its framing gives it: type, count, length and address
// digits agree, the checksum and the data digits are not looked at.
struct FramedData
{
    quint64 address = 0;
    unsigned length = 0;
    const char* digits = nullptr;
};

// Frames the line of `size` characters at `text` as an S1, S2 or S3 record.
// It runs for nearly every line of a big image, in the skip loop too.
Q_ALWAYS_INLINE bool frameData(const char* text, int size, FramedData& data)
{
    if (size < RecordHead || text[0] != 'S' || !isDataType(text[1]))
        return false;
    // S1, S2 and S3: two, three and four address bytes.
    const int address = text[1] - '0' + 1;
    const int count = byteOrMinus(text + 2);
    if (count < address + 1 || size != RecordHead + 2 * count)
        return false;
    // Every type has two address bytes at least, which the count let in.
    const char* digits = text + RecordHead;
    const int first = byteOrMinus(digits);
    const int second = byteOrMinus(digits + 2);
    int bad = first | second;
    quint64 start = unsigned(first & 0xFF) << 8 | unsigned(second & 0xFF);
    for (int i = 2; i < address; ++i) {
        const int byte = byteOrMinus(digits + 2 * i);
        bad |= byte;
        start = start << 8 | unsigned(byte & 0xFF);
    }
    data.address = start;
    data.length = unsigned(count - address - 1);
    data.digits = text + RecordHead + 2 * address;
    return bad >= 0;
}

class SrecRecordDecoder : public RecordDecoder
{
public:
    explicit SrecRecordDecoder(const QString& path)
        : RecordDecoder(path, {SrecFile::Tag, QObject::tr("Failed to open SREC file: %1"),
                               QObject::tr("Only little-endian SREC images are supported"),
                               QObject::tr("Address [0x%1] not found in SREC image"),
                               QObject::tr("Bad data record format in SREC image: %1, line %2: %3")})
    {
    }

    void restart() override { m_dataSeen = false; }
    quint64 state() const override { return m_dataSeen ? 1 : 0; }
    void resume(quint64 state) override { m_dataSeen = state != 0; }

    void decode(const LineReader::Line& line, DecodedRecord& record) override;
    void verify(const LineReader::Line& line) const override { check(line); }
    int skipWindowData(const char* text, const char* end, quint32 window, qint64& lines) const override;

private:
    void check(const LineReader::Line& line) const;
    [[noreturn]] void throwMisplaced(const LineReader::Line& line, char type) const;
    [[noreturn]] void throwPastAddressSpace(const LineReader::Line& line, quint64 address, unsigned length) const;

    // Whether a data record came before: a header stands only before them.
    bool m_dataSeen = false;
};

void SrecRecordDecoder::throwMisplaced(const LineReader::Line& line, char type) const
{
    throwBadRecord(line, QObject::tr("S%1 record where a data record (S1, S2, S3) or an end record (S5 to S9) belongs")
                             .arg(QLatin1Char(type)));
}

void SrecRecordDecoder::throwPastAddressSpace(const LineReader::Line& line, quint64 address, unsigned length) const
{
    throwBadRecord(line, QObject::tr("%1 bytes at 0x%2 run past address 0xFFFFFFFF")
                             .arg(length)
                             .arg(address, 8, 16, QLatin1Char('0')));
}

void SrecRecordDecoder::check(const LineReader::Line& line) const
{
    checkLineHolds(line);
    const char* text = line.data;
    if (line.size < 2 || text[0] != 'S' || text[1] < '0' || text[1] > '9')
        throwBadRecord(line, QObject::tr("the line does not start with an S-record type"));

    const char type = text[1];
    const int address = addressBytes(type);
    if (address == 0 || (type == '0' && m_dataSeen))
        throwMisplaced(line, type);
    const int minimum = address + 1;

    // A data or header record is the whole line; after an end record anything
    // that is not a letter or digit is ignored.
    int end = 2;
    if (endsData(type)) {
        while (end < line.size && isWordChar(text[end]))
            ++end;
    } else {
        end = line.size;
    }
    const int digits = end - 2;
    const int bad = firstNonHex(text + 2, digits);
    if (bad >= 0)
        throwBadRecord(line, QObject::tr("%1 is not a hexadecimal digit").arg(describeChar(text[2 + bad])));
    if (digits < 2 || digits % 2 != 0)
        throwBadRecord(line,
                       QObject::tr("a record needs an even number of digits after its type, not %1").arg(digits));

    const unsigned count = byteAt(text + 2);
    const int bytes = digits / 2 - 1;
    if (int(count) < minimum)
        throwBadRecord(line, QObject::tr("byte count 0x%1 is below the minimum of %2 for an S%3 record")
                                 .arg(hex2(count))
                                 .arg(minimum)
                                 .arg(QLatin1Char(type)));
    if (bytes != int(count))
        throwBadRecord(line, QObject::tr("byte count 0x%1 does not match the record's %2 bytes")
                                 .arg(hex2(count), QString::number(bytes)));
    const unsigned sum = byteSum(text + 2, bytes);
    const unsigned given = byteAt(text + 2 + 2 * bytes);
    if (((sum + given) & 0xFF) != 0xFF) {
        const unsigned expected = ~sum & 0xFF;
        throwBadRecord(line, QObject::tr("checksum 0x%1 should be 0x%2").arg(hex2(given), hex2(expected)));
    }
}

void SrecRecordDecoder::decode(const LineReader::Line& line, DecodedRecord& record)
{
    const char* text = line.data;
    if (line.overlong || line.size < RecordHead || text[0] != 'S')
        reject(line);
    const char type = text[1];
    if (!isDataType(type)) {
        check(line);
        record.set(endsData(type) ? DecodedRecord::End : DecodedRecord::Other);
        return;
    }

    // Framing only: the data digits and the checksum are checked when the
    // bytes are read.
    FramedData data;
    if (!frameData(text, line.size, data))
        reject(line);
    m_dataSeen = true;
    record.set(DecodedRecord::Data);
    if (data.length == 0)
        return;
    if (data.address + data.length > AddressSpace)
        throwPastAddressSpace(line, data.address, data.length);
    record.add(data.address, data.length, data.digits);
}

int SrecRecordDecoder::skipWindowData(const char* text, const char* end, quint32 window, qint64& lines) const
{
    const auto frame = [](const char* line, int size, quint64& address, unsigned& bytes) {
        FramedData data;
        if (!frameData(line, size, data))
            return false;
        address = data.address;
        bytes = data.length;
        return true;
    };
    return skipLinesOfWindow(text, end, window, lines, frame);
}

} // namespace

SrecFile::SrecFile(const QString& path_, bool littleEndian_)
    : RecordFile(path_, littleEndian_, std::make_unique<SrecRecordDecoder>(path_))
{
}

QString SrecFile::getTag() const
{
    return Tag;
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
