// What the JTAG scan reads from OpenOCD's scan-chain table, and the devices
// the TAPs form by the shipped configuration's known JTAG identifiers.

#include "backend/oocdjtagchain.h"
#include "model/jtagtarget.h"
#include "model/vxpdeviceconfig.h"

#include <QTest>

using namespace Vexmor::VxpModel;
using Vexmor::Model::JtagTap;
using Vexmor::Model::JtagTarget;
using Vexmor::Model::VxpDeviceConfig;

namespace {

// Heading and dashed rule of the table. The parse rows put it before, after or without TAP rows,
// since only rows that follow it are expected to be read.
const QString Header = QStringLiteral("   TapName             Enabled  IdCode     Expected   IrLen IrCap IrMask\n"
                                      "-- ------------------- -------- ---------- ---------- ----- ----- ------\n");

// Builds one well-formed table row. The IDCODE fills both the IdCode and the Expected column, and
// the widths are minimums: index 0 prints as " 0", 10 as "10", and 100 widens the column to three
// digits.
QString row(int index, const QString& name, const QString& idcode, int irlen)
{
    return QString::asprintf("%2d %-18s     Y     %s %s %5d 0x01  0x03\n", index, qPrintable(name), qPrintable(idcode),
                             qPrintable(idcode), irlen);
}

// Flattens TAPs to text such as "t6.cpu 0x6ea00477 4", so that one list comparison checks name,
// IDCODE, IR length and order.
QStringList describe(const QList<JtagTap>& taps)
{
    QStringList out;
    for (const JtagTap& t : taps)
        out << QStringLiteral("%1 %2 %3").arg(t.name, t.idCode).arg(t.irLen);
    return out;
}

// Gives one text per device, such as "Tolva 4: 0x0a4c1234/4". TAP names are left out here; group()
// checks them separately.
QStringList describe(const QList<JtagTarget>& devices)
{
    QStringList out;
    for (const JtagTarget& d : devices) {
        QStringList ids;
        for (const JtagTap& t : d.taps)
            ids << QStringLiteral("%1/%2").arg(t.idCode).arg(t.irLen);
        out << d.name + ": " + ids.join(' ');
    }
    return out;
}

// "idcode/irlen" texts as taps.
QList<JtagTap> taps(const QStringList& specs)
{
    QList<JtagTap> out;
    int i = 0;
    for (const QString& s : specs) {
        JtagTap t;
        // Numbered names keep TAPs with equal IDCODEs apart, and they start at 0 on each call, so
        // two calls with the same specs describe alike.
        t.name = QStringLiteral("auto%1.tap").arg(i++);
        t.idCode = s.section('/', 0, 0);
        t.irLen = s.section('/', 1, 1).toUInt();
        out << t;
    }
    return out;
}

} // namespace

class TestJtagChain : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests; group() needs the configuration loaded to match
    // identifiers.
    void initTestCase() { VxpDeviceConfig::instance()->initialize(); }
    // Qt Test pairs each "_data" slot with the test of the same name and runs that test once per
    // row.
    void parse_data();
    void parse();
    void group_data();
    void group();
};

void TestJtagChain::parse_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("table of two")
        << "Info : starting\n" + Header + row(0, "t6.cpu", "0x6ea00477", 4) + row(1, "t6.bsc", "0x1e200069", 18) +
               "shutdown command invoked\n"
        << QStringList({"t6.cpu 0x6ea00477 4", "t6.bsc 0x1e200069 18"});
    QTest::newRow("rows before the header are not read")
        << row(0, "early.tap", "0x0a4c0069", 4) + Header + row(0, "late.tap", "0x0b510069", 4)
        << QStringList({"late.tap 0x0b510069 4"});
    QTest::newRow("no header, no taps") << row(0, "auto0.tap", "0x0a4c0069", 4) << QStringList();
    QTest::newRow("two-digit indexes") << Header + row(9, "a.tap", "0x00000009", 4) + row(10, "b.tap", "0x0000000a", 5)
                                       << QStringList({"a.tap 0x00000009 4", "b.tap 0x0000000a 5"});
    // The extra blank goes in front of the padded " 1", so the line begins with two blanks and
    // yields no TAP.
    QTest::newRow("two blanks before the index")
        << Header + " " + row(1, "a.tap", "0x00000001", 4) << QStringList();
    QTest::newRow("index of three digits") << Header + row(100, "a.tap", "0x00000001", 4) << QStringList();
    // Written by hand because row() always puts two more fields after the IR length; here the text
    // stops right after the 4.
    QTest::newRow("IR length at the end of the line")
        << Header + " 0 a.tap                  Y     0x00000001 0x00000001     4" << QStringList();
    // The explicit QString gives replace() a modifiable string to work on.
    QTest::newRow("lines ending in CR LF")
        << QString(Header + row(0, "a.tap", "0x00000001", 4)).replace("\n", "\r\n")
        << QStringList({"a.tap 0x00000001 4"});
    // 99999999999 is beyond 32 bits, and row() takes an int, so the line is spelled out. The whole
    // row must be dropped, not kept with a wrong length.
    QTest::newRow("IR length too large for a number")
        << Header + " 0 a.tap                  Y     0x00000001 0x00000001 99999999999 0x01  0x03\n" << QStringList();
}

void TestJtagChain::parse()
{
    QFETCH(QString, output);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(JtagChain::parseScanOutput(output)), expected);
}

void TestJtagChain::group_data()
{
    QTest::addColumn<QStringList>("chain");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("a device of two TAPs") << QStringList({"0x6ea00477/4", "0x1e200069/18"})
                                          << QStringList({"Tolva 61/62/63: 0x6ea00477/4 0x1e200069/18"});
    // Same IDCODEs as the row above, but 19 in place of 18: the pair is not formed, and each TAP
    // becomes a device named by its own IDCODE.
    QTest::newRow("IR lengths that do not add up")
        << QStringList({"0x6ea00477/4", "0x1e200069/19"})
        << QStringList({"0x6ea00477: 0x6ea00477/4", "0x1e200069: 0x1e200069/19"});
    // Differs from 0x0a4c0069 further down only in the low 16 bits, and both give the same device.
    QTest::newRow("single device, IDCODE in a range") << QStringList({"0x0a4c1234/4"})
                                                      << QStringList({"Tolva 4: 0x0a4c1234/4"});
    QTest::newRow("known IDCODE with another IR length") << QStringList({"0x0a4c0069/5"})
                                                         << QStringList({"0x0a4c0069: 0x0a4c0069/5"});
    QTest::newRow("unknown TAP") << QStringList({"0x12345677/7"}) << QStringList({"0x12345677: 0x12345677/7"});
    QTest::newRow("single before a pair")
        << QStringList({"0x0a4c0069/4", "0x6ec00477/4", "0x1f200069/18"})
        << QStringList({"Tolva 4: 0x0a4c0069/4", "Ostrel: 0x6ec00477/4 0x1f200069/18"});
    // The first IDCODE of this pair is also that of the pair above; the second TAP, 0x1f100069
    // against 0x1f200069, decides the name.
    QTest::newRow("pair before a single")
        << QStringList({"0x6ec00477/4", "0x1f100069/18", "0x3a150069/5"})
        << QStringList({"Pindor: 0x6ec00477/4 0x1f100069/18", "Tamsel: 0x3a150069/5"});
    QTest::newRow("nothing") << QStringList() << QStringList();
}

void TestJtagChain::group()
{
    QFETCH(QStringList, chain);
    QFETCH(QStringList, expected);
    const QList<JtagTarget> devices = JtagChain::groupTaps(taps(chain), *VxpDeviceConfig::instance());
    QCOMPARE(describe(devices), expected);
    // Every TAP ends up in exactly one device, in chain order.
    QList<JtagTap> all;
    // Joining the devices' TAPs again must give back the chain, names included, so a TAP that was
    // lost, doubled or moved shows up.
    for (const JtagTarget& d : devices)
        all << d.taps;
    QCOMPARE(describe(all), describe(taps(chain)));
}

QTEST_GUILESS_MAIN(TestJtagChain)
#include "tst_jtagchain.moc"
