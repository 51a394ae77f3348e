// The one-shot OpenOCD runs: JTAG reset and scan chain, die detection and
// external-memory detection, with the command lines the tool builds and the
// expressions it reads their output with.

#include "oocdharness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace OocdTest;

namespace {

// Runs OpenOCD to its end for one command line at a time and judges the exit code, the output read
// through the expressions below, and the journal. run() carries nearly all of these runs: it takes
// a Sim and an argument list from CommandLine and hands back code and text, which taps() or
// tableRows() reduce to comparable lists. A Sim belongs to one row of one test, so a scenario set
// there does not reach the next row. One test also runs the system's OpenOCD directly, to compare
// its scan table with the simulated one.
const QRegularExpression ErrorExpr(QStringLiteral("Error: .+"));
// Without the multiline option "^" matches only at the start of the text, so this one is for
// single lines, while ErrorExpr above can search a whole output.
const QRegularExpression ErrorLineExpr(QStringLiteral("^Error: "));
const QRegularExpression ChainHeaderExpr(
    QStringLiteral("TapName\\s+Enabled\\s+IdCode\\s+Expected\\s+IrLen\\s+IrCap\\s+IrMask"));
// Captures the name, IdCode and IrLen and steps over the Expected column. The row " 0 auto0.tap Y
// 0x6ba00477 0x6ba00477 4 0x01 0x03" gives "auto0.tap", "0x6ba00477" and "4". The index may have
// two digits, which a chain of more than ten taps needs.
const QRegularExpression TapDevExpr(
    QStringLiteral("^\\s{0,1}\\d{1,2}\\s(\\S+)\\s+[YN]\\s+(0x[\\d\\w]+)\\s\\S+\\s+(\\d+)\\s"));
// The part number, die and series are bounded by the label that follows them, not by a blank, so
// "VXO 5120 A" is captured whole. The last field has no label after it and runs to the end of the
// line.
const QRegularExpression DetectedDieExpr(QStringLiteral(
    "\\*\\* Detected device PN: (.+)\\sSiliconID: (\\w+)\\s.+DIE: (.+)\\sSeries: (.+)\\sCoresRemoved: ([^\\n\\r]+)"));
// Captures address and size. "\w" also accepts letters that are not hexadecimal, so a bank at
// 0xQQ000000 still matches, and the xqif_bad_line row counts on that.
const QRegularExpression DetectedXQIFExpr(QStringLiteral(
    "set XQIF_BANKS \\{\\d{1,2} \\{addr (0x\\w+) size (0x\\w+) psize 0x\\w+ esize 0x\\w+\\}\\}"));

struct Run
{
    // Stays -1 when the process did not start or did not end in time, which no comparison with an
    // expected 0 or 1 accepts.
    int exitCode = -1;
    QString output;
    QStringList lines() const { return output.split(QLatin1Char('\n')); }
};

Run run(const Sim& sim, const QStringList& args)
{
    OocdProcess oocd(sim);
    Run r;
    if (oocd.start(args) && oocd.waitForExit())
        r.exitCode = oocd.exitCode();
    // The output is taken even after a failed start or wait, so that a failing test can print what
    // there was.
    r.output = oocd.output();
    return r;
}

// The taps the tool takes from a scan: rows after the table header.
QStringList taps(const QString& output)
{
    QStringList out;
    bool table = false;
    for (const QString& l : output.split(QLatin1Char('\n'))) {
        // Once the header was seen the flag stays set for the rest of the output. Text before the
        // header that happens to look like a row is therefore not taken as a tap.
        table = table || ChainHeaderExpr.match(l).hasMatch();
        QRegularExpressionMatch m = TapDevExpr.match(l);
        if (table && m.hasMatch())
            out << QStringLiteral("%1 %2 %3").arg(m.captured(1), m.captured(2), m.captured(3));
    }
    return out;
}

// The table rows of a scan with the IdCode column, the only one a real
// scan fills from the hardware, blanked.
QStringList tableRows(const QString& output)
{
    // Keeps the header, the dashed rule and the tap rows, and leaves out blank lines and the
    // shutdown message, so the tables of two different programs can be compared as lists.
    QStringList rows;
    bool table = false;
    for (QString l : output.split(QLatin1Char('\n'))) {
        if (ChainHeaderExpr.match(l).hasMatch()) {
            table = true;
            rows << l;
            continue;
        }
        if (!table || l.trimmed().isEmpty() || l.startsWith(QLatin1String("shutdown")))
            continue;
        // The replacement is ten characters wide, as is "0x" with eight digits, so the columns
        // behind it keep their places and a difference in spacing still shows. The dashed rule has
        // no IdCode and is left as it is.
        if (!l.startsWith(QLatin1String("--")))
            l.replace(QRegularExpression(QStringLiteral("^(\\s?\\d+ \\S+\\s+[YNn]\\s+)0x[0-9a-f]{8}")),
                      QStringLiteral("\\1IDCODE    "));
        rows << l;
    }
    return rows;
}

QStringList cVar(const QString& assignment)
{
    // The text goes into the Tcl command unquoted, so braces in it group as Tcl braces:
    // "JTAG_CHAIN {{T62}}" stores "{T62}".
    return {QStringLiteral("-c"), QStringLiteral("set ") + assignment};
}

} // namespace

// QtTest calls the "_data" slot first and then runs the slot of the same name once for each row it
// added.
class TestOocdOneShot : public QObject
{
    Q_OBJECT

private slots:
    void jtagScan_data();
    void jtagScan();
    void jtagScanRowsAsOpenOcdPrintsThem();
    void jtagFailures_data();
    void jtagFailures();
    void detectDie_data();
    void detectDie();
    void detectDieFailures_data();
    void detectDieFailures();
    void detectXqif_data();
    void detectXqif();
    void journalHoldsArguments();
};

void TestOocdOneShot::jtagScan_data()
{
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QStringList>("expected");

    // A null chain leaves the variable unset, and the simulation then shows its own single tap.
    QTest::newRow("default") << QString() << QStringList{"auto0.tap 0x6ba00477 4"};
    // Entries are IdCode, IR length and an optional name. The unnamed third tap is expected as
    // auto2: the number is its position in the chain, not a count of unnamed taps.
    QTest::newRow("named pair and a single tap")
        << "0x6ba00477:4:t6.cpu,0x2e200069:18:t6.bsc,0x0bb11477:4"
        << QStringList{"t6.cpu 0x6ba00477 4", "t6.bsc 0x2e200069 18", "auto2.tap 0x0bb11477 4"};
    QStringList twelve;
    QString chain;
    // Taps run from 0x00001000 with length 4 to 0x0000100b with length 15, so the last two rows
    // have the indexes 10 and 11. The chain text ends in a comma, which must not add a tap.
    for (int i = 0; i < 12; ++i) {
        chain += QStringLiteral("%1:%2,").arg(QStringLiteral("0x%1").arg(0x1000 + i, 8, 16, QLatin1Char('0'))).arg(4 + i);
        twelve << QStringLiteral("auto%1.tap 0x%2 %3").arg(i).arg(0x1000 + i, 8, 16, QLatin1Char('0')).arg(4 + i);
    }
    QTest::newRow("two-digit indexes") << chain << twelve;
    // A blank is not a null string, so the variable is set here and the chain is really empty; the
    // table then has a header and no rows.
    QTest::newRow("no taps") << " " << QStringList{};
}

// The reset run and the scan run both end by themselves with code 0; the
// scan prints the table the tool reads.
void TestOocdOneShot::jtagScan()
{
    QFETCH(QString, chain);
    QFETCH(QStringList, expected);

    Sim sim;
    if (!chain.isNull())
        sim.set(QStringLiteral("VXP_SIM_JTAG_CHAIN"), chain);
    CommandLine line;
    line.transport = QStringLiteral("jtag");

    // Both runs use the same Sim and so write to one journal. The checks at the end depend on
    // that: journalVar() gives the last value, which is the scan's TARGET_CONFIG, and the command
    // list shows the reset ahead of the scan.
    Run reset = run(sim, line.jtagReset());
    QCOMPARE(reset.exitCode, 0);
    Run scan = run(sim, line.jtagScan());
    QCOMPARE(scan.exitCode, 0);
    QVERIFY2(!ErrorExpr.match(scan.output).hasMatch(), qPrintable(scan.output));
    QVERIFY(ChainHeaderExpr.match(scan.output).hasMatch());
    QCOMPARE(taps(scan.output), expected);

    QCOMPARE(sim.journalVar(QStringLiteral("TARGET_CONFIG")), QStringLiteral("vxp_jtag_scan_chain.cfg"));
    QCOMPARE(sim.journalVar(QStringLiteral("FREQUENCY")), QStringLiteral("1000"));
    const QList<QStringList> cmds = sim.journalCommands();
    QVERIFY(cmds.indexOf(QStringList{QStringLiteral("do_reset")}) < cmds.indexOf(QStringList{QStringLiteral("vxp_scan_chain")}));
}

// Our table is OpenOCD's own "scan_chain" table for the same TAPs.
void TestOocdOneShot::jtagScanRowsAsOpenOcdPrintsThem()
{
    Sim sim;
    // The same eleven taps are described twice, as the simulation's chain text and as "jtag
    // newtap" lines for OpenOCD. The tenth index brings a second digit, the lengths run from 2 to
    // 22, and the fourth tap has a long name, so padding and overflow of the columns are compared
    // too.
    QString chain;
    QString cfg = QStringLiteral("adapter driver dummy\n");
    for (int i = 0; i < 11; ++i) {
        const QString name = i == 3 ? QStringLiteral("averyverylongchipname.tap") : QStringLiteral("chip%1.tap").arg(i);
        chain += QStringLiteral("0x%1:%2:%3,").arg(0x4ba00477 + i, 8, 16, QLatin1Char('0')).arg(2 + 2 * i).arg(name);
        // "jtag newtap" wants chip and tap name apart, so "chip0.tap" is split at its first dot
        // into "chip0" and "tap".
        cfg += QStringLiteral("jtag newtap %1 %2 -irlen %3 -expected-id 0x%4\n")
                   .arg(name.section('.', 0, 0), name.section('.', 1))
                   .arg(2 + 2 * i)
                   .arg(0x4ba00477 + i, 8, 16, QLatin1Char('0'));
    }
    const QString cfgPath = sim.path(QStringLiteral("chain.cfg"));
    QFile f(cfgPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cfg.toUtf8() + "set _ \"\"\n");
    f.close();

    QProcess real;
    real.setProcessChannelMode(QProcess::MergedChannels);
    // The absolute path goes past the wrapper and PATH, so the reference table comes from OpenOCD
    // itself. The dummy adapter in the configuration means no probe is needed.
    real.start(QStringLiteral("/usr/bin/openocd"),
               {QStringLiteral("-f"), cfgPath, QStringLiteral("-c"), QStringLiteral("scan_chain"),
                QStringLiteral("-c"), QStringLiteral("shutdown")});
    QVERIFY(real.waitForFinished(WaitMs));
    const QStringList expected = tableRows(QString::fromUtf8(real.readAll()));
    // Header, dashed rule and eleven taps. The count is checked on the reference first, because
    // two empty tables would compare as equal.
    QCOMPARE(expected.size(), 13);

    sim.set(QStringLiteral("VXP_SIM_JTAG_CHAIN"), chain);
    CommandLine line;
    line.transport = QStringLiteral("jtag");
    Run scan = run(sim, line.jtagScan());
    QCOMPARE(scan.exitCode, 0);
    QCOMPARE(tableRows(scan.output), expected);
}

void TestOocdOneShot::jtagFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("resetExit");
    QTest::addColumn<bool>("scanFails");  // exit code not 0, with an "Error: " line
    QTest::addColumn<bool>("errorLine");  // an "Error: " line in the scan's output

    // The scan is expected to work even after a failed reset run, so the two results are
    // independent of each other.
    QTest::newRow("reset run fails, scan works") << "jtag_reset_error" << 1 << false << false;
    QTest::newRow("scan run fails") << "jtag_scan_fail" << 0 << true << true;
    // This run exits with 0 and still prints its table, so the exit code alone does not reveal the
    // error.
    QTest::newRow("scan prints an error") << "jtag_scan_error" << 0 << false << true;
}

void TestOocdOneShot::jtagFailures()
{
    QFETCH(QString, scenario);
    QFETCH(int, resetExit);
    QFETCH(bool, scanFails);
    QFETCH(bool, errorLine);

    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), scenario);
    CommandLine line;
    line.transport = QStringLiteral("jtag");
    QCOMPARE(run(sim, line.jtagReset()).exitCode, resetExit);
    Run scan = run(sim, line.jtagScan());
    QCOMPARE(scan.exitCode != 0, scanFails);
    QCOMPARE(ErrorExpr.match(scan.output).hasMatch(), errorLine);
    // A failing run must have the error at the start of a line, where the line-wise expression
    // finds it. In the other rows the table has to be there, also in the one that prints an error
    // beside it.
    if (scanFails)
        QVERIFY(!scan.lines().filter(ErrorLineExpr).isEmpty());
    else
        QVERIFY(ChainHeaderExpr.match(scan.output).hasMatch());
}

void TestOocdOneShot::detectDie_data()
{
    QTest::addColumn<QString>("detectConfig");
    QTest::addColumn<QStringList>("env");      // NAME=value
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QStringList>("expected"); // part number, silicon id, die, series, cores

    QTest::newRow("tolva6 default") << "target/tolva6/detect_die.cfg" << QStringList{} << "swd"
                                    << QStringList{"VX62-47-BZI", "0xE2072100", "Tolva62", "Tolva 6247", "NA"};
    QTest::newRow("tolva6 with a removed core, over jtag")
        << "target/tolva6/detect_die.cfg" << QStringList{"VXP_SIM_DIE=Tolva63"} << "jtag"
        << QStringList{"VX63-43-BZI", "0xE2122100", "Tolva63", "Tolva 6343", "CM0p"};
    QTest::newRow("tolva64") << "target/tolva64/detect_die.cfg" << QStringList{} << "swd"
                             << QStringList{"VX64-58-BZI", "0xE4702200", "Tolva64A", "Tolva 6458", "NA"};
    // All five fields are set here, with blanks in two of them, to show that the report follows
    // the environment and that the expression keeps the fields apart.
    QTest::newRow("dorvik from the environment")
        << "target/dorvik/detect_die.cfg"
        << QStringList{"VXP_SIM_DIE=Ostrel1", "VXP_SIM_SERIES=Ostrel 9", "VXP_SIM_CORES_REMOVED=CM7",
                       "VXP_SIM_MPN=VXO 5120 A", "VXP_SIM_SILICON_ID=0xABCD0001"}
        << "swd" << QStringList{"VXO 5120 A", "0xABCD0001", "Ostrel1", "Ostrel 9", "CM7"};
}

void TestOocdOneShot::detectDie()
{
    QFETCH(QString, detectConfig);
    QFETCH(QStringList, env);
    QFETCH(QString, transport);
    QFETCH(QStringList, expected);

    Sim sim;
    // The split is at the first "=": the name is the part before it, and the value is all that
    // follows, further "=" signs included.
    for (const QString& e : env)
        sim.set(e.section('=', 0, 0), e.section('=', 1));
    CommandLine line;
    line.transport = transport;
    QStringList extra;
    // Tcl takes the outer braces away when it stores the value, which is why the journal is
    // compared with "{4}{18}" below.
    if (transport == QLatin1String("jtag"))
        extra << QStringLiteral("-c") << QStringLiteral("set JTAG_TAP_LIST {{4}{18}}");
    Run r = run(sim, line.detectDie(detectConfig, extra));
    QCOMPARE(r.exitCode, 0);
    QRegularExpressionMatch m = DetectedDieExpr.match(r.output);
    QVERIFY2(m.hasMatch(), qPrintable(r.output));
    QCOMPARE((QStringList{m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)}), expected);
    if (!extra.isEmpty())
        QCOMPARE(sim.journalVar(QStringLiteral("JTAG_TAP_LIST")), QStringLiteral("{4}{18}"));
}

void TestOocdOneShot::detectDieFailures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("failed");

    QTest::newRow("die_detect_error") << "die_detect_error" << true;
    // Here OpenOCD ends with code 0 although it found nothing, so only the missing "Detected
    // device" line tells the two outcomes apart.
    QTest::newRow("die_not_detected") << "die_not_detected" << false;
}

void TestOocdOneShot::detectDieFailures()
{
    QFETCH(QString, scenario);
    QFETCH(bool, failed);

    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), scenario);
    Run r = run(sim, CommandLine().detectDie(QStringLiteral("target/tolva6/detect_die.cfg")));
    QCOMPARE(r.exitCode != 0, failed);
    QVERIFY(!DetectedDieExpr.match(r.output).hasMatch());
}

void TestOocdOneShot::detectXqif_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("xqif");   // VXP_SIM_XQIF, null: unset
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("banks");

    // A null xqif leaves the variable unset and gives the simulation's default bank, while the
    // empty string in the "none" row sets it and gives no bank.
    QTest::newRow("default") << "" << QString() << 0 << QStringList{"0x60000000 0x4000000"};
    QTest::newRow("two banks") << "" << "0x60000000:0x1000000,0x64000000:0x800000" << 0
                               << QStringList{"0x60000000 0x1000000", "0x64000000 0x800000"};
    QTest::newRow("none") << "" << "" << 0 << QStringList{};
    QTest::newRow("xqif_detect_error") << "xqif_detect_error" << QString() << 1 << QStringList{};
    // The malformed bank is expected in the result, ahead of the good one, because the expression
    // does not check the digits. Whoever converts the address has to expect text that is not a
    // number.
    QTest::newRow("xqif_bad_line") << "xqif_bad_line" << QString() << 0
                                   << QStringList{"0xQQ000000 0x1000", "0x60000000 0x4000000"};
}

// The external-memory run names its target configuration inside the Tolva6
// folder and ends through its own "shutdown".
void TestOocdOneShot::detectXqif()
{
    QFETCH(QString, scenario);
    QFETCH(QString, xqif);
    QFETCH(int, exitCode);
    QFETCH(QStringList, banks);

    Sim sim;
    sim.set(QStringLiteral("VXP_SIM_SCENARIO"), scenario);
    if (!xqif.isNull())
        sim.set(QStringLiteral("VXP_SIM_XQIF"), xqif);
    const QStringList extra = cVar(QStringLiteral("ENABLE_CM0 0")) + cVar(QStringLiteral("JTAG_CHAIN {{T62}}"));
    Run r = run(sim, CommandLine().detectXqif(QStringLiteral("tolva62.cfg"), extra));
    QCOMPARE(r.exitCode, exitCode);
    QStringList got;
    for (const QString& l : r.lines()) {
        QRegularExpressionMatch m = DetectedXQIFExpr.match(l);
        if (m.hasMatch())
            got << m.captured(1) + QLatin1Char(' ') + m.captured(2);
    }
    QCOMPARE(got, banks);
    QCOMPARE(sim.journalVar(QStringLiteral("TARGET_CONFIG")), QStringLiteral("Tolva6/tolva62.cfg"));
    // A run that fails in the detection does not get through the whole sequence, so the order is
    // checked only after code 0. The last four commands are compared, which leaves room for others
    // before them.
    if (exitCode == 0) {
        const QList<QStringList> cmds = sim.journalCommands();
        QCOMPARE(cmds.mid(cmds.size() - 4),
                 (QList<QStringList>{{"init"}, {"reset", "init"}, {"vxp_detect_xqif"}, {"shutdown"}}));
    }
}

// The journal's "args" line is the command line as OpenOCD received it:
// every argument whole and in order, blanks, quotes and line ends included.
void TestOocdOneShot::journalHoldsArguments()
{
    Sim sim;
    CommandLine line;
    // Quotes, a dollar sign and blanks in the serial number, and a line end in the extra argument,
    // are the characters that a wrapper or a journal without escaping would split or change.
    line.serial = QStringLiteral("VX3 \"odd\" $1");
    const QStringList extra{QStringLiteral("-c"), QStringLiteral("set JTAG_CHAIN {{4}{Tolva 61/62/63}\n}")};
    const QStringList args = line.detectDie(QStringLiteral("target/tolva6/detect_die.cfg"), extra);
    QCOMPARE(run(sim, args).exitCode, 0);
    QList<QStringList> given;
    for (const JournalEntry& e : sim.journal())
        if (e.value(0) == QLatin1String("args"))
            given << e.mid(1);
    // Comparing with a list of one entry also proves that a single run wrote a single "args" line.
    QCOMPARE(given, QList<QStringList>{args});
}

// Builds a main function around QCoreApplication, enough for QProcess and free of any display.
QTEST_GUILESS_MAIN(TestOocdOneShot)
#include "tst_oocd_oneshot.moc"
