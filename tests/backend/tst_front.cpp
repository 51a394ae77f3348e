// The back end as the main window uses it: a real VxpOocdProxyModel with its
// worker thread, requests made through the back end's commands and the
// executor, results observed through the front's signals (QSignalSpy).
// OpenOCD is the real one with the stand-in scripts; what a read writes is
// compared with the programmed image by srec_cmp, a peer tool.

#include "workerfixture.h"

#include "backend/vxpcommanddefs.h"
#include "backend/vxpoocdproxymodel.h"
#include "model/flashbank.h"
#include "model/interfacedesc.h"
#include "model/jtagtarget.h"
#include "model/vxcontroller.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTest>

using namespace WorkerTest;
using namespace Vexmor::VxpModel;
using Vexmor::Model::FlashBank;
using Vexmor::Model::GetVersionCmd;
using Vexmor::Model::InterfaceDesc;
using Vexmor::Model::JtagTarget;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::StatusType;
using Vexmor::Model::VxController;

namespace {

// srec_cmp on two inputs, each a file with its format and srec_cat's
// filters; empty when they hold the same bytes, else its complaint.
QString peerDiff(const QStringList& first, const QStringList& second)
{
    // The parentheses tie each input to its own format and filters. They are passed as separate
    // arguments without a shell, so they need no quoting.
    QStringList args{"("};
    args << first << ")" << "(" << second << ")";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("srec_cmp", args);
    // Also false when the program cannot be started. The text returned is not empty, so a caller
    // that expects an empty string fails instead of passing unnoticed.
    if (!p.waitForFinished(60000))
        return "srec_cmp did not finish";
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return QString();
    return QString::fromUtf8(p.readAll()).trimmed();
}

// Builds an Intel HEX image with srec_cat from raw pieces at addresses.
bool makeHexImage(const QString& path, const QList<QPair<QByteArray, quint32>>& pieces)
{
    QStringList args;
    int n = 0;
    for (const auto& piece : pieces) {
        // Each piece gets a file of its own beside the image, such as "image.hex.0.bin", and
        // srec_cat moves it to its address. An offset of 0x0ffff010 is passed in decimal as
        // 268431376.
        const QString part = path + QStringLiteral(".%1.bin").arg(n++);
        QFile f(part);
        if (!f.open(QIODevice::WriteOnly) || f.write(piece.first) != piece.first.size())
            return false;
        // Closing flushes the data to disk before srec_cat, another process, reads it.
        f.close();
        args << part << "-binary" << "-offset" << QString::number(piece.second);
    }
    args << "-o" << path << "-intel";
    QProcess p;
    p.start("srec_cat", args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// An unreadable file and an empty one both give an empty array, so callers must check for content,
// not just compare two results.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bytes(int size, int seed)
{
    // The step 29 is odd, so the values run through all 256 before they repeat, and shifted data
    // does not match. Seed 1 starts 1, 30, 59; seed 2 starts 2, 31, 60.
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 29 + seed) & 0xff);
    return data;
}

// Takes a size, while the bank stores its last address: start 0x1000 and size 0x10 end at 0x100f.
// The size must not be 0, or the end falls below the start.
FlashBank bank(quint64 start, quint64 size)
{
    FlashBank b;
    b.startAddress = start;
    b.endAddress = start + size - 1;
    return b;
}

QStringList readFolders()
{
    return QDir::temp().entryList({"vxp-read-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Looks in the temp folder and one level below it, where a read's own folder would be; deeper
// levels are not searched.
QStringList dumpsAnywhere()
{
    QStringList found;
    QDir temp = QDir::temp();
    found << temp.entryList({"dump_*.bin"}, QDir::Files);
    for (const QString& sub : temp.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& f : QDir(temp.filePath(sub)).entryList({"dump_*.bin"}, QDir::Files))
            found << sub + "/" + f;
    return found;
}

// The probe on JTAG with an adjustable clock.
QSharedPointer<ProbeItem> jtagProbe()
{
    // Starts from the common probe and adds JTAG to it. The clock of 1500 is stored for JTAG alone
    // and is what jtagScan() looks for in the journal as FREQUENCY.
    auto probe = makeProbe();
    InterfaceDesc jtag;
    jtag.name = QStringLiteral("JTAG");
    jtag.type = InterfaceDesc::JTAG;
    probe->addInterface(jtag);
    probe->setParam(ProbeItem::Param::CurrentInterface, QStringLiteral("JTAG"));
    probe->setParam(ProbeItem::Param::SupportedFrequencies, QVariantList{500u, 1500u}, InterfaceDesc::JTAG);
    probe->setParam(ProbeItem::Param::CurrentFrequency, 1500u, InterfaceDesc::JTAG);
    probe->setCurrentTargetArch(QStringLiteral("Tolva 4"));
    return probe;
}

// A chain as "<name>: <idcode> <idcode>..." per device.
QStringList describe(const QList<JtagTarget>& chain)
{
    QStringList out;
    for (const JtagTarget& t : chain) {
        QStringList ids;
        for (const auto& tap : t.taps)
            ids << QStringLiteral("%1/%2").arg(tap.idCode).arg(tap.irLen);
        out << t.name + ": " + ids.join(' ');
    }
    return out;
}

// A chain that none of the scan rows expects, so it shows whether a scan replaced, cleared or kept
// what the probe held before.
QList<JtagTarget> staleChain()
{
    JtagTarget t;
    t.name = QStringLiteral("Stale");
    t.taps.append(Vexmor::Model::JtagTap());
    t.taps[0].name = QStringLiteral("old.tap");
    t.taps[0].idCode = QStringLiteral("0x11111111");
    t.taps[0].irLen = 4;
    return {t};
}

// Guards g_log, since Qt calls the message handler on the thread that logs, and the worker has a
// thread of its own.
QMutex g_log_mutex;
QStringList g_log;

// Keeps the text of each message in order of arrival and does not pass it on to the previous
// handler.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_log_mutex);
    g_log << text;
}

} // namespace

class TestFront : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void programVerifyReadEraseRoundTrip();
    void readFailsWithoutReplacingAnything();
    void abortDuringRead();
    void requestArgumentsCrossUnchanged();
    void burstOfOutputArrivesLineByLineInOrder();
    void jtagScan_data();
    void jtagScan();
    void jtagScanOfTheSameChainChangesNothing();
    void jtagScanWhileConnectedIsRefused();
    void destructionEndsTheWorkerFirst();

private:
    // Lets a test pass a temporary command. It is destroyed when the statement ends, so whatever
    // the request still needs later must have been handed over by then; the outcome comes through
    // the signals.
    void execute(Vexmor::Model::IVxCommand&& command) { m_controller.execute(&command); }
    bool connectProbe(const QSharedPointer<ProbeItem>& probe, const QString& data_file = QString());
    // Waits for a status of that kind at or after `from`; its index, or -1.
    int waitStatus(OperationStatus status, int from, int ms = WaitMs);
    QStringList statuses(int from) const;
    QStringList logLines(int from) const;

    // Declared before m_front, which is built from it, so that it is destroyed after it.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QSharedPointer<VxpOocdProxyModel> m_front;
    // A second strong reference to the object in m_front. The model lives until both are reset.
    QSharedPointer<IVxpModelApi> m_api;
    VxController m_controller;
    QScopedPointer<QSignalSpy> m_status;
    QScopedPointer<QSignalSpy> m_log;
    QScopedPointer<QSignalSpy> m_connected;
    QScopedPointer<QSignalSpy> m_disconnected;
    QScopedPointer<QSignalSpy> m_jtag;
    QScopedPointer<QSignalSpy> m_status_message;
    QScopedPointer<QSignalSpy> m_version;
};

// One front serves the whole class, and its spies are never emptied. Tests therefore note a spy's
// size before a request and look only at entries from there on.
void TestFront::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort());
    QVERIFY(m_options);
    m_front = QSharedPointer<VxpOocdProxyModel>::create(*m_options);
    m_api = m_front;
    m_status.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::status));
    m_log.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::logMessage));
    m_connected.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::backendConnected));
    m_disconnected.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::backendDisconnected));
    m_jtag.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::jtagChainDetected));
    m_status_message.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::statusMessage));
    m_version.reset(new QSignalSpy(m_api.data(), &IVxpModelApi::version));
    // Set up before the request goes out, so the signal cannot slip past between the two.
    QSignalSpy initialized(m_api.data(), &IVxpModelApi::initialized);
    execute(InitializeCmd(m_api));
    QVERIFY(initialized.wait(WaitMs));
}

void TestFront::init()
{
    // Each test starts with a fresh journal and without the scenario, target or chain of the one
    // before. The variables are reset here because child processes inherit the environment they
    // are started in.
    QDir(simDir()).removeRecursively();
    for (const char* name : {"VXP_SIM_SCENARIO", "VXP_SIM_TARGET", "VXP_SIM_JTAG_CHAIN"})
        qunsetenv(name);
    // abortDuringRead() raises this value for itself; setting it here brings the short step back
    // for the next test.
    qputenv("VXP_SIM_STEP_MS", "5");
    qputenv("VXP_SIM_STEPS", "4");
}

// Waits for one more disconnect signal even after tests that ended their session or never opened
// one. An abort must therefore be answered with that signal in each case, or the cleanup times
// out.
void TestFront::cleanup()
{
    const int from = m_disconnected->size();
    execute(AbortOperationCmd(m_api));
    QTRY_VERIFY_WITH_TIMEOUT(m_disconnected->size() > from, WaitMs);
    // Nothing of any read is left behind.
    QTRY_COMPARE(readFolders(), QStringList());
}

// The spies go before the object they watch, and both shared pointers must be reset for the front
// to be destroyed here, not with the test object.
void TestFront::cleanupTestCase()
{
    m_status.reset();
    m_log.reset();
    m_connected.reset();
    m_disconnected.reset();
    m_jtag.reset();
    m_status_message.reset();
    m_version.reset();
    m_api.reset();
    m_front.reset();
}

bool TestFront::connectProbe(const QSharedPointer<ProbeItem>& probe, const QString& data_file)
{
    // Both counts are taken before the request. A status also ends the wait, so a refused connect
    // returns false at once and does not use up the whole timeout.
    const int connected = m_connected->size();
    const int status = m_status->size();
    execute(ConnectToBackendCmd(m_api, probe, data_file));
    (void)QTest::qWaitFor([&] { return m_connected->size() > connected || m_status->size() > status; }, WaitMs);
    return m_connected->size() > connected;
}

// `from` has to be read before the request is sent. Other statuses are passed over: with Started
// at 5 and Succeeded at 6, a wait for Succeeded from 5 gives 6. If the operation ends differently,
// the full time passes and the result is -1.
int TestFront::waitStatus(OperationStatus status, int from, int ms)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            for (int i = from; i < m_status->size(); ++i) {
                if (m_status->at(i).at(0).value<OperationStatus>() == status) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// Uses the same text form as Front::statusText, so expectations look alike here and in the
// worker's tests.
QStringList TestFront::statuses(int from) const
{
    QStringList out;
    for (int i = from; i < m_status->size(); ++i) {
        const QList<QVariant>& a = m_status->at(i);
        out << Front::statusText(a[0].value<OperationStatus>(), a[1].toString(), a[2].value<ErrorCode>());
    }
    return out;
}

QStringList TestFront::logLines(int from) const
{
    QStringList out;
    for (int i = from; i < m_log->size(); ++i)
        out << m_log->at(i).at(0).toString();
    return out;
}

// A device with two banks (main flash at 0, supervisory flash high up), so
// that a read writes two dumps, announced high address last.
void TestFront::programVerifyReadEraseRoundTrip()
{
    // Must be set before connectProbe(), since the OpenOCD process takes over the environment at
    // its start.
    qputenv("VXP_SIM_TARGET", "target/tolva4/tolva4mxx.cfg");
    const QString image = QDir::temp().filePath("image.hex");
    // The pieces fill 0x100 to 0xcb7 and 0x0ffff010 to 0x0ffff073, so both banks have untouched
    // bytes before and after the data.
    QVERIFY(makeHexImage(image, {{bytes(3000, 1), 0x100}, {bytes(100, 2), 0x0ffff010}}));
    // The device as it must read back: the image, erased bytes elsewhere.
    const QStringList device{image, "-intel", "-fill", "0xff", "0", "0x40000", "-fill", "0xff", "0x0ffff000",
                             "0x0ffff800"};
    const QStringList erased{"-generate", "0", "0x40000", "-constant", "0xff",
                             "-generate", "0x0ffff000", "0x0ffff800", "-constant", "0xff"};

    const int journal = journalSize();
    QVERIFY(connectProbe(makeProbe(), image));
    int from = m_status->size();
    execute(ProgramDeviceCmd(m_api, image, 0));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);

    from = m_status->size();
    execute(VerifyDeviceCmd(m_api, image, 0, {bank(0, 0x40000), bank(0x0ffff000, 0x800)}));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);

    // The blank and the capitals in the extension are deliberate tests: the path must survive
    // whole, and the file must still come out as Intel HEX.
    const QString hex = QDir::temp().filePath("read back.HEX");
    from = m_status->size();
    execute(ReadDeviceCmd(m_api, hex));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(statuses(from), QStringList({"Started: Read device started (NoError)",
                                          "Succeeded: Device read successfully to " + hex + " (NoError)"}));
    QCOMPARE(peerDiff({hex, "-intel"}, device), QString());
    QCOMPARE(dumpsAnywhere(), QStringList());

    const QString srec = QDir::temp().filePath("read-back.s19");
    from = m_status->size();
    execute(ReadDeviceCmd(m_api, srec));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);
    // An S-record file opens with an S0 header, so this shows the output format followed the
    // extension before the data is compared.
    QVERIFY(readFile(srec).startsWith("S0"));
    QCOMPARE(peerDiff({srec, "-motorola"}, device), QString());

    from = m_status->size();
    execute(EraseDeviceCmd(m_api));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);
    // The same output file again: replaced, not added to.
    from = m_status->size();
    execute(ReadDeviceCmd(m_api, srec));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(peerDiff({srec, "-motorola"}, erased), QString());

    // Neither the reset nor the disconnect is expected to report a status, so the list stays
    // empty. That the reset ran, and after the reads, is shown by the journal.
    execute(ResetChipCmd(m_api));
    from = m_status->size();
    const int gone = m_disconnected->size();
    execute(DisconnectFromBackendCmd(m_api));
    QTRY_VERIFY_WITH_TIMEOUT(m_disconnected->size() > gone, WaitMs);
    QCOMPARE(statuses(from), QStringList());

    // What OpenOCD was asked, in the order asked.
    QStringList asked;
    // Keeps only the commands whose order matters here. For a read, the last part of the path is
    // cut off and its parent folder compared, which leaves out the name of the folder or file made
    // for that read.
    for (const QStringList& c : journalCommands(journal)) {
        if (c.value(0) == "add_verify_range" || c.value(0) == "reset")
            asked << c.join(' ');
        else if (c.value(0) == "read_device")
            asked << "read_device " + QFileInfo(c.value(1)).absolutePath();
    }
    QCOMPARE(asked, QStringList({"add_verify_range vxp.cpu 0x00000000 262144",
                                 "add_verify_range vxp.cpu 0x0ffff000 2048", "read_device " + QDir::tempPath(),
                                 "read_device " + QDir::tempPath(), "read_device " + QDir::tempPath(), "reset run"}));

    // The session is closed by now, so the version has to be available without one.
    const int versions = m_version->size();
    execute(GetVersionCmd<IVxpModelApi>(m_api));
    QTRY_VERIFY_WITH_TIMEOUT(m_version->size() > versions, WaitMs);
    QCOMPARE(m_version->last().at(0).toString(), QStringLiteral("openocd version: 0.12.0.0"));
}

void TestFront::readFailsWithoutReplacingAnything()
{
    QVERIFY(connectProbe(makeProbe()));
    // The parent folder does not exist, so the output cannot be created and the failure comes from
    // the conversion, not from the device.
    const QString out = QDir::temp().filePath("no such folder/out.hex");
    const int from = m_status->size();
    const int log = m_log->size();
    execute(ReadDeviceCmd(m_api, out));
    QVERIFY(waitStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(statuses(from), QStringList({"Started: Read device started (NoError)",
                                          "Failed: Read device failed (OperationFailed)"}));
    QVERIFY(logLines(log).contains("Error: Read device failed. Failed to convert binary files."));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(dumpsAnywhere(), QStringList());
    // The session goes on.
    const int next = m_status->size();
    execute(EraseDeviceCmd(m_api));
    QVERIFY(waitStatus(OperationStatus::Succeeded, next) >= 0);
}

// The strategy goes with the session, and the read's folder with it.
void TestFront::abortDuringRead()
{
    qputenv("VXP_SIM_TARGET", "target/tolva4/tolva4mxx.cfg");
    // Long steps keep the read going until the abort arrives; with the usual 5 ms it could be over
    // first.
    qputenv("VXP_SIM_STEP_MS", "1000");
    QVERIFY(connectProbe(makeProbe()));
    const QString out = QDir::temp().filePath("aborted.hex");
    const int from = m_status->size();
    const int log = m_log->size();
    const int gone = m_disconnected->size();
    execute(ReadDeviceCmd(m_api, out));
    // This log line shows the read is under way, so the abort cannot arrive too early.
    QVERIFY(QTest::qWaitFor([&] { return !logLines(log).filter("** Reading bank 0, filename").isEmpty(); }, WaitMs));
    // Without seeing the folder here, finding none later would prove nothing.
    QCOMPARE(readFolders().size(), 1);
    execute(AbortOperationCmd(m_api));
    QTRY_VERIFY_WITH_TIMEOUT(m_disconnected->size() > gone, WaitMs);
    QCOMPARE(statuses(from), QStringList({"Started: Read device started (NoError)", "Aborted: Operation aborted (NoError)"}));
    // Retries, because the folder may be removed only after the disconnect signal was delivered.
    QTRY_COMPARE(readFolders(), QStringList());
    QVERIFY(!QFile::exists(out));
}

// Values that a queued connection could lose on the way: a 64-bit offset
// and a region list in its order.
void TestFront::requestArgumentsCrossUnchanged()
{
    const QString image = makeImage(QDir::temp().filePath("small.bin"), 64, 'A');
    QVERIFY(connectProbe(makeProbe()));
    const int journal = journalSize();
    int from = m_status->size();
    // The offset is 4294967312, far outside the device, so the operation is expected to fail. What
    // counts is that the command below carries the full number.
    execute(ProgramDeviceCmd(m_api, image, Q_INT64_C(4294967296) + 16));
    QVERIFY(waitStatus(OperationStatus::Failed, from) >= 0);
    from = m_status->size();
    FlashBank off = bank(0x2000, 0x100);
    off.enabled = false;
    // The higher address comes first and the middle bank is off. The journal must show 0x1000 with
    // 16 bytes, then 0x100 with 64, and nothing for 0x2000.
    execute(VerifyDeviceCmd(m_api, image, 7, {bank(0x1000, 0x10), off, bank(0x100, 0x40)}));
    // Waits for two statuses of whatever kind; whether the verify succeeds is not judged here.
    QVERIFY(QTest::qWaitFor([&] { return statuses(from).size() == 2; }, WaitMs));

    QStringList asked;
    // Leaves out the LED, part number and voltage commands, which are not the requests under test.
    for (const QStringList& c : journalCommands(journal))
        if (c.value(0) != "vxp_led_control" && c.value(0) != "vxp_get_mpn" && c.value(0) != "vxp_get_voltage")
            asked << c.join(' ');
    QCOMPARE(asked, QStringList({"program_device " + image + " 4294967312", "clear_verify_ranges vxp.cpu",
                                 "add_verify_range vxp.cpu 0x00001000 16", "add_verify_range vxp.cpu 0x00000100 64",
                                 "verify_device " + image + " 7"}));
}

// Thousands of lines in one burst reach the window as they are: one
// logMessage per line, in OpenOCD's order, each progress line followed by
// its progress signal, all before the operation's status.
void TestFront::burstOfOutputArrivesLineByLineInOrder()
{
    const int flood = 3000;
    qputenv("VXP_SIM_FLOOD_LINES", QByteArray::number(flood));
    // init() does not clear this variable. The guard does so on every way out, including the early
    // return of a failed QVERIFY.
    const auto unset = qScopeGuard([] { qunsetenv("VXP_SIM_FLOOD_LINES"); });
    const QString image = makeImage(QDir::temp().filePath("burst.bin"), 64, 'B');
    QVERIFY(connectProbe(makeProbe()));

    QStringList seen;
    // Context object for the connections below. It is declared after `seen` and so destroyed
    // before it, which cuts the lambdas off while the list they refer to still exists.
    QObject recorder;
    // The three signals go into one list, since separate spies could not show how log lines,
    // progress and status interleave.
    connect(m_api.data(), &IVxpModelApi::logMessage, &recorder, [&seen](const QString& line) { seen << "log " + line; });
    connect(m_api.data(), &IVxpModelApi::progress, &recorder,
            [&seen](uint percent, const QString& operation) { seen << QStringLiteral("progress %1 %2").arg(percent).arg(operation); });
    connect(m_api.data(), &IVxpModelApi::status, &recorder,
            [&seen](OperationStatus status) { seen << QStringLiteral("status %1").arg(int(status)); });
    const int from = m_status->size();
    execute(ProgramDeviceCmd(m_api, image, 0));
    QVERIFY(waitStatus(OperationStatus::Succeeded, from) >= 0);

    // What the stand-in prints: "Info : flash block <i> written" for even i,
    // a progress line of i % 100 percent for odd i.
    QStringList expected;
    for (int i = 0; i < flood; ++i) {
        // The numbering starts over at 1000. An even n gives one entry and an odd n two, so 3000
        // lines make 4500 entries; n = 105 gives 5 percent, padded to "[  5%]" in the log but
        // plain in the progress signal.
        const int n = i % 1000;
        if (n % 2) {
            expected << QStringLiteral("log [%1%] [ Programming ]").arg(n % 100, 3)
                     << QStringLiteral("progress %1 Programming").arg(n % 100);
        } else {
            expected << QStringLiteral("log Info : flash block %1 written").arg(n);
        }
    }
    const int first = seen.indexOf(expected.first());
    QVERIFY(first >= 0);
    // Compares one unbroken stretch, so a lost, doubled, swapped or foreign entry inside the burst
    // fails the test.
    QCOMPARE(seen.mid(first, expected.size()), expected);
    // The last entry of the burst is at first + size - 1. The strict comparison also asks for at
    // least one further entry between the burst and the status.
    QVERIFY(seen.indexOf(QStringLiteral("status %1").arg(int(OperationStatus::Succeeded))) > first + expected.size());
    // A line break inside an entry would mean that lines had been joined or an ending left on.
    QCOMPARE(seen.filter(QRegularExpression("[\\r\\n]")), QStringList());
}

void TestFront::jtagScan_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("chain");  // VXP_SIM_JTAG_CHAIN; "<unset>" for the stand-in's own
    QTest::addColumn<QStringList>("devices");  // empty: the scan fails
    QTest::addColumn<QString>("arch");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("failure");  // the status of a failed scan

    // A scan adopts a device as the probe's target only when it is the
    // chain's one device and the probe supports it; otherwise the target the
    // user chose (Tolva 4) stays.
    QTest::newRow("two devices, one of two TAPs")
        << "" << "0x6ea00477:4:t6.cpu,0x1e200069:18:t6.bsc,0x0a4c0069:4"
        << QStringList({"Tolva 61/62/63: 0x6ea00477/4 0x1e200069/18", "Tolva 4: 0x0a4c0069/4"}) << "Tolva 4" << -1
        << "";
    // Index 0 marks an adopted device and -1 that none is selected. The architecture alone would
    // not tell here, as Tolva 4 is also the one set beforehand.
    QTest::newRow("single device") << "" << "0x0a4c0069:4" << QStringList({"Tolva 4: 0x0a4c0069/4"}) << "Tolva 4"
                                   << 0 << "";
    // Adoption replaces the architecture the user had chosen, so this row ends on another one than
    // it started with.
    QTest::newRow("single device of another platform")
        << "" << "0x6ea00477:4,0x1e200069:18" << QStringList({"Tolva 61/62/63: 0x6ea00477/4 0x1e200069/18"})
        << "Tolva 61/62/63" << 0 << "";
    QTest::newRow("single unknown device, the stand-in's own")
        << "" << "<unset>" << QStringList({"0x6ba00477: 0x6ba00477/4"}) << "Tolva 4" << -1 << "";
    // With 17 in place of 18 the two IDCODEs no longer count as one device, and each is listed
    // alone under its IDCODE.
    QTest::newRow("pair whose IR lengths do not add up")
        << "" << "0x6ea00477:4,0x1e200069:17"
        << QStringList({"0x6ea00477: 0x6ea00477/4", "0x1e200069: 0x1e200069/17"}) << "Tolva 4" << -1 << "";
    QTest::newRow("unknown device, named by its IDCODE")
        << "" << "0x0a4c0069:4,0x12345677:5" << QStringList({"Tolva 4: 0x0a4c0069/4", "0x12345677: 0x12345677/5"})
        << "Tolva 4" << -1 << "";
    // The scan is made of two runs, and a failure of the first does not decide the answer.
    QTest::newRow("reset run fails, scan still works")
        << "jtag_reset_error" << "0x0a4c0069:4" << QStringList({"Tolva 4: 0x0a4c0069/4"}) << "Tolva 4" << 0 << "";
    QTest::newRow("error line, exit code 0")
        << "jtag_scan_error" << "<unset>" << QStringList() << "Tolva 4" << -1
        << "Failed: Could not detect devices in JTAG Chain (ConnectionFailed)";
    // The variable is set but empty here, unlike "<unset>", which leaves it out of the
    // environment.
    QTest::newRow("no TAP in the table") << "" << "" << QStringList() << "Tolva 4" << -1
                                         << "Failed: Could not detect devices in JTAG Chain (ConnectionFailed)";
    // A failing run that printed an error line passes that line on as the status text; the next
    // row shows the general text used when there is none.
    QTest::newRow("failing run") << "jtag_scan_fail" << "<unset>" << QStringList() << "Tolva 4" << -1
                                 << "Failed: Error: JTAG scan chain interrogation failed: all zeroes (ConnectionFailed)";
    QTest::newRow("failing run without an error line")
        << "jtag_scan_exit" << "<unset>" << QStringList() << "Tolva 4" << -1
        << "Failed: Could not connect to device: Tarrik3 (ConnectionFailed)";
}

void TestFront::jtagScan()
{
    QFETCH(QString, scenario);
    QFETCH(QString, chain);
    QFETCH(QStringList, devices);
    QFETCH(QString, arch);
    QFETCH(int, index);
    QFETCH(QString, failure);
    qputenv("VXP_SIM_SCENARIO", scenario.toUtf8());
    if (chain != "<unset>")
        qputenv("VXP_SIM_JTAG_CHAIN", chain.toUtf8());

    auto probe = jtagProbe();
    // Starts from a chain with a selection, so each expected value has to be brought about by the
    // scan: an empty chain after a failure means it was cleared, and -1 means the selection was
    // taken back.
    probe->resetJtagChain(staleChain(), "Tolva 4");
    probe->setCurrJtagTargetIndex(0);
    const int journal = journalSize();
    const int from = m_status->size();
    const int jtag = m_jtag->size();
    const int hints = m_status_message->size();
    const int log = m_log->size();
    execute(ScanJtagChainCmd(m_api, probe));
    // Twice the usual time, because one scan runs OpenOCD two times.
    QTRY_VERIFY_WITH_TIMEOUT(m_jtag->size() > jtag, 2 * WaitMs);

    // Exactly one answer per request, also when one of the two runs fails.
    QCOMPARE(m_jtag->size(), jtag + 1);
    QCOMPARE(m_jtag->last().at(0).toString(), probe->uniqueName());
    const OperationStatus answer = m_jtag->last().at(1).value<OperationStatus>();
    // The probe holds the outcome when the answer arrives.
    QCOMPARE(describe(probe->getJtagChain()), devices);
    QCOMPARE(probe->getCurrentTargetArch(), arch);
    QCOMPARE(probe->getCurrJtagTargetIndex(), index);
    if (failure.isEmpty()) {
        QCOMPARE(answer, OperationStatus::Succeeded);
        QCOMPARE(statuses(from), QStringList());
        QVERIFY(probe->modified);
    } else {
        QCOMPARE(answer, OperationStatus::Failed);
        QCOMPARE(statuses(from), QStringList{failure});
        // The same hint has to appear twice: as a warning in the status message and, with "Warn :
        // " in front, in the log.
        const QString hint =
            "Please check your hardware setup, then click on refresh icon next to 'JTAG Chain' setting";
        QCOMPARE(m_status_message->size(), hints + 1);
        QCOMPARE(m_status_message->last().at(0).value<StatusType>(), StatusType::Warning);
        QCOMPARE(m_status_message->last().at(1).toString(), hint);
        QCOMPARE(m_status_message->last().at(2).toInt(), 0);
        QVERIFY(logLines(log).contains("Warn : " + hint));
        if (failure.contains("Could not detect"))
            QVERIFY(logLines(log).contains("Error: Could not detect devices in JTAG Chain"));
    }

    // Both runs, on JTAG at the probe's clock, and neither OpenOCD is left.
    QStringList runs;
    for (const QStringList& c : journalCommands(journal))
        if (c.value(0) == "do_reset" || c.value(0) == "vxp_scan_chain")
            runs << c.value(0);
    QCOMPARE(runs, QStringList({"do_reset", "vxp_scan_chain"}));
    QCOMPARE(journalVar("TRANSPORT", journal), QStringLiteral("jtag"));
    QCOMPARE(journalVar("FREQUENCY", journal), QStringLiteral("1500"));
    QCOMPARE(journalVar("SERIAL_NUM", journal), QStringLiteral("VX3-000123"));
    QVERIFY(!processExists(lastOpenOcdPid()));
}

void TestFront::jtagScanOfTheSameChainChangesNothing()
{
    // Three TAPs that make two devices: the first two, with IR lengths 4 and 18, belong together.
    qputenv("VXP_SIM_JTAG_CHAIN", "0x6ea00477:4,0x1e200069:18,0x0a4c0069:4");
    auto probe = jtagProbe();
    for (int scan = 0; scan < 2; ++scan) {
        // Set anew before each scan, so the flag and the index read afterwards show what that scan
        // alone did.
        probe->modified = false;
        probe->setCurrJtagTargetIndex(1);
        const int jtag = m_jtag->size();
        execute(ScanJtagChainCmd(m_api, probe));
        QTRY_VERIFY_WITH_TIMEOUT(m_jtag->size() > jtag, 2 * WaitMs);
        QCOMPARE(m_jtag->last().at(1).value<OperationStatus>(), OperationStatus::Succeeded);
        QCOMPARE(probe->getJtagChain().size(), 2);
        // The first scan replaces the chain; the second finds it unchanged
        // and leaves the user's choice alone.
        QCOMPARE(probe->modified, scan == 0);
        QCOMPARE(probe->getCurrJtagTargetIndex(), scan == 0 ? -1 : 1);
    }
}

// The session and its probe stay as they are; the scan gets its answer.
void TestFront::jtagScanWhileConnectedIsRefused()
{
    auto probe = jtagProbe();
    probe->resetJtagChain(staleChain(), "Tolva 4");
    // Cleared after the chain is put in, so that a flag found set at the end was not caused by
    // this preparation.
    probe->modified = false;
    QVERIFY(connectProbe(probe));
    // Read once the session is open, so the connect's own commands do not count in the last check.
    const int journal = journalSize();
    const int from = m_status->size();
    const int jtag = m_jtag->size();
    const int hints = m_status_message->size();
    execute(ScanJtagChainCmd(m_api, probe));
    QTRY_VERIFY_WITH_TIMEOUT(m_jtag->size() > jtag, WaitMs);
    QCOMPARE(m_jtag->last().at(0).toString(), probe->uniqueName());
    QCOMPARE(m_jtag->last().at(1).value<OperationStatus>(), OperationStatus::Failed);
    QCOMPARE(statuses(from),
             QStringList{"Failed: Trying scan JTAG chain when GUI is already connected to openocd (AlreadyConnected)"});
    // No hint about the hardware this time: the refusal has nothing to do with the wiring.
    QCOMPARE(m_status_message->size(), hints);
    QCOMPARE(describe(probe->getJtagChain()), describe(staleChain()));
    QCOMPARE(probe->getCurrentTargetArch(), QStringLiteral("Tolva 4"));
    QVERIFY(!probe->modified);

    // An erase that succeeds shows the session outlived the refusal, and the journal shows that no
    // scan run was started beside it.
    const int next = m_status->size();
    execute(EraseDeviceCmd(m_api));
    QVERIFY(waitStatus(OperationStatus::Succeeded, next) >= 0);
    for (const QStringList& c : journalCommands(journal))
        QVERIFY(c.value(0) != "do_reset" && c.value(0) != "vxp_scan_chain");
}

// The front's destructor returns once the worker's thread has ended, and
// the worker is gone by then.
void TestFront::destructionEndsTheWorkerFirst()
{
    ProgrammerOptionsModel options;
    // A front of its own on a raw pointer, so the test decides when it is destroyed and the one
    // shared by the class is left alone.
    auto front = new VxpOocdProxyModel(options);
    QSignalSpy version(front, &IVxpModelApi::version);
    front->getVersion();
    // The answer shows that the worker is up and serving requests before the front is deleted.
    QVERIFY(version.wait(WaitMs));
    {
        // The block releases the lock before the delete. captureLog() takes the same mutex, which
        // is not recursive, so holding it here would block the destructor's first message.
        QMutexLocker lock(&g_log_mutex);
        g_log.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    delete front;
    // Restored before the checks, so their own output does not end up in g_log.
    qInstallMessageHandler(previous);
    QMutexLocker lock(&g_log_mutex);
    const int worker = g_log.indexOf("OocdProxyWorker object destroyed");
    QVERIFY(worker >= 0);
    // The front's message must be the very last one; together with the next check this puts the
    // end of the worker before it.
    QCOMPARE(g_log.indexOf("VxpOocdProxyModel object destroyed"), g_log.size() - 1);
    QVERIFY(worker < g_log.size() - 1);
}

QTEST_GUILESS_MAIN(TestFront)
#include "tst_front.moc"
