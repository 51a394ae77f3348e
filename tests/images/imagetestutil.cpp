/*
 * Builds test images in memory as Intel HEX and S-record lines, 32-bit ELF files and raw flash
 * contents, and runs external programs on behalf of the tests. The record helpers narrow down to
 * two functions that compute length and checksum, and their results are joined into file text by
 * lines(). The ELF writer emits header, program headers and segment bytes strictly in file order,
 * because it only appends. The two layouts plant a chain of little-endian pointers that starts in
 * the supervisory flash and ends at the bank values; the second layout starts from the first and
 * moves the chain.
 */
#include "imagetestutil.h"

#include <QProcess>
#include <QtEndian>

#include <elf.h>

namespace ImageTest {

// What hexRecord(1, 0, {}) would give: the bytes 00 00 00 01 sum to 1, and the checksum -1 is FF.
const QByteArray HexEnd = QByteArrayLiteral(":00000001FF");
const QByteArray SrecEnd = QByteArrayLiteral("S70500000000FA");

// The length field is one byte, so data may hold at most 255 bytes. Of the offset only the low 16
// bits are written; higher address bits need a preceding hexSegment() record.
QByteArray hexRecord(unsigned type, unsigned offset, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset));
    bytes.append(char(type));
    bytes.append(data);
    unsigned sum = 0;
    for (char c : qAsConst(bytes))
        sum += uchar(c);
    // The two's complement makes all bytes of the record, checksum included, add up to 0 modulo
    // 256.
    bytes.append(char(-sum));
    return ':' + bytes.toHex().toUpper();
}

QByteArray hexData(unsigned offset, const QByteArray& data)
{
    return hexRecord(0, offset, data);
}

// Type 4 sets the upper 16 address bits for the data records after it: 0x1000 gives
// :020000041000EA, and hexData(0x20, ...) then lands at 0x10000020.
QByteArray hexSegment(unsigned upper16)
{
    return hexRecord(4, 0, QByteArray(1, char(upper16 >> 8)) + char(upper16));
}

QByteArray srecRecord(char type, quint32 address, int addressBytes, const QByteArray& data)
{
    QByteArray bytes;
    // The count covers the address, the data and the checksum byte itself, hence the 1; together
    // they must stay within 255.
    bytes.append(char(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(char(address >> (8 * i)));
    bytes.append(data);
    unsigned sum = 0;
    for (char c : qAsConst(bytes))
        sum += uchar(c);
    // S-records take the one's complement, unlike the HEX lines above: SrecEnd sums to 05, which
    // gives FA.
    bytes.append(char(~sum));
    return QByteArray("S") + type + bytes.toHex().toUpper();
}

QByteArray s3(quint32 address, const QByteArray& data)
{
    return srecRecord('3', address, 4, data);
}

QByteArray lines(const QList<QByteArray>& records)
{
    QByteArray text;
    for (const QByteArray& r : records)
        text += r + '\n';
    return text;
}

QByteArray counting(int count, int first)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char(first + i);
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

namespace {

// Appends fields in the byte order chosen at construction. No field is placed by offset, so calls
// must follow the order and widths of the ELF structures exactly.
class ElfBuilder
{
public:
    explicit ElfBuilder(bool bigEndian)
        : m_big(bigEndian)
    {
    }
    void u8(unsigned v) { m_out.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        m_big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        m_out.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        m_big ? qToBigEndian(v, b) : qToLittleEndian(v, b);
        m_out.append(b, 4);
    }
    QByteArray& out() { return m_out; }

private:
    bool m_big;
    QByteArray m_out;
};

} // namespace

QByteArray buildElf32(const QList<ElfSegment>& segments, bool bigEndian)
{
    ElfBuilder b(bigEndian);
    const quint32 headerSize = sizeof(Elf32_Ehdr);
    const quint32 phSize = sizeof(Elf32_Phdr);
    // The literal is split because \x7f followed directly by E would be read as one longer hex
    // escape.
    b.out().append("\x7f" "ELF", 4);
    b.u8(ELFCLASS32);
    b.u8(bigEndian ? ELFDATA2MSB : ELFDATA2LSB);
    b.u8(EV_CURRENT);
    // Seven identification bytes are written so far; zeros fill them up to 16, where the 16-bit
    // fields begin.
    while (b.out().size() < EI_NIDENT)
        b.u8(0);
    b.u16(ET_EXEC);
    b.u16(EM_ARM);
    b.u32(EV_CURRENT);
    b.u32(0);                                // entry
    b.u32(segments.isEmpty() ? 0 : headerSize); // phoff
    b.u32(0);                                // shoff
    b.u32(0);                                // flags
    b.u16(headerSize);
    b.u16(phSize);
    b.u16(quint16(segments.size()));
    b.u16(sizeof(Elf32_Shdr));
    b.u16(0);
    b.u16(0);

    // Segment bytes start right after the program header table: with two segments at 52 + 2 * 32 =
    // 116.
    quint32 offset = headerSize + phSize * quint32(segments.size());
    for (const ElfSegment& s : segments) {
        b.u32(PT_LOAD);
        b.u32(offset);
        b.u32(quint32(s.physicalAddress)); // vaddr
        b.u32(quint32(s.physicalAddress));
        b.u32(quint32(s.claimedFileSize ? s.claimedFileSize : quint64(s.bytes.size())));
        b.u32(quint32(s.memorySize));
        b.u32(PF_R);
        b.u32(4);
        // Advances by the bytes really stored, not by the claimed size, so a false claim leaves
        // the later segments' offsets correct.
        offset += quint32(s.bytes.size());
    }
    for (const ElfSegment& s : segments)
        b.out().append(s.bytes);
    return b.out();
}

Layout twoBankLayout()
{
    Layout layout;
    layout.sflash = QByteArray(0x10000, '\x5A');
    // Head of the chain: this pointer leads to 0x10001000, which is index 0x1000 of mainFlash.
    // Each replace() swaps four bytes for four, so the arrays keep their size.
    layout.sflash.replace(0x7C0C, 4, le32(0x10001000));

    QByteArray& m = layout.mainFlash;
    m = QByteArray(0x2000, '\0');
    m.replace(0x1000, 4, le32(0x10001100)); // block array -> block configuration
    m.replace(0x1100, 4, le32(2));          // chip count
    m.replace(0x1104, 4, le32(0x10001200)); // memory-configuration array
    m.replace(0x1200, 4, le32(0x10001300));
    m.replace(0x1204, 4, le32(0x10001340));
    // Offsets 12 and 16 of each structure hold the values that recur as hex text in layout.banks;
    // the two must be changed together.
    m.replace(0x1300 + 12, 4, le32(0x60000000));
    m.replace(0x1300 + 16, 4, le32(0x00800000));
    m.replace(0x1340 + 12, 4, le32(0x64000000));
    m.replace(0x1340 + 16, 4, le32(0x02000000));

    layout.banks = {
        Vexmor::Model::FlashBank(QStringLiteral("0"), QStringLiteral("QSPI bank"), QStringLiteral("60000000"),
                                 QStringLiteral("00800000")),
        Vexmor::Model::FlashBank(QStringLiteral("0"), QStringLiteral("QSPI bank"), QStringLiteral("64000000"),
                                 QStringLiteral("02000000")),
    };
    return layout;
}

Layout straddlingLayout()
{
    Layout layout = twoBankLayout();
    // Unaligned, so that srec_cat's 16-byte records run across the windows' ends.
    layout.mainFlashAddress = 0x1000FF03;
    layout.sflash.replace(0x7C0C, 4, le32(0x1000FFFC));
    QByteArray& m = layout.mainFlash;
    m = QByteArray(0x20200, '\xA5');
    // Takes absolute addresses and subtracts the flash start, so mainFlashAddress must be set
    // before the first call: 0x1000FFFC becomes index 0xF9.
    const auto put = [&](quint32 address, quint32 value) {
        m.replace(int(address - layout.mainFlashAddress), 4, le32(value));
    };
    put(0x1000FFFC, 0x1001FFF8); // block array -> block configuration
    put(0x1001FFF8, 2);          // chip count, the window's last dword
    put(0x1001FFFC, 0x1002FFFE); // memory-configuration array, unaligned
    // The four bytes run from 0x1002FFFE to 0x10030001, two on each side of the boundary.
    put(0x1002FFFE, 0x1000FFE0); // slot 0 across the end of window 0x1002
    put(0x10030002, 0x1002FFE8);
    // Same bank values as in twoBankLayout(), so the banks copied from there still describe this
    // layout.
    put(0x1000FFE0 + 12, 0x60000000);
    put(0x1000FFE0 + 16, 0x00800000);
    put(0x1002FFE8 + 12, 0x64000000);
    put(0x1002FFE8 + 16, 0x02000000);
    return layout;
}

int run(const QString& program, const QStringList& args, QByteArray* output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(30000))
        return -1;
    process.waitForFinished(120000);
    if (output)
        *output = process.readAll();
    // A program that crashed has no meaningful exit code, so it is reported like one that did not
    // start; output is filled before this check and stays available.
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

} // namespace ImageTest
