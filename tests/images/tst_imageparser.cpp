// The reader base: address helpers and the XQIF layout walk, driven through a
// reader that serves dwords from a table.
#include "images/imageparser.h"
#include "model/vxmodelexception.h"

#include <QMap>
#include <QtTest>

using namespace Vexmor::Model;
using Vexmor::VxpModel::ImageParser::ImageParser;

namespace {

// Stands in for a file: an address is looked up in `dwords`, whose values are hex text as a reader
// returns it, and each request is noted in `texts`. Tests fill the table, run a base class method
// and then compare both its result and the recorded order of reads.
class TableReader : public ImageParser
{
public:
    TableReader()
        : ImageParser(QStringLiteral("table"), true)
    {
    }
    QString getTag() const override { return QStringLiteral("[TableReader]"); }
    using ImageParser::readDword;
    // Overriding one overload hides the others of that name, so the using declaration above is
    // what keeps the number and byte-array forms callable. Those forms end up here, with the
    // address as text.
    QByteArray readDword(const QString& address) override
    {
        // Noted before the address is validated, so a refused request shows in the record too.
        texts.append(address);
        validateAddress(address);
        // Base 16 accepts a 0x prefix, so prefixed and bare spellings find the same entry.
        // validateAddress has already thrown for text that is not a number, so the missing ok flag
        // hides nothing.
        const unsigned a = address.toUInt(nullptr, 16);
        const auto it = dwords.constFind(a);
        if (it == dwords.constEnd())
            throw Exception(QStringLiteral("no dword at %1").arg(a, 0, 16), ErrorCode::NotFound);
        return it.value();
    }

    QMap<unsigned, QByteArray> dwords;
    QStringList texts;
    // Returned by dataCapacity as the image size, 1 MiB unless a test lowers it. The walk measures
    // the chip count against it.
    quint64 capacity = 1 << 20;

protected:
    quint64 dataCapacity() const override { return capacity; }
};

// The walk of a layout with the given chip count and memory configurations.
void fillLayout(TableReader& r, const QByteArray& count, const QList<QPair<QByteArray, QByteArray>>& regions)
{
    // The walk follows a chain: the word at 0x16007C0C points to 0x10001000, which points to
    // 0x10001100. There the chip count is stored, and four bytes on the address of the array of
    // configuration pointers.
    r.dwords[0x16007C0C] = "10001000";
    r.dwords[0x10001000] = "10001100";
    r.dwords[0x10001100] = count;
    r.dwords[0x10001104] = "10001200";
    for (int i = 0; i < regions.size(); ++i) {
        // Configurations are 0x40 apart and array slots 4 apart. For i = 1 the slot at 0x10001204
        // holds 10001340, with the start address at 0x1000134C and the size at 0x10001350. The
        // count is set apart from the number of regions, so a test can make them disagree.
        const unsigned config = 0x10001300 + 0x40 * unsigned(i);
        r.dwords[0x10001200 + 4 * unsigned(i)] = QByteArray::number(config, 16);
        r.dwords[config + 12] = regions[i].first;
        r.dwords[config + 16] = regions[i].second;
    }
}

} // namespace

// The first tests call static helpers of the base with single values. The walks run
// parseXQIFConfig over a fresh TableReader each time, so no table entry or recorded address passes
// from one row to the next.
class TstImageParser : public QObject
{
    Q_OBJECT

private slots:
    void sflashWindow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("inside");
        // The window is the 64 KiB from 0x16000000 to 0x1600FFFF, both ends included, and the rows
        // sit on each side of both ends. Text that is no number is simply outside; it does not
        // throw.
        QTest::newRow("first") << "16000000" << true;
        QTest::newRow("last") << "1600ffff" << true;
        QTest::newRow("prefixed") << "0x16007c0c" << true;
        QTest::newRow("just above") << "16010000" << false;
        QTest::newRow("just below") << "15ffffff" << false;
        QTest::newRow("not hex") << "xyz" << false;
    }
    void sflashWindow()
    {
        QFETCH(QString, address);
        QFETCH(bool, inside);
        QCOMPARE(ImageParser::isAddressInSflash(address), inside);
    }

    void validateAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        // Zero and all ones are refused although they fit in 32 bits; all ones is what erased
        // flash reads as here.
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("erased") << "ffffffff" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("not hex") << "xyz" << false;
        // Cut to 32 bits this would be 4, which the next row accepts, so the row catches a parser
        // that drops the high digits.
        QTest::newRow("above 32 bits") << "100000004" << false;
        QTest::newRow("four") << "4" << true;
        QTest::newRow("prefixed") << "0x10000000" << true;
    }
    void validateAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        // One body serves both outcomes: reaching the line after the call is right only for valid
        // rows, and the handler only for the others. The message repeats the text as it was given,
        // after an added 0x.
        try {
            ImageParser::validateAddress(address);
            QVERIFY(valid);
        } catch (const Exception& e) {
            QVERIFY(!valid);
            QCOMPARE(e.message, QStringLiteral("Bad address value: 0x") + address);
            QCOMPARE(e.code, ErrorCode::InvalidInput);
        }
    }

    void rotate_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("rotated"); // empty with `fails`
        QTest::addColumn<bool>("fails");
        QTest::newRow("empty") << QByteArray() << QByteArray() << false;
        // The pairs of hex digits are reversed, not the single digits: DD CC BB AA becomes AA BB
        // CC DD. The twelve-digit row shows that the reversal spans the whole value rather than
        // each dword.
        QTest::newRow("dword") << QByteArray("DDCCBBAA") << QByteArray("AABBCCDD") << false;
        QTest::newRow("twelve") << QByteArray("AABBCCDDEEFF") << QByteArray("FFEEDDCCBBAA") << false;
        QTest::newRow("nul dword") << QByteArray(8, '\0') << QByteArray(8, '\0') << false;
        // Four, six and ten digits are refused, whereas eight and twelve pass and an empty value
        // comes back empty.
        QTest::newRow("four") << QByteArray("1234") << QByteArray() << true;
        QTest::newRow("six") << QByteArray("123456") << QByteArray() << true;
        QTest::newRow("ten") << QByteArray("1234567890") << QByteArray() << true;
    }
    void rotate()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, rotated);
        QFETCH(bool, fails);
        try {
            // The helper changes its argument and also returns the result, so `value` has to be a
            // local that is not const, and both are compared.
            const QByteArray copy = ImageParser::rotateDwordValue(value);
            QVERIFY(!fails);
            QCOMPARE(copy, rotated);
            QCOMPARE(value, rotated); // in place as well
        } catch (const Exception& e) {
            QVERIFY(fails);
            QCOMPARE(e.message, QStringLiteral("Bad address format"));
            QCOMPARE(e.code, ErrorCode::InvalidInput);
        }
    }

    void overloadsFormatTheAddress()
    {
        TableReader r;
        r.dwords[0x1F] = "1";
        r.dwords[0xAB] = "2";
        // A number is turned into lower-case hex without padding or prefix, so 0x1F is asked for
        // as 1f.
        QCOMPARE(r.readDword(0x1Fu), QByteArray("1"));
        // The explicit length 6 keeps the bytes after the nuls in the array; without it the
        // constructor would stop at the first one. The overload then has to cut the text at that
        // nul itself and ask for ab.
        QCOMPARE(r.readDword(QByteArray("ab\0\0cd", 6)), QByteArray("2"));
        QCOMPARE(r.texts, QStringList({"1f", "ab"}));
    }

    void walkTwoBanks()
    {
        TableReader r;
        // Start and size are given as hex text without a prefix, in the form the table serves
        // them.
        fillLayout(r, "2", {{"60000000", "800000"}, {"64000000", "2000000"}});
        const QList<FlashBank> banks = r.parseXQIFConfig();
        QCOMPARE(banks.size(), 2);
        for (const FlashBank& b : banks) {
            // The index is 0 for both banks, so it does not tell them apart; their place in the
            // list and their addresses do.
            QCOMPARE(b.index, 0u);
            QCOMPARE(b.name, QStringLiteral("QSPI bank"));
            QVERIFY(b.isXqifBank());
        }
        // End addresses are inclusive: 0x60000000 plus 0x800000 less 1 is 0x607FFFFF, and
        // 0x64000000 plus 0x2000000 less 1 is 0x65FFFFFF.
        QCOMPARE(banks[0].startAddress, quint64(0x60000000));
        QCOMPARE(banks[0].endAddress, quint64(0x607FFFFF));
        QCOMPARE(banks[1].startAddress, quint64(0x64000000));
        QCOMPARE(banks[1].endAddress, quint64(0x65FFFFFF));
        // Every slot of the array is read before any region.
        QCOMPARE(r.texts, QStringList({"16007c0c", "10001000", "10001100", "10001104", "10001200", "10001204",
                                       "1000130c", "10001310", "1000134c", "10001350"}));
    }

    void walkFailures_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<quint64>("capacity");
        QTest::addColumn<QString>("message");
        // The count is read as hex but reported in decimal, so 11 in the table appears as 17 in
        // the message and ffffffff as 4294967295.
        QTest::newRow("no chips") << QByteArray("0") << quint64(1 << 20)
                                  << "Failed to parse XQIF configuration: Invalid XQIF chips count: 0";
        QTest::newRow("erased count") << QByteArray("ffffffff") << quint64(1 << 20)
                                      << "Failed to parse XQIF configuration: Invalid XQIF chips count: 4294967295";
        // Seventeen slots of four bytes would take 68 bytes, more than the 64 the image is said to
        // hold.
        QTest::newRow("more than the image holds")
            << QByteArray("11") << quint64(64)
            << "Failed to parse XQIF configuration: Invalid XQIF chips count: 17";
        // Eight nul characters stand for a dword without data. As text they are cut to nothing,
        // and the count then comes out as 0.
        QTest::newRow("count unreadable") << QByteArray(8, '\0') << quint64(1 << 20)
                                          << "Failed to parse XQIF configuration: Invalid XQIF chips count: 0";
    }
    void walkFailures()
    {
        QFETCH(QByteArray, count);
        QFETCH(quint64, capacity);
        QFETCH(QString, message);
        TableReader r;
        r.capacity = capacity;
        // The rest of the layout is sound, so the failure can only come from the count.
        fillLayout(r, count, {{"60000000", "800000"}});
        try {
            r.parseXQIFConfig();
            QFAIL("walk succeeded");
        } catch (const Exception& e) {
            QCOMPARE(e.message, message);
            QCOMPARE(e.code, ErrorCode::OperationFailed);
        }
        // The count has to be judged before it drives any reads: with 4294967295 the walk would
        // otherwise start on a huge run of slots.
        QVERIFY(!r.texts.contains(QStringLiteral("10001200"))); // no array slot read
    }

    void walkWrapsReaderFailures_data()
    {
        QTest::addColumn<QByteArray>("pointer");
        QTest::addColumn<QString>("message");
        // The nul dword becomes an empty address, which validateAddress refuses, so the message
        // ends right after 0x. In the other row the address is valid but the table has no entry
        // for it.
        QTest::newRow("no data at the pointer")
            << QByteArray(8, '\0') << "Failed to parse XQIF configuration: Bad address value: 0x";
        QTest::newRow("pointer to nothing")
            << QByteArray("20000000") << "Failed to parse XQIF configuration: no dword at 20000000";
    }
    void walkWrapsReaderFailures()
    {
        QFETCH(QByteArray, pointer);
        QFETCH(QString, message);
        TableReader r;
        fillLayout(r, "1", {{"60000000", "800000"}});
        // Has to follow fillLayout, which sets the same entry to a good pointer.
        r.dwords[0x16007C0C] = pointer;
        try {
            r.parseXQIFConfig();
            QFAIL("walk succeeded");
        } catch (const Exception& e) {
            QCOMPARE(e.message, message);
            // The reader throws InvalidInput or NotFound, depending on the row. The walk keeps the
            // message behind its own prefix but replaces the code, so callers see one code for a
            // failed walk.
            QCOMPARE(e.code, ErrorCode::OperationFailed);
        }
    }
};

QTEST_GUILESS_MAIN(TstImageParser)
#include "tst_imageparser.moc"
