// The worker's main road against the real OpenOCD with the stand-in scripts:
// connect, program, erase, verify, read, reset, disconnect and abort, what
// OpenOCD receives (the simulation's journal), file names longer than
// OpenOCD's telnet line, commands OpenOCD cuts short or never takes, the
// session's end when OpenOCD goes away, requests that cannot run, two
// program instances, and the hand-over of the shared probe between the
// threads.

#include "workerfixture.h"

#include "backend/oocdcommandline.h"
#include "backend/vxpidtracker.h"
#include "model/flashbank.h"
#include "model/target.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

using namespace WorkerTest;
using Vexmor::Model::FlashBank;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::Target;
using Vexmor::Util::VxPidTracker;
namespace Tcl = Vexmor::VxpModel::Tcl;

namespace {

// The end address is inclusive: bank(0x100, 0x300, true) ends at 0x3ff, not at 0x400. A size of 0
// would put the end before the start, so the callers pass at least 1.
FlashBank bank(quint64 start, quint64 size, bool enabled)
{
    FlashBank b;
    b.startAddress = start;
    b.endAddress = start + size - 1;
    b.enabled = enabled;
    return b;
}

// A folder tree under the temporary directory whose path is `levels` names
// of `name` each, separated by "/".
QString deepFolder(int levels, const QString& name)
{
    QString path = QDir::tempPath();
    for (int i = 0; i < levels; ++i)
        path += QLatin1Char('/') + name;
    // An empty path tells that the tree could not be made; longFileNames checks for it before it
    // builds an image name from the result.
    return QDir().mkpath(path) ? path : QString();
}

// A file that is missing or cannot be opened reads as empty, so the contains() and startsWith()
// checks of the callers fail on it like on wrong contents.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The messages the program logs, from every thread, while a capture is in place.
QMutex g_log_mutex;
// Touched only with g_log_mutex held, since the worker's thread may log while the test counts.
QStringList g_log;
// What qInstallMessageHandler returned when captureLog went in. captureLog passes messages on to
// it, and the end of the test puts it back.
QtMessageHandler g_previous_handler = nullptr;

// Runs on whichever thread logs. The lock covers the append alone and is released before the
// message is passed on, so a slow handler behind this one does not hold up loggedCount or other
// threads that log.
void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&g_log_mutex);
        g_log << text;
    }
    if (g_previous_handler)
        g_previous_handler(type, context, text);
}

// Counts the messages that contain the text, not its occurrences: a message that holds it twice
// counts once.
int loggedCount(const QString& part)
{
    QMutexLocker lock(&g_log_mutex);
    return g_log.filter(part).size();
}

// The commands of the journal from `from` on whose name is `name`.
QList<QStringList> commandsNamed(const QString& name, int from)
{
    // The first word must match in full, so a command whose name merely starts with `name` is left
    // out. value(0) yields an empty string for an empty entry, where at(0) would assert.
    QList<QStringList> out;
    for (const QStringList& c : journalCommands(from))
        if (c.value(0) == name)
            out << c;
    return out;
}

} // namespace

// All tests share one Front and its worker. What keeps them apart is init(), which resets the
// simulated device, the environment and the telnet limits, and cleanup(), which ends whatever
// session a test left. A test that changes other lasting state has to undo it itself.
class TestWorkerSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectAndDisconnect();
    void programVerifyEraseReset();
    void verifyRanges();
    void verifyOfNoByteFails_data();
    void verifyOfNoByteFails();
    void offsetKeepsAllDigits();
    void longFileNames_data();
    void longFileNames();
    void commandCutShortEndsAsFailed();
    void commandNeverTakenEndsAsFailed();
    void readWritesFileAndRemovesDumps();
    void operationFailureKeepsSession_data();
    void operationFailureKeepsSession();
    void scriptErrorEndsOperation();
    void requestsWithoutSession_data();
    void requestsWithoutSession();
    void requestsWhileBusy();
    void connectWhileConnectedKeepsSession();
    void abortMidProgram();
    void disconnectDuringOperationAnswersIt();
    void openOcdKilledMidOperation();
    void openOcdEndsWhileIdle();
    void sessionEndReportsOnlyWhatWeDidNotAsk_data();
    void sessionEndReportsOnlyWhatWeDidNotAsk();
    void version();
    void twoInstancesDrawDifferentPorts();
    void sharedProbeStaysOnItsThread();

private:
    // Declared before m_front, which is built from it: members are destroyed in reverse order, so
    // the options outlive the Front.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
    // The telnet port of the first instance. openOcdEndsWhileIdle connects to it directly, and
    // twoInstancesDrawDifferentPorts expects the second instance on m_port + 1.
    quint16 m_port = 0;
};

void TestWorkerSession::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort(&m_port));
    // Stops here when no options could be made, before the next line dereferences them. Qt Test
    // then skips the tests, so none of them meets a null m_front.
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
}

void TestWorkerSession::init()
{
    // A fresh simulated device: no protection or contents left by another test.
    QDir(simDir()).removeRecursively();
    // A child process gets its copy of the environment when it starts. Tests that need a scenario
    // or other step values therefore set them before they connect; the values set here apply to
    // the tests that do not.
    qunsetenv("VXP_SIM_SCENARIO");
    qputenv("VXP_SIM_STEP_MS", "5");
    qputenv("VXP_SIM_STEPS", "4");
    // commandCutShortEndsAsFailed and commandNeverTakenEndsAsFailed change the limits of the
    // shared worker. Without this reset, a test that runs after them would send overlong lines
    // whole or give up after 300 ms.
    m_front->onWorker([](OocdProxyWorker& w) { w.setTelnetLimits(OocdProxyWorker::TelnetLimits()); });
}

void TestWorkerSession::cleanup()
{
    // Runs after a test that failed half-way too, as a failed QVERIFY only returns from the test
    // function. The abort has to succeed with a session open, with an operation running and with
    // no session at all.
    QVERIFY(m_front->abortAndWait());
}

void TestWorkerSession::connectAndDisconnect()
{
    // Two separate positions are used throughout: journalSize() marks a place in what OpenOCD
    // received, mark() one in what the worker reported. Taking them just before a request keeps
    // the entries of earlier requests and tests out of the checks.
    const int journal = journalSize();
    auto probe = makeProbe();
    // Values that TCL would otherwise read as commands, variables or line ends.
    const QString serial = QStringLiteral("VX3 [x] $y \"z\" \\ ;\r\nshutdown");
    probe->setParam(ProbeItem::Param::SerialNumber, serial);
    const int from = m_front->mark();
    QVERIFY(m_front->connectAndWait(probe));

    // The serial number has to arrive character for character: "[x]" not run, "$y" not replaced,
    // and the text after the line end not taken as a command of its own.
    QCOMPARE(journalVar("SERIAL_NUM", journal), serial);
    QCOMPARE(journalVar("LOCATION", journal), QStringLiteral("1-4.2"));
    QCOMPARE(journalVar("BAUDRATE", journal), QStringLiteral("115200"));
    QCOMPARE(journalVar("TRANSPORT", journal), QStringLiteral("swd"));
    QCOMPARE(journalVar("APP_PATH", journal), QCoreApplication::applicationDirPath());
    // No reset type chosen: an empty value, and the connect still works.
    QCOMPARE(journalVar("RESETTYPE", journal), QString());
    QVERIFY(m_front->logLines(from).contains("** Probe-config: interface/vxp_tarrik3.cfg"));
    // A connect that works is told by the `connected` signal alone; a status here would mean that
    // something failed.
    QVERIFY(m_front->statuses(from).isEmpty());

    // First the unknown power state, then the poll's first answer.
    const int powered = m_front->waitFor("devicePowered", m_front->waitFor("connected", from));
    QVERIFY(powered >= 0);
    QCOMPARE(m_front->events[powered].args.value(1).value<PowerStatus>(), PowerStatus::Unknown);
    // The search starts one past the event just checked, otherwise it would find the same event
    // again and the poll's answer would go untested.
    const int measured = m_front->waitFor("devicePowered", powered + 1);
    QVERIFY(measured >= 0);
    QCOMPARE(m_front->events[measured].args.value(1).value<PowerStatus>(), PowerStatus::Powered);
    QCOMPARE(m_front->events[measured].args.value(2).toUInt(), 3300u);

    // Single command lines are not held back to be sent together.
    int low_delay = -1;
    // The function writes to a local of this test, which the next check reads at once, so the test
    // relies on onWorker returning only after the function has run. low_delay keeps its -1 when no
    // connected socket is found, and the check then fails as well.
    m_front->onWorker([&low_delay](OocdProxyWorker& w) {
        for (QTcpSocket* socket : w.findChildren<QTcpSocket*>())
            if (socket->state() == QAbstractSocket::ConnectedState)
                low_delay = socket->socketOption(QAbstractSocket::LowDelayOption).toInt();
    });
    QCOMPARE(low_delay, 1);

    const qint64 pid = lastOpenOcdPid();
    QVERIFY(processExists(pid));
    // The comma closes the number: without it, "openocd=123" would also be found in an entry for
    // process 1234.
    QVERIFY(readFile(VxPidTracker::trackingFilePath()).contains(QStringLiteral("openocd=%1,").arg(pid).toUtf8()));
    // Qt reports the rights of the owner and those of the current user as separate flags. A file
    // that its owner alone can read and write, looked at by that owner, gives these four and none
    // for group or others.
    QCOMPARE(QFile::permissions(VxPidTracker::trackingFilePath()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    const int before_disconnect = m_front->mark();
    QVERIFY(m_front->disconnectAndWait());
    QVERIFY(m_front->statuses(before_disconnect).isEmpty());
    // The process may outlive the `disconnected` signal by a moment, so its end is polled for. The
    // tracking file is checked only after that.
    QTRY_VERIFY(!processExists(pid));
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));
    // Counted from before the connect. Exactly one shutdown means the disconnect sent it, and that
    // the "shutdown" on the second line of the serial number did not run.
    QVERIFY(commandsNamed("shutdown", journal).size() == 1);
}

void TestWorkerSession::programVerifyEraseReset()
{
    // A file name that TCL would split, evaluate or end early.
    QDir dir(QDir::tempPath());
    QVERIFY(dir.mkpath("img [1] $x"));
    const QString image = makeImage(
        dir.filePath(QString::fromUtf8("img [1] $x/a \"b\" \\c\r\n\t\x01shutdown caf\xc3\xa9 \xf0\x9f\x98\x80.bin")), 600, 'A');
    // Same size as the image but other contents, so the verify that uses it further down can fail
    // only on the bytes.
    const QString other = makeImage(dir.filePath("other.bin"), 600, 'B');
    QVERIFY(!image.isEmpty() && !other.isEmpty());

    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int journal = journalSize();

    int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 0);
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Program device started (NoError)",
                                                   "Succeeded: Device programmed successfully (NoError)"}));
    const int start = m_front->waitFor("startProgress", from);
    QCOMPARE(m_front->events[start].args, QVariantList({"Programming", 0u, 100u}));
    QVariantList last_progress;
    // Keeps the last progress report before stopProgress, or before the end of what has arrived so
    // far. The arguments are ordered differently in the two signals: startProgress has the label
    // first, progress has the value first.
    for (int i = start; i < m_front->events.size() && m_front->events[i].kind != "stopProgress"; ++i)
        if (m_front->events[i].kind == "progress")
            last_progress = m_front->events[i].args;
    QCOMPARE(last_progress, QVariantList({100u, "Programming"}));
    // OpenOCD received the path unchanged, and the LED and part-number commands around it.
    const QList<QStringList> cmds = journalCommands(journal);
    QCOMPARE(commandsNamed("program_device", journal).value(0), QStringList({"program_device", image, "0"}));
    // The position is needed to check the neighbours: one LED command right before the program,
    // another right after it, then the part number. value() gives an empty list for a position
    // outside the journal, so a missing neighbour fails the comparison instead of crashing.
    const int program_at = cmds.indexOf(QStringList({"program_device", image, "0"}));
    QCOMPARE(cmds.value(program_at - 1), QStringList({"vxp_led_control", "1"}));
    QCOMPARE(cmds.value(program_at + 1), QStringList({"vxp_led_control", "2"}));
    QCOMPARE(cmds.value(program_at + 2), QStringList({"vxp_get_mpn"}));

    from = m_front->mark();
    emit m_front->verifyDeviceMsg(image, 0, {});
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from).last(), QStringLiteral("Succeeded: Device verified successfully (NoError)"));

    from = m_front->mark();
    // Fails although nothing is wrong with the request: the device holds the 'A' image and this
    // file is all 'B'. Together with the success above, it shows that a verify with no regions
    // given does compare the bytes.
    emit m_front->verifyDeviceMsg(other, 0, {});
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from).last(), QStringLiteral("Failed: Verify device failed (OperationFailed)"));

    from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Erase device started (NoError)",
                                                   "Succeeded: Device erased successfully (NoError)"}));

    from = m_front->mark();
    emit m_front->verifyDeviceMsg(image, 0, {});
    // The same image passed before the erase, so this failure shows that the erase changed the
    // device and did not just report success.
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);

    const int before_reset = journalSize();
    emit m_front->resetDeviceMsg();
    // The reset is looked for in what OpenOCD received instead of in a status. Until the command
    // arrives, value(0) is an empty list, and the comparison is tried again.
    QTRY_COMPARE(commandsNamed("reset", before_reset).value(0), QStringList({"reset", "run"}));
}

void TestWorkerSession::verifyRanges()
{
    const QString image = makeImage(QDir::temp().filePath("ranges.bin"), 0x300, 'C');
    QVERIFY(m_front->connectAndWait(makeProbe()));
    int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 0);
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);

    int journal = journalSize();
    from = m_front->mark();
    // Three banks over the 0x300 bytes of the file: 0x000-0x0ff and 0x200-0x20f are on,
    // 0x100-0x1ff between them is off and must not be sent.
    emit m_front->verifyDeviceMsg(image, 0, {bank(0, 0x100, true), bank(0x100, 0x100, false), bank(0x200, 0x10, true)});
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QList<QStringList> cmds = journalCommands(journal);
    const int clear = cmds.indexOf(QStringList({"clear_verify_ranges", "vxp.cpu"}));
    QVERIFY(clear >= 0);
    // Start addresses go out as hexadecimal with eight digits, sizes as decimal numbers: 0x100
    // becomes "256" and 0x10 becomes "16". Taking the three commands right after the clear also
    // shows that nothing stands between the two ranges, and that they are in place before the
    // verify switches the LED.
    QCOMPARE(cmds.mid(clear + 1, 3),
             QList<QStringList>({{"add_verify_range", "vxp.cpu", "0x00000000", "256"},
                                 {"add_verify_range", "vxp.cpu", "0x00000200", "16"},
                                 {"vxp_led_control", "1"}}));

    // Only disabled banks: the ranges are cleared and none is added.
    journal = journalSize();
    from = m_front->mark();
    emit m_front->verifyDeviceMsg(image, 0, {bank(0, 0x100, false)});
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    // The clear has to be sent even with nothing to add, or the two ranges of the verify above
    // would still be set in the running OpenOCD.
    QCOMPARE(commandsNamed("clear_verify_ranges", journal).size(), 1);
    QVERIFY(commandsNamed("add_verify_range", journal).isEmpty());
}

// A verify whose regions hold no byte of the file compares nothing: that is
// a failure that says so, never a success. The file lies at 0x100-0x3ff.
void TestWorkerSession::verifyOfNoByteFails_data()
{
    QTest::addColumn<QList<FlashBank>>("regions");
    QTest::addColumn<bool>("compared");

    // The region covers 0 to 0xff, one byte short of the file's first address, 0x100.
    QTest::newRow("a region that ends right before the file") << QList<FlashBank>{bank(0, 0x100, true)} << false;
    // One byte more than in the row above: 0 + 0x101 - 1 = 0x100, so exactly one byte of the file
    // is compared, and that is enough for a success.
    QTest::newRow("a region that holds the file's first byte") << QList<FlashBank>{bank(0, 0x101, true)} << true;
    // The file ends at 0x100 + 0x300 - 1 = 0x3ff, so 0x400 is the first address behind it. The
    // next row starts a region of one byte at 0x3ff and has to compare it.
    QTest::newRow("a region that starts right after the file") << QList<FlashBank>{bank(0x400, 0x100, true)} << false;
    QTest::newRow("one of two regions holds the file's last byte")
        << QList<FlashBank>{bank(0x1000, 0x100, true), bank(0x3ff, 1, true)} << true;
    // The second region, which is on but far from the file, matters here. With nothing but
    // disabled banks, the verify succeeds, as verifyRanges shows; with at least one enabled, the
    // file has to meet an enabled one.
    QTest::newRow("the region that holds the file is switched off")
        << QList<FlashBank>{bank(0x100, 0x300, false), bank(0x1000, 0x10, true)} << false;
}

void TestWorkerSession::verifyOfNoByteFails()
{
    QFETCH(QList<FlashBank>, regions);
    QFETCH(bool, compared);
    const QString image = makeImage(QDir::temp().filePath("outside.bin"), 0x300, 'O');
    QVERIFY(m_front->connectAndWait(makeProbe()));
    int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 0x100);
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    // The program's end comes after its status; the verify's is awaited below.
    QVERIFY(m_front->waitFor("stopProgress", from) >= 0);

    // Taken only after the program's stopProgress has arrived. Otherwise the wait below would find
    // that one and the statuses would be compared before the verify had ended.
    from = m_front->mark();
    emit m_front->verifyDeviceMsg(image, 0x100, regions);
    // Waits for the end of the progress and not for a status, because the rows differ in which
    // status comes. The full status list is compared afterwards, so a second or contradicting
    // answer is noticed too.
    QVERIFY(m_front->waitFor("stopProgress", from) >= 0);
    const QString nothing = "Error: No data of the programming file lies inside the regions to verify";
    if (compared) {
        QCOMPARE(m_front->statuses(from), QStringList({"Started: Verify device started (NoError)",
                                                       "Succeeded: Device verified successfully (NoError)"}));
        QVERIFY(!m_front->logLines(from).contains(nothing));
    } else {
        QCOMPARE(m_front->statuses(from),
                 QStringList({"Started: Verify device started (NoError)",
                              "Failed: Verify device failed: no data of the file lies inside the regions to verify "
                              "(OperationFailed)"}));
        QVERIFY(m_front->logLines(from).contains(nothing));
    }
    // The session goes on: a region that holds the whole file verifies it.
    from = m_front->mark();
    // 0x100 to 0x3ff, exactly the bytes of the file.
    emit m_front->verifyDeviceMsg(image, 0x100, {bank(0x100, 0x300, true)});
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
}

void TestWorkerSession::offsetKeepsAllDigits()
{
    const QString image = makeImage(QDir::temp().filePath("offset.bin"), 16, 'D');
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int journal = journalSize();
    const int from = m_front->mark();
    // 2^32 + 16. If the offset were cut to 32 bits on its way, OpenOCD would get 16, an address at
    // which longFileNames programs successfully, and the file would silently land in the wrong
    // place.
    emit m_front->programDeviceMsg(image, Q_INT64_C(4294967296) + 16);
    // Far outside the simulated flash: OpenOCD refuses it, with the value it got.
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from).last(), QStringLiteral("Failed: Program device failed (OperationFailed)"));
    // The words of the entry are the command, the file and the offset. The offset is compared as
    // text, so every digit counts.
    QCOMPARE(commandsNamed("program_device", journal).value(0).value(2), QStringLiteral("4294967312"));
}

void TestWorkerSession::longFileNames_data()
{
    QTest::addColumn<QString>("folder");

    // Names beyond ASCII travel as 6-byte escapes; a file name holds at most
    // 255 bytes, so the letters are spread over folders.
    const QString letters(90, QChar(0x0418));
    // Each level adds 201 characters with its separator: 13 * 201 = 2613, beyond the 2600 bytes
    // the test asks for, without any escapes.
    QTest::newRow("13 folders of 200 characters") << deepFolder(13, QString(200, 'd'));
    // A folder name of 90 of these letters takes 180 bytes in UTF-8 and stays below the limit of
    // 255. The five names together are 450 letters, which at 6 bytes each grow to 2700 bytes in
    // the command.
    QTest::newRow("450 Cyrillic letters") << deepFolder(5, letters);
}

// OpenOCD's telnet line would cut these commands; they reach it whole.
void TestWorkerSession::longFileNames()
{
    QFETCH(QString, folder);
    QVERIFY(!folder.isEmpty());
    // The space and the brackets make sure that a name sent in pieces is still quoted properly,
    // not just complete.
    const QString image = makeImage(folder + QStringLiteral("/image [1].bin"), 300, 'L');
    QVERIFY(!image.isEmpty());
    // Longer than the 2559 bytes OpenOCD runs of a telnet line.
    QVERIFY(QString(OocdProxyWorker::OocdProgramDeviceCmd).arg(Tcl::escaped(image), "16").toUtf8().size() > 2600);

    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int journal = journalSize();
    int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 16);
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Program device started (NoError)",
                                                   "Succeeded: Device programmed successfully (NoError)"}));
    // The whole list is compared, so the command ran exactly once, with the path put together
    // again without a gap or a repeat.
    QCOMPARE(commandsNamed("program_device", journal), (QList<QStringList>{{"program_device", image, "16"}}));
    // The pieces are the worker's own business, not the log view's.
    QVERIFY(m_front->logLines(from).filter(QRegularExpression("^(set|append) vxp_long_word")).isEmpty());

    from = m_front->mark();
    emit m_front->verifyDeviceMsg(image, 16, {});
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    // The journal position from before the program still serves, because only commands with the
    // name verify_device are picked out.
    QCOMPARE(commandsNamed("verify_device", journal), (QList<QStringList>{{"verify_device", image, "16"}}));
}

// A command that OpenOCD receives cut (here: sent whole past its line)
// ends as failed, and the session takes the next request.
void TestWorkerSession::commandCutShortEndsAsFailed()
{
    const QString folder = deepFolder(13, QString(200, 'c'));
    const QString image = makeImage(folder + QStringLiteral("/image.bin"), 64, 'C');
    QVERIFY(!image.isEmpty());
    QVERIFY(m_front->connectAndWait(makeProbe()));
    m_front->onWorker([](OocdProxyWorker& w) {
        OocdProxyWorker::TelnetLimits whole;
        // 1 << 20 is 1048576 bytes, so the worker takes the command of over 2600 bytes for one
        // that fits on a line and sends it in one go. That brings about the cut which its
        // splitting normally prevents.
        whole.line_bytes = 1 << 20;
        w.setTelnetLimits(whole);
    });
    const int journal = journalSize();
    int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 0);
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Program device started (NoError)",
                                                   "Failed: Program device failed (OperationFailed)"}));
    QVERIFY(m_front->logLines(from).contains("Error: OpenOCD received 'program_device' cut short and did not run it"));
    // A shortened path must not reach the command: nothing was programmed, neither from this file
    // nor from another one whose name happens to be the shorter path.
    QVERIFY(commandsNamed("program_device", journal).isEmpty());
    // A failed operation has to close its progress too, or the window would go on showing it as
    // running.
    QVERIFY(m_front->waitFor("stopProgress", from) >= 0);

    // The next request shows that the worker is in step again: what was left of the cut command is
    // not taken for the answer to the erase.
    from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Erase device started (NoError)",
                                                   "Succeeded: Device erased successfully (NoError)"}));
}

// OpenOCD stuck in an earlier command never echoes the operation's command:
// the operation ends as failed after the time limit instead of waiting.
void TestWorkerSession::commandNeverTakenEndsAsFailed()
{
    qputenv("VXP_SIM_SCENARIO", "led_hang");
    QVERIFY(m_front->connectAndWait(makeProbe()));
    // Shortened only once the session stands, so that the connect itself runs with the normal
    // limits and does not fail on a slow start.
    m_front->onWorker([](OocdProxyWorker& w) {
        OocdProxyWorker::TelnetLimits quick;
        quick.echo_timeout_ms = 300;
        w.setTelnetLimits(quick);
    });
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Erase device started (NoError)",
                                                   "Failed: Erase device failed (OperationFailed)"}));
    // The limit of 300 ms set above appears in the message in seconds.
    QVERIFY(m_front->logLines(from).contains("Error: OpenOCD did not take 'erase_device' within 0.3 s"));
    QVERIFY(m_front->waitFor("stopProgress", from) >= 0);
    // The time limit ends the operation, not the session. The hanging OpenOCD is left to the abort
    // in cleanup().
    QCOMPARE(m_front->count("disconnected", from), 0);
}

void TestWorkerSession::readWritesFileAndRemovesDumps()
{
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int journal = journalSize();
    const int from = m_front->mark();
    const QString out = QDir::temp().filePath("out.hex");
    emit m_front->readDeviceMsg(out);
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Read device started (NoError)",
                                                   "Succeeded: Device read successfully to " + out + " (NoError)"}));
    // The dumps went to a folder of this read alone, which is gone with them.
    const QString folder = commandsNamed("read_device", journal).value(0).value(1);
    // The folder is taken from the command that OpenOCD received, as its name is not known
    // beforehand. It has to lie directly in the temporary directory and not next to the output
    // file.
    QCOMPARE(QFileInfo(folder).absolutePath(), QDir::tempPath());
    QVERIFY(QFileInfo(folder).fileName().startsWith("vxp-read-"));
    QCOMPARE(m_front->logLines(from).filter("** Reading bank 0, filename " + folder + "/dump_0_").size(), 1);
    QVERIFY(!QFile::exists(folder));
    QVERIFY(readFile(out).startsWith(":02000004"));
    // Removes the result and at the same time shows that the read left a file that can be deleted.
    QVERIFY(QFile::remove(out));
}

void TestWorkerSession::operationFailureKeepsSession_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("failure");

    QTest::newRow("program") << "program_error" << "program" << "Failed: Program device failed (OperationFailed)";
    QTest::newRow("erase") << "erase_error" << "erase" << "Failed: Erase device failed (OperationFailed)";
    QTest::newRow("verify") << "verify_error" << "verify" << "Failed: Verify device failed (OperationFailed)";
    QTest::newRow("read") << "read_error" << "read" << "Failed: Read device failed (OperationFailed)";
    // An erase would un-protect a Tolva 4 chip; a program is refused.
    QTest::newRow("protected chip") << "protected" << "program" << "Failed: Program device failed (OperationFailed)";
}

void TestWorkerSession::operationFailureKeepsSession()
{
    QFETCH(QString, scenario);
    QFETCH(QString, operation);
    QFETCH(QString, failure);

    const QString image = makeImage(QDir::temp().filePath("fail.bin"), 64, 'E');
    // Set before the connect, because the OpenOCD that the connect starts takes over the
    // environment of that moment.
    qputenv("VXP_SIM_SCENARIO", scenario.toUtf8());
    QVERIFY(m_front->connectAndWait(makeProbe()));

    // Sends the request for a row's operation, twice per row. Any name other than the first three
    // ends in a read, so a new kind of operation needs a branch of its own.
    const auto request = [&](const QString& op) {
        if (op == "program")
            emit m_front->programDeviceMsg(image, 0);
        else if (op == "erase")
            emit m_front->eraseDeviceMsg();
        else if (op == "verify")
            emit m_front->verifyDeviceMsg(image, 0, {});
        else
            emit m_front->readDeviceMsg(QDir::temp().filePath("fail.srec"));
    };
    int from = m_front->mark();
    request(operation);
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from).last(), failure);
    // Each failure must leave at least one line in the log view that begins with "Error: ", so
    // that the user sees a cause beside the general status.
    QVERIFY(m_front->logLines(from).filter(QRegularExpression("^Error: ")).size() >= 1);
    QCOMPARE(m_front->count("disconnected", from), 0);

    // The session goes on: the next request runs and gets its answer.
    from = m_front->mark();
    request(operation);
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    // The scenario still holds, so the second request fails as well. What counts is that its first
    // status is "Started:", which are the 8 characters compared, and not a refusal because the
    // failed operation is thought to be still running.
    QCOMPARE(m_front->statuses(from).first().left(8), QStringLiteral("Started:"));
}

void TestWorkerSession::scriptErrorEndsOperation()
{
    // Unlike the failures above, the script breaks off here without giving a result. The worker
    // has to conclude from the end of the command that none will come.
    qputenv("VXP_SIM_SCENARIO", "script_error");
    QVERIFY(m_front->connectAndWait(makeProbe()));
    int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from).last(), QStringLiteral("Failed: Erase device failed (OperationFailed)"));
    // OpenOCD's error trace reached the log view.
    QVERIFY(!m_front->logLines(from).filter("Error: simulated script error in erase_device").isEmpty());
    QVERIFY(m_front->logLines(from).contains("Error: OpenOCD ended 'erase_device' without a result"));
    QVERIFY(m_front->waitFor("stopProgress", from) >= 0);

    from = m_front->mark();
    // A different operation than the first, to show that the worker does not carry the broken
    // erase over into the next request.
    emit m_front->programDeviceMsg(makeImage(QDir::temp().filePath("s.bin"), 8, 'F'), 0);
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    QCOMPARE(m_front->statuses(from).last(), QStringLiteral("Failed: Program device failed (OperationFailed)"));
}

void TestWorkerSession::requestsWithoutSession_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");

    const QString not_connected = "Failed: Not connected to a device (NotConnected)";
    QTest::newRow("program") << "program" << not_connected;
    QTest::newRow("erase") << "erase" << not_connected;
    QTest::newRow("verify") << "verify" << not_connected;
    QTest::newRow("read") << "read" << not_connected;
    QTest::newRow("reset") << "reset" << not_connected;
    // Disconnect has a text of its own, while the other requests share one.
    QTest::newRow("disconnect") << "disconnect"
                                << "Failed: Calling disconnect being not connected to device (NotConnected)";
}

void TestWorkerSession::requestsWithoutSession()
{
    QFETCH(QString, request);
    QFETCH(QString, answer);
    // The file x.hex is not created by this test: the missing session is reported before anything
    // about the file.
    const int from = m_front->mark();
    if (request == "program")
        emit m_front->programDeviceMsg("x.hex", 0);
    else if (request == "erase")
        emit m_front->eraseDeviceMsg();
    else if (request == "verify")
        emit m_front->verifyDeviceMsg("x.hex", 0, {});
    else if (request == "read")
        emit m_front->readDeviceMsg("x.hex");
    else if (request == "reset")
        emit m_front->resetDeviceMsg();
    else
        emit m_front->disconnectMsg();
    QVERIFY(m_front->waitFor("status", from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList{answer});
    // Nothing was connected, so even the refused disconnect must not announce the end of a
    // session.
    QCOMPARE(m_front->count("disconnected", from), 0);
}

// A second operation while one runs would otherwise take the first one's
// result as its own.
void TestWorkerSession::requestsWhileBusy()
{
    // Longer steps than the 5 set in init(), so that the erase is still running when the worker
    // gets to the program request sent right behind it.
    qputenv("VXP_SIM_STEP_MS", "100");
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    emit m_front->programDeviceMsg(makeImage(QDir::temp().filePath("busy.bin"), 8, 'G'), 0);
    // The only success to come is the erase's own. The refusal stands between its start and its
    // end, which shows that it neither replaced nor ended the running operation.
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Erase device started (NoError)",
                                                   "Failed: Another operation is in progress (OperationFailed)",
                                                   "Succeeded: Device erased successfully (NoError)"}));
}

void TestWorkerSession::connectWhileConnectedKeepsSession()
{
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const qint64 pid = lastOpenOcdPid();
    int from = m_front->mark();
    emit m_front->connectToOpenOCDMsg(makeProbe(), QString());
    QVERIFY(m_front->waitFor("status", from) >= 0);
    QCOMPARE(m_front->statuses(from),
             QStringList{"Failed: Trying to connect when VxpGUI is already connected! (AlreadyConnected)"});
    // Still the same process, so the refused connect started no second OpenOCD. The erase below
    // then shows that the first session is still usable.
    QCOMPARE(lastOpenOcdPid(), pid);

    from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    QVERIFY(m_front->disconnectAndWait());
    QTRY_VERIFY(!processExists(pid));
}

void TestWorkerSession::abortMidProgram()
{
    // 20 steps of 200 in place of 4 steps of 5, so that the program is far from done when the
    // abort arrives.
    qputenv("VXP_SIM_STEP_MS", "200");
    qputenv("VXP_SIM_STEPS", "20");
    const QString image = makeImage(QDir::temp().filePath("abort.bin"), 256, 'H');
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const qint64 pid = lastOpenOcdPid();
    const int from = m_front->mark();
    emit m_front->programDeviceMsg(image, 0);
    // Waiting for a first progress report makes sure that the abort hits a program that is
    // running, not one that is still to start.
    QVERIFY(m_front->waitFor("progress", from) >= 0);
    emit m_front->abortMsg();
    QVERIFY(m_front->waitFor("disconnected", from) >= 0);
    // The program's only end is "Aborted": the loss of OpenOCD, which the abort itself brings
    // about, must not add a failure.
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Program device started (NoError)", "Aborted: Operation aborted (NoError)"}));
    QVERIFY(m_front->waitFor("stopProgress", from) >= 0);
    QTRY_VERIFY(!processExists(pid));
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));

    // Ready for the next connect.
    qputenv("VXP_SIM_STEP_MS", "5");
    QVERIFY(m_front->connectAndWait(makeProbe()));
}

// OpenOCD finishes the running command before it shuts down; that
// command's result still reaches the window, before `disconnected`.
void TestWorkerSession::disconnectDuringOperationAnswersIt()
{
    qputenv("VXP_SIM_STEP_MS", "50");
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitFor("progress", from) >= 0);
    emit m_front->disconnectMsg();
    const int gone = m_front->waitFor("disconnected", from);
    QVERIFY(gone >= 0);
    QCOMPARE(m_front->statuses(from), QStringList({"Started: Erase device started (NoError)",
                                                   "Succeeded: Device erased successfully (NoError)"}));
    // waitForStatus and waitFor both return positions in the same list of events, so the smaller
    // number is the earlier event. The result must come first, as the window would otherwise hear
    // about an operation of a session that is already closed.
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) < gone);
}

void TestWorkerSession::openOcdKilledMidOperation()
{
    qputenv("VXP_SIM_STEP_MS", "200");
    qputenv("VXP_SIM_STEPS", "20");
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const qint64 pid = lastOpenOcdPid();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitFor("progress", from) >= 0);
    // SIGKILL cannot be caught, so OpenOCD has no chance to finish the erase, answer it or close
    // the session in an orderly way.
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QVERIFY(m_front->waitFor("disconnected", from) >= 0);
    // The interrupted erase is answered exactly once, and with the lost connection as its reason
    // instead of the usual "Erase device failed".
    QCOMPARE(m_front->statuses(from),
             QStringList({"Started: Erase device started (NoError)",
                          "Failed: Error: Failed to connect to the target device (ConnectionFailed)"}));
    // The file must go when OpenOCD was ended from outside too, or it would keep naming a process
    // that no longer exists.
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));

    qputenv("VXP_SIM_STEP_MS", "5");
    QVERIFY(m_front->connectAndWait(makeProbe()));
}

// OpenOCD told to end by someone else (here a second telnet client) ends
// with code 0; the session still reports that it is gone.
void TestWorkerSession::openOcdEndsWhileIdle()
{
    QVERIFY(m_front->connectAndWait(makeProbe()));
    const int from = m_front->mark();
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(other.waitForConnected(WaitMs));
    // The line end is what makes OpenOCD run the command. The wait that follows pushes the bytes
    // out, because a QTcpSocket only buffers them in write().
    other.write("shutdown\n");
    QVERIFY(other.waitForBytesWritten(WaitMs));
    QVERIFY(m_front->waitFor("disconnected", from) >= 0);
    // No request was open that a status could answer. The end of the session is told by
    // `disconnected` and by the line in the log view.
    QVERIFY(m_front->statuses(from).isEmpty());
    QVERIFY(m_front->logLines(from).contains("Error: OpenOCD ended unexpectedly"));
    QVERIFY(m_front->connectAndWait(makeProbe()));
}

// OpenOCD closes the telnet connection when it ends. After a shutdown the
// worker asked for, that is no error; an end nobody asked for still is.
void TestWorkerSession::sessionEndReportsOnlyWhatWeDidNotAsk_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("reported");
    QTest::newRow("disconnect") << "disconnect" << false;
    QTest::newRow("abort") << "abort" << false;
    QTest::newRow("OpenOCD killed") << "kill" << true;
}

void TestWorkerSession::sessionEndReportsOnlyWhatWeDidNotAsk()
{
    QFETCH(QString, end);
    QFETCH(bool, reported);
    const QString closed = "Communication Error: 'The remote host closed the connection'";
    QVERIFY(m_front->connectAndWait(makeProbe()));
    {
        // Emptied before the capture starts, as the list is global and still holds the messages of
        // the row before.
        QMutexLocker lock(&g_log_mutex);
        g_log.clear();
    }
    g_previous_handler = qInstallMessageHandler(captureLog);
    // Runs on every way out, including the return of a failed check, so captureLog does not stay
    // installed for the tests that follow.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(g_previous_handler); });
    const int from = m_front->mark();
    if (end == "disconnect") {
        QVERIFY(m_front->disconnectAndWait());
    } else if (end == "abort") {
        QVERIFY(m_front->abortAndWait());
    } else {
        QCOMPARE(::kill(pid_t(lastOpenOcdPid()), SIGKILL), 0);
        QVERIFY(m_front->waitFor("disconnected", from) >= 0);
    }
    if (reported) {
        // The message may be logged shortly after `disconnected`, so it is waited for. It has to
        // appear once; a count that jumps straight to two never satisfies the check.
        QTRY_VERIFY2_WITH_TIMEOUT(loggedCount(closed) == 1, "the lost telnet session is reported", WaitMs);
    } else {
        // The worker has let go of the session's socket by `disconnected`:
        // nothing of it is reported later.
        QCOMPARE(loggedCount(closed), 0);
        // Wider than the check above: after an end that was asked for, no socket error of another
        // wording may appear either.
        QCOMPARE(loggedCount("Communication Error"), 0);
    }
}

void TestWorkerSession::version()
{
    // Asked without a connect: the version does not depend on a session.
    const int from = m_front->mark();
    emit m_front->getVersionMsg();
    const int at = m_front->waitFor("version", from);
    QVERIFY(at >= 0);
    QCOMPARE(m_front->events[at].args.value(0).toString(), QStringLiteral("openocd version: 0.12.0.0"));
}

void TestWorkerSession::twoInstancesDrawDifferentPorts()
{
    QVERIFY(m_front->connectAndWait(makeProbe()));
    // Built from the same options and thus with the same base port, while the first instance still
    // holds that port. The second has to move to another one by itself.
    Front second(*m_options);
    QVERIFY(second.connectAndWait(makeProbe("Tolva 4", "VX3-000456")));
    // Each OpenOCD answers on its own port: the base port and the next one.
    for (const quint16 port : {m_port, quint16(m_port + 1)}) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(WaitMs));
        QByteArray banner;
        // The greeting may come in several pieces, so reading goes on until the text is complete
        // or nothing more arrives within WaitMs. The check after the loop tells the two apart.
        while (!banner.contains("Open On-Chip Debugger") && client.waitForReadyRead(WaitMs))
            banner += client.readAll();
        QVERIFY(banner.contains("Open On-Chip Debugger"));
    }
    // cleanup() only ends the session of m_front, so this one has to be ended here.
    QVERIFY(second.disconnectAndWait());
}

// The window's probe is only touched on its own thread: edits made there
// while the worker connects and works do not reach the worker's copy
// mid-connect, and a value the worker detects is in the window's probe when
// the signal after it arrives.
void TestWorkerSession::sharedProbeStaysOnItsThread()
{
    auto probe = makeProbe();
    const auto target = probe->getTarget("Tolva 4");
    int edits = 0;
    QTimer editor;
    // Runs on the test's own thread, whenever the waits below let its event loop turn. With an
    // interval of 0 it fires on each turn, so the edits fall in the middle of the connect and the
    // erase.
    connect(&editor, &QTimer::timeout, this, [&] {
        probe->setParam(ProbeItem::Param::CurrentVoltage, uint(1800 + edits % 100));
        target->setParam(Target::Param::FlashBanks, QVariant::fromValue(QList<FlashBank>{bank(0, 16 + edits, true)}));
        ++edits;
    });
    editor.start(0);
    QVERIFY(m_front->connectAndWait(probe));
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    // Without a single edit the test would have shown nothing about the two threads.
    QVERIFY(edits > 0);

    QString seen;
    QObject receiver;
    OocdProxyWorker* worker = nullptr;
    m_front->onWorker([&](OocdProxyWorker& w) { worker = &w; });
    // The receiver belongs to the test's thread, so a signal sent from the worker's thread is
    // queued and the function runs here. That is why it may read the window's target directly.
    connect(worker, &OocdProxyWorker::detectedMpn, &receiver,
            [&] { seen = target->getParam(Target::Param::Die).toString(); });
    QString in_copy;
    m_front->onWorker([&](OocdProxyWorker& w) {
        // The change is made first and the signal sent second, in the same call on the worker. The
        // order is what the test is about: whoever receives detectedMpn must already find the new
        // value in the window's probe.
        w.updateSharedProbe([](ProbeItem& p) { p.getTarget("Tolva 4")->setParam(Target::Param::Die, "Tolva4M8"); });
        in_copy = w.m_probe_p->getTarget("Tolva 4")->getParam(Target::Param::Die).toString();
        emit w.detectedMpn("after the change");
    });
    // The worker's own copy has it at once; the window's has it by the signal.
    QCOMPARE(in_copy, QStringLiteral("Tolva4M8"));
    // Tried repeatedly because the signal can be delivered only while this thread's event loop
    // runs, which the waiting inside QTRY_COMPARE takes care of.
    QTRY_COMPARE(seen, QStringLiteral("Tolva4M8"));
    editor.stop();

    // A new connect of the same probe takes the window's values of then.
    QVERIFY(m_front->disconnectAndWait());
    // Changed between two sessions. The new serial number in the journal shows that the worker
    // takes a fresh copy at each connect and does not keep the one from the first.
    probe->setParam(ProbeItem::Param::SerialNumber, QStringLiteral("VX3-NEW"));
    const int journal = journalSize();
    QVERIFY(m_front->connectAndWait(probe));
    QCOMPARE(journalVar("SERIAL_NUM", journal), QStringLiteral("VX3-NEW"));
    bool separate = false;
    m_front->onWorker([&](OocdProxyWorker& w) {
        // Comparing the probe alone would not do: a copy that still pointed to the window's target
        // would pass that test, yet both threads would work on the same target. The first
        // condition covers a worker without any probe.
        separate = w.m_probe_p && w.m_probe_p != probe && w.m_probe_p->getTarget("Tolva 4") != target;
    });
    QVERIFY(separate);
}

QTEST_GUILESS_MAIN(TestWorkerSession)
#include "tst_worker_session.moc"
