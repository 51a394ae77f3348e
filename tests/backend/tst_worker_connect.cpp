// Every way a connect can fail, against the real OpenOCD with the stand-in
// scripts: each ends with one clear status, no connection, no OpenOCD left
// running, nothing of it left open, and a worker that connects at the next
// request.

#include "workerfixture.h"

#include "backend/vxpidtracker.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QTcpServer>
#include <QTest>

using namespace WorkerTest;
using Vexmor::Model::ProgrammerOptionsModel;

namespace {

// The process's open file descriptors.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestWorkerConnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failures_data();
    void failures();
    void busyTelnetPort();
    void unsupportedTarget();
    void probeWithoutConfiguration();
    void configurationLogLevelShowsArguments();
    void connectsLeaveNothingOpen_data();
    void connectsLeaveNothingOpen();

private:
    // After a failure: nothing connected, OpenOCD gone, the next connect works.
    void expectReady(qint64 failed_pid);

    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
    quint16 m_port = 0;
};

void TestWorkerConnect::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort(&m_port));
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
}

void TestWorkerConnect::init()
{
    QDir(simDir()).removeRecursively();
    qunsetenv("VXP_SIM_SCENARIO");
}

void TestWorkerConnect::cleanup()
{
    QVERIFY(m_front->abortAndWait());
}

void TestWorkerConnect::expectReady(qint64 failed_pid)
{
    if (failed_pid > 0)
        QTRY_VERIFY(!processExists(failed_pid));
    QVERIFY(!QFile::exists(Vexmor::Util::VxPidTracker::trackingFilePath()));
    qunsetenv("VXP_SIM_SCENARIO");
    QVERIFY(m_front->connectAndWait(makeProbe()));
    QVERIFY(m_front->disconnectAndWait());
}

void TestWorkerConnect::failures_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("logged");  // a line the log view shows

    const QString lost = "Failed: Error: Failed to connect to the target device (ConnectionFailed)";
    QTest::newRow("device does not answer") << "connect_error"
                                            << "Failed: Error: Failed to connect to the target device (OperationFailed)"
                                            << "Error: simulated device does not answer, connection failed";
    QTest::newRow("connect script error") << "connect_script_error"
                                          << "Failed: Error: Failed to connect to the target device (OperationFailed)"
                                          << "Error: OpenOCD ended 'init_target' without a result";
    QTest::newRow("wrong probe") << "wrong_probe" << lost << "Error: Please use Tarrik3 probe for reliable operation";
    QTest::newRow("invalid access port") << "invalid_ap" << lost << "Error: Invalid TARGET_AP: ";
    QTest::newRow("OpenOCD fails") << "exit_error" << lost << "Error: simulated probe failure, OpenOCD stops";
    QTest::newRow("device does not match the configuration")
        << "invalid_config" << "Failed: Could not connect to device: Tarrik3 (OpenOcdStartFailed)"
        << "Warn : * The detected device does not match the configuration file in use";
    QTest::newRow("OpenOCD ends without a word") << "silent_exit" << lost << "Error: OpenOCD ended unexpectedly";
}

void TestWorkerConnect::failures()
{
    QFETCH(QString, scenario);
    QFETCH(QString, answer);
    QFETCH(QString, logged);

    qputenv("VXP_SIM_SCENARIO", scenario.toUtf8());
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(makeProbe()));
    QVERIFY2(!m_front->logLines(from).filter(logged).isEmpty(), qPrintable(m_front->logLines(from).join('\n')));
    const int failed = m_front->mark();
    expectReady(lastOpenOcdPid());
    // Only the one answer, whatever else OpenOCD's end set off: anything
    // the failed connect sent would have come before the next connect's signals.
    QCOMPARE(m_front->statuses(from), QStringList{answer});
    QCOMPARE(m_front->count("connected", from, failed), 0);
    QCOMPARE(m_front->count("disconnected", from, failed), 0);
}

// OpenOCD says at start-up that it cannot listen on the telnet port; the
// connect fails on that line, with the port named, which only that line
// tells, and OpenOCD is ended.
void TestWorkerConnect::busyTelnetPort()
{
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, m_port));
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(makeProbe()));
    QCOMPARE(m_front->statuses(from),
             QStringList{QStringLiteral("Failed: Could not connect to device: Tarrik3. The telnet port %1 is in use by "
                                        "another program (OpenOcdStartFailed)")
                             .arg(m_port)});
    QVERIFY(m_front->logLines(from).contains(
        QStringLiteral("Error: couldn't bind telnet to socket on port %1: Address already in use").arg(m_port)));
    QCOMPARE(m_front->count("disconnected", from), 0);
    const qint64 pid = lastOpenOcdPid();
    squatter.close();
    expectReady(pid);
}

void TestWorkerConnect::unsupportedTarget()
{
    auto probe = makeProbe();
    probe->setCurrentTargetArch("Quarzel 9");
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(probe));
    QCOMPARE(m_front->statuses(from),
             QStringList{"Failed: Error: Failed to connect to the target device (OperationFailed)"});
    QVERIFY(m_front->logLines(from).contains("Error: Unsupported target: Quarzel 9"));
    expectReady(0);
}

void TestWorkerConnect::probeWithoutConfiguration()
{
    ProbeItem::Builder b;
    b.name = "Mystery-1";
    b.productName = "Mystery";
    auto probe = QSharedPointer<ProbeItem>::create(b);
    const int journal = journalSize();
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(probe));
    QCOMPARE(m_front->statuses(from), QStringList{"Failed: Could not connect to device: Mystery (ConnectionFailed)"});
    QVERIFY(m_front->logLines(from).contains("Error: TCL configuration file not found for device: Mystery"));
    QCOMPARE(journalSize(), journal);  // OpenOCD was never started
    expectReady(0);
}

// The shipped configuration logs at "warn": the arguments stay out of the
// log view.
void TestWorkerConnect::configurationLogLevelShowsArguments()
{
    const int from = m_front->mark();
    QVERIFY(m_front->connectAndWait(makeProbe()));
    QVERIFY(m_front->logLines(from).filter("Debug: [OpenocdModel] args: ").isEmpty());
}

void TestWorkerConnect::connectsLeaveNothingOpen_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("cycles");

    // Telnet port 0: OpenOCD listens on a port of the system's choice, the
    // tool's connection to port 0 is refused.
    QTest::newRow("telnet connection refused") << true << 40;
    QTest::newRow("connect, program, disconnect") << false << 20;
}

// However a connect ends, its socket, OpenOCD's process and their
// descriptors go with it: repeated connects leave the count where it was.
void TestWorkerConnect::connectsLeaveNothingOpen()
{
    QFETCH(bool, refused);
    QFETCH(int, cycles);

    const uint port = m_options->getTelnetPort();
    const auto restore = qScopeGuard([&] {
        m_options->options[ProgrammerOptionsModel::TelnetPortOption] = port;
        m_options->writeSettings();
    });
    if (refused) {
        // The port this instance uses is the option plus its own offset.
        quint16 used = 0;
        m_front->onWorker([&used](OocdProxyWorker& w) { used = w.telnetPort(); });
        const uint offset = (used + 65536u - port) % 65536u;
        m_options->options[ProgrammerOptionsModel::TelnetPortOption] = (65536u - offset) % 65536u;
        m_options->writeSettings();
    }
    const QString image = makeImage(QDir::temp().filePath("cycle.bin"), 32, 'K');
    const auto cycle = [&]() {
        const int from = m_front->mark();
        if (refused) {
            QVERIFY(!m_front->connectAndWait(makeProbe()));
            QCOMPARE(m_front->statuses(from).value(0).left(29), QStringLiteral("Failed: Communication Error: "));
            return;
        }
        QVERIFY(m_front->connectAndWait(makeProbe()));
        emit m_front->programDeviceMsg(image, 0);
        QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
        QVERIFY(m_front->disconnectAndWait());
    };

    // The first connects open what stays for the program's life.
    for (int i = 0; i < 2; ++i) {
        cycle();
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_VERIFY(!processExists(lastOpenOcdPid()));
    const int before = openDescriptors();
    for (int i = 0; i < cycles; ++i) {
        cycle();
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_VERIFY(!processExists(lastOpenOcdPid()));
    QTRY_VERIFY2(openDescriptors() <= before,
                 qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(openDescriptors()).arg(before)));
}

QTEST_GUILESS_MAIN(TestWorkerConnect)
#include "tst_worker_connect.moc"
