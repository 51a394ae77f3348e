// What the HEX and S-record readers find at every address of random sparse
// layouts: written by our own writers (chunks in random order, several passes,
// so segments hold several runs), and by srec_cat and objcopy (short and long
// records, which run across 64 KiB boundaries; S1, S2 and S3 records in one
// file), each file checked with srec_cmp to hold the layout. A failure names
// the seed that made the layout.
#include "imagetestutil.h"

#include "images/hex_writer.h"
#include "images/hexfile.h"
#include "images/srec_writer.h"
#include "images/srecfile.h"
#include "model/vxmodelexception.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

using namespace Vexmor::Model;
using namespace Vexmor::VxpModel;
using namespace ImageTest;

namespace {

using Bytes = std::map<quint32, quint8>;

struct Region
{
    quint32 address;
    QByteArray bytes;
};

// A layout: some supervisory-flash bytes (every reader needs them) and
// regions elsewhere, many of them across 64 KiB boundaries or within a few
// bytes of one. `low` adds regions below 16 MiB, where srec_cat writes S1 and
// S2 records.
QList<Region> randomLayout(quint32 seed, bool low)
{
    std::mt19937 random(seed);
    const auto below = [&](quint32 n) { return quint32(random() % n); };
    const auto bytes = [&](int size) {
        QByteArray b(size, Qt::Uninitialized);
        for (char& c : b)
            c = char(random());
        return b;
    };

    QList<Region> regions;
    const quint32 sflashOffset = below(0xE000);
    regions.append({0x16000000 + sflashOffset, bytes(1 + int(below(0x2000)))});

    QList<quint32> windows;
    for (int i = 0; i < 4; ++i)
        windows << 0x10000000 + below(48) * 0x10000 << 0x20000 + below(0xFFD0) * 0x10000;
    if (low)
        windows << 0x00000000 << 0x00010000 << 0x000F0000 << 0x00FF0000;

    const int count = 6 + int(below(8));
    while (regions.size() < count) {
        const quint32 window = windows[int(below(quint32(windows.size())))];
        const quint32 kind = below(10);
        quint32 offset = kind < 4 ? 0x10000 - 1 - below(300) : kind < 6 ? below(4) : below(0x10000);
        const int size = kind == 9 ? 1 + int(below(3)) : 1 + int(below(3000));
        // Address 0 cannot be read; the supervisory flash and its neighbours
        // keep to themselves (a HEX segment there must not spill over).
        if (window == 0 && offset < 0x10)
            offset = 0x10;
        const quint64 start = quint64(window) + offset;
        const quint64 end = start + quint64(size);
        if (end >= 0xFFFFFFFFull || (end > 0x15FF0000 && start < 0x16020000))
            continue;
        const bool overlaps = std::any_of(regions.cbegin(), regions.cend(), [&](const Region& r) {
            return start <= r.address + quint64(r.bytes.size()) && r.address <= end;
        });
        if (!overlaps)
            regions.append({quint32(start), bytes(size)});
    }
    return regions;
}

Bytes bytesOf(const QList<Region>& regions)
{
    Bytes all;
    for (const Region& r : regions) {
        for (int i = 0; i < r.bytes.size(); ++i)
            all[r.address + quint32(i)] = quint8(r.bytes[i]);
    }
    return all;
}

// The layout through a writer as the read-back conversion drives it, but with
// the regions cut into chunks of random sizes, in random order, one or two to
// a pass: every pass writes its own extended linear address records.
std::string writeShuffled(image_writer& writer, const QList<Region>& regions, quint32 seed)
{
    std::mt19937 random(seed ^ 0x5A5A5A5Au);
    QList<Region> chunks;
    for (const Region& r : regions) {
        for (int done = 0; done < r.bytes.size();) {
            const int size = std::min(r.bytes.size() - done, 1 + int(random() % 1500));
            chunks.append({r.address + quint32(done), r.bytes.mid(done, size)});
            done += size;
        }
    }
    std::shuffle(chunks.begin(), chunks.end(), random);
    std::string text;
    writer.process_header(text);
    for (int i = 0; i < chunks.size();) {
        const int inPass = 1 + int(random() % 2);
        for (int k = 0; k < inPass && i < chunks.size(); ++k, ++i) {
            const QByteArray& b = chunks[i].bytes;
            writer.add_chunk(std::vector<uint8_t>(b.begin(), b.end()), chunks[i].address);
        }
        writer.process_next(text);
    }
    writer.process_footer(text);
    return text;
}

// The bytes the reader gives at address & ~3 and the three after it: absent
// where its dword text holds NUL characters or the address is not found.
QString compareDword(ImageParser::ImageParser& reader, quint32 address, const Bytes& expected)
{
    address &= ~3u;
    if (address == 0 || address > 0xFFFFFFF8u)
        return QString();
    QByteArray text(8, '\0');
    try {
        text = reader.readDword(address);
    } catch (const Exception& e) {
        if (e.code != ErrorCode::NotFound)
            return QStringLiteral("0x%1: %2").arg(address, 8, 16, QLatin1Char('0')).arg(e.message);
    }
    if (text.size() != 8)
        return QStringLiteral("0x%1: dword text of %2 characters").arg(address, 8, 16, QLatin1Char('0')).arg(text.size());
    for (int i = 0; i < 4; ++i) {
        // The text is most significant byte first: the byte at address + i
        // is the pair 3 - i.
        const QByteArray pair = text.mid(2 * (3 - i), 2);
        const auto it = expected.find(address + quint32(i));
        const QString want = it == expected.end() ? QStringLiteral("none")
                                                  : QStringLiteral("%1").arg(it->second, 2, 16, QLatin1Char('0'));
        const QString got = pair == QByteArray(2, '\0') ? QStringLiteral("none") : QString::fromLatin1(pair).toLower();
        if (got != want)
            return QStringLiteral("byte at 0x%1: %2, expected %3")
                .arg(address + quint32(i), 8, 16, QLatin1Char('0'))
                .arg(got, want);
    }
    return QString();
}

// Every dword of every region and around it, and addresses at random in the
// windows the layout touches.
QString compareView(ImageParser::ImageParser& reader, const QList<Region>& regions, const Bytes& expected,
                    quint32 seed)
{
    std::mt19937 random(seed + 1);
    QList<quint32> addresses;
    for (const Region& r : regions) {
        const quint64 end = r.address + quint64(r.bytes.size());
        for (quint64 a = quint64(r.address & ~3u) - 8; a < end + 8; a += 4)
            addresses << quint32(a);
        for (int i = 0; i < 64; ++i)
            addresses << ((r.address & ~0xFFFFu) | (random() & 0xFFFFu));
    }
    for (quint32 address : qAsConst(addresses)) {
        const QString fault = compareDword(reader, address, expected);
        if (!fault.isEmpty())
            return fault;
    }
    return QString();
}

std::unique_ptr<ImageParser::ImageParser> open(const QString& path)
{
    if (path.endsWith(QLatin1String(".hex")))
        return std::make_unique<ImageParser::HexFile>(path, true);
    return std::make_unique<ImageParser::SrecFile>(path, true);
}

QStringList format(const QString& path)
{
    return path.endsWith(QLatin1String(".hex")) ? QStringList{path, "-intel"} : QStringList{path};
}

} // namespace

class TstImageContent : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const std::string& text)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Reads the file and compares what the reader finds with the layout.
    void check(const QString& path, const QList<Region>& regions, quint32 seed)
    {
        const Bytes expected = bytesOf(regions);
        try {
            const auto reader = open(path);
            const QString fault = compareView(*reader, regions, expected, seed);
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("seed %1, %2: %3").arg(seed).arg(path, fault)));
        } catch (const Exception& e) {
            QFAIL(qPrintable(QStringLiteral("seed %1, %2: %3").arg(seed).arg(path, e.message)));
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void ourWriters_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("suffix");
        for (quint32 seed = 1; seed <= 12; ++seed) {
            for (const char* suffix : {"hex", "srec"})
                QTest::newRow(qPrintable(QStringLiteral("seed %1, %2").arg(seed).arg(suffix))) << seed << suffix;
        }
    }
    void ourWriters()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, suffix);
        const QList<Region> regions = randomLayout(seed, seed % 3 == 0);
        std::unique_ptr<image_writer> writer;
        if (suffix == "hex")
            writer = std::make_unique<hex_writer>();
        else
            writer = std::make_unique<srec_writer>();
        const QString path = write(QStringLiteral("ours-%1.%2").arg(seed).arg(suffix), writeShuffled(*writer, regions, seed));
        check(path, regions, seed);
    }

    void peerFiles_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("command"); // %in and %out stand for the files
        const QList<QPair<QString, QStringList>> peers = {
            {"srec_cat-obs16.hex", {"srec_cat", "%in", "-o", "%out", "-intel", "-obs=16"}},
            {"srec_cat-obs255.hex", {"srec_cat", "%in", "-o", "%out", "-intel", "-obs=255"}},
            {"srec_cat-obs16.srec", {"srec_cat", "%in", "-o", "%out", "-obs=16"}},
            {"srec_cat-obs250.srec", {"srec_cat", "%in", "-o", "%out", "-obs=250"}},
            {"objcopy.hex", {"objcopy", "-I", "srec", "-O", "ihex", "%in", "%out"}},
        };
        for (quint32 seed = 101; seed <= 106; ++seed) {
            for (const auto& peer : peers)
                QTest::newRow(qPrintable(QStringLiteral("seed %1, %2").arg(seed).arg(peer.first)))
                    << seed << peer.first << peer.second;
        }
    }
    void peerFiles()
    {
        QFETCH(quint32, seed);
        QFETCH(QString, name);
        QFETCH(QStringList, command);
        const QList<Region> regions = randomLayout(seed, seed % 2 == 0);
        srec_writer writer;
        const QString in = write(QStringLiteral("peer-in-%1-%2.srec").arg(seed).arg(name),
                                 writeShuffled(writer, regions, seed));
        const QString out = m_dir.filePath(QStringLiteral("%1-%2").arg(seed).arg(name));
        command.replaceInStrings(QStringLiteral("%in"), in);
        command.replaceInStrings(QStringLiteral("%out"), out);
        const QString program = command.takeFirst();
        QByteArray output;
        QVERIFY2(run(program, command, &output) == 0, output.constData());
        // srec_cmp's word that the peer's file holds the layout.
        QVERIFY2(run("srec_cmp", format(in) + format(out), &output) == 0, output.constData());
        check(out, regions, seed);
    }
};

QTEST_GUILESS_MAIN(TstImageContent)
#include "tst_imagecontent.moc"
