// Exception, flash banks and JTAG chain records.
#include "model/flashbank.h"
#include "model/jtagtarget.h"
#include "model/vxmodelexception.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

using namespace Vexmor::Model;

// Exercises the plain records of the model: the exception, flash banks built from text, and JTAG
// chains kept as a flat list of variants. Qt Test runs each private slot as a test, and a slot
// with a matching _data slot once per row. Each test builds its own records, so the tests share no
// state and their order doesn't matter.
class TstRecords : public QObject
{
    Q_OBJECT

private slots:
    void exceptionCopies()
    {
        const Exception none;
        QVERIFY(none.message.isEmpty());
        QCOMPARE(none.code, ErrorCode::NoError);

        const Exception e(QStringLiteral("boom"), ErrorCode::NotFound);
        // The scoped pointer deletes the clone, also when a failing QCOMPARE returns early.
        QScopedPointer<Exception> copy(e.clone());
        QCOMPARE(copy->message, QStringLiteral("boom"));
        QCOMPARE(copy->code, ErrorCode::NotFound);
        try {
            e.raise();
            // Reached only if raise() comes back without throwing. The handler takes Exception by
            // reference, so an exception of an unrelated type would escape it and fail the test
            // too.
            QFAIL("raise() returned");
        } catch (const Exception& caught) {
            QCOMPARE(caught.message, e.message);
            QCOMPARE(caught.code, e.code);
        }
    }

    void bankConstruction_data()
    {
        // The rows below fill the columns in this order, and the types must match exactly, hence
        // 0u for quint32 and the quint64() casts.
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("size");
        QTest::addColumn<quint32>("expIndex");
        QTest::addColumn<QString>("expKind");
        QTest::addColumn<quint64>("expStart");
        QTest::addColumn<quint64>("expEnd");

        // The end address is inclusive: 0x100 + 0x80 - 1 = 0x17F.
        QTest::newRow("prefixed") << "0" << "main" << "0x100" << "0x80" << 0u << "application" << quint64(0x100)
                                  << quint64(0x17F);
        // Text without a prefix is still read as hexadecimal, so "100" means 0x100, not one
        // hundred.
        QTest::newRow("bare hex") << "3" << "main" << "100" << "80" << 3u << "application" << quint64(0x100)
                                  << quint64(0x17F);
        // Outer blanks and a capital 0X are accepted. A size of 1 makes the start and the end the
        // same address.
        QTest::newRow("blanks and capitals") << "1" << "efuse" << " 0X1a " << "0x1" << 1u << "eFuse"
                                             << quint64(0x1A) << quint64(0x1A);
        // A bad index falls back to 0, whereas a bad start or size throws, as bankBadNumbers()
        // checks.
        QTest::newRow("index not a number") << "x" << "work_flash" << "0" << "0x10" << 0u << "AUXflash"
                                            << quint64(0) << quint64(0xF);
        QTest::newRow("super") << "2" << "supervisory_flash" << "0x16000000" << "0x8000" << 2u << "Sflash"
                               << quint64(0x16000000) << quint64(0x16007FFF);
        // The name holds both "main" and "efuse", so the order in which the kinds are tried
        // decides the result.
        QTest::newRow("efuse before main") << "0" << "main_efuse" << "0" << "1" << 0u << "eFuse" << quint64(0)
                                           << quint64(0);
        QTest::newRow("sflash before xqif") << "0" << "sflash_xqif" << "0" << "1" << 0u << "Sflash" << quint64(0)
                                            << quint64(0);
        // The capital M matches no kind: the bank is still built, but its kind stays empty.
        QTest::newRow("case matters") << "0" << "Main_flash" << "0" << "1" << 0u << "" << quint64(0) << quint64(0);
        // Start and end both need the upper 32 bits; arithmetic in 32 bits would lose them.
        QTest::newRow("64-bit") << "0" << "xqif0" << "0xFFFFFFFF00000000" << "0x100" << 0u << "QSPI"
                                << quint64(0xFFFFFFFF00000000ull) << quint64(0xFFFFFFFF000000FFull);
    }

    void bankConstruction()
    {
        QFETCH(QString, index);
        QFETCH(QString, name);
        QFETCH(QString, start);
        QFETCH(QString, size);
        const FlashBank bank(index, name, start, size);
        QTEST(bank.index, "expIndex");
        QTEST(bank.kind, "expKind");
        QTEST(bank.startAddress, "expStart");
        QTEST(bank.endAddress, "expEnd");
        QVERIFY(bank.enabled);
        QCOMPARE(bank.name, name);
    }

    void bankBadNumbers_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("message");
        // The whole text must be a number; a valid beginning such as 0x10 isn't enough.
        QTest::newRow("start not hex") << "0x10g" << "0x10" << "Bad address format";
        QTest::newRow("start empty") << "" << "0x10" << "Bad address format";
        QTest::newRow("start above 64 bits") << "0x1FFFFFFFFFFFFFFFF" << "1" << "Bad address format";
        QTest::newRow("size empty") << "0" << "" << "Bad size format";
        // A blank inside the number is an error, unlike the outer blanks accepted in
        // bankConstruction().
        QTest::newRow("size not hex") << "0" << "12 34" << "Bad size format";
    }

    void bankBadNumbers()
    {
        QFETCH(QString, start);
        QFETCH(QString, size);
        try {
            FlashBank("0", "main", start, size);
            QFAIL("no exception");
        } catch (const Exception& e) {
            QTEST(e.message, "message");
            // Both failures carry the same code, so only the message tells a bad start from a bad
            // size.
            QCOMPARE(e.code, ErrorCode::InvalidInput);
        }
    }

    void emptyBankHoldsNothing_data()
    {
        QTest::addColumn<QString>("start");
        // With start 0 and size 0, start + size - 1 wraps round to the highest 64-bit address, and
        // a plain range test would then accept every address. That is why emptiness needs its own
        // check.
        QTest::newRow("at zero") << "0";
        QTest::newRow("elsewhere") << "0x1000";
    }

    void emptyBankHoldsNothing()
    {
        QFETCH(QString, start);
        const FlashBank bank("0", "xqif", start, "0");
        QVERIFY(bank.isEmpty());
        // Tries both ends of the address space and the addresses right around the second row's
        // start.
        for (quint64 a : {quint64(0), quint64(0xFFF), quint64(0x1000), quint64(0x1001), ~quint64(0)})
            QVERIFY2(!bank.addressBelongsTo(a), qPrintable(QString::number(a, 16)));
        // The bank's name would make it an XQIF bank, so only its emptiness can keep the address
        // out.
        QVERIFY(!FlashBank::isAddressXqif(0x1000, {bank}));
    }

    void addressRanges()
    {
        const FlashBank bank("0", "main", "0x100", "0x80");
        QVERIFY(!bank.isEmpty());
        QVERIFY(!bank.addressBelongsTo(0xFF));
        QVERIFY(bank.addressBelongsTo(0x100));
        QVERIFY(bank.addressBelongsTo(0x17F));
        QVERIFY(!bank.addressBelongsTo(0x180));
        // Addresses are padded to eight lowercase hex digits; longer ones, such as the nine digits
        // below, are printed in full.
        QCOMPARE(bank.startAddressStr(), QStringLiteral("0x00000100"));
        QCOMPARE(bank.endAddressStr(), QStringLiteral("0x0000017f"));
        const FlashBank high("0", "main", "0x123456789", "1");
        QCOMPARE(high.startAddressStr(), QStringLiteral("0x123456789"));

        // The two banks overlap from 0x8000 to 0xFFFF. Address 0x8000 lies in both, so the search
        // must not stop at the ordinary bank just because it comes first.
        const FlashBank ordinary("0", "main", "0", "0x10000");
        const FlashBank xqif("1", "xqif_bank", "0x8000", "0x10000");
        QVERIFY(FlashBank::isAddressXqif(0x8000, {ordinary, xqif}));
        QVERIFY(!FlashBank::isAddressXqif(0x10, {ordinary, xqif}));
        QVERIFY(!FlashBank::isAddressXqif(0x10, {}));
    }

    void xqifAndDescription()
    {
        // The kind is matched by case, but isXqifBank() accepts this spelling. As the bank already
        // counts as XQIF, setBankIsXqif() leaves the name alone.
        FlashBank capital("0", "Xqif0", "0", "1");
        QVERIFY(capital.kind.isEmpty());
        QVERIFY(capital.isXqifBank());
        capital.setBankIsXqif();
        QCOMPARE(capital.name, QStringLiteral("Xqif0"));

        FlashBank region("0", "Region1", "0", "1");
        QVERIFY(!region.isXqifBank());
        // Marking a bank appends " QSPI" to its name, and isXqifBank() answers true from then on.
        region.setBankIsXqif();
        QCOMPARE(region.name, QStringLiteral("Region1 QSPI"));
        QVERIFY(region.isXqifBank());

        // "main" settles the kind here, and the "qspi" in the name doesn't turn an application
        // bank into an XQIF one.
        FlashBank app("0", "main_qspi", "0", "1");
        QCOMPARE(app.kind, QStringLiteral("application"));
        QVERIFY(!app.isXqifBank());

        QCOMPARE(FlashBank("0", "main_flash", "0", "1").description(), QStringLiteral("Application flash region"));
        QCOMPARE(FlashBank("0", "QSPI", "0", "1").description(),
                 QStringLiteral("QSPI flash is external serial flash accessed using the XQIF driver"));
        QCOMPARE(FlashBank("0", "User defined", "0", "1").description(), QStringLiteral("User defined region"));
        QCOMPARE(FlashBank("0", "ram", "0", "1").description(), QStringLiteral("Unknown flash region"));
    }

    void bankEqualityAndStream()
    {
        FlashBank a("2", "main", "0x100", "0x80");
        // Equality ignores the name but not the index, as the next two checks show.
        FlashBank b("2", "other", "0x100", "0x80");
        QVERIFY(a == b);
        QVERIFY(a != FlashBank("3", "main", "0x100", "0x80"));

        // The last byte is the highest 64-bit address: start + size wraps to 0, and taking off 1
        // gives all ones.
        FlashBank big("7", "xqif", "0xFFFFFFFFFFFFFF00", "0x100");
        QByteArray data;
        {
            QDataStream out(&data, QIODevice::WriteOnly);
            out << big << QList<FlashBank>{a} << DeviceFlashBankMap{{"Tolva 64-die", {a, b}}};
        }
        QDataStream in(data);
        FlashBank read;
        // The enabled flag isn't streamed. It is cleared here, and must still be clear after
        // reading a bank that was written enabled.
        read.enabled = false;
        QList<FlashBank> list;
        DeviceFlashBankMap map;
        in >> read >> list >> map;
        QCOMPARE(read.index, 7u);
        QCOMPARE(read.name, big.name);
        QCOMPARE(read.kind, big.kind);
        QCOMPARE(read.startAddress, big.startAddress);
        QCOMPARE(read.endAddress, big.endAddress);
        QVERIFY(!read.enabled);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().name, QStringLiteral("main"));
        QCOMPARE(map.value("Tolva 64-die").size(), 2);
    }

    void jtagSettingsRoundTrip()
    {
        JtagTarget empty;
        empty.name = "Lone";
        // A record without taps takes two entries: the name and the tap count.
        QCOMPARE(empty.toSettingsList().size(), 2);

        JtagTarget two;
        two.name = QStringLiteral("Tolva 61/62/63");
        two.taps = {{"cpu", "0x6ba00477", 4}, {"bs", "0x1e2ca069", 18}};
        QList<QVariant> list = empty.toSettingsList() + two.toSettingsList();
        list.append(QVariant(42)); // the next record starts here
        // Two entries for the first record, two plus three per tap for the second, and the
        // trailing 42 make 11.
        QCOMPARE(list.size(), 2 + 2 + 3 + 3 + 1);

        int cursor = 0;
        JtagTarget r1;
        JtagTarget r2;
        QVERIFY(r1.readFromAppSettings(list, cursor));
        QCOMPARE(cursor, 2);
        QVERIFY(r1 == empty);
        QVERIFY(r2.readFromAppSettings(list, cursor));
        QVERIFY(r2 == two);
        // The second record starts at 2 and takes 8 entries, so the cursor stops at 10, on the 42
        // that isn't part of it.
        QCOMPARE(cursor, list.size() - 1);

        JtagTap a{"t", "0x1", 4};
        JtagTap b{"t", "0x1", 5};
        QVERIFY(a != b);
    }

    void jtagShortOrGarbageLists_data()
    {
        QTest::addColumn<QList<QVariant>>("list");
        QTest::newRow("empty") << QList<QVariant>{};
        QTest::newRow("count without taps") << QList<QVariant>{QByteArray("d"), 2};
        // Three entries for each of 0x7fffffff taps overflow a 32-bit int, so a length check that
        // multiplies first could let this count through.
        QTest::newRow("huge count") << QList<QVariant>{QByteArray("d"), 0x7fffffff, QByteArray("t"), QByteArray("1"), 4u};
        QTest::newRow("negative count") << QList<QVariant>{QByteArray("d"), -1};
        // Only the last of the tap's three entries is absent, so the name and the count have
        // already proved readable.
        QTest::newRow("tap cut short") << QList<QVariant>{QByteArray("d"), 1, QByteArray("t"), QByteArray("1")};
        QTest::newRow("wrong types") << QList<QVariant>{QStringLiteral("d"), QStringLiteral("x")};
        // The list is long enough here; only the conversion of the last entry can reveal the
        // error.
        QTest::newRow("tap length not a number")
            << QList<QVariant>{QByteArray("d"), 1, QByteArray("t"), QByteArray("1"), QByteArray("x")};
    }

    void jtagShortOrGarbageLists()
    {
        QFETCH(QList<QVariant>, list);
        JtagTarget target;
        target.name = "before";
        int cursor = 0;
        QVERIFY(!target.readFromAppSettings(list, cursor));
        // A failed read changes nothing: the cursor stays where the record began and the target
        // keeps its old name and taps, even if the error lies in the last entry.
        QCOMPARE(cursor, 0);
        QCOMPARE(target.name, QStringLiteral("before"));
        QVERIFY(target.taps.isEmpty());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstRecords)
#include "tst_records.moc"
