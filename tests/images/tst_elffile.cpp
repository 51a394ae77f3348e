// The ELF reader on small images built here: loading, segment selection and
// reads from the bytes the file supplies.
#include "imagetestutil.h"

#include "images/elffile.h"
#include "model/vxmodelexception.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Vexmor::Model;
using namespace ImageTest;
using Vexmor::VxpModel::ImageParser::ElfFile;

namespace {
// A memorySize of 0 means the segment is as large in memory as its bytes; the last member, 0,
// leaves the file size truthful.
ElfSegment segment(quint64 address, const QByteArray& bytes, quint64 memorySize = 0)
{
    return ElfSegment{address, memorySize ? memorySize : quint64(bytes.size()), bytes, 0};
}
const ElfSegment MainFlash = segment(0x10000000, counting(0x40));
// Twelve bytes of padding put 0x1F at 0x16007C0C and 5 at 0x16007C10; the segment is 20 bytes
// long.
const ElfSegment Sflash = segment(0x16007C00, QByteArray(12, '\0') + le32(0x1F) + le32(5));
} // namespace

// Each case builds an image with buildElf32(), stores it through write() and opens it with
// ElfFile, whose constructor already parses and checks the file. Errors are therefore caught
// either from construction, by failure(), or from a later read, by readFails().
class TstElfFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the files, since all cases and data rows share one directory.
    int m_files = 0;

    QString write(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("image%1.elf").arg(++m_files));
        QFile f(path);
        // Aborts the whole run, because a helper that returns a path cannot use the QtTest checks
        // that return from a test function.
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Returns the exception the constructor threw, or a default one when the file was accepted; an
    // empty message therefore means success.
    static Exception failure(const QString& path)
    {
        try {
            ElfFile reader(path);
        } catch (const Exception& e) {
            return e;
        }
        return Exception();
    }

    // Counterpart of failure() for a reader that is already open; the reader is passed by
    // reference so that the caller can go on using it.
    static Exception readFails(ElfFile& reader, const QString& address)
    {
        try {
            reader.readDword(address);
        } catch (const Exception& e) {
            return e;
        }
        return Exception();
    }

private slots:
    void readsDwords()
    {
        ElfFile reader(write(buildElf32({MainFlash, Sflash})));
        // Results are the little-endian value in lower-case hex without leading zeros: 1F 00 00 00
        // reads as 1f, and 04 05 06 07 as 7060504. Addresses are taken with or without 0x, in
        // either case, or as a number.
        QCOMPARE(reader.readDword(QStringLiteral("16007c0c")), QByteArray("1f"));
        QCOMPARE(reader.readDword(QStringLiteral("0x16007C10")), QByteArray("5"));
        QCOMPARE(reader.readDword(QStringLiteral("10000004")), QByteArray("7060504"));
        // The last whole dword of the 0x40-byte segment, which checks the upper bound from the
        // inside.
        QCOMPARE(reader.readDword(0x1000003Cu), QByteArray("3f3e3d3c"));
        // Address 0 is rejected as bad input, with a different code from an address that merely
        // lies in no segment.
        const Exception e = readFails(reader, QStringLiteral("0"));
        QCOMPARE(e.message, QStringLiteral("Bad address value: 0x0"));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }

    void bigEndianIsRefused()
    {
        // Must be registered before the reader is built. QtTest fails a case whose expected
        // message never comes, so these lines also check that class and encoding are logged.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("ELF file class :.*ELF32")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("ELF file encoding :.*Big endian")));
        const Exception e = failure(write(buildElf32({MainFlash, Sflash}, true)));
        QCOMPARE(e.message, QStringLiteral("Only little-endian ELF images are supported"));
        QCOMPARE(e.code, ErrorCode::UnsupportedEndianness);
    }

    void segmentSelection_data()
    {
        QTest::addColumn<QList<quint64>>("addresses"); // with MainFlash-sized segments
        QTest::addColumn<QList<quint64>>("sizes");
        QTest::addColumn<QString>("missing");           // empty: accepted
        QTest::newRow("main flash only") << QList<quint64>{0x10000000} << QList<quint64>{0x40}
                                         << "Sflash section not found in ELF image";
        QTest::newRow("sflash only") << QList<quint64>{0x16000000} << QList<quint64>{0x40}
                                     << "Main flash section not found in ELF image";
        // With both sections absent the sflash one is reported, which fixes the order of the two
        // checks.
        QTest::newRow("neither") << QList<quint64>{0x20000000} << QList<quint64>{0x40}
                                 << "Sflash section not found in ELF image";
        // This row and the next pin the size limit: 8 bytes do not count as main flash, 9 do.
        QTest::newRow("main flash of 8 bytes is ignored")
            << QList<quint64>{0x16000000, 0x10000000} << QList<quint64>{0x40, 8}
            << "Main flash section not found in ELF image";
        QTest::newRow("main flash of 9 bytes") << QList<quint64>{0x16000000, 0x10000000}
                                               << QList<quint64>{0x40, 9} << QString();
        // The sflash segment ends at 0x160FFF40, still below 0x16100000, the address the next row
        // uses as the first one outside.
        QTest::newRow("anywhere in the sflash megabyte")
            << QList<quint64>{0x160FFF00, 0x10FFF000} << QList<quint64>{0x40, 0x40} << QString();
        QTest::newRow("next megabyte is not sflash")
            << QList<quint64>{0x16100000, 0x10000000} << QList<quint64>{0x40, 0x40}
            << "Sflash section not found in ELF image";
    }
    void segmentSelection()
    {
        QFETCH(QList<quint64>, addresses);
        QFETCH(QList<quint64>, sizes);
        QFETCH(QString, missing);
        QList<ElfSegment> segments;
        // Addresses and sizes are paired by index, so both lists of a row need the same length.
        for (int i = 0; i < addresses.size(); ++i)
            segments.append(segment(addresses[i], counting(int(sizes[i]))));
        const Exception e = failure(write(buildElf32(segments)));
        // An empty message is what failure() gives for an accepted file.
        if (missing.isEmpty()) {
            QCOMPARE(e.message, QString());
        } else {
            QCOMPARE(e.message, QStringLiteral("Failed to parse XQIF configuration: ") + missing);
            QCOMPARE(e.code, ErrorCode::NotFound);
        }
    }

    void readsOnlyFileBytes()
    {
        // 16 bytes in the file, 64 in memory.
        ElfFile reader(write(buildElf32({MainFlash, segment(0x16000000, counting(16), 0x40)})));
        QCOMPARE(reader.readDword(QStringLiteral("1600000c")), QByteArray("f0e0d0c"));
        // The first address starts inside the file bytes but needs two beyond them, the second is
        // the first byte past them, and the third exists only in the memory size.
        for (const char* address : {"1600000e", "16000010", "16000020"}) {
            const Exception e = readFails(reader, QString::fromLatin1(address));
            QCOMPARE(e.message, QStringLiteral("Address [0x%1] not found in ELF image").arg(address));
            QCOMPARE(e.code, ErrorCode::NotFound);
        }
        QCOMPARE(reader.readDword(QStringLiteral("16000000")), QByteArray("3020100")); // still usable
    }

    void notAnElfImage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("this is no ELF image\n");
        QTest::newRow("empty") << QByteArray();
        // Twenty bytes keep the identification but cut the 52-byte header short.
        QTest::newRow("truncated header") << buildElf32({MainFlash, Sflash}).left(20);
        QByteArray noClass = buildElf32({MainFlash, Sflash});
        // Byte 4 of the identification is the file class; 0 is neither 32-bit nor 64-bit.
        noClass[4] = 0;
        QTest::newRow("no class") << noClass;
        QByteArray table = buildElf32({MainFlash, Sflash});
        // Keeps the 52-byte header, the first 32-byte program header and 8 bytes of the second,
        // while the header still announces two.
        table.truncate(52 + 40);
        QTest::newRow("program headers cut off") << table;
    }
    void notAnElfImage()
    {
        QFETCH(QByteArray, content);
        const QString path = write(content);
        const Exception e = failure(path);
        QCOMPARE(e.message, QStringLiteral("Can't find or process ELF file : ") + path);
        QCOMPARE(e.code, ErrorCode::OperationFailed);
    }

    void missingFile()
    {
        // filePath() only composes the name, and write() never uses this one, so the file does not
        // exist.
        const QString path = m_dir.filePath(QStringLiteral("missing.elf"));
        const Exception e = failure(path);
        QCOMPARE(e.message, QStringLiteral("Can't find or process ELF file : ") + path);
        QCOMPARE(e.code, ErrorCode::OperationFailed);
    }

    void segmentPastTheFileEnd()
    {
        ElfSegment claimsMore = Sflash;
        // Sflash is stored last, so one byte too many already passes the end: it starts at 52 + 64
        // + 64 = 180 and claims 21 bytes of a 200-byte file. The same claim on MainFlash would
        // only reach into the bytes of Sflash.
        claimsMore.claimedFileSize = quint64(Sflash.bytes.size()) + 1;
        const QString path = write(buildElf32({MainFlash, claimsMore}));
        const Exception e = failure(path);
        // Segments are counted from 0 in the message, so 1 is the second.
        QCOMPARE(e.message, QStringLiteral("Segment 1 of ELF file %1 reaches past the end of the file").arg(path));
        QCOMPARE(e.code, ErrorCode::InvalidInput);
    }
};

// Runs with a QCoreApplication, so no display is needed. The test class is declared in a source
// file, which is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(TstElfFile)
#include "tst_elffile.moc"
