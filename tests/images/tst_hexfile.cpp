// The Intel HEX reader: supervisory-flash window, main-flash windows, bytes
// found in whichever record holds them, and the checks every record passes.
#include "imagetestutil.h"

#include "images/hexfile.h"
#include "model/vxmodelexception.h"

#include <QTemporaryDir>
#include <QtTest>


using namespace Vexmor::Model;
using namespace ImageTest;
using Vexmor::VxpModel::ImageParser::HexFile;

namespace {
// An extended linear address record (type 04): the data records after it take 0x1600 as the upper
// half of their address, so offset 0 is 0x16000000. Its checksum is E4, since 02 + 04 + 16 is
// 0x1C.
const QByteArray Sflash = hexSegment(0x1600);
// Sixteen bytes at offset 0 of whichever segment precedes the record. The bytes are all different,
// so a wrong offset or byte order shows in the dword read back. Count and data add up to 0x808,
// which gives checksum F8.
const QByteArray Data16 = hexData(0, QByteArray::fromHex("AABBCCDDEEFF00112233445566778899"));
} // namespace

// Each slot writes a small image with write(), builds a HexFile on it and compares dword texts or
// exceptions. Failures come at two times: construct() catches those of the constructor, whose
// parse messages carry a "Failed to parse XQIF configuration" prefix, and readFails() those of a
// later readDword(), which come without it. Nearly every image holds Sflash and Data16, because a
// reader without supervisory-flash data cannot be constructed.
class TstHexFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Number of the last file written; write() raises it before use, so the names within m_dir do
    // not repeat.
    int m_files = 0;

    // Writes the bytes unchanged, in binary mode, so that CRLF rows keep their line ends on every
    // platform. Each call makes a new file, which lets a slot hold two readers at once. The file
    // is closed when the function returns, before a reader opens the path.
    QString write(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("image%1.hex").arg(++m_files));
        QFile f(path);
        // A short write counts as a failure too: a cut image could otherwise pass for one of the
        // malformed inputs under test.
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The exception of constructing a reader on the text (none: empty message).
    Exception construct(const QByteArray& text, QString* path = nullptr)
    {
        // The path is handed out before the reader is constructed, so callers have it for the
        // expected message even when the constructor throws.
        const QString p = write(text);
        if (path)
            *path = p;
        try {
            HexFile reader(p, true);
        } catch (const Exception& e) {
            return e;
        }
        // A default Exception stands for success; sflashWindowEnd() relies on its message being
        // empty.
        return Exception();
    }

    // Returns what readDword() threw, or a default Exception if the read succeeded. The dword
    // itself is dropped, so a read that wrongly succeeds shows up as a mismatch in the caller's
    // message comparison.
    static Exception readFails(HexFile& reader, const QString& address)
    {
        try {
            reader.readDword(address);
        } catch (const Exception& e) {
            return e;
        }
        return Exception();
    }

private slots:
    void sflashDwords()
    {
        HexFile reader(write(lines({Sflash, Data16, hexData(0x20, QByteArray::fromHex("0a0b0c0d")).toLower(),
                                    HexEnd})),
                       true);
        // The text is the little-endian dword written most significant byte first: AA BB CC DD in
        // the file reads as DDCCBBAA.
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
        QCOMPARE(reader.readDword(QStringLiteral("0x1600000c")), QByteArray("99887766"));
        // The digits are passed on as the file has them, not normalised: this record was
        // lower-cased, so its bytes 0a 0b 0c 0d come back as 0d0c0b0a.
        QCOMPARE(reader.readDword(QStringLiteral("16000020")), QByteArray("0d0c0b0a")); // file's case
        // Absent bytes read as two NUL characters each. In the supervisory-flash window this holds
        // even past the last data, where a main-flash window reports the address as not found (see
        // mainFlashWindows).
        QCOMPARE(reader.readDword(QStringLiteral("16000100")), QByteArray(8, '\0'));
        // An unaligned address that straddles the end of Data16: 0x0E and 0x0F hold 88 and 99, the
        // two bytes above are absent. The length 8 must be given, because a QByteArray made from a
        // bare literal would stop at the first NUL.
        QCOMPARE(reader.readDword(QStringLiteral("1600000e")), QByteArray("\0\0\0\0" "9988", 8));
    }

    void acceptedForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CRLF line ends") << QByteArray(Sflash + "\r\n" + Data16 + "\r\n" + HexEnd + "\r\n");
        QTest::newRow("text after a data record") << lines({Sflash, Data16 + " ; first row", HexEnd});
        // Start address records carry an entry point, not a base. Neither may move the current
        // segment: Data16 still has to land at 0x16000000 after the type 03 record.
        QTest::newRow("start addresses between the data")
            << lines({hexRecord(5, 0, le32(0x16000000)), Sflash, hexRecord(3, 0, le32(0x12345678)), Data16, HexEnd});
        // The 0x1000 segment puts other bytes at the same offset 4 that the test reads, so mixing
        // up the segments would give 03020100. The second run of 0x1600 supplies the expected
        // bytes EE FF 00 11.
        QTest::newRow("another segment's data between")
            << lines({Sflash, hexData(0, counting(4)), hexSegment(0x1000), hexData(4, counting(4)), Sflash,
                      hexData(0, QByteArray::fromHex("AABBCCDDEEFF0011")), HexEnd});
        // These four bytes belong to address 0x00000004 and must not turn up at 0x16000004,
        // although the offset is the same.
        QTest::newRow("data before any address record is at segment 0")
            << lines({hexData(4, counting(4)), Sflash, Data16, HexEnd});
        QTest::newRow("no end record") << lines({Sflash, Data16});
        QTest::newRow("last line without line end") << QByteArray(Sflash + "\n" + Data16);
        // Each line after the end record would do harm if read: the first two are no records, and
        // the last two would replace the expected dword by 03020100.
        QTest::newRow("nothing after the end record is read")
            << lines({Sflash, Data16, HexEnd, "garbage", QByteArray(10000, 'x'), Sflash, hexData(4, counting(4))});
        QTest::newRow("empty data record") << lines({Sflash, hexData(0x40, QByteArray()), Data16, HexEnd});
    }
    void acceptedForms()
    {
        QFETCH(QByteArray, text);
        HexFile reader(write(text), true);
        // Offset 4 of Data16 holds EE FF 00 11. Every row has these bytes at 0x16000004 and varies
        // only what stands around them.
        QCOMPARE(reader.readDword(QStringLiteral("16000004")), QByteArray("1100FFEE"));
    }

    void malformedRecords_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("detail");
        QByteArray badSum = Data16;
        badSum.chop(2);
        badSum += "00";
        QByteArray longCount = Data16;
        // Characters 1 and 2 are the byte count, just after the colon. Data and checksum stay as
        // they were, and the expected message shows that the count is reported rather than the
        // checksum it also upsets.
        longCount.replace(1, 2, "11");
        QByteArray shortCount = Data16;
        shortCount.replace(1, 2, "0F");
        QByteArray notHex = Data16;
        // Data starts at character 9, after colon, count, offset and type, so character 12 is the
        // second digit of the second data byte.
        notHex[12] = 'G';
        QByteArray underscore = Data16;
        underscore[12] = '_';

        QTest::newRow("checksum") << badSum << "checksum 0x00 should be 0xF8";
        QTest::newRow("count above the data") << longCount << "byte count 0x11 does not match the record's 16 data bytes";
        QTest::newRow("count below the data") << shortCount << "byte count 0x0F does not match the record's 16 data bytes";
        QTest::newRow("not hexadecimal") << notHex << "'G' is not a hexadecimal digit";
        QTest::newRow("underscore") << underscore << "'_' is not a hexadecimal digit";
        // Data16 has 42 digits: 2 for the count, 4 for the offset, 2 for the type, 32 of data and
        // 2 for the checksum. Dropping one leaves 41.
        QTest::newRow("odd digit count") << Data16.left(Data16.size() - 1) << "a record needs an even number of at least 10 digits, not 41";
        // Ten digits are the least a record can have: count, offset, type and checksum with no
        // data.
        QTest::newRow("too short") << QByteArray(":00") << "a record needs an even number of at least 10 digits, not 2";
        QTest::newRow("no colon") << Data16.mid(1) << "the line does not start with ':'";
        QTest::newRow("empty line") << QByteArray() << "empty line";
        // The longest record has 255 data bytes, which makes 521 characters with the colon; this
        // line has 5001.
        QTest::newRow("overlong line") << QByteArray(":" + QByteArray(5000, '0')) << "the line is longer than any record";
        QTest::newRow("unknown type") << hexRecord(0x0A, 0, QByteArray()) << "record type 0A is not supported";
        QTest::newRow("type 06") << hexRecord(0x06, 0, le32(0)) << "record type 06 is not supported";
        QTest::newRow("segment address record with offset") << hexRecord(2, 0x10, QByteArray::fromHex("1000")) << "malformed extended segment address record";
        QTest::newRow("short start segment address") << hexRecord(3, 0, QByteArray::fromHex("1000")) << "malformed start segment address record";
        // The end record is matched letter for letter, although lower-case digits are accepted in
        // data records (see sflashDwords).
        QTest::newRow("lower-case end record") << QByteArray(":00000001ff") << "an end-of-file record must read :00000001FF";
        QTest::newRow("address record with offset") << hexRecord(4, 0x10, QByteArray::fromHex("1000")) << "malformed extended linear address record";
        // Trailing text is tolerated after a data record only (see acceptedForms); an address
        // record has to fit its form exactly.
        QTest::newRow("text after an address record") << QByteArray(hexSegment(0x1000) + " x") << "malformed extended linear address record";
        QTest::newRow("short start address") << hexRecord(5, 0, QByteArray::fromHex("1600")) << "malformed start linear address record";
    }
    void malformedRecords()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, detail);
        QString path;
        const Exception e = construct(lines({Sflash, Data16, line, Data16, HexEnd}), &path);
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Bad data record format in HEX image: %1, line 3: %2")
                                .arg(path, detail));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    // Any line could hold supervisory-flash bytes, so the construction reads
    // every line up to the end record and refuses one that is no record, or a
    // record without addresses for its bytes, wherever it stands. A record
    // whose only fault is in its data digits or checksum is found when its
    // bytes are read (see mainFlashRecordChecks).
    void constructionFramesEveryLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("detail");
        QTest::newRow("after another segment")
            << lines({Sflash, Data16, hexSegment(0x1000), "garbage", HexEnd}) << "line 4: the line does not start with ':'";
        QTest::newRow("before the supervisory flash")
            << lines({QByteArray(10000, 'x'), Sflash, Data16, HexEnd}) << "line 1: the line is longer than any record";
        // The count promises 16 bytes, but the line ends after count, offset and type: 8 digits.
        QTest::newRow("cut main-flash record")
            << lines({Sflash, Data16, hexSegment(0x1000), Data16, ":10000000", HexEnd})
            << "line 5: a record needs an even number of at least 10 digits, not 8";
        QTest::newRow("blank line") << lines({Sflash, Data16, "", HexEnd}) << "line 3: empty line";
        // The lines after the first of a window go by quickly; a bad one
        // among them is still found, on its own line.
        QTest::newRow("cut record after a run of its window")
            << lines({Sflash, Data16, hexSegment(0x1000), hexData(0x10, counting(16)), hexData(0x20, counting(16)),
                      hexData(0x30, counting(16)) + "\r", ":10004000", HexEnd})
            << "line 7: a record needs an even number of at least 10 digits, not 8";
        QTest::newRow("other type after a run of its window")
            << lines({Sflash, Data16, hexSegment(0x1000), hexData(0x10, counting(16)), hexData(0x20, counting(16)),
                      hexRecord(0x0A, 0, QByteArray()), HexEnd})
            << "line 6: record type 0A is not supported";
        // The record starts at 0xFFFFFFF8, so 8 of its 16 bytes fit below the end of the 32-bit
        // address space and the other 8 do not.
        QTest::newRow("record past the address space")
            << lines({Sflash, Data16, hexSegment(0xFFFF), hexData(0xFFF8, counting(16)), HexEnd})
            << "line 4: 16 bytes at offset 0xfff8 run past address 0xFFFFFFFF";
    }
    void constructionFramesEveryLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, detail);
        QString path;
        const Exception e = construct(text, &path);
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Bad data record format in HEX image: %1, %2")
                                .arg(path, detail));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    // Address records have their checksum verified during construction, unlike main-flash data
    // records, because a wrong one would misplace all data after it. Sflash ends in E4, so E5 is
    // off by one.
    void corruptSegmentRecordFails()
    {
        QByteArray segment = Sflash;
        segment.replace(segment.size() - 2, 2, "E5");
        QString path;
        const Exception e = construct(lines({segment, Data16, HexEnd}), &path);
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Bad data record format in HEX image: "
                                           "%1, line 1: checksum 0xE5 should be 0xE4")
                                .arg(path));
    }

    void sflashWindowEnd_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("failure"); // empty: accepted
        // 0xFFF0 + 0x10 is exactly 0x10000, so the record fills the window to its last byte and is
        // accepted.
        QTest::newRow("last 16 bytes") << hexData(0xFFF0, counting(0x10)) << QString();
        QTest::newRow("past the window")
            << hexData(0xFFF0, counting(0x20)) << "line 3: 32 bytes at offset 0xfff0 run past the 64 KiB window";
        // The 0x1601 record directly follows supervisory-flash data, and the error names its line.
        // With another segment in between, the same segment is accepted (see
        // sflashDwordAtWindowEnd).
        QTest::newRow("data goes on in the next segment")
            << hexSegment(0x1601) << "line 3: the data goes on past the 64 KiB window";
        QTest::newRow("in a later run of the segment")
            << QByteArray(hexSegment(0x1000) + "\n" + Sflash + "\n" + hexData(0xFFF8, counting(9)))
            << "line 5: 9 bytes at offset 0xfff8 run past the 64 KiB window";
    }
    void sflashWindowEnd()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, failure);
        QString path;
        // The four bytes after the row's record give the 0x1601 row its data in the next segment.
        // In the accepted row they only overwrite offsets 0 to 3, which are not read.
        const Exception e = construct(lines({Sflash, Data16, record, hexData(0, counting(4)), HexEnd}), &path);
        if (failure.isEmpty()) {
            QCOMPARE(e.message, QString());
            HexFile reader(path, true);
            QCOMPARE(reader.readDword(QStringLiteral("1600fff0")), QByteArray("03020100"));
            QCOMPARE(reader.readDword(QStringLiteral("1600fffc")), QByteArray("0F0E0D0C"));
        } else {
            QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Sflash section is too large to "
                                               "fit in buffer: %1, %2")
                                    .arg(path, failure));
            QCOMPARE(e.code, ErrorCode::BufferOverflow);
        }
    }

    // A dword at the window's end takes its last bytes from the addresses
    // after it, wherever the file holds them.
    void sflashDwordAtWindowEnd()
    {
        HexFile reader(write(lines({Sflash, hexData(0xFFF0, counting(0x10)), HexEnd})), true);
        // The literal is split on purpose: written as one, the last \0 would take the following 0
        // as a further octal digit and the text would be a character short.
        QCOMPARE(reader.readDword(QStringLiteral("1600fffe")), QByteArray("\0\0\0\0" "0F0E", 8));
        HexFile continued(write(lines({Sflash, hexData(0xFFF0, counting(0x10)), hexSegment(0x1000),
                                       hexData(0, counting(4)), hexSegment(0x1601), hexData(0, counting(4, 0x40)),
                                       HexEnd})),
                          true);
        // 0E and 0F come from the window's last two bytes, 40 and 41 from 0x16010000 and
        // 0x16010001.
        QCOMPARE(continued.readDword(QStringLiteral("1600fffe")), QByteArray("41400F0E"));
    }

    void noSflashSegment()
    {
        const Exception e = construct(lines({hexSegment(0x1000), Data16, HexEnd}));
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Address [0x16000000] not found in HEX image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
    }

    // Our writer starts every pass with the segment's address record, and
    // other tools repeat it too: the data after each of them counts.
    void everyRunOfASegmentIsRead()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), Data16, Sflash,
                                    hexData(0x100, counting(4)), hexSegment(0x1000), hexData(0x100, counting(4, 0x20)),
                                    HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("16000100")), QByteArray("03020100"));
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
        QCOMPARE(reader.readDword(QStringLiteral("10000100")), QByteArray("23222120"));
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("DDCCBBAA"));
    }

    // A record that runs past offset 0xFFFF goes on at the next address under
    // a linear address; under a segment address it wraps round inside the
    // segment, as the format defines (and srec_cat reads it).
    void recordsAcrossASegmentEnd()
    {
        // The linear record covers 0x1000FFF8 to 0x10010007. The type 02 record shifts its value
        // left by four, so base 0x1000 means 0x10000; its eight bytes fill 0x1FFFC to 0x1FFFF and
        // then 0x10000 to 0x10003.
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), hexData(0xFFF8, counting(0x10)),
                                    hexSegment(0x2000), hexData(0x40, counting(4, 0x80)),
                                    hexRecord(2, 0, QByteArray::fromHex("1000")),
                                    hexData(0xFFFC, counting(8, 0x40)), HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("1000fffc")), QByteArray("07060504"));
        QCOMPARE(reader.readDword(QStringLiteral("1000fffe")), QByteArray("09080706"));
        QCOMPARE(reader.readDword(QStringLiteral("10010004")), QByteArray("0F0E0D0C"));
        QCOMPARE(reader.readDword(QStringLiteral("20000040")), QByteArray("83828180"));
        // Segment 0x1000 is 0x10000 to 0x1FFFF.
        QCOMPARE(reader.readDword(QStringLiteral("1fffc")), QByteArray("43424140"));
        QCOMPARE(reader.readDword(QStringLiteral("10000")), QByteArray("47464544"));
        // Had the segment record run on linearly, 44 to 47 would be found here instead of at
        // 0x10000.
        const Exception e = readFails(reader, QStringLiteral("20000"));
        QCOMPARE(e.message, QStringLiteral("Address [0x20000] not found in HEX image"));
    }

    void openFailures()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.hex"));
        try {
            HexFile reader(missing, true);
            // QFAIL returns from the slot and does not throw, so the handler sees only what the
            // constructor raised.
            QFAIL("opened a missing file");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("Failed to open HEX file: ") + missing);
            QCOMPARE(e.code, ErrorCode::OperationFailed);
        }
        try {
            // The image itself is valid, so the endianness flag is the only cause for refusal.
            HexFile reader(write(lines({Sflash, Data16, HexEnd})), false);
            QFAIL("accepted a big-endian image");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("Only little-endian HEX images are supported"));
            QCOMPARE(e.code, ErrorCode::UnsupportedEndianness);
        }
    }

    void mainFlashWindows()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), hexData(0, counting(0x10)),
                                    hexData(0x7F0, counting(0x10, 0x80)), hexSegment(0x1001),
                                    hexData(0x10, counting(4, 0x40)), HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("10000004")), QByteArray("07060504"));
        QCOMPARE(reader.readDword(QStringLiteral("10010010")), QByteArray("43424140"));
        QCOMPARE(reader.readDword(QStringLiteral("100007fc")), QByteArray("8F8E8D8C"));
        // Data lies on both sides, at 0 to 0x0F and 0x7F0 to 0x7FF, so the address counts as
        // inside the window and reads as absent bytes rather than failing.
        QCOMPARE(reader.readDword(QStringLiteral("10000400")), QByteArray(8, '\0')); // gap inside the window
        // The window's data ends at offset 0x800.
        Exception e = readFails(reader, QStringLiteral("10001000"));
        QCOMPARE(e.message, QStringLiteral("Address [0x10001000] not found in HEX image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
        e = readFails(reader, QStringLiteral("20000000"));
        QCOMPARE(e.message, QStringLiteral("Address [0x20000000] not found in HEX image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
        // A failed read leaves the reader usable.
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("03020100"));
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
    }

    void mainFlashWindowEnd()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), hexData(0xFFF0, counting(0x10)),
                                    hexSegment(0x1001), hexData(0xFFF8, counting(0x10, 0x20)), HexEnd})),
                       true);
        // The next window holds no bytes at its start.
        QCOMPARE(reader.readDword(QStringLiteral("1000fffe")), QByteArray("\0\0\0\0" "0F0E", 8));
        // A record that crosses the segment end goes on in the next window.
        QCOMPARE(reader.readDword(QStringLiteral("1001fffe")), QByteArray("29282726"));
        // No address record names 0x1002; the window exists only through the last eight bytes of
        // the record at 0x1001FFF8.
        QCOMPARE(reader.readDword(QStringLiteral("10020004")), QByteArray("2F2E2D2C"));
    }

    void recordsOutOfOrder()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), hexData(0x100, counting(0x10, 0x10)),
                                    hexData(0, counting(0x10)), HexEnd})),
                       true);
        // The higher offset comes first in the file, so neither the window's start nor its end can
        // be taken from the first or last record.
        QCOMPARE(reader.readDword(QStringLiteral("10000100")), QByteArray("13121110"));
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("03020100"));
    }

    void emptySegment()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1001), hexData(0, counting(0x10)),
                                    hexSegment(0x1000), hexSegment(0x1002), HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("10010000")), QByteArray("03020100"));
        // An address record alone does not make a window: 0x1000 is followed at once by 0x1002 and
        // holds no bytes.
        const Exception e = readFails(reader, QStringLiteral("10000000"));
        QCOMPARE(e.message, QStringLiteral("Address [0x10000000] not found in HEX image"));
    }

    // A main-flash record is checked in full when its window is read; until
    // then only its framing is known good.
    void mainFlashRecordChecks_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("detail");
        QByteArray badSum = hexData(0x20, counting(16));
        // Count 0x10, offset 0x20 and data 0x78 add up to 0xA8, so the right checksum is 0x58.
        badSum.replace(badSum.size() - 2, 2, "00");
        QByteArray notHex = hexData(0x20, counting(16));
        notHex[20] = 'x';
        QTest::newRow("checksum") << badSum << "checksum 0x00 should be 0x58";
        QTest::newRow("data digit") << notHex << "'x' is not a hexadecimal digit";
    }
    void mainFlashRecordChecks()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, detail);
        const QString path = write(lines({Sflash, Data16, hexSegment(0x1000), Data16, hexSegment(0x1001), line,
                                          hexSegment(0x1002), Data16, HexEnd}));
        HexFile reader(path, true);
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("DDCCBBAA"));
        // The second attempt has to fail in the same way: a window whose reading failed must not
        // be kept as empty or half filled.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Exception e = readFails(reader, QStringLiteral("10010020"));
            QCOMPARE(e.message, QStringLiteral("Bad data record format in HEX image: %1, line 6: %2").arg(path, detail));
            QCOMPARE(e.code, ErrorCode::InvalidInput);
        }
        // The reader stays usable for the other windows.
        QCOMPARE(reader.readDword(QStringLiteral("10020004")), QByteArray("1100FFEE"));
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
    }

    // The window of an address is read from wherever its records stand, also
    // when records of other windows come between them.
    void windowRecordsSpreadOverTheFile()
    {
        QList<QByteArray> records{Sflash, Data16, hexSegment(0x1000), hexData(0x10, counting(4, 0x10))};
        // Each of the 64 rounds adds four records in a segment of its own and then four bytes to
        // window 0x1000, which ends up scattered over 65 runs. Those bytes lie end to end from
        // 0x100 to 0x1FF, counting up from the segment's low byte.
        for (unsigned segment = 0x2000; segment < 0x2040; ++segment)
            records << hexSegment(segment) << hexData(0, counting(64)) << hexData(0x40, counting(64, 0x40))
                    << hexData(0x80, counting(64, 0x80)) + " ; text after a record" << hexData(0xC0, counting(64, 0xC0))
                    << hexSegment(0x1000) << hexData(0x100 + 4 * (segment - 0x2000), counting(4, int(segment)));
        records << HexEnd;
        HexFile reader(write(lines(records)), true);
        QCOMPARE(reader.readDword(QStringLiteral("10000010")), QByteArray("13121110"));
        // The last round, segment 0x203F, writes at 0x100 + 4 * 0x3F = 0x1FC the bytes 3F 40 41
        // 42.
        QCOMPARE(reader.readDword(QStringLiteral("100001fc")), QByteArray("4241403F"));
        QCOMPARE(reader.readDword(QStringLiteral("20200000")), QByteArray("03020100"));
        QCOMPARE(reader.readDword(QStringLiteral("202000fc")), QByteArray("FFFEFDFC"));
        QCOMPARE(reader.readDword(QStringLiteral("10000100")), QByteArray("03020100"));
    }
};

// Generates a main() with a QCoreApplication, so the test runs without a display. The moc output
// is included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TstHexFile)
#include "tst_hexfile.moc"
