// The Intel HEX reader: supervisory-flash window, main-flash windows and the
// checks every record passes before its bytes are used.
#include "imagetestutil.h"

#include "images/hexfile.h"
#include "model/vxmodelexception.h"

#include <QTemporaryDir>
#include <QtTest>


using namespace Vexmor::Model;
using namespace ImageTest;
using Vexmor::VxpModel::ImageParser::HexFile;

namespace {
const QByteArray Sflash = hexSegment(0x1600);
const QByteArray Data16 = hexData(0, QByteArray::fromHex("AABBCCDDEEFF00112233445566778899"));
} // namespace

class TstHexFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    QString write(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("image%1.hex").arg(++m_files));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The exception of constructing a reader on the text (none: empty message).
    Exception construct(const QByteArray& text, QString* path = nullptr)
    {
        const QString p = write(text);
        if (path)
            *path = p;
        try {
            HexFile reader(p, true);
        } catch (const Exception& e) {
            return e;
        }
        return Exception();
    }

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
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
        QCOMPARE(reader.readDword(QStringLiteral("0x1600000c")), QByteArray("99887766"));
        QCOMPARE(reader.readDword(QStringLiteral("16000020")), QByteArray("0d0c0b0a")); // file's case
        QCOMPARE(reader.readDword(QStringLiteral("16000100")), QByteArray(8, '\0'));
        QCOMPARE(reader.readDword(QStringLiteral("1600000e")), QByteArray("\0\0\0\0" "9988", 8));
    }

    void acceptedForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("CRLF line ends") << QByteArray(Sflash + "\r\n" + Data16 + "\r\n" + HexEnd + "\r\n");
        QTest::newRow("text after a data record") << lines({Sflash, Data16 + " ; first row", HexEnd});
        QTest::newRow("start address ends the run")
            << lines({Sflash, Data16, hexRecord(5, 0, le32(0x16000000)), "garbage", HexEnd});
        QTest::newRow("other segment ends the run") << lines({Sflash, Data16, hexSegment(0x1000), "garbage"});
        QTest::newRow("no end record") << lines({Sflash, Data16});
        QTest::newRow("last line without line end") << QByteArray(Sflash + "\n" + Data16);
        QTest::newRow("overlong line before the segment")
            << lines({QByteArray(10000, 'x'), Sflash, Data16, HexEnd});
        QTest::newRow("empty data record") << lines({Sflash, hexData(0x40, QByteArray()), Data16, HexEnd});
    }
    void acceptedForms()
    {
        QFETCH(QByteArray, text);
        HexFile reader(write(text), true);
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
        longCount.replace(1, 2, "11");
        QByteArray shortCount = Data16;
        shortCount.replace(1, 2, "0F");
        QByteArray notHex = Data16;
        notHex[12] = 'G';
        QByteArray underscore = Data16;
        underscore[12] = '_';

        QTest::newRow("checksum") << badSum << "checksum 0x00 should be 0xF8";
        QTest::newRow("count above the data") << longCount << "byte count 0x11 does not match the record's 16 data bytes";
        QTest::newRow("count below the data") << shortCount << "byte count 0x0F does not match the record's 16 data bytes";
        QTest::newRow("not hexadecimal") << notHex << "'G' is not a hexadecimal digit";
        QTest::newRow("underscore") << underscore << "'_' is not a hexadecimal digit";
        QTest::newRow("odd digit count") << Data16.left(Data16.size() - 1) << "a record needs an even number of at least 10 digits, not 41";
        QTest::newRow("too short") << QByteArray(":00") << "a record needs an even number of at least 10 digits, not 2";
        QTest::newRow("no colon") << Data16.mid(1) << "the line does not start with ':'";
        QTest::newRow("empty line") << QByteArray() << "empty line";
        QTest::newRow("overlong line") << QByteArray(":" + QByteArray(5000, '0')) << "the line is longer than any record";
        QTest::newRow("segment address record") << hexRecord(2, 0, QByteArray::fromHex("1000")) << "record type 02 is not supported";
        QTest::newRow("start segment record") << hexRecord(3, 0, le32(0)) << "record type 03 is not supported";
        QTest::newRow("unknown type") << hexRecord(0x0A, 0, QByteArray()) << "record type 0A is not supported";
        QTest::newRow("lower-case end record") << QByteArray(":00000001ff") << "an end-of-file record must read :00000001FF";
        QTest::newRow("address record with offset") << hexRecord(4, 0x10, QByteArray::fromHex("1000")) << "malformed extended linear address record";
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
        QTest::newRow("last 16 bytes") << hexData(0xFFF0, counting(0x10)) << QString();
        QTest::newRow("past the window")
            << hexData(0xFFF0, counting(0x20)) << "line 3: 32 bytes at offset 0xfff0 run past the 64 KiB window";
        QTest::newRow("data goes on in the next segment")
            << hexSegment(0x1601) << "line 3: the data goes on past the 64 KiB window";
    }
    void sflashWindowEnd()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, failure);
        QString path;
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

    void sflashDwordPastWindowEnd()
    {
        HexFile reader(write(lines({Sflash, hexData(0xFFF0, counting(0x10)), HexEnd})), true);
        const Exception e = readFails(reader, QStringLiteral("1600fffe"));
        QCOMPARE(e.message, QStringLiteral("Bad address format"));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    void noSflashSegment()
    {
        const Exception e = construct(lines({hexSegment(0x1000), Data16, HexEnd}));
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Address [0x16000000] not found in HEX image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
    }

    void onlyTheFirstRunIsRead()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), Data16, Sflash,
                                    hexData(0x100, counting(4)), hexSegment(0x1000), hexData(0x100, counting(4)),
                                    HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("16000100")), QByteArray(8, '\0'));
        const Exception e = readFails(reader, QStringLiteral("10000100"));
        QCOMPARE(e.message, QStringLiteral("Address [0x10000100] not found in HEX image"));
    }

    void openFailures()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.hex"));
        try {
            HexFile reader(missing, true);
            QFAIL("opened a missing file");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("Failed to open HEX file: ") + missing);
            QCOMPARE(e.code, ErrorCode::OperationFailed);
        }
        try {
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
        // Fewer than eight digits remain at the window's end.
        const Exception e = readFails(reader, QStringLiteral("1000fffe"));
        QCOMPARE(e.message, QStringLiteral("Bad address format"));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
        // A record that crosses the segment end is kept whole.
        QCOMPARE(reader.readDword(QStringLiteral("1001fffe")), QByteArray("29282726"));
    }

    void recordPastTheAddressSpace()
    {
        const QString path = write(lines({Sflash, Data16, hexSegment(0xFFFF), hexData(0xFFF8, counting(16)), HexEnd}));
        HexFile reader(path, true);
        const Exception e = readFails(reader, QStringLiteral("fffffff0"));
        QCOMPARE(e.message, QStringLiteral("Bad data record format in HEX image: %1, line 4: 16 bytes at offset 0xfff8 "
                                           "run past address 0xFFFFFFFF")
                                .arg(path));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    void recordsOutOfOrder()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1000), hexData(0x100, counting(0x10, 0x10)),
                                    hexData(0, counting(0x10)), HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("10000100")), QByteArray("13121110"));
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("03020100"));
    }

    void emptySegment()
    {
        HexFile reader(write(lines({Sflash, Data16, hexSegment(0x1001), hexData(0, counting(0x10)),
                                    hexSegment(0x1000), hexSegment(0x1002), HexEnd})),
                       true);
        QCOMPARE(reader.readDword(QStringLiteral("10010000")), QByteArray("03020100"));
        const Exception e = readFails(reader, QStringLiteral("10000000"));
        QCOMPARE(e.message, QStringLiteral("Address [0x10000000] not found in HEX image"));
    }

    void malformedMainFlashRecord()
    {
        const QString path = write(lines({Sflash, Data16, hexSegment(0x1000), Data16, ":10000000", HexEnd}));
        HexFile reader(path, true);
        const Exception e = readFails(reader, QStringLiteral("10000000"));
        QCOMPARE(e.message, QStringLiteral("Bad data record format in HEX image: %1, line 5: a record needs an even "
                                           "number of at least 10 digits, not 8")
                                .arg(path));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
    }
};

QTEST_GUILESS_MAIN(TstHexFile)
#include "tst_hexfile.moc"
