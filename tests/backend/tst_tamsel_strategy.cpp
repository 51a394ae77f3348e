// The Tamsel strategy against the real OpenOCD with the stand-in scripts:
// what OpenOCD is told, the connect road with the part number asked for at
// its end, the erase button disabled after every connect and operation, and
// the failure lines.

#include "strategytrail.h"
#include "workerfixture.h"

#include "backend/strategies/tamselprogrammingstrategy.h"
#include "model/flashbank.h"
#include "model/target.h"

#include <QDir>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using namespace WorkerTest;
using Vexmor::Model::FlashBank;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::Target;
using Vexmor::VxpModel::TamselProgrammingStrategy;

namespace {

// How the trail shows the erase button being disabled, expected after each successful connect and
// each operation, failed ones included.
const QString EraseOff = QStringLiteral("disableButtons erase");

// Gives the names in the order the banks are published. If the parameter is missing or holds
// another type, value() yields an empty list and so does this function.
QStringList bankNames(const QSharedPointer<ProbeItem>& probe)
{
    QStringList names;
    const auto banks = probe->getCurrentTarget()->getParam(Target::Param::FlashBanks).value<QList<FlashBank>>();
    for (const FlashBank& b : banks)
        names << b.name;
    return names;
}

} // namespace

// commandLinePart() builds a strategy on a worker of its own and asks it directly. The other tests
// go through the shared Front and compare the trail of events recorded after a mark.
class TestTamselStrategy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLinePart_data();
    void commandLinePart();
    void connectRoad();
    void operationsEndWithEraseDisabled_data();
    void operationsEndWithEraseDisabled();
    void partNumberWithBlanks();
    void failedConnect();
    void unreadableBankLineIsSkipped();

private:
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
};

void TestTamselStrategy::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort());
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
}

void TestTamselStrategy::init()
{
    QDir(simDir()).removeRecursively();
    qunsetenv("VXP_SIM_SCENARIO");
    qunsetenv("VXP_SIM_MPN");
}

void TestTamselStrategy::cleanup()
{
    // If the abort fails, QVERIFY returns here and the variables below stay set; init() clears
    // them again before the next test.
    QVERIFY(m_front->abortAndWait());
    qunsetenv("VXP_SIM_SCENARIO");
    qunsetenv("VXP_SIM_MPN");
}

void TestTamselStrategy::commandLinePart_data()
{
    QTest::addColumn<QString>("arch");
    QTest::addColumn<bool>("kit");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("logLine");

    // The probe is given the reset type "Soft", and the command line must carry it in lower case.
    const QStringList reset{"-c", "set RESETTYPE soft"};
    const QStringList config{"-c", "set TARGET_CONFIG \"target/tamsel/tamsel.cfg\""};
    QTest::newRow("probe") << "Tamsel" << false << reset + config << "** Target-config: target/tamsel/tamsel.cfg";
    // A probe with kit names must give the same arguments and log line as one without.
    QTest::newRow("kit alike") << "Tamsel" << true << reset + config << "** Target-config: target/tamsel/tamsel.cfg";
    // No script configured for the die: OpenOCD goes without the variable.
    QTest::newRow("no script configured") << "Jorun" << false << reset << "** Target-config: ";
}

void TestTamselStrategy::commandLinePart()
{
    QFETCH(QString, arch);
    QFETCH(bool, kit);
    QFETCH(QStringList, params);
    QFETCH(QString, logLine);

    ProgrammerOptionsModel options;
    OocdProxyWorker worker(options);
    // A spy records only what is emitted after it is created, so it has to exist before the
    // strategy is asked for its parameters.
    QSignalSpy log(&worker, &OocdProxyWorker::oocdLogMessage);
    auto probe = makeProbe(arch);
    probe->setParam(ProbeItem::Param::CurrentResetType, QStringLiteral("Soft"));
    if (kit)
        probe->setParam(ProbeItem::Param::KitNames, QStringList{QStringLiteral("Tamsel-Kit")});
    TamselProgrammingStrategy strategy(&worker, probe, QString());
    QCOMPARE(strategy.getOpenOCDConnectionParams(QString()), params);
    // Exactly one line for each call, also when no script is configured and nothing follows the
    // prefix. The check also guards the index below.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0][0].toString(), logLine);
}

// The banks are in the probe with `connected`, the die is Tamsel's whatever
// it held, the erase button goes off, and the part number follows once
// OpenOCD has answered its query.
void TestTamselStrategy::connectRoad()
{
    auto probe = makeProbe("Tamsel");
    // A foreign value, so that the comparison with TAMSEL below passes only if the connect
    // overwrites the die.
    probe->getCurrentTarget()->setParam(Target::Param::Die, QStringLiteral("SOMETHING_ELSE"));
    const int journal = journalSize();
    const int from = m_front->mark();
    QStringList banks_at_connect;
    // Ties the lambda's connection to this test. The lambda refers to local variables, and the
    // worker lives on in the shared Front; receiver is declared last and so destroyed first, which
    // ends the connection before those variables go.
    QObject receiver;
    // Hooked up before the connect starts, so the bank names are read when the signal arrives and
    // not from whatever the probe holds at the end.
    m_front->onWorker([&](OocdProxyWorker& w) {
        connect(&w, &OocdProxyWorker::connected, &receiver, [&] { banks_at_connect = bankNames(probe); });
    });
    QVERIFY(m_front->connectAndWait(probe));
    // The part number may come after connectAndWait() has returned, so this keeps the event loop
    // running until it is there or the time is up.
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    QCOMPARE(mainTrail(*m_front, from), QStringList({"connected", EraseOff, "detectedMpn VXT-2048-LQI"}));
    QCOMPARE(banks_at_connect, QStringList({"tamsel.code_flash", "tamsel.data_flash"}));
    QCOMPARE(probe->getCurrentTarget()->getParam(Target::Param::Die).toString(), QStringLiteral("TAMSEL"));
    QCOMPARE(journalVar("TARGET_CONFIG", journal), QStringLiteral("target/tamsel/tamsel.cfg"));
    // The part number query has to be the last command, after initialization and the LED command.
    QCOMPARE(commandTrail(journal), QStringList({"init", "init_target", "vxp_led_control 0", "vxp_get_mpn"}));
}

// Successes and failures share one expected ending, so a row only names the scenario, the
// operation and its outcome line.
void TestTamselStrategy::operationsEndWithEraseDisabled_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("program") << "" << "program" << "Succeeded: Device programmed successfully (NoError)";
    QTest::newRow("program fails") << "program_error" << "program" << "Failed: Program device failed (OperationFailed)";
    QTest::newRow("erase") << "" << "erase" << "Succeeded: Device erased successfully (NoError)";
    QTest::newRow("verify fails") << "verify_error" << "verify" << "Failed: Verify device failed (OperationFailed)";
}

void TestTamselStrategy::operationsEndWithEraseDisabled()
{
    QFETCH(QString, scenario);
    QFETCH(QString, operation);
    QFETCH(QString, outcome);

    // Set before the connect, which must still succeed: program_error and verify_error may only
    // affect the operation itself.
    qputenv("VXP_SIM_SCENARIO", scenario.toUtf8());
    const QString image = makeImage(QDir::temp().filePath("tamsel.bin"), 128, 'T');
    const int connect = m_front->mark();
    QVERIFY(m_front->connectAndWait(makeProbe("Tamsel")));
    // The connect's own part number has to be in before the next mark is taken. Arriving later, it
    // would be counted as the operation's and satisfy the wait below too early.
    QTRY_COMPARE(m_front->count("detectedMpn", connect), 1);
    const int from = m_front->mark();
    // Names other than program and erase end in the verify branch, so a new operation in the data
    // needs a branch of its own.
    if (operation == "program")
        emit m_front->programDeviceMsg(image, 0);
    else if (operation == "erase")
        emit m_front->eraseDeviceMsg();
    else
        emit m_front->verifyDeviceMsg(image, 0, {});
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    const QStringList seen = mainTrail(*m_front, from);
    // Four entries: start, outcome, erase disabled, part number. Checked first because seen[0] is
    // read next.
    QCOMPARE(seen.size(), 4);
    QVERIFY(seen[0].startsWith("Started: "));
    QCOMPARE(seen.mid(1), QStringList({outcome, EraseOff, "detectedMpn VXT-2048-LQI"}));
}

// The part number is everything up to the last blank before "SiliconID".
void TestTamselStrategy::partNumberWithBlanks()
{
    // Contains blanks itself, so a cut at the first one would leave just VXT.
    qputenv("VXP_SIM_MPN", "VXT 2048 LQI rev B");
    const int from = m_front->mark();
    QVERIFY(m_front->connectAndWait(makeProbe("Tamsel")));
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    QCOMPARE(mainTrail(*m_front, from).last(), QStringLiteral("detectedMpn VXT 2048 LQI rev B"));
}

// A connect that fails drops the strategy; nothing is disabled after it.
void TestTamselStrategy::failedConnect()
{
    qputenv("VXP_SIM_SCENARIO", "connect_error");
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(makeProbe("Tamsel")));
    // The failure is the whole trail, so neither an erase-disable entry nor a part number may
    // follow it.
    QCOMPARE(mainTrail(*m_front, from),
             QStringList({"Failed: Error: Failed to connect to the target device (OperationFailed)"}));
    // Without the scenario, the same Front must be able to connect again after the failure.
    qunsetenv("VXP_SIM_SCENARIO");
    QVERIFY(m_front->connectAndWait(makeProbe("Tamsel")));
}

// One bank line that cannot be read must not fail the connect or cost the readable banks: both are
// still published, in order.
void TestTamselStrategy::unreadableBankLineIsSkipped()
{
    qputenv("VXP_SIM_SCENARIO", "bad_bank_line");
    auto probe = makeProbe("Tamsel");
    const int from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));
    QCOMPARE(bankNames(probe), QStringList({"tamsel.code_flash", "tamsel.data_flash"}));
    // Exactly one warning must name the broken bank. The pattern is anchored at the start of the
    // line, and the dot in the name is escaped to match literally.
    QCOMPARE(m_front->logLines(from).filter(QRegularExpression("^Warn : .*broken\\.bank")).size(), 1);
}

QTEST_GUILESS_MAIN(TestTamselStrategy)
#include "tst_tamsel_strategy.moc"
