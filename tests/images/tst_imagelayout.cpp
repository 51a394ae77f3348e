// The XQIF layout walk end to end: one memory layout, linked into ELF images
// by ld, converted to Intel HEX and S-records by objcopy and srec_cat, and
// written by our own writers; every reader finds the same two banks.
#include "imagetestutil.h"

#include "images/elffile.h"
#include "images/hex_writer.h"
#include "images/hexfile.h"
#include "images/srec_writer.h"
#include "images/srecfile.h"
#include "model/vxmodelexception.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Vexmor::Model;
using namespace Vexmor::VxpModel;
using namespace ImageTest;

namespace {

const char* const LinkerScript = R"(PHDRS { mainflash PT_LOAD; sflash PT_LOAD; }
SECTIONS {
  .mainflash 0x10000000 : { *(.mainflash) } :mainflash
  .sflash 0x16000000 : { *(.sflash) } :sflash
}
)";

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

void writeWith(image_writer& writer, const QString& path, const Layout& layout)
{
    std::string text;
    writer.process_header(text);
    for (const auto& region : {qMakePair(layout.mainFlash, Layout::MainFlashStart),
                               qMakePair(layout.sflash, quint32(0x16000000))}) {
        writer.add_chunk(std::vector<uint8_t>(region.first.begin(), region.first.end()), region.second);
        writer.process_next(text);
    }
    writer.process_footer(text);
    QVERIFY(writeFile(path, QByteArray::fromStdString(text)));
}

} // namespace

class TstImageLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    Layout m_layout = twoBankLayout();

    QString file(const QString& name) const { return m_dir.filePath(name); }

    void link(const QString& elf, const QString& objectFormat, const QString& arch, const QString& emulation)
    {
        for (const QString& region : {QStringLiteral("mainflash"), QStringLiteral("sflash")}) {
            QByteArray out;
            QCOMPARE(run(QStringLiteral("objcopy"),
                         {"-I", "binary", "-O", objectFormat, "-B", arch, "--rename-section",
                          ".data=." + region + ",alloc,load,readonly,data,contents", file(region + ".bin"),
                          file(region + "-" + emulation + ".o")},
                         &out),
                     0);
        }
        QByteArray out;
        QCOMPARE(run(QStringLiteral("ld"),
                     {"-m", emulation, "-T", file("layout.ld"), "-e", "0", "-o", elf,
                      file("mainflash-" + emulation + ".o"), file("sflash-" + emulation + ".o")},
                     &out),
                 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(file("sflash.bin"), m_layout.sflash));
        QVERIFY(writeFile(file("mainflash.bin"), m_layout.mainFlash));
        QVERIFY(writeFile(file("layout.ld"), LinkerScript));
        link(file("layout32.elf"), "elf32-i386", "i386", "elf_i386");
        link(file("layout64.elf"), "elf64-x86-64", "i386:x86-64", "elf_x86_64");

        QByteArray out;
        QCOMPARE(run("objcopy", {"-O", "ihex", file("layout32.elf"), file("objcopy.hex")}, &out), 0);
        QCOMPARE(run("objcopy", {"-O", "srec", "--srec-forceS3", file("layout32.elf"), file("objcopy.srec")}, &out),
                 0);
        // srec_cat ends its S-records with an S5 count record and no S7.
        QCOMPARE(run("srec_cat", {file("objcopy.hex"), "-intel", "-o", file("srec_cat.srec"), "-address-length=4"},
                     &out),
                 0);
        QCOMPARE(run("srec_cat", {file("objcopy.srec"), "-o", file("srec_cat.hex"), "-intel"}, &out), 0);

        hex_writer hex;
        writeWith(hex, file("ours.hex"), m_layout);
        srec_writer srec;
        writeWith(srec, file("ours.srec"), m_layout);
    }

    void walk_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("ELF32 linked by ld") << "layout32.elf";
        QTest::newRow("ELF64 linked by ld") << "layout64.elf";
        QTest::newRow("HEX from objcopy") << "objcopy.hex";
        QTest::newRow("S-records from objcopy") << "objcopy.srec";
        QTest::newRow("HEX from srec_cat") << "srec_cat.hex";
        QTest::newRow("S-records from srec_cat") << "srec_cat.srec";
        QTest::newRow("HEX from our writer") << "ours.hex";
        QTest::newRow("S-records from our writer") << "ours.srec";
    }
    void walk()
    {
        QFETCH(QString, name);
        const QString path = file(name);
        std::unique_ptr<ImageParser::ImageParser> reader;
        if (name.endsWith(".elf"))
            reader.reset(new ImageParser::ElfFile(path));
        else if (name.endsWith(".hex"))
            reader.reset(new ImageParser::HexFile(path, true));
        else
            reader.reset(new ImageParser::SrecFile(path, true));

        const QList<FlashBank> banks = reader->parseXQIFConfig();
        QCOMPARE(banks.size(), m_layout.banks.size());
        for (int i = 0; i < banks.size(); ++i) {
            QCOMPARE(banks[i], m_layout.banks[i]);
            QCOMPARE(banks[i].name, QStringLiteral("QSPI bank"));
            QVERIFY(banks[i].isXqifBank());
        }
    }

    void srecCatEndsWithCountRecord()
    {
        QFile f(file("srec_cat.srec"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> text = f.readAll().trimmed().split('\n');
        QVERIFY(text.last().startsWith("S5"));
    }
};

QTEST_GUILESS_MAIN(TstImageLayout)
#include "tst_imagelayout.moc"
