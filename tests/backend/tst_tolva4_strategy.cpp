// The Tolva 4 line (Tolva 4, Selka, Fenwa, Jorun, Rudix) against the real
// OpenOCD with the stand-in scripts: what OpenOCD is told, the connect road
// with its signals in order, a protected chip and its un-protect, a program
// that turns protection on, the platform check, the ECC bracket around a
// Rudix read, and the family's failure lines.

#include "strategytrail.h"
#include "workerfixture.h"

#include "backend/strategies/programmingstrategyfactory.h"
#include "backend/strategies/tolva4programmingstrategy.h"
#include "model/flashbank.h"
#include "model/target.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using namespace WorkerTest;
using Vexmor::Model::FlashBank;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::Target;
using Vexmor::VxpModel::IProgrammingStrategy;
using Vexmor::VxpModel::ProgrammingStrategyFactory;
using Vexmor::VxpModel::Tolva4ProgrammingStrategy;

namespace {

const QString ProtectedWarning = QStringLiteral("Warn : * Tolva 4 device is in PROTECTED mode.");
// The trail shows a disableButtons signal as its name, a space and the button list. AllDisabled
// therefore keeps its trailing space with nothing after it, and the exact comparisons below depend
// on that.
const QString Locked = QStringLiteral("disableButtons program,read,verify");
const QString AllDisabled = QStringLiteral("disableButtons ");

QVariant targetParam(const QSharedPointer<ProbeItem>& probe, Target::Param param)
{
    return probe->getCurrentTarget()->getParam(param);
}

// Turns each bank into one comparable text, name@start+size, in the order the target holds them.
// The end address belongs to the bank, hence the + 1: a bank from 0x0ffff000 to 0x0ffff7ff gives
// 2048.
QStringList bankNames(const QSharedPointer<ProbeItem>& probe)
{
    QStringList names;
    for (const FlashBank& b : targetParam(probe, Target::Param::FlashBanks).value<QList<FlashBank>>())
        names << QStringLiteral("%1@%2+%3").arg(b.name, b.startAddressStr()).arg(b.endAddress - b.startAddress + 1);
    return names;
}

// What a data row varies about a probe. Rows fill it by position, so {"Tolva 4", 0, false, true}
// is a kit without power cycle. Swapping the two bools here would change the meaning of rows
// without a compile error.
struct ProbeSetup
{
    QString arch;
    uint voltage = 0;     // 0: no voltage control
    bool powerCycle = false;
    bool kit = false;
};

// Builds on makeProbe and sets only what the row asks for, so a row without voltage or power cycle
// leaves those parameters as makeProbe made them. The reset type is the exception: it is set for
// every row and comes back as "set RESETTYPE xres".
QSharedPointer<ProbeItem> setUpProbe(const ProbeSetup& s)
{
    auto probe = makeProbe(s.arch);
    if (s.voltage) {
        probe->setParam(ProbeItem::Param::VoltageControlSupported, true);
        probe->setParam(ProbeItem::Param::CurrentVoltage, s.voltage);
    }
    if (s.powerCycle)
        probe->getCurrentTarget()->setParam(Target::Param::ProgrammingMode, QStringLiteral("PowerCycle"));
    // The presence of a kit name is what the rows test: with it, the expected command line has no
    // TARGET_CONFIG. The same name serves the Tolva 4 row and the Selka row.
    if (s.kit)
        probe->setParam(ProbeItem::Param::KitNames, QStringList{QStringLiteral("Selka-Pioneer-Kit")});
    probe->setParam(ProbeItem::Param::CurrentResetType, QStringLiteral("XRES"));
    return probe;
}

} // namespace

// QTest carries the column through a QVariant, which needs this declaration. It has to stand at
// global scope and ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(ProbeSetup)

class TestTolva4Strategy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLinePart_data();
    void commandLinePart();
    void connectRoad_data();
    void connectRoad();
    void protectedConnectAndUnprotect();
    void unprotectFails();
    void unprotectWhoseReconnectFails();
    void programTurningProtectionOn();
    void platformCheck_data();
    void platformCheck();
    void rudixReadBracketsEcc_data();
    void rudixReadBracketsEcc();
    void failureLines_data();
    void failureLines();
    void unreadableBankLineIsSkipped();
    void failedProgramDropsItsReconnect();

private:
    // Declared before the front, so destroyed after it; the front is constructed from these
    // options.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    // One front serves the whole run, and what it has recorded stays. Tests therefore take a
    // mark() or journalSize() first and look only at what came after it.
    QScopedPointer<Front> m_front;
};

// The environment is prepared before the options and the front are made. A failed QVERIFY leaves
// the function, so a null options pointer is never dereferenced in the line after it.
void TestTolva4Strategy::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort());
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
}

// Runs before each test and also before each data row. Removing the simulator's directory and both
// variables keeps one row's device and scenario out of the next.
void TestTolva4Strategy::init()
{
    QDir(simDir()).removeRecursively();
    qunsetenv("VXP_SIM_SCENARIO");
    qunsetenv("VXP_SIM_FAMILY");
}

// Runs after a failed test too. A failed check returns from the test at once, so ending the
// session and clearing the variables is done here and not at the end of the tests.
void TestTolva4Strategy::cleanup()
{
    QVERIFY(m_front->abortAndWait());
    qunsetenv("VXP_SIM_SCENARIO");
    qunsetenv("VXP_SIM_FAMILY");
}

// The expected order is voltage, reset type, target script, acquire mode. The comparison is on the
// full list, so a missing, extra or misplaced argument fails the row.
void TestTolva4Strategy::commandLinePart_data()
{
    QTest::addColumn<ProbeSetup>("setup");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<bool>("powerCycleLine");

    const QStringList reset{"-c", "set RESETTYPE xres"};
    const QStringList acquire{"-c", "set TOLVA4_USE_ACQUIRE 1"};
    // Power cycle is added after the plain acquire setting and does not replace it. OpenOCD runs
    // its -c commands in order, so 2 overwrites 1; the Selka row of connectRoad finds 2 in the
    // journal.
    const QStringList cycle{"-c", "set TOLVA4_USE_ACQUIRE 2"};
    // The quotes around the path are part of the argument, since OpenOCD reads it as a Tcl
    // command.
    const auto config = [](const char* path) { return QStringList{"-c", QStringLiteral("set TARGET_CONFIG \"%1\"").arg(path)}; };

    QTest::newRow("Tolva 4") << ProbeSetup{"Tolva 4"} << reset + config("target/tolva4/tolva4mxx.cfg") + acquire << false;
    // Voltage and power cycle are the variants' settings, not Tolva 4's.
    QTest::newRow("Tolva 4 ignores voltage and power cycle")
        << ProbeSetup{"Tolva 4", 2500, true} << reset + config("target/tolva4/tolva4mxx.cfg") + acquire << false;
    QTest::newRow("Tolva 4 kit") << ProbeSetup{"Tolva 4", 0, false, true} << reset + acquire << false;
    QTest::newRow("Selka") << ProbeSetup{"Selka"} << reset + config("target/selka/selka.cfg") + acquire << false;
    QTest::newRow("Selka, voltage, power cycle")
        << ProbeSetup{"Selka", 2500, true}
        << QStringList{"-c", "set VOLTAGE 2500"} + reset + config("target/selka/selka.cfg") + acquire + cycle << true;
    // Three rules meet here: voltage 0 leaves out VOLTAGE, the kit leaves out TARGET_CONFIG, and
    // power cycle still adds its second acquire setting.
    QTest::newRow("Selka kit in power cycle")
        << ProbeSetup{"Selka", 0, true, true} << reset + acquire + cycle << true;
    QTest::newRow("Fenwa, voltage, power cycle")
        << ProbeSetup{"Fenwa", 1800, true}
        << QStringList{"-c", "set VOLTAGE 1800"} + reset + config("target/fenwa/fenwa.cfg") + acquire + cycle << true;
    QTest::newRow("Jorun never gets voltage or power cycle")
        << ProbeSetup{"Jorun", 2500, true} << reset + config("target/jorun/jorun.cfg") + acquire << false;
    QTest::newRow("Rudix, voltage")
        << ProbeSetup{"Rudix", 3300} << QStringList{"-c", "set VOLTAGE 3300"} + reset + config("target/rudix/rudix.cfg") + acquire
        << false;
}

// The strategy's own part of the command line, exactly and in order.
void TestTolva4Strategy::commandLinePart()
{
    QFETCH(ProbeSetup, setup);
    QFETCH(QStringList, params);
    QFETCH(bool, powerCycleLine);

    // No OpenOCD is started here. The worker only gives the strategy something to log through, and
    // the spy exists before the strategy so that a line logged during construction would count as
    // well.
    ProgrammerOptionsModel options;
    OocdProxyWorker worker(options);
    QSignalSpy log(&worker, &OocdProxyWorker::oocdLogMessage);
    const auto strategy =
        ProgrammingStrategyFactory::createProgrammingStrategy(setup.arch, &worker, setUpProbe(setup), QString());
    // The factory must give this one class for all five architecture names; the differences
    // between the families lie inside it.
    QVERIFY(qobject_cast<Tolva4ProgrammingStrategy*>(strategy.data()));
    QCOMPARE(strategy->getOpenOCDConnectionParams(QString()), params);
    // Counted instead of searched for, so that a line logged twice fails as well as one logged for
    // a family that ignores power cycle.
    int cycle_lines = 0;
    for (const QList<QVariant>& args : log)
        cycle_lines += args[0].toString() == "Info : ** Connecting to target device in Power Cycle mode...";
    QCOMPARE(cycle_lines, powerCycleLine ? 1 : 0);
}

// These columns hold the values OpenOCD ends up with, not the arguments it was given. An empty
// voltage means the variable must not have reached it.
void TestTolva4Strategy::connectRoad_data()
{
    QTest::addColumn<ProbeSetup>("setup");
    QTest::addColumn<QString>("targetConfig");
    QTest::addColumn<QString>("acquire");
    QTest::addColumn<QString>("voltage");
    QTest::addColumn<QString>("mpn");
    QTest::addColumn<QString>("series");
    QTest::addColumn<QStringList>("banks");

    QTest::newRow("Tolva 4") << ProbeSetup{"Tolva 4"} << "target/tolva4/tolva4mxx.cfg" << "1" << "" << "VX4M380Q-LQI48"
                             << "Tolva 4380Q"
                             << QStringList{"tolva4mxx.main_flash@0x00000000+262144", "tolva4mxx.sflash@0x0ffff000+2048"};
    QTest::newRow("Selka in power cycle") << ProbeSetup{"Selka", 2500, true} << "target/selka/selka.cfg" << "2" << "2500"
                                          << "VXS-0144-LQI" << "Selka"
                                          << QStringList{"selka.main_flash@0x00000000+262144", "selka.sflash@0x0ffff000+2048"};
    QTest::newRow("Fenwa") << ProbeSetup{"Fenwa"} << "target/fenwa/fenwa.cfg" << "1" << "" << "VXF-0232-LQI" << "Fenwa"
                           << QStringList{"fenwa.main_flash@0x00000000+262144", "fenwa.sflash@0x0ffff000+2048"};
    // The setup asks for 2500 and power cycle, yet the row expects acquire mode 1 and no voltage:
    // Jorun drops both settings on the real road too.
    QTest::newRow("Jorun") << ProbeSetup{"Jorun", 2500, true} << "target/jorun/jorun.cfg" << "1" << "" << "VXJ-1128-QFN"
                           << "Jorun1"
                           << QStringList{"jorun.main_flash@0x00000000+262144", "jorun.sflash@0x0ffff000+2048"};
    QTest::newRow("Rudix") << ProbeSetup{"Rudix", 3000} << "target/rudix/rudix.cfg" << "1" << "3000" << "VXR-2256-BGA"
                           << "Rudix"
                           << QStringList{"rudix.main_flash@0x00000000+262144", "rudix.sflash@0x0ffff000+2048"};
}

// An open chip: OpenOCD gets the family's variables, the connect asks for
// the bank report, and the window hears one `connected` with the banks and
// the detected series already in its probe, then the part number once.
void TestTolva4Strategy::connectRoad()
{
    QFETCH(ProbeSetup, setup);
    QFETCH(QString, targetConfig);
    QFETCH(QString, acquire);
    QFETCH(QString, voltage);
    QFETCH(QString, mpn);
    QFETCH(QString, series);
    QFETCH(QStringList, banks);

    // Two positions are taken before connecting: this one in the journal of what OpenOCD was told,
    // and the mark below in the signals the front has seen.
    const int journal = journalSize();
    auto probe = setUpProbe(setup);
    const int from = m_front->mark();
    // The banks and the series are copied when `connected` arrives. Reading the probe only after
    // the wait would also pass if they were filled in too late for the window to use them.
    QStringList banks_at_connect;
    QString die_at_connect;
    // The context object of the connection below. It is declared after the locals the lambda
    // writes to, so it is destroyed before them and cuts the connection; the worker outlives this
    // test and will emit `connected` again.
    QObject receiver;
    m_front->onWorker([&](OocdProxyWorker& w) {
        connect(&w, &OocdProxyWorker::connected, &receiver, [&] {
            banks_at_connect = bankNames(probe);
            die_at_connect = targetParam(probe, Target::Param::Die).toString();
        });
    });
    QVERIFY(m_front->connectAndWait(probe));
    // The part number follows `connected`, so the end of connectAndWait is too early to compare
    // the trail.
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);

    QCOMPARE(journalVar("TARGET_CONFIG", journal), targetConfig);
    QCOMPARE(journalVar("TOLVA4_USE_ACQUIRE", journal), acquire);
    QCOMPARE(journalVar("VOLTAGE", journal), voltage);
    QCOMPARE(journalVar("RESETTYPE", journal), QStringLiteral("xres"));
    // Only the opening of the command list is fixed here: start-up, the LED, then the bank report.
    // Later commands are left open.
    QCOMPARE(commandTrail(journal).mid(0, 4),
             QStringList({"init", "init_target", "vxp_led_control 0", "detect_banks"}));

    QCOMPARE(mainTrail(*m_front, from), QStringList({"connected", "detectedMpn " + mpn}));
    QCOMPARE(banks_at_connect, banks);
    QCOMPARE(die_at_connect, series);
    QCOMPARE(targetParam(probe, Target::Param::ProtectionState).toString(), QStringLiteral("Open"));
    QVERIFY(m_front->logLines(from).contains(acquire == "2" ? "Info : ** Acquiring the device in power-cycle mode"
                                                             : "Info : ** Acquiring the device after reset"));

    // An operation's end reports the part number again.
    const int erase = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(waitForStatusText(*m_front, "Succeeded: Device erased successfully (NoError)", erase));
    // The part number comes after the success status, so the whole trail is polled until it is
    // complete.
    QTRY_COMPARE(mainTrail(*m_front, erase),
                 QStringList({"Started: Erase device started (NoError)",
                              "Succeeded: Device erased successfully (NoError)", "detectedMpn " + mpn}));
}

// A protected chip connects with program, read and verify locked and no bank
// report; an erase un-protects it and reconnects on the usual road; the
// protection lives in the device across OpenOCD runs.
void TestTolva4Strategy::protectedConnectAndUnprotect()
{
    // Set before the connect, because the OpenOCD process takes over the environment it finds when
    // it starts.
    qputenv("VXP_SIM_SCENARIO", "protected");
    auto probe = makeProbe();
    int journal = journalSize();
    int from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    // The lock comes last, after the part number. Waiting for it makes the trail complete before
    // it is compared.
    QTRY_COMPARE(m_front->count("disableButtons", from), 1);
    QCOMPARE(mainTrail(*m_front, from), QStringList({"connected", "detectedMpn VX4M380Q-LQI48", Locked}));
    QVERIFY(m_front->logLines(from).contains(ProtectedWarning));
    QVERIFY(!commandTrail(journal).contains("detect_banks"));
    QCOMPARE(targetParam(probe, Target::Param::ProtectionState).toString(), QStringLiteral("Protected"));

    // Still protected after OpenOCD has been restarted.
    QVERIFY(m_front->disconnectAndWait());
    // A new mark is needed here, or the lock from the first connect would satisfy the count below.
    from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    QTRY_COMPARE(m_front->count("disableButtons", from), 1);

    journal = journalSize();
    from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    // A request during the un-protect is answered at once.
    emit m_front->readDeviceMsg(QDir::temp().filePath("during.hex"));
    QVERIFY(waitForStatusText(*m_front, "Succeeded: Tolva 4 target was unprotected successfully (NoError)", from));
    // The refused read comes first although it was sent second, because the erase is still waiting
    // for the chip. The chip's own success then leads to the reconnect, and the final success is
    // held back until `connected` has been seen.
    QCOMPARE(mainTrail(*m_front, from),
             QStringList({"Failed: Another operation is in progress (OperationFailed)",
                          "Succeeded: Chip un-protected successfully (NoError)",
                          "Started: Unprotecting Tolva 4 device (NoError)", AllDisabled, "connected",
                          "Succeeded: Tolva 4 target was unprotected successfully (NoError)",
                          "detectedMpn VX4M380Q-LQI48"}));
    QVERIFY(m_front->logLines(from).contains("Tolva 4 target was unprotected successfully"));
    // One unprotect_target stands for the whole erase, and the refused read leaves no command at
    // all. After the restart detect_banks is back, as the chip is now open.
    QCOMPARE(commandTrail(journal),
             QStringList({"unprotect_target", "shutdown", "init", "init_target", "vxp_led_control 0", "detect_banks"}));
    QCOMPARE(targetParam(probe, Target::Param::ProtectionState).toString(), QStringLiteral("Open"));
    // The protected connect never asked for banks, so these two come from the reconnect.
    QCOMPARE(bankNames(probe).size(), 2);

    // Open from now on, though the scenario would start a fresh device protected.
    QVERIFY(m_front->disconnectAndWait());
    from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    QCOMPARE(m_front->count("disableButtons", from), 0);
}

// A failed un-protect is reported and the session stays as it was.
void TestTolva4Strategy::unprotectFails()
{
    // Scenarios can be combined with a comma: the chip starts protected and its un-protect fails.
    qputenv("VXP_SIM_SCENARIO", "protected,unprotect_error");
    auto probe = makeProbe();
    const int connecting = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    // The protection's lock of the buttons follows `connected`.
    QTRY_COMPARE(m_front->count("disableButtons", connecting), 1);
    const int start = m_front->mark();
    // The second attempt shows that the first failure freed the worker. Had it stayed busy, this
    // erase would be answered with "Another operation is in progress" instead.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int from = m_front->mark();
        emit m_front->eraseDeviceMsg();
        QVERIFY(waitForStatusText(*m_front, "Failed: Could not un-protect Tolva 4 target (OperationFailed)", from));
        QCOMPARE(mainTrail(*m_front, from),
                 QStringList({"Failed: Chip un-protect failed (OperationFailed)",
                              "Failed: Could not un-protect Tolva 4 target (OperationFailed)"}));
    }
    QCOMPARE(targetParam(probe, Target::Param::ProtectionState).toString(), QStringLiteral("Protected"));
    // Counted from before the first attempt, so neither failure may have ended the session.
    QCOMPARE(m_front->count("disconnected", start), 0);
}

// The reconnect after the un-protect fails: the connect failure is the
// answer, and no later connect reports the un-protect as done.
void TestTolva4Strategy::unprotectWhoseReconnectFails()
{
    qputenv("VXP_SIM_SCENARIO", "protected");
    auto probe = makeProbe();
    const int connecting = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    QTRY_COMPARE(m_front->count("disableButtons", connecting), 1);
    // The running OpenOCD keeps the environment it was started with, so the un-protect itself
    // still succeeds. Only the process started for the reconnect sees connect_error.
    qputenv("VXP_SIM_SCENARIO", "connect_error");
    int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(waitForStatusText(*m_front, "Failed: Error: Failed to connect to the target device (OperationFailed)", from));
    // The trail has neither `connected` nor the final un-protect success: the chip was opened, but
    // the operation as a whole ends with the connect failure.
    QCOMPARE(mainTrail(*m_front, from),
             QStringList({"Succeeded: Chip un-protected successfully (NoError)",
                          "Started: Unprotecting Tolva 4 device (NoError)", AllDisabled,
                          "Failed: Error: Failed to connect to the target device (OperationFailed)"}));

    qunsetenv("VXP_SIM_SCENARIO");
    from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    // A leftover un-protect report would show up here as an extra success line. There is no lock
    // either, as the chip was opened before the reconnect failed.
    QCOMPARE(mainTrail(*m_front, from), QStringList({"connected", "detectedMpn VX4M380Q-LQI48"}));
}

// A program that turns protection on is reported only after the reconnect,
// which finds the chip protected; its own status line is not shown.
void TestTolva4Strategy::programTurningProtectionOn()
{
    qputenv("VXP_SIM_SCENARIO", "protect_on_program");
    const QString image = makeImage(QDir::temp().filePath("protect.bin"), 256, 'P');
    auto probe = makeProbe();
    QVERIFY(m_front->connectAndWait(probe));
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 0);
    QVERIFY(waitForStatusText(*m_front, "Succeeded: Device programmed successfully (NoError)", from));
    // Two signals are due: the empty list when the reconnect begins and the lock once the chip is
    // found protected. Waiting for the second makes the trail complete.
    QTRY_COMPARE(m_front->count("disableButtons", from), 2);
    QCOMPARE(mainTrail(*m_front, from),
             QStringList({"Started: Program device started (NoError)", AllDisabled, "connected",
                          "Succeeded: Device programmed successfully (NoError)", "detectedMpn VX4M380Q-LQI48",
                          Locked}));
    // The one shown is the reconnect's.
    QCOMPARE(m_front->logLines(from).count("vxp status: OK"), 1);
    QVERIFY(m_front->logLines(from).contains(ProtectedWarning));
    // The last LED command can reach the journal after the signals have been seen, hence the
    // polling. detect_banks is missing because the chip is protected by the time of the reconnect.
    QTRY_COMPARE(commandTrail(journal),
                 QStringList({"vxp_led_control 1", "program_device " + image + " 0", "shutdown", "init", "init_target",
                              "vxp_led_control 0", "vxp_led_control 2"}));
    QCOMPARE(targetParam(probe, Target::Param::ProtectionState).toString(), QStringLiteral("Protected"));
    // OpenOCD was restarted in between, but the window must not hear of it as a lost session.
    QCOMPARE(m_front->count("disconnected", from), 0);
}

// The columns are the platform the user chose, the series the simulated device reports, and the
// platform name the error must suggest. "Selka 2120" on Tolva 4 leads to "Selka"; a series that
// fits no platform leads to "Unknown".
void TestTolva4Strategy::platformCheck_data()
{
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Selka device on Tolva 4") << "Tolva 4" << "Selka 2120" << "Selka";
    QTest::newRow("Tolva 4 series on Selka") << "Selka" << "Tolva 4380Q" << "Tolva 4";
    QTest::newRow("series nobody knows") << "Jorun" << "Jorun9" << "Unknown";
    // The whole text counts, what follows a slash included.
    QTest::newRow("series with a slash") << "Tolva 4" << "Tolva 4380Q/B" << "Unknown";
}

// A series the chosen platform does not list: once connected, the session is
// ended and the user told which platform fits.
void TestTolva4Strategy::platformCheck()
{
    QFETCH(QString, arch);
    QFETCH(QString, family);
    QFETCH(QString, expected);

    qputenv("VXP_SIM_FAMILY", family.toUtf8());
    auto probe = makeProbe(arch);
    const int journal = journalSize();
    const int from = m_front->mark();
    // Sent directly instead of through connectAndWait, since this connect is meant to succeed and
    // then be ended. The failure text marks the end of that road.
    emit m_front->connectToOpenOCDMsg(probe, QString());
    const QString failure = QStringLiteral("Failed: Error: Invalid platform chosen, expected: %1 (InvalidInput)").arg(expected);
    QVERIFY(waitForStatusText(*m_front, failure, from));
    const QStringList seen = mainTrail(*m_front, from);
    QCOMPARE(seen.first(), QStringLiteral("connected"));
    // Only the first entry and the last three are fixed. The failure must come after
    // `disconnected`, so the user reads the reason once the session is closed.
    QCOMPARE(seen.mid(seen.size() - 3), QStringList({AllDisabled, "disconnected", failure}));
    QCOMPARE(m_front->count("connected", from), 1);
    // The reported series is kept whole, including the part after a slash, even though the
    // platform was rejected.
    QCOMPARE(targetParam(probe, Target::Param::Die).toString(), family);
    QVERIFY(commandTrail(journal).contains("shutdown"));

    // The session is gone: a request is answered as such.
    const int after = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(waitForStatusText(*m_front, "Failed: Not connected to a device (NotConnected)", after));
}

// "first" is the setting expected ahead of the read. Without a configured value the strategy still
// sends an explicit "off" and does not leave out the command.
void TestTolva4Strategy::rudixReadBracketsEcc_data()
{
    QTest::addColumn<QString>("ecc");
    QTest::addColumn<QString>("first");
    QTest::newRow("ECC On") << "ECC On" << "on";
    QTest::newRow("ECC Off") << "ECC Off" << "off";
    QTest::newRow("not set") << "" << "off";
}

void TestTolva4Strategy::rudixReadBracketsEcc()
{
    QFETCH(QString, ecc);
    QFETCH(QString, first);

    auto probe = makeProbe("Rudix");
    // The parameter is removed, not set to an empty text, so that the row covers a target that has
    // no such entry.
    if (ecc.isEmpty())
        probe->getCurrentTarget()->removeParam(Target::Param::EccConfig);
    else
        probe->getCurrentTarget()->setParam(Target::Param::EccConfig, ecc);
    QVERIFY(m_front->connectAndWait(probe));
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->readDeviceMsg(QDir::temp().filePath("rudix.hex"));
    // The two statuses are the start and the outcome. Waiting for their number and not for a
    // success text lets a failed read show its own message in the check below.
    QTRY_COMPARE(m_front->statuses(from).size(), 2);
    QVERIFY2(m_front->statuses(from).last().startsWith("Succeeded"), qPrintable(m_front->statuses(from).last()));
    QVERIFY(QFileInfo(QDir::temp().filePath("rudix.hex")).size() > 0);
    const QStringList trail = commandTrail(journal).mid(0, 3);
    // Checked before the at() calls, which must not be given an index past the end.
    QCOMPARE(trail.size(), 3);
    QCOMPARE(trail.at(0), "tolva4 ecc_error_reporting " + first);
    // Each read dumps into a folder of its own inside the temporary directory.
    QVERIFY2(trail.at(1).startsWith("read_device " + QDir::tempPath() + "/vxp-read-"), qPrintable(trail.at(1)));
    // Reporting is switched off after the read whatever it was before, so an "on" does not outlast
    // the operation.
    QCOMPARE(trail.at(2), QStringLiteral("tolva4 ecc_error_reporting off"));
    // The log confirms that the setting took effect during the read: one check line for the main
    // flash with reporting on, none with it off.
    QCOMPARE(m_front->logLines(from).filter("ECC check of rudix.main_flash").size(), first == "on" ? 1 : 0);
}

void TestTolva4Strategy::failureLines_data()
{
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("series");  // the target's DeviceSeries; empty: the family's own

    QTest::newRow("acquire fails") << "Tolva 4" << "acquire_error" << "";
    QTest::newRow("device does not answer") << "Selka" << "connect_error" << "";
    // No target script for the series: TARGET_CONFIG goes out empty and the
    // connect fails in OpenOCD.
    QTest::newRow("no target script") << "Jorun" << "" << "Jorun7";
}

// However the connect fails, the window gets the same single status, with no `connected` or
// `disconnected` around it. The cause is left to the log.
void TestTolva4Strategy::failureLines()
{
    QFETCH(QString, arch);
    QFETCH(QString, scenario);
    QFETCH(QString, series);

    qputenv("VXP_SIM_SCENARIO", scenario.toUtf8());
    auto probe = makeProbe(arch);
    if (!series.isEmpty())
        probe->getCurrentTarget()->setParam(Target::Param::DeviceSeries, series);
    const int journal = journalSize();
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(probe));
    QCOMPARE(mainTrail(*m_front, from),
             QStringList({"Failed: Error: Failed to connect to the target device (OperationFailed)"}));
    // OpenOCD's own error line has to reach the log, as the status text does not tell the causes
    // apart.
    QVERIFY(!m_front->logLines(from).filter(QRegularExpression("^Error: ")).isEmpty());
    if (!series.isEmpty()) {
        QCOMPARE(journalVar("TARGET_CONFIG", journal), QString());
        QVERIFY(m_front->logLines(from).contains("** Target-config: "));
    }
    // The strategy went with the failed connect; the next connect works.
    qunsetenv("VXP_SIM_SCENARIO");
    // A fresh probe is used, so the series that has no target script is gone along with the
    // scenario.
    QVERIFY(m_front->connectAndWait(makeProbe(arch)));
}

// A bank line whose address does not parse is skipped with a warning; the
// connect and the other banks are not affected.
void TestTolva4Strategy::unreadableBankLineIsSkipped()
{
    qputenv("VXP_SIM_SCENARIO", "bad_bank_line");
    auto probe = makeProbe();
    const int from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    QCOMPARE(bankNames(probe),
             QStringList({"tolva4mxx.main_flash@0x00000000+262144", "tolva4mxx.sflash@0x0ffff000+2048"}));
    // Exactly one warning, and it names the bank that was dropped, so the skipped line does not go
    // unnoticed.
    QCOMPARE(m_front->logLines(from).filter(QRegularExpression("^Warn : .*broken\\.bank")).size(), 1);
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    QCOMPARE(m_front->count("connected", from), 1);
}

// The reconnect a program arms when it turns protection on belongs to that
// program: if the program fails, the next one ends as usual.
void TestTolva4Strategy::failedProgramDropsItsReconnect()
{
    // This test drives the strategy by hand: it sets the worker's state and passes in lines as if
    // OpenOCD had printed them. That gives two programs in a row, the first failing after it
    // announced protection.
    ProgrammerOptionsModel options;
    OocdProxyWorker worker(options);
    QSignalSpy status(&worker, &OocdProxyWorker::status);
    const auto strategy =
        ProgrammingStrategyFactory::createProgrammingStrategy("Tolva 4", &worker, makeProbe(), QString());
    auto* tolva4 = qobject_cast<Tolva4ProgrammingStrategy*>(strategy.data());
    // The strategy asks for its reconnect through this signal, which belongs to the derived class;
    // hence the cast above.
    QSignalSpy restart(tolva4, &Tolva4ProgrammingStrategy::disconnectFromOpenOcdIntMsg);

    worker.m_state = OocdProxyWorker::State::ProgramInProgress;
    // This line arms the reconnect, and the ERROR that follows must both return the worker to
    // Connected and disarm it.
    strategy->handleOpenOCD_Output("Info : Chip protection will take effect after Reset");
    strategy->handleOpenOCD_Output("vxp status: ERROR");
    QCOMPARE(worker.m_state, OocdProxyWorker::State::Connected);
    // No program command is sent, so the state has to be set again for the next status line to
    // count as a program's result.
    worker.m_state = OocdProxyWorker::State::ProgramInProgress;
    strategy->handleOpenOCD_Output("vxp status: OK");
    // Were the reconnect still armed, the OK would have asked for a restart and its success would
    // have been held back, as in programTurningProtectionOn.
    QCOMPARE(restart.size(), 0);
    QStringList texts;
    for (const QList<QVariant>& args : status)
        texts << Front::statusText(args[0].value<OperationStatus>(), args[1].toString(), args[2].value<ErrorCode>());
    QCOMPARE(texts, QStringList({"Failed: Program device failed (OperationFailed)",
                                 "Succeeded: Device programmed successfully (NoError)"}));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTolva4Strategy)
#include "tst_tolva4_strategy.moc"
