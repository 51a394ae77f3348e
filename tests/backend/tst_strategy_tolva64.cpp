// The Tolva 64 strategy end to end against the real OpenOCD and the
// stand-in: its own command line (target configuration, flash size limit,
// access port) after the die detection, the bank report it publishes, an
// access port OpenOCD refuses, and its plain erase.

#include "braskfixture.h"

#include <QDir>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTest>

using namespace BraskTest;
using Vexmor::Model::ProgrammerOptionsModel;
using TParam = Target::Param;

namespace {

const QString Arch = QStringLiteral("Tolva 64");
// Script named in the expected first OpenOCD run of the probe rows, and the only run when
// detection fails. The kit row expects no run with it.
const QString DetectConfig = QStringLiteral("target/tolva64/detect_die.cfg");

// A Tolva 64 probe, or the Tolva 64 kit, with the target parameters by name.
QSharedPointer<ProbeItem> makeSetup(bool is_kit, const QVariantMap& params)
{
    QSharedPointer<ProbeItem> p = is_kit ? kit(QStringLiteral("Tolva64-Prime-Kit")) : probe(Arch);
    // Resolves the row's keys by enumerator name. They must be spelled exactly as in
    // Target::Param, because keyToValue gives -1 for a name it does not find.
    const QMetaEnum names = QMetaEnum::fromType<TParam>();
    for (auto it = params.begin(); it != params.end(); ++it) {
        const TParam param = TParam(names.keyToValue(it.key().toLatin1()));
        // An invalid QVariant means removal. {"TargetAP", QVariant()} clears a port the target
        // would otherwise offer, while {"TargetAP", "cm4_ap"} replaces it.
        if (it.value().isValid())
            p->getCurrentTarget()->setParam(param, it.value());
        else
            p->getCurrentTarget()->removeParam(param);
    }
    return p;
}

} // namespace

// The tests share one Front and tell their own events apart by position: mark() or journalSize()
// is taken before an action, and logs, road and journal are then read from that point on.
class TestStrategyTolva64 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connect_data();
    // Hides QObject::connect inside this class, so a signal connection made in one of its methods
    // needs the qualified name.
    void connect();
    void accessPortRefused_data();
    void accessPortRefused();
    void detectionFails();
    void eraseIsPlainWithExternalMemory();

private:
    bool connectAndSettle(const QSharedPointer<ProbeItem>& p, const QString& data_file = QString());

    // Declared before m_front, so it is destroyed after the Front that was built from it.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
    // Filled in initTestCase(), which Qt Test runs before the _data functions, so the expected
    // command lines can already contain it.
    quint16 m_port = 0;
    QString m_xqif_image;
};

void TestStrategyTolva64::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort(&m_port));
    // QVERIFY leaves the function on failure, so the pointer is not dereferenced below when no
    // options were made. A failed initTestCase() also keeps the test functions from running.
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
    m_xqif_image = QDir::tempPath() + "/external.hex";
    QVERIFY(writeXqifImage(m_xqif_image));
}

// Runs before each data row. connect() compares the whole of runArguments() with the row's list,
// with no starting point, so runs of an earlier row must not be left over.
void TestStrategyTolva64::init()
{
    QDir(simDir()).removeRecursively();
    // The process environment outlives a row. These are the variables the tests here set; one used
    // by a new row has to be added, or it would leak into the rows after it.
    for (const char* name : {"VXP_SIM_DIE", "VXP_SIM_TARGET", "VXP_SIM_SCENARIO"})
        qunsetenv(name);
}

// Qt Test calls this after a failed row too, so a session left open by a failed check does not
// reach the next one.
void TestStrategyTolva64::cleanup()
{
    QVERIFY(m_front->abortAndWait());
}

// Connects and then waits for the part number, which can follow the connect. The mark is taken
// first so that a detectedMpn arriving before connectAndWait() returns still counts. A failed
// connect returns false at once, without the second wait.
bool TestStrategyTolva64::connectAndSettle(const QSharedPointer<ProbeItem>& p, const QString& data_file)
{
    const int from = m_front->mark();
    return m_front->connectAndWait(p, data_file) && m_front->waitFor("detectedMpn", from) >= 0;
}

void TestStrategyTolva64::connect_data()
{
    QTest::addColumn<bool>("isKit");
    QTest::addColumn<QVariantMap>("params");
    // Each entry is NAME=value, put into the environment before the connect.
    QTest::addColumn<QStringList>("env");
    // One argument list for each OpenOCD start, in order: die detection and then the connection
    // for a probe, the connection alone for the kit.
    QTest::addColumn<QList<QStringList>>("runs");
    QTest::addColumn<QStringList>("banks");      // published, as describe() gives them
    QTest::addColumn<QString>("mpn");
    // Lines that must appear whole in the log, in whatever order. An empty list demands nothing.
    QTest::addColumn<QStringList>("logged");

    // Opens the connection arguments in each row. The lists are compared element by element, so
    // the order RESETTYPE, TARGET_CONFIG, FLASH_RESTRICTION_SIZE, TARGET_AP is part of what is
    // tested.
    const QString reset = "set RESETTYPE \"\"";
    // Both ends of a range are included: 10000000-101fffff is 0x200000 bytes, 14000000-1401ffff is
    // 0x20000.
    const QStringList full_banks{"tolva64a.main_flash 10000000-101fffff", "tolva64a.work_flash 14000000-1401ffff"};

    // A parameter given without a value is removed. The probe's target offers the configured access ports, the first chosen.
    QTest::newRow("probe")
        << false << QVariantMap() << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(c(reset) + c("set TARGET_CONFIG \"target/tolva64/tolva64a.cfg\"") +
                                              c("set TARGET_AP cm0_ap"),
                                          m_port)}
        << full_banks << "VX64-58-BZI" << QStringList{"** Target-config: target/tolva64/tolva64a.cfg"};
    // The limit cuts main flash only: 0x10000000 + 0x8000 - 1 gives the end 10007fff, while work
    // flash keeps its full range.
    QTest::newRow("flash size limit and access port")
        << false << QVariantMap{{"FlashRestrictionSize", "0x8000"}, {"TargetAP", "cm4_ap"}} << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(c(reset) + c("set TARGET_CONFIG \"target/tolva64/tolva64a.cfg\"") +
                                              c("set FLASH_RESTRICTION_SIZE 0x8000") + c("set TARGET_AP cm4_ap"),
                                          m_port)}
        << QStringList{"tolva64a.main_flash 10000000-10007fff", "tolva64a.work_flash 14000000-1401ffff"}
        << "VX64-58-BZI" << QStringList();
    // With the port removed, no TARGET_AP command may be sent at all. The other die set in the
    // environment must show in the configuration file, the bank names and the part number alike.
    QTest::newRow("no access port chosen")
        << false << QVariantMap{{"TargetAP", QVariant()}} << QStringList{"VXP_SIM_DIE=Tolva64B"}
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(c(reset) + c("set TARGET_CONFIG \"target/tolva64/tolva64b.cfg\""), m_port)}
        << QStringList{"tolva64b.main_flash 10000000-101fffff", "tolva64b.work_flash 14000000-1401ffff"}
        << "VX64-82-BZI" << QStringList{"** Target-config: target/tolva64/tolva64b.cfg"};
    // No external-memory variables, no layout from the image, no second run.
    QTest::newRow("external memory with an image")
        << false << QVariantMap{{"ExternalMemory", true}} << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(c(reset) + c("set TARGET_CONFIG \"target/tolva64/tolva64a_xqif.cfg\"") +
                                              c("set TARGET_AP cm0_ap"),
                                          m_port)}
        << QStringList{"tolva64a.main_flash 10000000-101fffff", "tolva64a.work_flash 14000000-1401ffff",
                       "tolva64a.smif0 60000000-63ffffff"}
        << "VX64-58-BZI" << QStringList{"** Target-config: target/tolva64/tolva64a_xqif.cfg"};
    // The kit's die gives the flash size limit; no detection, no target
    // configuration, no target-config line.
    QTest::newRow("kit")
        << true << QVariantMap() << QStringList{"VXP_SIM_TARGET=target/tolva64/tolva64a.cfg"}
        << QList<QStringList>{connectArgs(c(reset) + c("set FLASH_RESTRICTION_SIZE 0x100000") + c("set TARGET_AP cm0_ap"),
                                          m_port)}
        << QStringList{"tolva64a.main_flash 10000000-100fffff", "tolva64a.work_flash 14000000-1401ffff"}
        << "VX64-58-BZI" << QStringList();
}

void TestStrategyTolva64::connect()
{
    QFETCH(bool, isKit);
    QFETCH(QVariantMap, params);
    QFETCH(QStringList, env);
    QFETCH(QList<QStringList>, runs);
    QFETCH(QStringList, banks);
    QFETCH(QString, mpn);
    QFETCH(QStringList, logged);

    // Splits at the first '=' only, so a value may contain more of them: VXP_SIM_DIE=Tolva64B
    // gives the name VXP_SIM_DIE and the value Tolva64B.
    for (const QString& e : env)
        qputenv(e.section('=', 0, 0).toLatin1(), e.section('=', 1).toUtf8());
    auto p = makeSetup(isKit, params);
    const int from = m_front->mark();
    // The image goes along in each row, with or without external memory. On failure the log of
    // this connect becomes the message.
    QVERIFY2(connectAndSettle(p, m_xqif_image), qPrintable(m_front->logLines(from).join('\n')));
    QCOMPARE(runArguments(), runs);
    // The qualified name is needed because the fetched column banks hides the helper of the same
    // name.
    QCOMPARE(describe(BraskTest::banks(p)), banks);
    QCOMPARE(road(*m_front, from), (QStringList{"connected", "detectedMpn: " + mpn}));
    const QStringList lines = m_front->logLines(from);
    for (const QString& line : logged)
        QVERIFY2(lines.contains(line), qPrintable(line));
    // The logged column can only demand lines, so the absence of a target-config line for the kit
    // needs its own check.
    if (isKit)
        QVERIFY(lines.filter("** Target-config:").isEmpty());
}

void TestStrategyTolva64::accessPortRefused_data()
{
    QTest::addColumn<QString>("accessPort");
    QTest::addColumn<QString>("command");  // as OpenOCD receives it

    // A plain word goes out without quotes. In the next row they are needed, since Tcl would end
    // the command at the semicolon and run shutdown as another one.
    QTest::newRow("unknown port") << "bogus_ap" << "set TARGET_AP bogus_ap";
    // One word for OpenOCD, whatever the setting holds: nothing runs after it.
    QTest::newRow("text that is not a plain word") << "cm4_ap; shutdown" << "set TARGET_AP \"cm4_ap; shutdown\"";
}

// OpenOCD stops at start-up on an access port the device does not have.
void TestStrategyTolva64::accessPortRefused()
{
    QFETCH(QString, accessPort);
    QFETCH(QString, command);

    auto p = makeSetup(false, {{"TargetAP", accessPort}});
    const int from = m_front->mark();
    // Uses connectAndWait() directly, because a refused connect brings no part number to wait for.
    QVERIFY(!m_front->connectAndWait(p));
    QVERIFY(m_front->logLines(from).contains("Error: Invalid TARGET_AP: " + accessPort));
    QCOMPARE(road(*m_front, from),
             QStringList{"Failed: Error: Failed to connect to the target device (ConnectionFailed)"});
    // Run 0 is the die detection, run 1 the refused connection. value() gives an empty list if
    // there was no second run, so the comparison fails instead of reading out of range.
    QCOMPARE(runArguments().value(1),
             connectArgs(c("set RESETTYPE \"\"") + c("set TARGET_CONFIG \"target/tolva64/tolva64a.cfg\"") + c(command),
                         m_port));
    // The variable must hold the setting's exact text, so the quotes of the command line are not
    // part of the value.
    QCOMPARE(journalVar("TARGET_AP"), accessPort);
}

void TestStrategyTolva64::detectionFails()
{
    qputenv("VXP_SIM_SCENARIO", "die_detect_error");
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(makeSetup(false, {})));
    QCOMPARE(road(*m_front, from),
             QStringList{"Failed: Error: Failed to connect to the target device (ConnectionFailed)"});
    // Detection is the only run: without a die, no connection with a target configuration may be
    // started.
    QCOMPARE(runArguments(), QList<QStringList>{detectDieArgs(DetectConfig)});
    QVERIFY(m_front->logLines(from).contains("Could not connect to device: Tarrik3/Tolva 64"));
}

// The Tolva 6 erase chain is not this family's: one erase on the session.
void TestStrategyTolva64::eraseIsPlainWithExternalMemory()
{
    QVERIFY(connectAndSettle(makeSetup(false, {{"ExternalMemory", true}})));
    // Both positions are taken after the connect has settled, so its own commands and its
    // detectedMpn are not counted as the erase's.
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    // The part number is reported again after the erase. Waiting for it makes the road complete
    // before it is compared.
    QVERIFY(m_front->waitFor("detectedMpn", from) >= 0);
    QCOMPARE(road(*m_front, from), (QStringList{"Started: Erase device started (NoError)",
                                                "Succeeded: Device erased successfully (NoError)",
                                                "detectedMpn: VX64-58-BZI"}));
    // No OpenOCD start since the mark, so the erase went through the session already open.
    QCOMPARE(runArguments(journal).size(), 0);
    int erases = 0;
    // The comparison adds 1 for a match and 0 otherwise; value(0) also copes with an empty
    // command.
    for (const QStringList& cmd : journalCommands(journal))
        erases += cmd.value(0) == "erase_device";
    QCOMPARE(erases, 1);
}

QTEST_GUILESS_MAIN(TestStrategyTolva64)
#include "tst_strategy_tolva64.moc"
