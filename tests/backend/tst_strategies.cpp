// The strategy factory and the base strategy's reading of OpenOCD's output,
// on a worker without an OpenOCD session: lines are handed to the strategy
// directly and the worker's signals observed on this thread.

#include "backend/oocdproxyworker.h"
#include "backend/strategies/baseprogrammingstrategy.h"
#include "backend/strategies/programmingstrategyfactory.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxmodelmetatypes.h"
#include "model/vxpdeviceconfig.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Vexmor::VxpModel;
using Vexmor::Model::ErrorCode;
using Vexmor::Model::OperationStatus;
using Vexmor::Model::PowerStatus;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::ProgrammerOptionsModel;
using State = OocdProxyWorker::State;

// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(State)

namespace {

// Each call makes a new probe. No architecture is set on it, since the tests hand that to the
// factory as a separate argument.
QSharedPointer<ProbeItem> probe()
{
    ProbeItem::Builder b;
    b.name = "Tarrik3-1";
    b.productName = "Tarrik3";
    return QSharedPointer<ProbeItem>::create(b);
}

// Folds the three arguments of a status signal into one line, such as "Failed: Erase device failed
// (OperationFailed)", so the tables can hold plain strings. The enum names come from Qt's
// meta-object, which needs both enums registered there.
QString statusOf(const QList<QVariant>& args)
{
    return QStringLiteral("%1: %2 (%3)")
        .arg(QMetaEnum::fromType<OperationStatus>().valueToKey(int(args[0].value<OperationStatus>())), args[1].toString(),
             QMetaEnum::fromType<ErrorCode>().valueToKey(int(args[2].value<ErrorCode>())));
}

// An architecture without a strategy of its own: the base strategy serves it.
const QString GenericArch = QStringLiteral("Generic");

} // namespace

// Most tests put the worker into a state by writing m_state, hand the strategy one line of output
// and then check the signals and the state that follows. No process or event loop is involved: the
// signals are recorded while the call runs, so the checks can follow directly.
class TestStrategies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void factory_data();
    void factory();
    void resetTypeParameter_data();
    void resetTypeParameter();
    void progress_data();
    void progress();
    void statusLines_data();
    void statusLines();
    void connectPhase();
    void readEndsWithDumpsRemoved_data();
    void readEndsWithDumpsRemoved();
    void internalDisconnectKeepsStrategy();

private:
    QStringList statuses() const;

    ProgrammerOptionsModel m_options;
    OocdProxyWorker* m_worker = nullptr;
    // Owns the strategy although the worker is its QObject parent, which makes the order in
    // cleanup() matter.
    QSharedPointer<IProgrammingStrategy> m_strategy;
    // Records the worker's status signals for the current row; statuses() turns them into text.
    QSignalSpy* m_status = nullptr;
};

void TestStrategies::initTestCase()
{
    Vexmor::Model::registerModelMetaTypes();
    Vexmor::Model::VxpDeviceConfig::instance()->initialize();
}

void TestStrategies::init()
{
    m_worker = new OocdProxyWorker(m_options);
    // Set by hand because no connect takes place here; internalDisconnectKeepsStrategy() checks
    // that it is cleared again.
    m_worker->m_platform_name = "Tarrik3";
    m_strategy = ProgrammingStrategyFactory::createProgrammingStrategy(GenericArch, m_worker, probe(), QString());
    m_status = new QSignalSpy(m_worker, &OocdProxyWorker::status);
}

void TestStrategies::cleanup()
{
    delete m_status;
    // Must come before the worker is deleted. The worker would delete the strategy as its child,
    // and the shared pointer would then delete it a second time.
    m_strategy.reset();
    delete m_worker;
}

QStringList TestStrategies::statuses() const
{
    QStringList out;
    for (const QList<QVariant>& args : *m_status)
        out << statusOf(args);
    return out;
}

// The first rows are names as the program spells them; the others differ in case, carry a trailing
// blank, are incomplete or empty. They too must yield a strategy rather than a null pointer.
void TestStrategies::factory_data()
{
    QTest::addColumn<QString>("arch");
    for (const char* arch : {"Tolva 61/62/63", "Tolva 64", "Tolva 4", "Tamsel", "Selka", "Fenwa", "Jorun", "Rudix",
                             "Wrenlo", "Pindor", "Ostrel"})
        QTest::newRow(arch) << arch;
    QTest::newRow("letter case differs") << "tolva 4";
    QTest::newRow("trailing blank") << "Tolva 4 ";
    QTest::newRow("part of a name") << "Tolva 61";
    QTest::newRow("empty") << "";
}

// Every name gets a strategy (the base one until a family has its own),
// owned by the returned pointer alone and a child of the worker.
void TestStrategies::factory()
{
    QFETCH(QString, arch);
    auto strategy = ProgrammingStrategyFactory::createProgrammingStrategy(arch, m_worker, probe(), "data.hex");
    QVERIFY(strategy);
    QVERIFY(qobject_cast<BaseProgrammingStrategy*>(strategy.data()));
    QCOMPARE(strategy->parent(), m_worker);
    // A QPointer turns null when its object is destroyed. It does so right after the reset, which
    // shows that the returned pointer was the last owner and that having a parent does not keep
    // the strategy alive.
    QPointer<QObject> alive(strategy.data());
    strategy.reset();
    QVERIFY(alive.isNull());
}

void TestStrategies::resetTypeParameter_data()
{
    QTest::addColumn<QVariant>("resetType");
    QTest::addColumn<QString>("command");
    QTest::newRow("XRES") << QVariant("XRES") << "set RESETTYPE xres";
    QTest::newRow("Soft") << QVariant("Soft") << "set RESETTYPE soft";
    // No reset type chosen: an empty word, so OpenOCD's "set" still has its value.
    QTest::newRow("empty") << QVariant("") << "set RESETTYPE \"\"";
    QTest::newRow("absent") << QVariant() << "set RESETTYPE \"\"";
    // A semicolon ends a TCL command, so the value has to be quoted to stay one word.
    QTest::newRow("not a plain word") << QVariant("a;b") << "set RESETTYPE \"a;b\"";
}

void TestStrategies::resetTypeParameter()
{
    QFETCH(QVariant, resetType);
    QFETCH(QString, command);
    auto p = probe();
    // An invalid variant stands for the parameter never having been set, which differs from
    // setting it to an empty string; both must give the same command.
    if (resetType.isValid())
        p->setParam(ProbeItem::Param::CurrentResetType, resetType);
    auto strategy = ProgrammingStrategyFactory::createProgrammingStrategy(GenericArch, m_worker, p, QString());
    // The file name passed in must not show up: the base strategy's parameters consist of the
    // reset type alone.
    QCOMPARE(strategy->getOpenOCDConnectionParams("ignored.hex"), QStringList({"-c", command}));
}

void TestStrategies::progress_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("state");
    QTest::addColumn<QVariantList>("progress");  // empty: no progress signal

    const int program = int(State::ProgramInProgress);
    // The blank after the bracket is optional, as the next row shows, but three of them are not
    // accepted. Without a second bracket the operation is an empty string.
    QTest::newRow("percentage and operation") << "[ 42%] [ Programming ]" << program << QVariantList({42u, "Programming"});
    QTest::newRow("no blanks, no operation") << "[42%]" << program << QVariantList({42u, ""});
    QTest::newRow("three blanks before the number") << "[   42%] [ Programming ]" << program << QVariantList();
    QTest::newRow("hundred") << "[100%] [ Erasing ]" << program << QVariantList({100u, "Erasing"});
    // The percentage counts only at the very start of a line, so the same text inside a message
    // moves no progress bar.
    QTest::newRow("not at the start") << "x [ 42%]" << program << QVariantList();
    // Progress is passed on whatever the state, even with no operation running.
    QTest::newRow("while no operation runs") << "[ 7%] [ Reading ]" << int(State::Connected)
                                             << QVariantList({7u, "Reading"});
}

void TestStrategies::progress()
{
    QFETCH(QString, line);
    QFETCH(int, state);
    QFETCH(QVariantList, progress);
    QSignalSpy spy(m_worker, &OocdProxyWorker::progress);
    QSignalSpy log(m_worker, &OocdProxyWorker::oocdLogMessage);
    m_worker->m_state = State(state);
    m_strategy->handleOpenOCD_Output(line);
    // The line goes to the log whether or not it was understood as progress.
    QCOMPARE(log.size(), 1);
    QCOMPARE(spy.size(), progress.isEmpty() ? 0 : 1);
    if (!progress.isEmpty())
        QCOMPARE(QVariantList({spy[0][0], spy[0][1]}), progress);
}

void TestStrategies::statusLines_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("statuses");
    // The state expected once the line has been handled.
    QTest::addColumn<int>("after");

    const int connected = int(State::Connected);
    // With no operation running there is nothing to answer, so an OK changes neither state nor
    // status.
    QTest::newRow("OK while idle") << connected << "vxp status: OK" << QStringList() << connected;
    QTest::newRow("program OK") << int(State::ProgramInProgress) << "vxp status: OK"
                                << QStringList{"Succeeded: Device programmed successfully (NoError)"} << connected;
    // The status is recognised by its beginning, so text after OK does not matter, while in the
    // next row a blank in front of it does.
    QTest::newRow("OK with more text") << int(State::ProgramInProgress) << "vxp status: OK, done"
                                       << QStringList{"Succeeded: Device programmed successfully (NoError)"} << connected;
    QTest::newRow("OK after a blank is no status") << int(State::ProgramInProgress) << " vxp status: OK"
                                                   << QStringList() << int(State::ProgramInProgress);
    // A failed operation also returns to Connected: the session outlives it and the next operation
    // can start.
    QTest::newRow("program ERROR") << int(State::ProgramInProgress) << "vxp status: ERROR"
                                   << QStringList{"Failed: Program device failed (OperationFailed)"} << connected;
    QTest::newRow("erase OK") << int(State::EraseInProgress) << "vxp status: OK"
                              << QStringList{"Succeeded: Device erased successfully (NoError)"} << connected;
    QTest::newRow("erase ERROR") << int(State::EraseInProgress) << "vxp status: ERROR"
                                 << QStringList{"Failed: Erase device failed (OperationFailed)"} << connected;
    QTest::newRow("verify OK") << int(State::VerifyInProgress) << "vxp status: OK"
                               << QStringList{"Succeeded: Device verified successfully (NoError)"} << connected;
    QTest::newRow("verify ERROR") << int(State::VerifyInProgress) << "vxp status: ERROR"
                                  << QStringList{"Failed: Verify device failed (OperationFailed)"} << connected;
    QTest::newRow("other line") << int(State::EraseInProgress) << "Info : erasing" << QStringList()
                                << int(State::EraseInProgress);
}

void TestStrategies::statusLines()
{
    QFETCH(int, state);
    QFETCH(QString, line);
    QFETCH(QStringList, statuses);
    QFETCH(int, after);
    QSignalSpy stop(m_worker, &OocdProxyWorker::stopProgress);
    m_worker->m_state = State(state);
    m_strategy->handleOpenOCD_Output(line);
    // The fetched variable hides the member function of the same name, hence this->.
    QCOMPARE(this->statuses(), statuses);
    QCOMPARE(int(m_worker->m_state), after);
    // The progress display is stopped once for each reported result and left alone while the
    // operation goes on.
    QCOMPARE(stop.size(), statuses.size());
}

void TestStrategies::connectPhase()
{
    QSignalSpy connected(m_worker, &OocdProxyWorker::connected);
    QSignalSpy powered(m_worker, &OocdProxyWorker::devicePowered);
    m_worker->m_state = State::Connecting;
    m_strategy->handleOpenOCD_Output("#0 : generic.flash (generic) at 0x00000000, size 0x00100000");
    // The bank line is only information; the connection counts as made when the status line
    // arrives.
    QCOMPARE(connected.size(), 0);
    m_strategy->handleOpenOCD_Output("vxp status: OK");
    QCOMPARE(connected.size(), 1);
    QCOMPARE(m_worker->m_state, State::Connected);
    QCOMPARE(powered.size(), 1);
    // None of the lines handed over here tells about power, so the signal reports Unknown and a
    // value of 0.
    QCOMPARE(powered[0][1].value<PowerStatus>(), PowerStatus::Unknown);
    QCOMPARE(powered[0][2].toUInt(), 0u);

    // A failed connect ends the session (OpenOCD is not running here).
    m_worker->m_state = State::Connecting;
    // Given a probe so that the check below can see it being released.
    m_worker->m_probe_p = probe();
    m_strategy->handleOpenOCD_Output("vxp status: ERROR");
    QCOMPARE(statuses(), QStringList{"Failed: Error: Failed to connect to the target device (OperationFailed)"});
    QCOMPARE(m_worker->m_state, State::NotConnected);
    QVERIFY(m_worker->m_probe_p.isNull());
    // Still the one signal from the first connect; the failed one adds none.
    QCOMPARE(connected.size(), 1);
}

void TestStrategies::readEndsWithDumpsRemoved_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("second_dump");  // its name; "<outside>" for one outside the read's folder
    QTest::addColumn<QString>("answer");
    QTest::newRow("read and converted") << "vxp status: OK" << "dump_1_0.bin"
                                        << "Succeeded: Device read successfully to %1 (NoError)";
    QTest::newRow("OpenOCD fails") << "vxp status: ERROR" << "dump_1_0.bin"
                                   << "Failed: Read device failed (OperationFailed)";
    // The name bank1.bin holds no address, so the conversion fails although OpenOCD reported OK.
    QTest::newRow("conversion fails") << "vxp status: OK" << "bank1.bin"
                                      << "Failed: Read device failed (OperationFailed)";
    QTest::newRow("dump outside the read's folder") << "vxp status: OK" << "<outside>"
                                                    << "Failed: Read device failed (OperationFailed)";
}

// OpenOCD writes a read's dumps into a folder made for that read; at the
// read's end the folder goes, with exactly what lies in it. A dump announced
// anywhere else is neither read nor deleted, and fails the read.
void TestStrategies::readEndsWithDumpsRemoved()
{
    QFETCH(QString, status);
    QFETCH(QString, second_dump);
    QFETCH(QString, answer);
    QSignalSpy log(m_worker, &OocdProxyWorker::oocdLogMessage);
    m_worker->m_state = State::Connected;
    const QString out = QDir::temp().filePath("out.srec");
    m_strategy->readDevice(out);
    QCOMPARE(m_worker->m_state, State::ReadInProgress);
    // The folder's name is found by its prefix, and exactly one must exist: a folder left in the
    // temporary directory by something else would fail this check.
    const QStringList folders = QDir::temp().entryList({"vxp-read-*"}, QDir::Dirs);
    QCOMPARE(folders.size(), 1);
    const QDir folder(QDir::temp().filePath(folders[0]));
    // Access for the owner alone. Qt reports the owner's rights a second time as those of the
    // current user, so both sets are expected; any group or other bit would break the equality.
    QVERIFY(QFileInfo(folder.path()).permissions() == (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));

    QStringList dumps;
    for (const QString& name : {QStringLiteral("dump_0_268435456.bin"), second_dump}) {
        // The first dump always lies in the read's folder, at address 268435456 (0x10000000). The
        // outside one has a valid name, so only its place can fail the read.
        const QString path = name == "<outside>" ? QDir::temp().filePath("dump_1_0.bin") : folder.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        dumps << path;
        // The strategy learns of a dump from this line of output, so the file is complete before
        // it is announced.
        m_strategy->handleOpenOCD_Output(QStringLiteral("** Reading bank 0, filename %1 **").arg(path));
    }
    m_strategy->handleOpenOCD_Output(status);
    // Only the last status is compared, since the start of the read may have reported one of its
    // own. The success text alone has a place for the output path.
    QCOMPARE(statuses().last(), answer.contains("%1") ? answer.arg(out) : answer);
    QVERIFY(!QFile::exists(folder.path()));
    // Inside the folder the second dump goes with it; the outside one has to survive.
    QCOMPARE(QFile::exists(dumps[1]), second_dump == "<outside>");
    QCOMPARE(QFile::exists(out), answer.startsWith("Succeeded"));
    QCOMPARE(m_worker->m_state, State::Connected);
    bool conversion_line = false;
    bool outside_line = false;
    for (const QList<QVariant>& args : log) {
        conversion_line |= args[0].toString() == "Error: Read device failed. Failed to convert binary files.";
        outside_line |= args[0].toString().startsWith("Error: OpenOCD wrote dumps outside the read's directory");
    }
    // The conversion error belongs to reads that OpenOCD finished but that failed afterwards,
    // which includes the outside dump. When OpenOCD itself reports ERROR, the line must not
    // appear.
    QCOMPARE(conversion_line, status.endsWith("OK") && answer.startsWith("Failed"));
    QCOMPARE(outside_line, second_dump == "<outside>");
    // Removes what a row leaves outside the read's folder. A remaining output file would break the
    // next row, which expects none after a failure; removing a file already gone does no harm.
    QFile::remove(dumps[1]);
    QFile::remove(out);
}

void TestStrategies::internalDisconnectKeepsStrategy()
{
    auto* base = qobject_cast<BaseProgrammingStrategy*>(m_strategy.data());
    QSignalSpy done(base, &BaseProgrammingStrategy::disconnectedFromOpenOCD);
    QSignalSpy buttons(m_worker, &OocdProxyWorker::disableButtons);
    QSignalSpy disconnected(m_worker, &OocdProxyWorker::disconnected);
    m_worker->m_state = State::Connected;
    m_worker->m_probe_p = probe();
    // Called by name through the meta-object, which returns false if no such invokable method
    // exists. On the same thread the call is direct, so the signals have been recorded when it
    // returns.
    QVERIFY(QMetaObject::invokeMethod(base, "disconnectFromOpenOcdInternal"));
    QCOMPARE(done.size(), 1);
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0][0].toStringList(), QStringList());
    // The worker does not announce this disconnect; only the strategy's own signal tells that it
    // is done, while the state, the probe and the platform name are reset as the checks below
    // show.
    QCOMPARE(disconnected.size(), 0);
    QCOMPARE(m_worker->m_state, State::NotConnected);
    QVERIFY(m_worker->m_probe_p.isNull());
    QVERIFY(m_worker->m_platform_name.isEmpty());
}

QTEST_GUILESS_MAIN(TestStrategies)
#include "tst_strategies.moc"
