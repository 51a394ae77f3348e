// The Wrenlo strategy against the real OpenOCD with the stand-in scripts:
// what OpenOCD is told (target script, debug certificate), the connect road
// with banks and part number, the life cycle and the confirmation an erase
// in the secure life cycle waits for, and the failure lines.

#include "strategytrail.h"
#include "workerfixture.h"

#include "backend/strategies/wrenloprogrammingstrategy.h"
#include "model/flashbank.h"
#include "model/target.h"

#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using namespace WorkerTest;
using Vexmor::Model::FlashBank;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::Target;
using Vexmor::VxpModel::WrenloProgrammingStrategy;

namespace {

// The trail entry is the signal name, a blank and the text the signal carries, compared as a
// whole. A change to the wording or to the line break of the question therefore fails
// eraseByLifeCycle.
const QString ConfirmText = QStringLiteral(
    "showWarningAndConfirm Erasing flash of Wrenlo in SECURE lifecycle may damage your device.\nPlease confirm this "
    "operation.");

// A certificate file whose name TCL would split, substitute or end early.
QString makeCertificate()
{
    // As a bare TCL word the blank would split the path, [1] would run as a command, $x would be
    // read as a variable, and the quotes could close a quoted word. connectRoad wants the path
    // back from the journal character for character.
    const QString path = QDir::temp().filePath(QStringLiteral("debug cert [1] $x \"q\".bin"));
    QFile f(path);
    // An empty string reports the failure; the caller checks it with isEmpty before it connects.
    if (!f.open(QIODevice::WriteOnly))
        return {};
    // The file is flushed and closed when f goes out of scope, so it is complete by the time the
    // path is handed to OpenOCD.
    f.write("certificate");
    return path;
}

// Entry 0 of the list is the text for no certificate and entry 1 is the path, so the default index
// picks the path. The index is stored as given, which lets commandLinePart pass 5 or -1, and the
// file need not exist, which failureLines relies on.
void chooseCertificate(const QSharedPointer<ProbeItem>& probe, const QString& path, int index = 1)
{
    const auto target = probe->getCurrentTarget();
    target->setParam(Target::Param::DebugCertificate, QStringList{Target::noDebugCertificateText(), path});
    target->setParam(Target::Param::DebugCertificateIdx, index);
}

// A custom flash loader in a folder of its own, with or without the bank
// list OpenOCD takes from "qspi_config.cfg" beside it.
QString makeFlashLoader(const QString& folderName, const QByteArray& qspiConfig)
{
    QDir dir(QDir::temp().filePath(folderName));
    // Both rows of customFlashLoader use the same folder name. Without this removal the bank list
    // written by the first row, or by an earlier run, would still lie beside the loader in the row
    // that expects none.
    dir.removeRecursively();
    if (!QDir().mkpath(dir.path()))
        return {};
    QFile loader(dir.filePath(QStringLiteral("wrenlo qspi.flm")));
    if (!loader.open(QIODevice::WriteOnly))
        return {};
    loader.write("loader");
    // The test is for null, not for empty: QByteArray() leaves the file out, while an empty but
    // non-null array would still create an empty file.
    if (!qspiConfig.isNull()) {
        QFile cfg(dir.filePath(QStringLiteral("qspi_config.cfg")));
        if (!cfg.open(QIODevice::WriteOnly))
            return {};
        cfg.write(qspiConfig);
    }
    // This is the path exactly as it was given to QFile, so the test can compare the journal with
    // the same string it chose.
    return loader.fileName();
}

void chooseFlashLoader(const QSharedPointer<ProbeItem>& probe, const QString& path)
{
    const auto target = probe->getCurrentTarget();
    // The list is built as for the certificate: entry 0 stands for the default loader, so index 1
    // below selects the custom path.
    target->setParam(Target::Param::CustomFlashloaderList, QStringList{Target::defaultFlashloaderText(), path});
    target->setParam(Target::Param::SelectedFlashloaderIdx, 1);
}

QStringList bankNames(const QSharedPointer<ProbeItem>& probe)
{
    QStringList names;
    // If the parameter holds no list of banks, value() yields an empty one and the result has no
    // names.
    const auto banks = probe->getCurrentTarget()->getParam(Target::Param::FlashBanks).value<QList<FlashBank>>();
    for (const FlashBank& b : banks)
        names << b.name;
    return names;
}

} // namespace

// The tests that connect share one Front, whose worker lives in its own thread, and read the
// outcome from two records: the front's events and the journal of the simulated OpenOCD. Each
// takes its marks before acting, so older entries do not count. commandLinePart and
// lateConfirmationOnBusySession build a worker of their own and call the strategy directly.
class TestWrenloStrategy : public QObject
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
    void customFlashLoader_data();
    void customFlashLoader();
    void eraseByLifeCycle_data();
    void eraseByLifeCycle();
    void failureLines_data();
    void failureLines();
    void lateConfirmationOnBusySession();

private:
    // The front's worker is built on a reference to these options. Members are destroyed in
    // reverse order, so the front and its thread are gone before the options.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
};

void TestWrenloStrategy::initTestCase()
{
    // This comes before the front is built because it registers the types its queued signals carry
    // and sets the environment that OpenOCD runs in.
    initEnvironment();
    m_options.reset(optionsOnFreePort());
    // The pointer is null when no free pair of ports was found. A failure in initTestCase keeps Qt
    // Test from running the test functions, so none of them meets a missing front.
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
}

// Qt Test calls this before each data row. Removing the directory also removes the journal, and
// clearing the variables keeps the scenario, life cycle or target of one row out of the next, even
// if cleanup returned early.
void TestWrenloStrategy::init()
{
    QDir(simDir()).removeRecursively();
    qunsetenv("VXP_SIM_SCENARIO");
    qunsetenv("VXP_SIM_LIFE_CYCLE");
    qunsetenv("VXP_SIM_TARGET");
}

void TestWrenloStrategy::cleanup()
{
    // This ends whatever session the test left open, also when a failed check made it return
    // early. The worker has to answer with disconnected even if nothing was connected, as after
    // commandLinePart.
    QVERIFY(m_front->abortAndWait());
    qunsetenv("VXP_SIM_SCENARIO");
    qunsetenv("VXP_SIM_LIFE_CYCLE");
    qunsetenv("VXP_SIM_TARGET");
}

void TestWrenloStrategy::commandLinePart_data()
{
    QTest::addColumn<bool>("kit");
    QTest::addColumn<int>("certificate");  // index chosen; 0 is "None"
    QTest::addColumn<QStringList>("params");

    const QString cert = QDir::temp().filePath("c [1] $x.bin");
    const QStringList reset{"-c", "set RESETTYPE \"\""};
    const QStringList config{"-c", "set TARGET_CONFIG \"target/wrenlo/wrenlo.cfg\""};
    // Inside the double quotes the blank needs no escape, but brackets and dollar signs do: the
    // name c [1] $x.bin is expected as c \[1\] \$x.bin.
    const QStringList certificate{"-c", "set DEBUG_CERTIFICATE \"" + QString(cert).replace("[", "\\[").replace("]", "\\]")
                                            .replace("$", "\\$") + "\""};
    QTest::newRow("probe, default loader, no certificate") << false << 0 << reset + config;
    QTest::newRow("probe with a certificate") << false << 1 << reset + config + certificate;
    // For a kit no TARGET_CONFIG is expected, with or without a certificate.
    QTest::newRow("kit, no certificate") << true << 0 << reset;
    QTest::newRow("kit with a certificate") << true << 1 << reset + certificate;
    // The list has two entries, so 5 and, in the next row, -1 point at nothing. Both must give the
    // same parameters as index 0 instead of reading outside the list.
    QTest::newRow("certificate index outside the list") << false << 5 << reset + config;
    QTest::newRow("negative certificate index") << true << -1 << reset;
}

void TestWrenloStrategy::commandLinePart()
{
    QFETCH(bool, kit);
    QFETCH(int, certificate);
    QFETCH(QStringList, params);

    ProgrammerOptionsModel options;
    OocdProxyWorker worker(options);
    auto probe = makeProbe("Wrenlo");
    chooseCertificate(probe, QDir::temp().filePath("c [1] $x.bin"), certificate);
    // The kit name on the probe is all that differs between the kit rows and the probe rows.
    if (kit)
        probe->setParam(ProbeItem::Param::KitNames, QStringList{QStringLiteral("Wrenlo-Eval-Kit")});
    WrenloProgrammingStrategy strategy(&worker, probe, QString());
    // The whole list is compared, so the order counts too: reset type, then target script, then
    // certificate.
    QCOMPARE(strategy.getOpenOCDConnectionParams(QString()), params);
}

void TestWrenloStrategy::connectRoad_data()
{
    QTest::addColumn<bool>("kit");
    QTest::newRow("probe") << false;
    QTest::newRow("kit") << true;
}

// OpenOCD gets the script and the certificate unchanged; the banks of the
// connect output are in the probe with `connected`, the part number follows
// once.
void TestWrenloStrategy::connectRoad()
{
    QFETCH(bool, kit);

    const QString cert = makeCertificate();
    QVERIFY(!cert.isEmpty());
    auto probe = makeProbe("Wrenlo");
    chooseCertificate(probe, cert);
    if (kit) {
        probe->setParam(ProbeItem::Param::KitNames, QStringList{QStringLiteral("Wrenlo-Eval-Kit")});
        // A kit's connection names no target script, so the simulation is told which one to use
        // through the environment. This has to be set before connecting.
        qputenv("VXP_SIM_TARGET", "target/wrenlo/wrenlo.cfg");
    }
    const int journal = journalSize();
    const int from = m_front->mark();
    QStringList banks_at_connect;
    QObject receiver;
    m_front->onWorker([&](OocdProxyWorker& w) {
        // The receiver lives in the test's thread, so the lambda is queued to it and runs there
        // while the test waits. The receiver is declared after the list it fills and dies first,
        // which drops the connection before later tests can reach dead locals.
        connect(&w, &OocdProxyWorker::connected, &receiver, [&] { banks_at_connect = bankNames(probe); });
    });
    QVERIFY(m_front->connectAndWait(probe));
    // connectAndWait returns at connected, and the part number comes later, so the count is polled
    // before the trail is compared.
    QTRY_COMPARE(m_front->count("detectedMpn", from), 1);
    QCOMPARE(mainTrail(*m_front, from), QStringList({"connected", "detectedMpn VXW-41736-BGA"}));
    QCOMPARE(banks_at_connect, QStringList({"wrenlo.rram", "wrenlo.sflash"}));
    QCOMPARE(journalVar("DEBUG_CERTIFICATE", journal), cert);
    // journalVar returns a null string if the variable was not set since the mark, and that
    // compares equal to the QString() expected for a kit.
    QCOMPARE(journalVar("TARGET_CONFIG", journal), kit ? QString() : QStringLiteral("target/wrenlo/wrenlo.cfg"));
    QCOMPARE(commandTrail(journal), QStringList({"init", "init_target", "vxp_led_control 0"}));
}

void TestWrenloStrategy::customFlashLoader_data()
{
    QTest::addColumn<QByteArray>("qspiConfig"); // null: no file beside the loader
    QTest::addColumn<QString>("banks");         // the XQIF_BANKS OpenOCD receives; empty: none

    // The comment line of the file must not show up in the value, and the blanks count in the
    // comparison: one before the entry and two after it.
    QTest::newRow("loader with its bank list")
        << QByteArray("# external flash of the kit\n1 {addr 0x60000000 size 0x1000000 psize 0x100 esize 0x40000}\n")
        << QStringLiteral(" 1 {addr 0x60000000 size 0x1000000 psize 0x100 esize 0x40000}  ");
    QTest::newRow("loader without a bank list") << QByteArray() << QString();
}

// A chosen loader reaches OpenOCD unchanged after the target script, with the
// bank list of its folder; a loader without one still connects.
void TestWrenloStrategy::customFlashLoader()
{
    QFETCH(QByteArray, qspiConfig);
    QFETCH(QString, banks);

    const QString loader = makeFlashLoader(QStringLiteral("loader $[x]"), qspiConfig);
    QVERIFY(!loader.isEmpty());
    auto probe = makeProbe("Wrenlo");
    chooseFlashLoader(probe, loader);
    const int journal = journalSize();
    QVERIFY(m_front->connectAndWait(probe));
    QCOMPARE(journalVar("QSPI_FLASHLOADER", journal), loader);
    QCOMPARE(journalVar("XQIF_BANKS", journal), banks);
    QCOMPARE(journalVar("TARGET_CONFIG", journal), QStringLiteral("target/wrenlo/wrenlo.cfg"));
}

void TestWrenloStrategy::eraseByLifeCycle_data()
{
    QTest::addColumn<QString>("lifeCycle");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("answer");

    QTest::newRow("secure, confirmed") << "SECURE" << true << true;
    QTest::newRow("secure, rejected") << "SECURE" << true << false;
    QTest::newRow("normal without secure") << "NORMAL_NO_SECURE" << false << false;
    QTest::newRow("normal") << "NORMAL" << false << false;
    // The life cycle is matched with regard to case, so this spelling erases without a question.
    QTest::newRow("secure in other letters") << "secure" << false << false;
}

// In the secure life cycle an erase waits for the user: nothing reaches
// OpenOCD until the answer, a rejection leaves the device alone, and a
// second answer does nothing.
void TestWrenloStrategy::eraseByLifeCycle()
{
    QFETCH(QString, lifeCycle);
    QFETCH(bool, asks);
    QFETCH(bool, answer);

    qputenv("VXP_SIM_LIFE_CYCLE", lifeCycle.toUtf8());
    const int connect = m_front->mark();
    QVERIFY(m_front->connectAndWait(makeProbe("Wrenlo")));
    // The erase trail ends with a detectedMpn as well. Waiting for the one from the connection
    // keeps it from landing behind the next mark and spoiling that comparison.
    QTRY_COMPARE(m_front->count("detectedMpn", connect), 1);
    const QStringList erased{"Started: Erase device started (NoError)", "Succeeded: Device erased successfully (NoError)",
                             "detectedMpn VXW-41736-BGA"};

    int journal = journalSize();
    int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    // The trail has to match exactly, so a question asked in these life cycles would fail here.
    if (!asks) {
        QTRY_COMPARE(mainTrail(*m_front, from), erased);
        return;
    }
    QTRY_COMPARE(mainTrail(*m_front, from), QStringList({ConfirmText}));
    QVERIFY(!commandTrail(journal).contains("erase_device"));

    // New marks leave the question out of the trail that the answer is judged by.
    journal = journalSize();
    from = m_front->mark();
    emit m_front->confirmOperationMsg(answer);
    if (answer)
        QTRY_COMPARE(mainTrail(*m_front, from), erased);
    // The second answer, and a request after it, show what the first did.
    const int second = m_front->mark();
    // Requests from this thread reach the worker in the order they are emitted. Once the reset
    // shows in the journal, the second answer has been handled too, so the missing erase is a real
    // result and not just a matter of time.
    emit m_front->confirmOperationMsg(true);
    emit m_front->resetDeviceMsg();
    QTRY_VERIFY(commandTrail(journal).contains("reset run"));
    QCOMPARE(mainTrail(*m_front, second), QStringList());
    // The journal mark dates from before the first answer, so the count covers both answers: one
    // erase if the first confirmed, none if it rejected.
    QCOMPARE(commandTrail(journal).count("erase_device"), answer ? 1 : 0);
    if (!answer)
        QCOMPARE(mainTrail(*m_front, from), QStringList());
}

void TestWrenloStrategy::failureLines_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("missingCertificate");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("logLine");

    // Each row ends with this status. When test mode fails, one with the code ConnectionFailed
    // comes before it.
    const QString failed = "Failed: Error: Failed to connect to the target device (OperationFailed)";
    QTest::newRow("test mode fails")
        << "test_mode_error" << false
        << QStringList({"Failed: Error: Failed to connect to the target device (ConnectionFailed)", failed})
        << "Error: Failed to connect to the target device";
    QTest::newRow("certificate file missing")
        << "" << true << QStringList({failed})
        << "Error: Debug certificate not found: " + QDir::temp().filePath("no such certificate.bin");
    QTest::newRow("device does not answer") << "connect_error" << false << QStringList({failed})
                                            << "Error: simulated device does not answer, connection failed";
}

void TestWrenloStrategy::failureLines()
{
    QFETCH(QString, scenario);
    QFETCH(bool, missingCertificate);
    QFETCH(QStringList, statuses);
    QFETCH(QString, logLine);

    qputenv("VXP_SIM_SCENARIO", scenario.toUtf8());
    auto probe = makeProbe("Wrenlo");
    if (missingCertificate)
        chooseCertificate(probe, QDir::temp().filePath("no such certificate.bin"));
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(probe));
    // connectAndWait returns at the first Failed status, but the test mode row expects two.
    // Polling for the number lets the second arrive before the texts are compared.
    QTRY_COMPARE(m_front->statuses(from).size(), statuses.size());
    QCOMPARE(mainTrail(*m_front, from), statuses);
    QVERIFY(m_front->logLines(from).contains(logLine));
    // The scenario has to go first, or the connection below would fail in the same way. That
    // connection shows that the worker is usable again after a failure.
    qunsetenv("VXP_SIM_SCENARIO");
    QVERIFY(m_front->connectAndWait(makeProbe("Wrenlo")));
}

// A confirmation that arrives while another operation runs does not start
// the erase in the middle of it; it is answered instead.
void TestWrenloStrategy::lateConfirmationOnBusySession()
{
    ProgrammerOptionsModel options;
    // This worker stays in the test's thread, so calls run directly, the spies hold their signals
    // on return, and the state can be set by hand without OpenOCD.
    OocdProxyWorker worker(options);
    QSignalSpy status(&worker, &OocdProxyWorker::status);
    QSignalSpy ask(&worker, &OocdProxyWorker::showWarningAndConfirm);
    WrenloProgrammingStrategy strategy(&worker, makeProbe("Wrenlo"), QString());
    worker.m_state = OocdProxyWorker::State::Connecting;
    strategy.handleOpenOCD_Output("** Life Cycle : SECURE");
    QCOMPARE(strategy.lifeCycle(), WrenloProgrammingStrategy::LifeCycle::Secure);

    worker.m_state = OocdProxyWorker::State::Connected;
    // The erase stops at the question: one signal to ask and no status yet, so the start is not
    // announced before the answer.
    strategy.eraseDevice();
    QCOMPARE(ask.size(), 1);
    QCOMPARE(status.size(), 0);
    // This plays a programming run that began between the question and the answer. The
    // confirmation must leave the state alone and report one failure.
    worker.m_state = OocdProxyWorker::State::ProgramInProgress;
    strategy.confirmOperation(true);
    QCOMPARE(worker.m_state, OocdProxyWorker::State::ProgramInProgress);
    QCOMPARE(status.size(), 1);
    QCOMPARE(Front::statusText(status[0][0].value<OperationStatus>(), status[0][1].toString(),
                               status[0][2].value<ErrorCode>()),
             QStringLiteral("Failed: Another operation is in progress (OperationFailed)"));
    // Answered once; a second answer does nothing.
    strategy.confirmOperation(true);
    QCOMPARE(status.size(), 1);
}

// The guiless main creates a QCoreApplication, which supplies the event handling for queued
// signals and needs no display. The moc include below is required because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestWrenloStrategy)
#include "tst_wrenlo_strategy.moc"
