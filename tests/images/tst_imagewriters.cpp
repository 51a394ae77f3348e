// The HEX and S-record writers: record forms, sections, and files checked by
// objcopy and srec_cmp after the chunked conversion a read-back drives.
#include "imagetestutil.h"

#include "images/hex_writer.h"
#include "images/srec_writer.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace Vexmor::VxpModel;
using namespace ImageTest;

namespace {

// Values count up from `first` and wrap after 0xFF, so longer data repeats every 256 bytes: three
// bytes from 0xFF are FF 00 01.
std::vector<uint8_t> bytes(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// Any name other than "hex" gives the S-record writer, so a misspelt format in a test row would
// not be noticed here.
std::unique_ptr<image_writer> makeWriter(const QString& format)
{
    if (format == QLatin1String("hex"))
        return std::make_unique<hex_writer>();
    return std::make_unique<srec_writer>();
}

// The records of one process_next pass, one string per line.
QStringList pass(image_writer& w)
{
    // Runs process_next alone, so the lines contain no header or footer. Only the last newline is
    // removed before the split, which avoids an empty last element; a pass that writes nothing
    // gives a list of one empty string.
    std::string out;
    w.process_next(out);
    QString text = QString::fromStdString(out);
    if (text.endsWith('\n'))
        text.chop(1);
    return text.split('\n');
}

} // namespace

// The writers are driven as a read-back drives them: a header, then rounds of add_chunk and
// process_next, then a footer, with each call appending to the string it is given. The early tests
// pin exact records and the handling of sections; the last has objcopy and srec_cmp read whole
// files, so an error that both writer and expected text share would still be found.
class TstImageWriters : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void workedExample_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("expected");
        // The HEX checksum makes the byte sum zero: 03, 01, 02 and 03 add up to 9, and 0x100 less
        // 9 is F7.
        QTest::newRow("hex") << "hex" << QByteArray(":020000040000FA\n:03000000010203F7\n:00000001FF\n");
        // An S-record checksum is the complement of the low byte of the sum: count 08 and the data
        // give 0E, so F1. The count is four address bytes, three data bytes and the checksum.
        QTest::newRow("srec") << "srec" << QByteArray("S004000031CA\nS30800000000010203F1\nS70500000000FA\n");
    }
    void workedExample()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, expected);
        const auto w = makeWriter(format);
        std::string out;
        w->process_header(out);
        w->add_chunk({1, 2, 3}, 0);
        w->process_next(out);
        w->process_footer(out);
        QCOMPARE(QByteArray::fromStdString(out), expected);

        // process_all writes the same file and keeps the sections.
        const auto all = makeWriter(format);
        // process_all needs no separate calls for header and footer. Running it twice into
        // different strings shows that the first run did not use up the section.
        all->add_chunk({1, 2, 3}, 0);
        std::string first;
        std::string second;
        all->process_all(first);
        all->process_all(second);
        QCOMPARE(QByteArray::fromStdString(first), expected);
        QCOMPARE(second, first);
    }

    void singleRecords()
    {
        hex_writer hex;
        std::string out;
        // The method takes the full address and writes its upper 16 bits, here 1000. The sum of
        // 02, 04 and 10 is 16 hex, which gives the checksum EA.
        hex.write_ela_rec(0x10000000, out);
        QCOMPARE(out, std::string(":020000041000EA\n"));
        // The write methods append, so the string is emptied between single checks. The S-record
        // header and end record below are left to join in one string on purpose of the comparison.
        out.clear();
        hex.write_eof_rec(out);
        QCOMPARE(out, std::string(":00000001FF\n"));
        srec_writer srec;
        out.clear();
        srec.write_hdr_rec(out);
        srec.write_eof_rec(out);
        QCOMPARE(out, std::string("S004000031CA\nS70500000000FA\n"));
    }

    void refusedChunks_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        const QString overlap = QStringLiteral("Data section overlaps with existing data");
        QTest::newRow("empty") << 0x500u << 0 << "Data section with zero size";
        // The held sections cover 0x100 to 0x10F and 0x300 to 0x30F. A chunk of 16 bytes at 0x108
        // runs to 0x117, and one at 0xF8 runs to 0x107, so both share eight bytes with the first
        // section.
        QTest::newRow("overlaps the end of a section") << 0x108u << 16 << overlap;
        QTest::newRow("overlaps the start of a section") << 0xF8u << 16 << overlap;
        QTest::newRow("same address") << 0x100u << 1 << overlap;
        // This chunk starts and ends outside both sections, so looking only at whether its ends
        // fall within one would miss the overlap.
        QTest::newRow("covers two sections") << 0x0u << 0x400 << overlap;
        QTest::newRow("inside a section") << 0x104u << 4 << overlap;
        // Sixteen bytes from 0xFFFFFFF0 would end exactly on the last address; the seventeenth has
        // none. In 32-bit arithmetic the end would wrap to a small number and look harmless.
        QTest::newRow("runs past the address space")
            << 0xFFFFFFF0u << 17 << "Data section runs past address 0xFFFFFFFF";
    }
    void refusedChunks()
    {
        QFETCH(quint32, address);
        QFETCH(int, size);
        QFETCH(QString, message);
        for (const QString format : {"hex", "srec"}) {
            const auto w = makeWriter(format);
            w->add_chunk(bytes(16), 0x100);
            w->add_chunk(bytes(16), 0x300);
            try {
                // The exception must be std::invalid_argument; another type would escape the
                // handler below and fail the test.
                w->add_chunk(bytes(size_t(size)), address);
                QFAIL("chunk accepted");
            } catch (const std::invalid_argument& e) {
                QCOMPARE(QString::fromLatin1(e.what()), message);
            }
            // Nothing of the refused chunk is held.
            const auto reference = makeWriter(format);
            reference->add_chunk(bytes(16), 0x100);
            reference->add_chunk(bytes(16), 0x300);
            // The output of a pass is the view these tests have of what a writer holds, so equal
            // lines mean that the refused chunk left neither bytes nor a changed section behind.
            QCOMPARE(pass(*w), pass(*reference));
        }
    }

    void touchingSectionsMerge_data()
    {
        QTest::addColumn<QList<quint32>>("addresses"); // 16 bytes each, values by address
        QTest::newRow("in order") << QList<quint32>{0x100, 0x110};
        QTest::newRow("reversed") << QList<quint32>{0x110, 0x100};
        // The last chunk touches a section on each side, so all three have to become one, not just
        // two of them.
        QTest::newRow("gap filled last") << QList<quint32>{0x100, 0x120, 0x110};
    }
    void touchingSectionsMerge()
    {
        QFETCH(QList<quint32>, addresses);
        hex_writer w;
        // Each byte's value is its address less 0x100, so the merged data count up from 0 whatever
        // order the chunks came in.
        for (quint32 a : addresses)
            w.add_chunk(bytes(16, uint8_t(a - 0x100)), a);
        const std::vector<uint8_t> merged = bytes(size_t(16 * addresses.size()));
        hex_writer expected;
        std::string record;
        // At most 48 bytes are merged, which fits one record. Sections left apart would give
        // several records, and the comparison would fail on the number of lines.
        expected.write_hex_rec(0x100, hex_record::data, merged, record);
        const QStringList lines = pass(w);
        QCOMPARE(lines, QStringList({":020000040000FA", QString::fromStdString(record).trimmed()}));
    }

    void sectionsInAddressOrder()
    {
        srec_writer w;
        // Added from the higher address to the lower, while the expected text has the lower one
        // first. The gap between them keeps them two records.
        w.add_chunk(bytes(2, 0x20), 0x200);
        w.add_chunk(bytes(2, 0x10), 0x100);
        std::string expected;
        w.write_s19_rec(0x100, srec_record::data_32, bytes(2, 0x10), expected);
        w.write_s19_rec(0x200, srec_record::data_32, bytes(2, 0x20), expected);
        QCOMPARE(pass(w).join('\n') + '\n', QString::fromStdString(expected));
    }

    void hexRecordsAtSegmentBoundaries_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("heads"); // each line without its data and checksum
        // The first 32 bytes end at 0x20000, where the record is cut and a new address record with
        // 0002 follows. The other 68 bytes make one full record of 64 and one of 4.
        QTest::newRow("100 bytes from 32 below a boundary")
            << 0x1FFE0u << 100 << QStringList({":020000040001", ":20FFE000", ":020000040002", ":40000000", ":04004000"});
        QTest::newRow("64 bytes at the main flash")
            << 0x10000000u << 64 << QStringList({":020000041000", ":40000000"});
        // The end address of this section is 0x100000000, which does not fit in 32 bits; a loop
        // that compares wrapped ends would write nothing or fail to stop.
        QTest::newRow("last bytes of the address space")
            << 0xFFFFFFC0u << 64 << QStringList({":02000004FFFF", ":40FFC000"});
    }
    void hexRecordsAtSegmentBoundaries()
    {
        QFETCH(quint32, address);
        QFETCH(int, size);
        QFETCH(QStringList, heads);
        hex_writer w;
        const std::vector<uint8_t> data = bytes(size_t(size));
        w.add_chunk(data, address);
        const QStringList lines = pass(w);
        QCOMPARE(lines.size(), heads.size());
        int at = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const QString head = heads[i];
            QVERIFY2(lines[i].startsWith(head), qPrintable(lines[i]));
            // The type field is at character 7 and the data start at 9. Address records are
            // covered by their heads alone, so they do not advance `at`.
            if (head.mid(7, 2) == "00") { // data: the bytes in order
                const int count = head.mid(1, 2).toInt(nullptr, 16);
                QCOMPARE(lines[i].mid(9, 2 * count), QByteArray(reinterpret_cast<const char*>(data.data()) + at, count).toHex().toUpper());
                at += count;
            }
        }
        // Confirms that the records together hold all bytes, each once, since the loop has already
        // matched them in order.
        QCOMPARE(at, size);
    }

    void everyPassStartsWithAnAddressRecord()
    {
        hex_writer w;
        w.add_chunk(bytes(4), 0x10000000);
        const QStringList first = pass(w);
        // Continues exactly where the first chunk ended, in the same 64 KiB. The second pass still
        // opens with an address record, so its output does not depend on what an earlier pass
        // wrote.
        w.add_chunk(bytes(4), 0x10000004);
        const QStringList second = pass(w);
        QCOMPARE(first.first(), QStringLiteral(":020000041000EA"));
        QCOMPARE(second.first(), QStringLiteral(":020000041000EA"));
        QCOMPARE(second.size(), 2);
    }

    void srecRecordsOf64Bytes()
    {
        srec_writer w;
        w.add_chunk(bytes(130), 0x10000000);
        const QStringList lines = pass(w);
        // 130 bytes split into 64, 64 and 2. The count 45 hex is 69, for four address bytes, 64
        // data bytes and a checksum; the last record's 07 is 4 + 2 + 1.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("S34510000000"));
        QVERIFY(lines[1].startsWith("S34510000040"));
        QVERIFY(lines[2].startsWith("S30710000080"));
        // The bytes 07, 10, 80, 80 and 81 add up to 0x198, and the complement of 98 is 67.
        QCOMPARE(lines[2], QStringLiteral("S307100000808081") + QStringLiteral("67"));
    }

    // The read-back conversion: a dump in 1 MiB chunks, each written at once,
    // gives a file that objcopy and srec_cmp read back to the same bytes.
    void chunkedDumpMatchesPeers_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<quint32>("address");
        QTest::newRow("hex at the main flash") << "hex" << 0x10000000u;
        QTest::newRow("hex off any boundary") << "hex" << 0x0801FFF3u;
        QTest::newRow("srec at the main flash") << "srec" << 0x10000000u;
        QTest::newRow("srec off any boundary") << "srec" << 0x0801FFF3u;
    }
    void chunkedDumpMatchesPeers()
    {
        QFETCH(QString, format);
        QFETCH(quint32, address);
        // The size is 2,633,785 bytes, so the loop makes two full chunks of 1 MiB and a last one
        // of 536,633 bytes.
        QByteArray dump(5 * (1 << 19) + 12345, Qt::Uninitialized);
        // Seeded with the address, so a row has the same data in every run and a failure can be
        // repeated.
        QRandomGenerator random(address);
        for (char& c : dump)
            c = char(random.generate());
        const QString binPath = m_dir.filePath("dump.bin");
        const QString outPath = m_dir.filePath("dump." + format);
        {
            // The inner scope closes the file, and so flushes it, before srec_cmp opens it by
            // name.
            QFile bin(binPath);
            QVERIFY(bin.open(QIODevice::WriteOnly));
            bin.write(dump);
        }

        const auto w = makeWriter(format);
        QFile out(outPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        std::string text;
        w->process_header(text);
        out.write(text.data(), qint64(text.size()));
        quint32 at = address;
        for (int offset = 0; offset < dump.size(); offset += 1 << 20) {
            const QByteArray chunk = dump.mid(offset, 1 << 20);
            std::vector<uint8_t> bytes(chunk.begin(), chunk.end());
            // At 0x0801FFF3 each chunk starts 13 bytes below a 64 KiB boundary, so the records are
            // cut there as well as at the ends of the chunks.
            w->add_chunk(std::move(bytes), at);
            // The text of the last step is already in the file; without the clear it would be
            // written a second time.
            text.clear();
            w->process_next(text);
            out.write(text.data(), qint64(text.size()));
            // Moves on by the size actually taken, so the chunks touch without a gap or an
            // overlap.
            at += quint32(chunk.size());
        }
        text.clear();
        w->process_footer(text);
        out.write(text.data(), qint64(text.size()));
        // Closing flushes what is buffered; the tools below read the file by its path and would
        // otherwise see it cut short.
        out.close();

        QByteArray log;
        const QString peerFormat = format == "hex" ? "-intel" : "-motorola";
        // The raw dump has no addresses and counts as starting at 0, so the offset moves it to
        // where the written file places its data.
        QCOMPARE(run("srec_cmp", {outPath, peerFormat, binPath, "-binary", "-offset",
                                  "0x" + QString::number(address, 16)},
                     &log),
                 0);
        const QString back = m_dir.filePath("back.bin");
        // Binary output from objcopy starts at the lowest address in use, so the result has no
        // padding in front and can be compared with the dump directly.
        QCOMPARE(run("objcopy", {"-I", format == "hex" ? "ihex" : "srec", "-O", "binary", outPath, back}, &log), 0);
        QFile backFile(back);
        QVERIFY(backFile.open(QIODevice::ReadOnly));
        QVERIFY(backFile.readAll() == dump);
    }
};

QTEST_GUILESS_MAIN(TstImageWriters)
#include "tst_imagewriters.moc"
