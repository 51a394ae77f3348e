// The XQIF layout walk end to end: memory layouts linked into ELF images by
// ld, converted to Intel HEX and S-records by objcopy and srec_cat (with
// short and long records, which run across 64 KiB boundaries), and written by
// our own writers; every reader finds the same banks.
#include "imagetestutil.h"

#include "images/elffile.h"
#include "images/hex_writer.h"
#include "images/hexfile.h"
#include "images/srec_writer.h"
#include "images/srecfile.h"
#include "model/vxmodelexception.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Vexmor::Model;
using namespace Vexmor::VxpModel;
using namespace ImageTest;

namespace {

// Two PT_LOAD headers give each region a program segment of its own. The input section names must
// match those that link() gives with --rename-section, or the output sections stay empty. The main
// flash address is padded to eight hex digits, so 0x10000000 is written as 10000000, while the
// sflash address is fixed and matches the one in writeWith.
QString linkerScript(quint32 mainFlashAddress)
{
    return QStringLiteral("PHDRS { mainflash PT_LOAD; sflash PT_LOAD; }\n"
                          "SECTIONS {\n"
                          "  .mainflash 0x%1 : { *(.mainflash) } :mainflash\n"
                          "  .sflash 0x16000000 : { *(.sflash) } :sflash\n"
                          "}\n")
        .arg(mainFlashAddress, 8, 16, QLatin1Char('0'));
}

// WriteOnly by itself truncates an existing file. A short write counts as a failure, just as a
// failed open does.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Follows the order the writers need: header, then each region added and written at once, then the
// footer. The calls append to `text`, so it must not be cleared in between. A failing QVERIFY
// leaves only this function, but is still recorded against the running test.
void writeWith(image_writer& writer, const QString& path, const Layout& layout)
{
    std::string text;
    writer.process_header(text);
    for (const auto& region : {qMakePair(layout.mainFlash, layout.mainFlashAddress),
                               qMakePair(layout.sflash, quint32(0x16000000))}) {
        // The writer takes a byte vector, so each region is copied; the layout stays intact for
        // the other writer and for the comparison in walk().
        writer.add_chunk(std::vector<uint8_t>(region.first.begin(), region.first.end()), region.second);
        writer.process_next(text);
    }
    writer.process_footer(text);
    QVERIFY(writeFile(path, QByteArray::fromStdString(text)));
}

// The files of every layout, made in initTestCase: name, then how.
const QStringList ImageNames = {
    "layout32.elf", "layout64.elf", "objcopy.hex", "objcopy.srec", "srec_cat.hex", "srec_cat.srec",
    "srec_cat-obs16.hex", "srec_cat-obs16.srec", "srec_cat-obs255.hex", "srec_cat-obs250.srec",
    "ours.hex", "ours.srec",
};

} // namespace

// initTestCase makes every file once, by chaining ld, objcopy, srec_cat and the project's writers,
// and the tests then only read them. walk() compares what each reader finds with the banks stored
// in the layout. The other two tests look at the peers' text itself, to confirm that it has the
// forms the walk is meant to cover. If making the files fails, QTest runs none of the tests.
class TstImageLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The keys serve as row names, as folder names through file(), and as the literals in the last
    // two tests, so a renamed key has to change there too.
    QMap<QString, Layout> m_layouts{{"two banks", twoBankLayout()}, {"straddling windows", straddlingLayout()}};

    // Spaces become hyphens, so "two banks" and "ours.hex" give two-banks/ours.hex below the
    // temporary folder. The name is copied first because replace works in place.
    QString file(const QString& layout, const QString& name) const
    {
        return m_dir.filePath(QString(layout).replace(' ', '-') + '/' + name);
    }

    // Wraps each region's raw bytes in an object file and links both by the script. The object
    // names carry the emulation, so the 32-bit and 64-bit builds in the same folder do not
    // overwrite each other. It needs the .bin files and layout.ld to exist already.
    void link(const QString& layout, const QString& elf, const QString& objectFormat, const QString& arch,
              const QString& emulation)
    {
        for (const QString& region : {QStringLiteral("mainflash"), QStringLiteral("sflash")}) {
            QByteArray out;
            // For binary input objcopy puts all bytes into .data. The rename gives the name the
            // linker script selects, and the flags alloc, load and contents keep the bytes in a
            // loadable segment.
            QCOMPARE(run(QStringLiteral("objcopy"),
                         {"-I", "binary", "-O", objectFormat, "-B", arch, "--rename-section",
                          ".data=." + region + ",alloc,load,readonly,data,contents", file(layout, region + ".bin"),
                          file(layout, region + "-" + emulation + ".o")},
                         &out),
                     0);
        }
        QByteArray out;
        // The images hold data and no start symbol, so the entry point is given as 0 outright.
        QCOMPARE(run(QStringLiteral("ld"),
                     {"-m", emulation, "-T", file(layout, "layout.ld"), "-e", "0", "-o", elf,
                      file(layout, "mainflash-" + emulation + ".o"), file(layout, "sflash-" + emulation + ".o")},
                     &out),
                 0);
    }

    // Each step feeds the next: the folder, then the raw regions and the script, then the two ELF
    // files, then the conversions. Only the writers at the end start from the layout itself.
    void makeImages(const QString& name, const Layout& layout)
    {
        QVERIFY(QDir(m_dir.path()).mkpath(QString(name).replace(' ', '-')));
        const auto f = [&](const QString& n) { return file(name, n); };
        QVERIFY(writeFile(f("sflash.bin"), layout.sflash));
        QVERIFY(writeFile(f("mainflash.bin"), layout.mainFlash));
        QVERIFY(writeFile(f("layout.ld"), linkerScript(layout.mainFlashAddress).toLatin1()));
        link(name, f("layout32.elf"), "elf32-i386", "i386", "elf_i386");
        link(name, f("layout64.elf"), "elf64-x86-64", "i386:x86-64", "elf_x86_64");

        // The list order is a dependency order: the first two commands make objcopy.hex and
        // objcopy.srec, which the srec_cat commands read. --srec-forceS3 and -address-length=4 ask
        // for four-byte addresses. The -obs limits differ because an S3 count also covers four
        // address bytes and the checksum, so 250 data bytes give 255, the most one byte holds; a
        // HEX count covers data alone and can reach 255.
        const QList<QStringList> commands = {
            {"objcopy", "-O", "ihex", f("layout32.elf"), f("objcopy.hex")},
            {"objcopy", "-O", "srec", "--srec-forceS3", f("layout32.elf"), f("objcopy.srec")},
            // srec_cat ends its S-records with an S5 count record and no S7.
            {"srec_cat", f("objcopy.hex"), "-intel", "-o", f("srec_cat.srec"), "-address-length=4"},
            {"srec_cat", f("objcopy.srec"), "-o", f("srec_cat.hex"), "-intel"},
            {"srec_cat", f("objcopy.srec"), "-o", f("srec_cat-obs16.hex"), "-intel", "-obs=16"},
            {"srec_cat", f("objcopy.srec"), "-o", f("srec_cat-obs16.srec"), "-obs=16"},
            {"srec_cat", f("objcopy.srec"), "-o", f("srec_cat-obs255.hex"), "-intel", "-obs=255"},
            {"srec_cat", f("objcopy.srec"), "-o", f("srec_cat-obs250.srec"), "-obs=250"},
        };
        // Taken by value, since takeFirst removes the program name and leaves its arguments. What
        // the tool printed becomes the failure message.
        for (QStringList command : commands) {
            const QString program = command.takeFirst();
            QByteArray out;
            QVERIFY2(run(program, command, &out) == 0, out.constData());
        }

        hex_writer hex;
        writeWith(hex, f("ours.hex"), layout);
        srec_writer srec;
        writeWith(srec, f("ours.srec"), layout);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The map is walked in key order; each layout has its own folder, so neither depends on
        // the other.
        for (auto it = m_layouts.cbegin(); it != m_layouts.cend(); ++it)
            makeImages(it.key(), it.value());
    }

    void walk_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("name");
        // Every layout is paired with every file name: 2 layouts and 12 names make 24 rows.
        for (const QString& layout : m_layouts.keys()) {
            for (const QString& name : ImageNames)
                QTest::newRow(qPrintable(layout + ": " + name)) << layout << name;
        }
    }
    void walk()
    {
        QFETCH(QString, layout);
        QFETCH(QString, name);
        const QString path = file(layout, name);
        QList<FlashBank> banks;
        // Opening the reader is inside the try as well, so an exception from a constructor fails
        // this row with its message instead of ending the run.
        try {
            std::unique_ptr<ImageParser::ImageParser> reader;
            if (name.endsWith(".elf"))
                reader.reset(new ImageParser::ElfFile(path));
            else if (name.endsWith(".hex"))
                reader.reset(new ImageParser::HexFile(path, true));
            else
                reader.reset(new ImageParser::SrecFile(path, true));
            // From here on the format no longer matters: the three readers are used through their
            // common base, and the same expectations hold for all of them.
            banks = reader->parseXQIFConfig();
        } catch (const Exception& e) {
            QFAIL(qPrintable(e.message));
        }

        const QList<FlashBank> expected = m_layouts.value(layout).banks;
        // The sizes are compared first, and a mismatch returns, so the loop below cannot index
        // past the end of `expected`. Banks must also come in the layout's order.
        QCOMPARE(banks.size(), expected.size());
        for (int i = 0; i < banks.size(); ++i) {
            QCOMPARE(banks[i], expected[i]);
            QCOMPARE(banks[i].name, QStringLiteral("QSPI bank"));
            QVERIFY(banks[i].isXqifBank());
        }
    }

    void srecCatEndsWithCountRecord()
    {
        // Keeps the walk over this file meaningful: it covers S-records that close with a count
        // record, which would be lost if srec_cat ended the file in another way.
        QFile f(file("two banks", "srec_cat.srec"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Without trimmed, the final newline would make the last element an empty string instead
        // of the last record.
        const QList<QByteArray> text = f.readAll().trimmed().split('\n');
        QVERIFY(text.last().startsWith("S5"));
    }

    // The straddling layout is only a test when the peers' records do run
    // across the windows' ends.
    void longRecordsRunAcrossWindowEnds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("HEX, 16 bytes") << "srec_cat-obs16.hex";
        QTest::newRow("HEX, 255 bytes") << "srec_cat-obs255.hex";
        QTest::newRow("S-records, 16 bytes") << "srec_cat-obs16.srec";
        QTest::newRow("S-records, 250 bytes") << "srec_cat-obs250.srec";
    }
    void longRecordsRunAcrossWindowEnds()
    {
        QFETCH(QString, name);
        QFile f(file("straddling windows", name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        int crossing = 0;
        for (const QByteArray& line : f.readAll().split('\n')) {
            bool ok = false;
            // In a HEX line the count stands at character 1, the 16-bit offset at 3 and the type
            // at 7, where 00 means data.
            if (line.startsWith(':') && line.mid(7, 2) == "00") {
                const unsigned count = line.mid(1, 2).toUInt(&ok, 16);
                // The comparison is made before the addition to `crossing`, so each such record
                // adds one. Offset FFF8 with 16 bytes ends at 0x10008 and counts; FFF0 with 16
                // ends exactly at 0x10000 and does not.
                crossing += line.mid(3, 4).toUInt(&ok, 16) + count > 0x10000;
            } else if (line.startsWith("S3")) {
                const unsigned count = line.mid(2, 2).toUInt(&ok, 16);
                const unsigned address = line.mid(4, 8).toUInt(&ok, 16);
                // The S3 count includes four address bytes and one checksum byte, hence the 5: a
                // count of 0x15 is 21, which leaves 16 data bytes. Only the low 16 bits of the
                // address matter for the distance to the next 64 KiB boundary.
                crossing += (address & 0xFFFF) + count - 5 > 0x10000;
            }
        }
        // One crossing record is enough. With none, the straddling rows of walk() would pass
        // without testing a record that spans two windows.
        QVERIFY(crossing > 0);
    }
};

QTEST_GUILESS_MAIN(TstImageLayout)
#include "tst_imagelayout.moc"
