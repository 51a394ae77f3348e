/*
 * Makes programming files for tests, well-formed and damaged, by running the external objcopy tool
 * and then cutting or extending its output. loaderCases pairs each kind of file with the refusal
 * expected for it, and writeLoaderFile produces the file: the raw bytes go into a temporary
 * folder, objcopy converts them there, and the edited result is written to the caller's path.
 * Errors travel as text, empty meaning success, and the first one ends the work.
 */
#include "loadercases.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace OocdTest {

namespace {

const int ToolWaitMs = 30000;

QString objcopy(const QStringList& args)
{
    QProcess p;
    // With both channels merged, the failure text below also carries what objcopy wrote to its
    // error channel.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("objcopy"), args);
    if (!p.waitForFinished(ToolWaitMs))
        return QStringLiteral("objcopy did not end within %1 ms").arg(ToolWaitMs);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("objcopy failed: %1").arg(QString::fromLocal8Bit(p.readAll()));
    return {};
}

// A short write counts as a failure too, not just a file that cannot be opened.
QString writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    return {};
}

// An unreadable file and an empty one look the same here; writeLoaderFile treats both as a failure
// of objcopy.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first half of the file's records, each whole: a file whose end is lost.
QByteArray firstHalfOfRecords(const QByteArray& text)
{
    // Text that ends in a line feed splits into one extra, empty piece: four records give five
    // pieces, 5 / 2 = 2, and the first two records are kept.
    const QList<QByteArray> lines = text.split('\n');
    QByteArray out;
    for (int i = 0; i < lines.size() / 2; ++i)
        out += lines.at(i) + '\n';
    return out;
}

} // namespace

QList<LoaderCase> loaderCases()
{
    return {
        {"Intel HEX without its end-of-file record", LoaderFile::HexWithoutEnd, QStringLiteral("cut.hex"),
         QStringLiteral("premature end of IHEX file, no matching end-of-file record found")},
        {"S-record without its end record", LoaderFile::SrecWithoutEnd, QStringLiteral("cut.srec"),
         QStringLiteral("premature end of S19 file, no matching end-of-file record found")},
        {"ELF object without program headers", LoaderFile::RelocatableElf, QStringLiteral("object.elf"),
         QStringLiteral("invalid ELF file, no program headers")},
        {"Intel HEX with junk after its end", LoaderFile::HexWithTrailingJunk, QStringLiteral("junk.hex"),
         QStringLiteral("failed buffering IHEX image")},
        {"well-formed Intel HEX", LoaderFile::WellFormedHex, QStringLiteral("good.hex"), QString()},
        {"well-formed S-record", LoaderFile::WellFormedSrec, QStringLiteral("good.srec"), QString()},
    };
}

QString writeLoaderFile(LoaderFile file, const QByteArray& bytes, quint32 base, const QString& path)
{
    QTemporaryDir work;
    if (!work.isValid())
        return QStringLiteral("no temporary folder: %1").arg(work.errorString());
    const QString raw = work.filePath(QStringLiteral("data.bin"));
    QString failed = writeAll(raw, bytes);
    if (!failed.isEmpty())
        return failed;

    QString format;
    switch (file) {
    case LoaderFile::HexWithoutEnd:
    case LoaderFile::HexWithTrailingJunk:
    case LoaderFile::WellFormedHex:
        format = QStringLiteral("ihex");
        break;
    case LoaderFile::SrecWithoutEnd:
    case LoaderFile::WellFormedSrec:
        format = QStringLiteral("srec");
        break;
    case LoaderFile::RelocatableElf:
        // What objcopy makes of raw bytes is an object file, sections only.
        format = QStringLiteral("elf32-little");
        break;
    }
    const QString made = work.filePath(QStringLiteral("made"));
    // Raw binary input starts at address 0, so shifting the addresses by the base places the data
    // exactly there.
    failed = objcopy({QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), format,
                      QStringLiteral("--change-addresses"), QString::number(base), raw, made});
    if (!failed.isEmpty())
        return failed;
    QByteArray data = readAll(made);
    if (data.isEmpty())
        return QStringLiteral("objcopy wrote nothing to %1").arg(made);

    switch (file) {
    case LoaderFile::HexWithoutEnd:
    case LoaderFile::SrecWithoutEnd:
        data = firstHalfOfRecords(data);
        break;
    case LoaderFile::HexWithTrailingJunk:
        // A fixed pattern, so each run writes the same junk: 11, 48, 85 and so on, cut to eight
        // bits. As 37 is odd, the 256 steps give every byte value once.
        for (int i = 0; i < 256; ++i)
            data += char(i * 37 + 11);
        break;
    // The well-formed files and the ELF object go out just as objcopy made them.
    default:
        break;
    }
    return writeAll(path, data);
}

} // namespace OocdTest
