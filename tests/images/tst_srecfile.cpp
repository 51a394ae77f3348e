// The S-record reader: supervisory-flash window, main-flash windows, the end
// and count records that close the data, S1/S2/S3 data records found wherever
// they stand, and the checks on every record.
#include "imagetestutil.h"

#include "images/srecfile.h"
#include "model/vxmodelexception.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Vexmor::Model;
using namespace ImageTest;
using Vexmor::VxpModel::ImageParser::SrecFile;

namespace {
// An S0 header with a 2-byte address field and text as its data. The reader accepts it ahead of
// the data records; the same record after data is refused.
const QByteArray Header = srecRecord('0', 0, 2, "test");
// Sixteen bytes at the start of the supervisory-flash window. The constructor throws when no
// record reaches that window, so most images need this record even if they test something else.
// All sixteen values differ, so a wrong offset or byte order shows in the text read back.
const QByteArray Sflash16 = s3(0x16000000, QByteArray::fromHex("AABBCCDDEEFF00112233445566778899"));
} // namespace

// The tests write images to temporary files, open them with SrecFile and compare either dwords
// read back or the message and code of the Exception thrown. readDword takes a hexadecimal address
// without prefix and returns eight characters, highest address first: bytes AA BB CC DD read as
// "DDCCBBAA". A byte that no record supplies comes back as two NUL characters, not as "00". A
// dword without any supplied byte reads as eight NULs in the supervisory-flash window, but throws
// NotFound in the main-flash cases.
class TstSrecFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the images, so that no file replaces one an earlier reader in the same run was
    // opened on.
    int m_files = 0;

    // Returns the path of a new file holding exactly these bytes. The QFile is closed when the
    // function returns, which flushes its buffer before the caller opens the path.
    QString write(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("image%1.srec").arg(++m_files));
        QFile f(path);
        // The QtTest check macros use a bare return and cannot stand in a function that returns a
        // value, so a failed write aborts the run instead.
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Builds a reader only to catch what its constructor throws. A default Exception means that
    // nothing was thrown, and the callers notice this when they compare message and code.
    Exception construct(const QByteArray& text, QString* path = nullptr)
    {
        const QString p = write(text);
        // Set before the reader is built, because the callers need the path exactly when
        // construction throws: the expected messages contain it.
        if (path)
            *path = p;
        try {
            SrecFile reader(p, true);
        } catch (const Exception& e) {
            return e;
        }
        return Exception();
    }

    // Counterpart of construct for errors that appear only on reading. The reader is taken by
    // reference, so the test can go on using the same object after the failure.
    static Exception readFails(SrecFile& reader, const QString& address)
    {
        try {
            reader.readDword(address);
        } catch (const Exception& e) {
            return e;
        }
        return Exception();
    }

private slots:
    void headerAndTwoRegions()
    {
        SrecFile reader(write(lines({Header, Sflash16, s3(0x16000010, counting(8)), s3(0x10000000, counting(16, 0x40)),
                                     SrecEnd})),
                        true);
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
        QCOMPARE(reader.readDword(QStringLiteral("16000014")), QByteArray("07060504"));
        // No record covers this address, yet the read succeeds: gaps in the supervisory-flash
        // window are filled with NULs.
        QCOMPARE(reader.readDword(QStringLiteral("16000100")), QByteArray(8, '\0'));
        QCOMPARE(reader.readDword(QStringLiteral("1000000c")), QByteArray("4F4E4D4C"));
    }

    void runEnds_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("S7 end") << SrecEnd;
        // Text after an end record's checksum is tolerated, whereas a single blank after a data
        // record is an error in malformedRecords.
        QTest::newRow("S7 end with text after it") << QByteArray(SrecEnd + " start");
        // The count field says 2 although one data record stands before it, so this row also shows
        // that the count need not match.
        QTest::newRow("S5 count") << srecRecord('5', 2, 2, QByteArray());
        QTest::newRow("S6 count") << srecRecord('6', 2, 3, QByteArray());
        QTest::newRow("S8 end") << srecRecord('8', 0, 3, QByteArray());
        QTest::newRow("S9 end") << srecRecord('9', 0, 2, QByteArray());
    }
    // The two lines after the end record would each show if they were read: "garbage" would make
    // the constructor throw, and the record at 0x16000020 would replace the NULs expected there.
    void runEnds()
    {
        QFETCH(QByteArray, end);
        // Nothing after the end record is read.
        SrecFile reader(write(lines({Sflash16, end, "garbage", s3(0x16000020, counting(4))})), true);
        QCOMPARE(reader.readDword(QStringLiteral("16000004")), QByteArray("1100FFEE"));
        QCOMPARE(reader.readDword(QStringLiteral("16000020")), QByteArray(8, '\0'));
    }

    void lineEnds()
    {
        SrecFile reader(write(Sflash16 + "\r\n" + SrecEnd + "\r\n"), true);
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
        // The last line has neither a line break nor an end record after it; the end of the file
        // closes the data just as well.
        SrecFile unterminated(write(Sflash16), true);
        QCOMPARE(unterminated.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
    }

    // Each row holds one bad line and the detail it must produce. Several lines break more than
    // one rule, so the rows also fix the order of the checks: line length, then digits, then an
    // even digit count, then the minimum byte count, then the match with the line's length, and
    // the checksum last.
    void malformedRecords_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("detail");
        // The record the broken variants start from: "S3", count 09, address 16000010, data
        // 00010203, checksum CA. The count covers 4 address bytes, 4 data bytes and the checksum.
        // Those ten bytes with the count make 20 digits after the type.
        const QByteArray data = s3(0x16000010, counting(4));
        QByteArray badSum = data;
        badSum.replace(badSum.size() - 2, 2, "00");
        QByteArray longCount = data;
        // The checksum is left as it was and so is wrong too, but the count is reported because it
        // is compared first.
        longCount.replace(2, 2, "0A");
        QByteArray notHex = data;
        // Index 14 is the first digit of the second data byte: 2 characters of type, 2 of count
        // and 8 of address come before the data at index 12.
        notHex[14] = 'x';
        QByteArray badEnd = SrecEnd;
        badEnd.replace(badEnd.size() - 2, 2, "FB");

        QTest::newRow("S4 record") << srecRecord('4', 0x10, 2, counting(4)) << "S4 record where a data record (S1, S2, S3) or an end record (S5 to S9) belongs";
        QTest::newRow("S0 header after the data") << Header << "S0 record where a data record (S1, S2, S3) or an end record (S5 to S9) belongs";
        QTest::newRow("S1 with a long count") << QByteArray("S1FF0010") << "byte count 0xFF does not match the record's 2 bytes";
        // The count agrees with the 3 bytes that follow and the checksum is right, so only the
        // minimum for S2, 3 address bytes and a checksum, rejects it.
        QTest::newRow("S2 below its minimum count") << QByteArray("S2030000FC") << "byte count 0x03 is below the minimum of 4 for an S2 record";
        // The blank also makes the number of digits odd, but the bad character is reported first.
        // It is printed as a code, while the visible 'x' in the next row is printed as itself.
        QTest::newRow("blank after the checksum") << QByteArray(data + " ") << "0x20 is not a hexadecimal digit";
        QTest::newRow("not hexadecimal") << notHex << "'x' is not a hexadecimal digit";
        QTest::newRow("count below the address") << QByteArray("S3041600000095") << "byte count 0x04 is below the minimum of 5 for an S3 record";
        // One byte follows, so the count does not match the line either; the minimum is tested
        // before the match.
        QTest::newRow("count of zero") << QByteArray("S300FF") << "byte count 0x00 is below the minimum of 5 for an S3 record";
        QTest::newRow("count above the data") << longCount << "byte count 0x0A does not match the record's 9 bytes";
        QTest::newRow("checksum") << badSum << "checksum 0x00 should be 0xCA";
        QTest::newRow("odd digit count") << data.left(data.size() - 1) << "a record needs an even number of digits after its type, not 19";
        // Zero is an even number but is refused under the same message, since the count byte
        // itself is absent.
        QTest::newRow("type only") << QByteArray("S3") << "a record needs an even number of digits after its type, not 0";
        QTest::newRow("no type") << QByteArray(":0400") << "the line does not start with an S-record type";
        QTest::newRow("empty line") << QByteArray() << "empty line";
        // Read as a record, this line would have a count of zero; the length test comes earlier
        // and hides that.
        QTest::newRow("overlong line") << QByteArray("S3" + QByteArray(5000, '0')) << "the line is longer than any record";
        QTest::newRow("end record checksum") << badEnd << "checksum 0xFB should be 0xFA";
        // The record is well formed, but its last byte would be at 0x100000007, which does not fit
        // in 32 bits.
        QTest::newRow("past the address space") << s3(0xFFFFFFF8, counting(16)) << "16 bytes at 0xfffffff8 run past address 0xFFFFFFFF";
        QTest::newRow("short count record") << QByteArray("S502FD") << "byte count 0x02 is below the minimum of 3 for an S5 record";
    }
    void malformedRecords()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, detail);
        QString path;
        const Exception e = construct(lines({Header, Sflash16, line, SrecEnd}), &path);
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Bad data record format in SREC image: "
                                           "%1, line 3: %2")
                                .arg(path, detail));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    // The bad record is here the first one to reach the supervisory-flash window, with no good
    // record before it. Its true count is 21: 4 address bytes, 16 data bytes and the checksum.
    void firstRecordOfTheRunIsChecked()
    {
        QByteArray first = Sflash16;
        first.replace(2, 2, "FF");
        QString path;
        const Exception e = construct(lines({Header, first, SrecEnd}), &path);
        QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: Bad data record format in SREC image: "
                                           "%1, line 2: byte count 0xFF does not match the record's 21 bytes")
                                .arg(path));
    }

    // Records that leave the supervisory-flash window, or lie outside it, do
    // not stop the records after them from being read.
    void sflashRecordsAroundTheWindowEdge_data()
    {
        QTest::addColumn<QByteArray>("record");
        // The window ends at 0x1600FFFF, so a dword at 0x1600FFFE takes two bytes from inside it
        // and two from beyond. For the record at 0x16010000 only the upper two exist, giving
        // "0100" followed by four NULs.
        QTest::addColumn<QByteArray>("atFff0"); // the dword at 0x1600FFF0 afterwards
        QTest::addColumn<QByteArray>("atFffe");
        QTest::newRow("record leaving the window")
            << s3(0x1600FFF0, counting(0x20)) << QByteArray("03020100") << QByteArray("11100F0E");
        QTest::newRow("record below the window") << s3(0x15FFFFF0, counting(0x10)) << QByteArray(8, '\0')
                                                 << QByteArray(8, '\0');
        QTest::newRow("record above the window") << s3(0x16010000, counting(0x10)) << QByteArray(8, '\0')
                                                 << QByteArray("0100\0\0\0\0", 8);
    }
    void sflashRecordsAroundTheWindowEdge()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, atFff0);
        QFETCH(QByteArray, atFffe);
        // The record under test stands between two good ones, so the reads at 0x1600FF00 and
        // 0x16000020 show that neither the earlier nor the later one is lost.
        SrecFile reader(write(lines({Sflash16, s3(0x1600FF00, counting(4)), record, s3(0x16000020, counting(4)),
                                     SrecEnd})),
                        true);
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("DDCCBBAA"));
        QCOMPARE(reader.readDword(QStringLiteral("1600ff00")), QByteArray("03020100"));
        QCOMPARE(reader.readDword(QStringLiteral("16000020")), QByteArray("03020100"));
        QCOMPARE(reader.readDword(QStringLiteral("1600fff0")), atFff0);
        QCOMPARE(reader.readDword(QStringLiteral("1600fffe")), atFffe);
    }

    // The record starts 8 bytes below the window and ends at 0x16000007. Its tail alone satisfies
    // the constructor's need for supervisory-flash data, and its head stays readable at its own
    // addresses.
    void recordEnteringTheSflashWindow()
    {
        SrecFile reader(write(lines({s3(0x15FFFFF8, counting(0x10)), SrecEnd})), true);
        QCOMPARE(reader.readDword(QStringLiteral("16000004")), QByteArray("0F0E0D0C"));
        QCOMPARE(reader.readDword(QStringLiteral("15fffffc")), QByteArray("07060504"));
    }

    // A valid image without supervisory-flash data is refused at construction. The message has the
    // constructor's prefix, which the same NotFound error lacks when readDword throws it.
    void noSflashRecord()
    {
        const Exception e = construct(lines({Header, s3(0x10000000, counting(4)), SrecEnd}));
        QCOMPARE(e.message,
                 QStringLiteral("Failed to parse XQIF configuration: Address [0x16000000] not found in SREC image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
    }

    // Both errors come without the parse prefix. In the second case the image itself is good, so
    // the false flag alone causes the refusal.
    void openFailures()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.srec"));
        try {
            SrecFile reader(missing, true);
            QFAIL("opened a missing file");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("Failed to open SREC file: ") + missing);
            QCOMPARE(e.code, ErrorCode::OperationFailed);
        }
        try {
            SrecFile reader(write(lines({Sflash16, SrecEnd})), false);
            QFAIL("accepted a big-endian image");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("Only little-endian SREC images are supported"));
            QCOMPARE(e.code, ErrorCode::UnsupportedEndianness);
        }
    }

    void mainFlashRecordAtTheWindowEnd()
    {
        // The third record runs from 0x1000FFF8 to 0x10010007, with values 0x80 to 0x87 before the
        // 64 KiB boundary and 0x88 to 0x8F after it.
        SrecFile reader(write(lines({Sflash16, s3(0x10000000, counting(16)), s3(0x1000FFF8, counting(16, 0x80)),
                                     s3(0x10000100, counting(4)), SrecEnd})),
                        true);
        QCOMPARE(reader.readDword(QStringLiteral("1000fffc")), QByteArray("87868584"));
        // The bytes beyond the window follow its last byte.
        QCOMPARE(reader.readDword(QStringLiteral("1000fffe")), QByteArray("89888786"));
        QCOMPARE(reader.readDword(QStringLiteral("10000004")), QByteArray("07060504"));
        // The bytes past the window's end are the next window's.
        QCOMPARE(reader.readDword(QStringLiteral("10010004")), QByteArray("8F8E8D8C"));
        // The records after the one that reached the window's end count too.
        QCOMPARE(reader.readDword(QStringLiteral("10000100")), QByteArray("03020100"));
    }

    // Each row is a record outside the run at 0x10000000, to be placed in the middle of it.
    void recordsOfOtherWindowsInBetween_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("below the window") << s3(0x0FFFFFF0, counting(16));
        QTest::newRow("at the window's end") << s3(0x10010000, counting(16));
        QTest::newRow("far above") << s3(0x20000000, counting(16));
    }
    void recordsOfOtherWindowsInBetween()
    {
        QFETCH(QByteArray, record);
        QList<QByteArray> records{Sflash16};
        // Sixteen records of 0x80 bytes fill 0x10000000 to 0x100007FF. Each byte equals the low
        // byte of its address, so the dword at 0x100007FC must read "FFFEFDFC".
        for (quint32 offset = 0; offset < 0x800; offset += 0x80)
            records.append(s3(0x10000000 + offset, counting(0x80, int(offset))));
        records << record << s3(0x10000800, counting(16)) << SrecEnd;
        SrecFile reader(write(lines(records)), true);
        QCOMPARE(reader.readDword(QStringLiteral("100007fc")), QByteArray("FFFEFDFC"));
        QCOMPARE(reader.readDword(QStringLiteral("10000800")), QByteArray("03020100"));
        // The last record ends at 0x1000080F, so this is the first address past the data. Unlike a
        // gap in supervisory flash, it throws.
        const Exception e = readFails(reader, QStringLiteral("10000810"));
        QCOMPARE(e.message, QStringLiteral("Address [0x10000810] not found in SREC image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
    }

    // The checksum of a main-flash record is checked when its bytes are needed, not at
    // construction: the image with a bad one opens, and the error comes from readDword with the
    // line number but without the constructor's prefix.
    void mainFlashMisses()
    {
        QByteArray badSum = s3(0x10010000, counting(4));
        badSum.replace(badSum.size() - 2, 2, "00");
        const QString path =
            write(lines({Sflash16, s3(0x10000000, counting(16)), s3(0x1000FFF0, counting(16, 0x40)), badSum, SrecEnd}));
        SrecFile reader(path, true);
        Exception e = readFails(reader, QStringLiteral("20000000"));
        QCOMPARE(e.message, QStringLiteral("Address [0x20000000] not found in SREC image"));
        QCOMPARE(e.code, ErrorCode::NotFound);
        e = readFails(reader, QStringLiteral("10010000"));
        QCOMPARE(e.message,
                 QStringLiteral("Bad data record format in SREC image: %1, line 4: checksum 0x00 should be 0xDF").arg(path));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
        // A failed read leaves the reader usable, and only a dword that needs
        // the record's bytes fails on it.
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("03020100"));
        QCOMPARE(reader.readDword(QStringLiteral("1000fffc")), QByteArray("4F4E4D4C"));
        // Two of these four bytes lie in the good record and two in the bad one at 0x10010000. The
        // read fails as a whole instead of returning the good half.
        e = readFails(reader, QStringLiteral("1000fffe"));
        QCOMPARE(e.message,
                 QStringLiteral("Bad data record format in SREC image: %1, line 4: checksum 0x00 should be 0xDF").arg(path));
    }

    // Any line could hold supervisory-flash bytes: one that is no record fails
    // the construction, wherever it stands before the end of the data.
    void constructionFramesEveryLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("detail");
        QTest::newRow("cut record after the supervisory flash")
            << lines({Header, Sflash16, s3(0x10000000, counting(16)), "S1", SrecEnd})
            << "line 4: a record needs an even number of digits after its type, not 0";
        QTest::newRow("text before the header") << lines({"garbage", Header, Sflash16, SrecEnd})
                                                << "line 1: the line does not start with an S-record type";
        // The carriage return gives one record a different line ending from its neighbours, and
        // the line count must still come to 5 for the cut record.
        QTest::newRow("cut record after a run of its window")
            << lines({Sflash16, s3(0x10000010, counting(16)), s3(0x10000020, counting(16)),
                      s3(0x10000030, counting(16)) + "\r", "S3091000", SrecEnd})
            << "line 5: byte count 0x09 does not match the record's 2 bytes";
        QTest::newRow("header after a run of data")
            << lines({Sflash16, s3(0x10000010, counting(16)), s3(0x10000020, counting(16)), Header, SrecEnd})
            << "line 4: S0 record where a data record (S1, S2, S3) or an end record (S5 to S9) belongs";
        // Digits are checked at construction even in main-flash records, although their checksums
        // are left until a read.
        QTest::newRow("main-flash record with a blank after it")
            << lines({Sflash16, s3(0x10000000, counting(4)) + ' ', SrecEnd}) << "line 2: 0x20 is not a hexadecimal digit";
    }
    // None of the bad lines is a supervisory-flash record, yet each must stop the constructor with
    // InvalidInput.
    void constructionFramesEveryLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, detail);
        QString path;
        const Exception e = construct(text, &path);
        QCOMPARE(e.message,
                 QStringLiteral("Failed to parse XQIF configuration: Bad data record format in SREC image: %1, %2")
                     .arg(path, detail));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    // Files may mix the three address sizes; a record that runs past the end
    // of a 64 KiB segment goes on at the next address.
    void dataRecordsOfEveryAddressSize()
    {
        // The S1 record runs from 0xFFF8 to 0x10007, beyond what its own 2-byte address field can
        // express. The supervisory-flash record stands third, so it is found behind other data,
        // and the S5 record alone closes the file.
        SrecFile reader(write(lines({Header, srecRecord('1', 0xFFF8, 2, counting(16)), Sflash16,
                                     srecRecord('2', 0x12FFFE, 3, counting(6, 0x20)),
                                     s3(0x1000FFFA, counting(12, 0x40)), srecRecord('5', 4, 2, QByteArray())})),
                        true);
        QCOMPARE(reader.readDword(QStringLiteral("fffc")), QByteArray("07060504"));
        QCOMPARE(reader.readDword(QStringLiteral("10004")), QByteArray("0F0E0D0C"));
        QCOMPARE(reader.readDword(QStringLiteral("12fffe")), QByteArray("23222120"));
        // The S2 record ends at 0x130003, so the upper two bytes are absent. A dword that is
        // partly covered is returned with NULs in place of the rest; it does not throw.
        QCOMPARE(reader.readDword(QStringLiteral("130002")), QByteArray("\0\0\0\0" "2524", 8));
        QCOMPARE(reader.readDword(QStringLiteral("1000fffe")), QByteArray("47464544"));
        QCOMPARE(reader.readDword(QStringLiteral("10010002")), QByteArray("4B4A4948"));
    }

    // The higher address comes first in the file. Both reads must succeed, so a lookup cannot stop
    // at the first record that lies above the address it wants.
    void recordsOutOfOrder()
    {
        SrecFile reader(write(lines({Sflash16, s3(0x10000100, counting(16, 0x10)), s3(0x10000000, counting(16)),
                                     SrecEnd})),
                        true);
        QCOMPARE(reader.readDword(QStringLiteral("10000100")), QByteArray("13121110"));
        QCOMPARE(reader.readDword(QStringLiteral("10000000")), QByteArray("03020100"));
    }
};

QTEST_GUILESS_MAIN(TstSrecFile)
#include "tst_srecfile.moc"
