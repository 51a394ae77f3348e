// The Dorvik strategy (architectures "Pindor" and "Ostrel") end to end
// against the real OpenOCD and the stand-in: the command lines of the die
// detection and the connect, the removed CM7 core, the JTAG chain, a kit,
// a die of the other architecture, and the ECC reporting around a read.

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

const QString DetectConfig = QStringLiteral("target/dorvik/detect_die.cfg");
const QStringList SimEnv{"VXP_SIM_DIE", "VXP_SIM_CORES_REMOVED", "VXP_SIM_TARGET", "VXP_SIM_SCENARIO"};

// "swd" or "jtag" for the architecture, with the three-device chain stored
// (its second device selected; on SWD it must not reach OpenOCD), or "kit";
// then the target parameters by name.
QSharedPointer<ProbeItem> makeSetup(const QString& kind, const QString& arch, const QVariantMap& params)
{
    QSharedPointer<ProbeItem> p;
    if (kind == QLatin1String("kit")) {
        p = kit(QStringLiteral("Pindor-Eval-Kit"));
    } else {
        p = probe(arch, kind.toUpper());
        p->setJtagChain(threeDeviceChain());
        p->setCurrJtagTargetIndex(1);
    }
    const QMetaEnum names = QMetaEnum::fromType<TParam>();
    for (auto it = params.begin(); it != params.end(); ++it)
        p->getCurrentTarget()->setParam(TParam(names.keyToValue(it.key().toLatin1())), it.value());
    return p;
}

void setEnv(const QStringList& env)
{
    for (const QString& e : env)
        qputenv(e.section('=', 0, 0).toLatin1(), e.section('=', 1).toUtf8());
}

QStringList family(const QString& config, const QStringList& more = {})
{
    return c("set RESETTYPE \"\"") + c("set TARGET_CONFIG \"" + config + "\"") + c("set ENABLE_EFUSE off") +
           c("set SFLASH_RESTRICTION 0") + more;
}

} // namespace

class TestStrategyDorvik : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connect_data();
    void connect();
    void dieOfTheOtherArchitecture();
    void readBracketedByEccReporting_data();
    void readBracketedByEccReporting();

private:
    bool connectAndSettle(const QSharedPointer<ProbeItem>& p);

    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
    quint16 m_port = 0;
};

void TestStrategyDorvik::initTestCase()
{
    initEnvironment();
    m_port = freePortPair();
    QVERIFY(m_port != 0);
    m_options.reset(new ProgrammerOptionsModel);
    m_options->options[ProgrammerOptionsModel::TelnetPortOption] = uint(m_port);
    m_options->writeSettings();
    m_front.reset(new Front(*m_options));
    emit m_front->initializeMsg();
    QVERIFY(m_front->waitFor("initialized") >= 0);
}

void TestStrategyDorvik::init()
{
    QDir(simDir()).removeRecursively();
    for (const QString& name : SimEnv)
        qunsetenv(name.toLatin1());
}

void TestStrategyDorvik::cleanup()
{
    const int from = m_front->mark();
    emit m_front->abortMsg();
    QVERIFY(m_front->waitFor("disconnected", from) >= 0);
}

bool TestStrategyDorvik::connectAndSettle(const QSharedPointer<ProbeItem>& p)
{
    const int from = m_front->mark();
    return m_front->connectAndWait(p) && m_front->waitFor("detectedMpn", from) >= 0;
}

void TestStrategyDorvik::connect_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QList<QStringList>>("runs");
    QTest::addColumn<QStringList>("published");  // Die, DeviceSeries, CoresRemoved
    QTest::addColumn<QString>("mpn");

    const QStringList jtag = c("set TARGET_POSITION {2}") + c("set JTAG_CHAIN {{4}{5}{Tolva 61/62/63}{4}}");
    QTest::newRow("Pindor probe")
        << "swd" << "Pindor" << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("target/dorvik/pindor1.cfg"), m_port)}
        << QStringList{"Pindor1", "Pindor 7120", "NA"} << "VXP-7120-BGA";
    QTest::newRow("Ostrel over JTAG without its CM7 core")
        << "jtag" << "Ostrel" << QStringList{"VXP_SIM_DIE=Ostrel1", "VXP_SIM_CORES_REMOVED=CM7"}
        << QList<QStringList>{detectDieArgs(DetectConfig, "jtag", c("set JTAG_TAP_LIST {{4}{5}}")),
                              connectArgs(family("target/dorvik/ostrel1.cfg", c("set ENABLE_CM71 0") + jtag), m_port,
                                          "jtag")}
        << QStringList{"Ostrel1", "Ostrel 7310", "CM7"} << "VXO-7310-BGA";
    QTest::newRow("cm7 in lower case removes nothing")
        << "swd" << "Pindor" << QStringList{"VXP_SIM_DIE=Pindor2", "VXP_SIM_CORES_REMOVED=cm7"}
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("target/dorvik/pindor2.cfg"), m_port)}
        << QStringList{"Pindor2", "Pindor 7260", "cm7"} << "VXP-7260-BGA";
    QTest::newRow("kit names its die")
        << "kit" << "Pindor" << QStringList{"VXP_SIM_TARGET=target/dorvik/pindor1.cfg"}
        << QList<QStringList>{connectArgs(c("set RESETTYPE \"\"") + c("set ENABLE_EFUSE off") +
                                              c("set SFLASH_RESTRICTION 0"),
                                          m_port)}
        << QStringList{"Pindor1", "Pindor 7140", "NA"} << "VXP-7120-BGA";
}

void TestStrategyDorvik::connect()
{
    QFETCH(QString, setup);
    QFETCH(QString, arch);
    QFETCH(QStringList, env);
    QFETCH(QList<QStringList>, runs);
    QFETCH(QStringList, published);
    QFETCH(QString, mpn);

    setEnv(env);
    const auto p = makeSetup(setup, arch, {});
    const int from = m_front->mark();
    QVERIFY2(connectAndSettle(p), qPrintable(m_front->logLines(from).join('\n')));
    QCOMPARE(runArguments(), runs);
    QCOMPARE(road(*m_front, from), (QStringList{"connected", "detectedMpn: " + mpn}));
    QCOMPARE((QStringList{param(p, TParam::Die), param(p, TParam::DeviceSeries), param(p, TParam::CoresRemoved)}),
             published);
    QCOMPARE(banks(p).size(), 2);
}

// One detection script serves both architectures; a die of the other one
// is not supported.
void TestStrategyDorvik::dieOfTheOtherArchitecture()
{
    qputenv("VXP_SIM_DIE", "Ostrel1");
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(makeSetup("swd", "Pindor", {})));
    QVERIFY(m_front->logLines(from).contains("Error: The target device [VXO-7310-BGA] is not supported!"));
    QCOMPARE(road(*m_front, from),
             QStringList{"Failed: Error: Failed to connect to the target device (ConnectionFailed)"});
    QCOMPARE(runArguments().size(), 1);
}

void TestStrategyDorvik::readBracketedByEccReporting_data()
{
    QTest::addColumn<QVariant>("ecc");
    QTest::addColumn<QString>("during");  // reporting during the read

    QTest::newRow("ECC On") << QVariant("ECC On") << "on";
    QTest::newRow("ECC Off") << QVariant("ECC Off") << "off";
    QTest::newRow("other text") << QVariant("ECC on") << "off";
    QTest::newRow("no ECC setting") << QVariant() << "off";
}

// The reporting is switched as chosen before the read and off after it, in
// that order on OpenOCD's side; the read's banks are checked only with it on.
void TestStrategyDorvik::readBracketedByEccReporting()
{
    QFETCH(QVariant, ecc);
    QFETCH(QString, during);

    const auto p = makeSetup("swd", "Pindor", {});
    if (ecc.isValid())
        p->getCurrentTarget()->setParam(TParam::EccConfig, ecc);
    else
        p->getCurrentTarget()->removeParam(TParam::EccConfig);
    QVERIFY(connectAndSettle(p));
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->readDeviceMsg(QDir::tempPath() + "/read.hex");
    const int started = m_front->waitForStatus(OperationStatus::Started, from);
    QVERIFY(started >= 0);
    QCOMPARE(m_front->statuses(from).value(0), QStringLiteral("Started: Read device started (NoError)"));
    // The read's outcome; whether its file can be written is not this family's.
    QTRY_VERIFY_WITH_TIMEOUT(m_front->statuses(from).size() == 2, WaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_front->logLines(from).contains("Info : ECC error reporting off") &&
                                 m_front->logLines(from).filter("ECC error reporting").size() == 2,
                             WaitMs);

    QList<QStringList> sent;
    for (const QStringList& cmd : journalCommands(journal))
        if (cmd.value(0) == "dorvik" || cmd.value(0) == "read_device")
            sent << cmd;
    QCOMPARE(sent, (QList<QStringList>{{"dorvik", "ecc_error_reporting", during},
                                       {"read_device", QDir::tempPath()},
                                       {"dorvik", "ecc_error_reporting", "off"}}));
    const QStringList checks = m_front->logLines(from).filter(QRegularExpression("^Info : ECC check of "));
    QCOMPARE(checks.size(), during == "on" ? 2 : 0);
}

QTEST_GUILESS_MAIN(TestStrategyDorvik)
#include "tst_strategy_dorvik.moc"
