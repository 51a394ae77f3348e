// The Dorvik strategy (architectures "Pindor" and "Ostrel") end to end
// against the real OpenOCD and the stand-in: the command lines of the die
// detection and the connect, the removed CM7 core, the JTAG chain, a kit,
// a die of the other architecture, and the ECC reporting around a read.

#include "braskfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTest>

using namespace BraskTest;
using Vexmor::Model::ProgrammerOptionsModel;
using TParam = Target::Param;

namespace {

// Passed to die detection for both architectures; the kit row alone never uses it, because a kit
// goes straight to the connect.
const QString DetectConfig = QStringLiteral("target/dorvik/detect_die.cfg");
// init() unsets these before each test function and data row. A variable that a test sets and that
// is not listed here would stay in the process environment and change the rows after it.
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
        // The index counts from 0 while the script setting counts from 1, so index 1 shows up as
        // "set TARGET_POSITION {2}" in the expected JTAG arguments.
        p->setCurrJtagTargetIndex(1);
    }
    const QMetaEnum names = QMetaEnum::fromType<TParam>();
    // The keys have to be spelled exactly as the enumerators of Target::Param, since keyToValue()
    // answers -1 for any other text and nothing here checks for that.
    for (auto it = params.begin(); it != params.end(); ++it)
        p->getCurrentTarget()->setParam(TParam(names.keyToValue(it.key().toLatin1())), it.value());
    return p;
}

void setEnv(const QStringList& env)
{
    // Splits at the first '=' and keeps the rest whole, so "VXP_SIM_DIE=Ostrel1" sets VXP_SIM_DIE
    // to Ostrel1 and a value may itself hold a '='. The tests call this ahead of the connect, so
    // that the OpenOCD runs it starts already see the values.
    for (const QString& e : env)
        qputenv(e.section('=', 0, 0).toLatin1(), e.section('=', 1).toUtf8());
}

// Builds the settings a connect is expected to carry once the die is known. The rows compare whole
// argument lists, so the order counts: the four common settings come first and whatever a row adds
// follows them.
QStringList family(const QString& config, const QStringList& more = {})
{
    return c("set RESETTYPE \"\"") + c("set TARGET_CONFIG \"" + config + "\"") + c("set ENABLE_EFUSE off") +
           c("set SFLASH_RESTRICTION 0") + more;
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each data
// row as well as each plain test. One Front serves them all, so a session left open by one test
// has to be closed before the next begins; cleanup() does that.
class TestStrategyDorvik : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connect_data();
    void connect();
    void missingFlashLoader();
    void dieOfTheOtherArchitecture();
    void readBracketedByEccReporting_data();
    void readBracketedByEccReporting();

private:
    // True once the connect has succeeded and the part number has arrived after it. Tests that
    // compare the whole signal sequence need the second wait, because "connected" is reported
    // before the part number.
    bool connectAndSettle(const QSharedPointer<ProbeItem>& p);

    // Declared ahead of m_front, which is constructed from it, so that members being destroyed in
    // reverse order takes the front down first.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
    // Filled in by optionsOnFreePort() and repeated in the expected connect arguments, since the
    // port differs from one test run to the next.
    quint16 m_port = 0;
    // Custom flash loaders, one beside a "qspi_config.cfg", one without.
    QString m_loader;
    QString m_bare_loader;
};

void TestStrategyDorvik::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort(&m_port));
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());

    const QDir temp = QDir::temp();
    QVERIFY(temp.mkpath("loaders/with") && temp.mkpath("loaders/without"));
    // Both loaders have the same file name and are made with the same arguments, so the
    // "qspi_config.cfg" beside the first is what sets the two cases apart.
    m_loader = temp.filePath("loaders/with/qspi_loader.elf");
    m_bare_loader = temp.filePath("loaders/without/qspi_loader.elf");
    QVERIFY(!makeImage(m_loader, 64, 3).isEmpty());
    QVERIFY(!makeImage(m_bare_loader, 64, 3).isEmpty());
    // The file is closed, and its buffered text flushed, when this local object is destroyed at
    // the end of the function, which is before the first connect reads it.
    QFile config(temp.filePath("loaders/with/qspi_config.cfg"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Text));
    // The comment line must not reach OpenOCD; the matching row expects just the two bank lines.
    // Their sizes give the expected ends: 0x60000000 + 0x800000 - 1 is 0x607fffff, and 0x64000000
    // + 0x400000 - 1 is 0x643fffff.
    config.write("# two chips on the board\n"
                 "1 {addr 0x60000000 size 0x800000 psize 0x100 esize 0x1000}\n"
                 "2 {addr 0x64000000 size 0x400000 psize 0x100 esize 0x1000}\n");
}

void TestStrategyDorvik::init()
{
    // connect() compares runArguments() without a starting position, so it depends on the runs of
    // earlier rows being gone.
    QDir(simDir()).removeRecursively();
    for (const QString& name : SimEnv)
        qunsetenv(name.toLatin1());
}

void TestStrategyDorvik::cleanup()
{
    // Runs after a failed test too, and ahead of the next init(), so the session is over before
    // the simulator's directory is deleted.
    QVERIFY(m_front->abortAndWait());
}

bool TestStrategyDorvik::connectAndSettle(const QSharedPointer<ProbeItem>& p)
{
    // Taken before the connect, so a part number that arrives before waitFor() is called is still
    // found.
    const int from = m_front->mark();
    // A failed connect returns at once instead of waiting out the time limit for a part number
    // that will not come.
    return m_front->connectAndWait(p) && m_front->waitFor("detectedMpn", from) >= 0;
}

void TestStrategyDorvik::connect_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QStringList>("env");
    // One inner list per OpenOCD run, in the order they started: the die detection first where
    // there is one, then the connect.
    QTest::addColumn<QList<QStringList>>("runs");
    QTest::addColumn<QStringList>("published");  // Die, DeviceSeries, CoresRemoved
    QTest::addColumn<QString>("mpn");
    QTest::addColumn<QStringList>("banks");      // published, as describe() gives them
    QTest::addColumn<QStringList>("logged");

    // The chain comes from threeDeviceChain() and not from the architecture, which is why a Tolva
    // name stands in the arguments of an Ostrel connect.
    const QStringList jtag = c("set TARGET_POSITION {2}") + c("set JTAG_CHAIN {{4}{5}{Tolva 61/62/63}{4}}");
    // Both ends are inclusive: 10000000-103fffff spans 0x400000 bytes and 14000000-1403ffff spans
    // 0x40000.
    const QStringList pindor1{"pindor1.code_flash 10000000-103fffff", "pindor1.work_flash 14000000-1403ffff"};
    const QList<QStringList> none;
    // Index 1 selects the second list entry, the given path; entry 0 is "Default".
    auto loader = [](const QString& path) {
        return QVariantMap{{"ExternalMemory", true},
                           {"CustomFlashloaderList", QStringList{"Default", path}},
                           {"SelectedFlashloaderIdx", 1}};
    };

    // The base case the other rows vary: no simulator settings, one detection run, one connect
    // run, and a target configuration named after the detected die.
    QTest::newRow("Pindor probe")
        << "swd" << "Pindor" << QVariantMap() << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("target/dorvik/pindor1.cfg"), m_port)}
        << QStringList{"Pindor1", "Pindor 7120", "NA"} << "VXP-7120-BGA" << pindor1 << QStringList();
    // A removed "CM7" turns into ENABLE_CM71 0, placed before the chain settings. The detection
    // gets just the tap list; the position and the full chain are for the connect.
    QTest::newRow("Ostrel over JTAG without its CM7 core")
        << "jtag" << "Ostrel" << QVariantMap() << QStringList{"VXP_SIM_DIE=Ostrel1", "VXP_SIM_CORES_REMOVED=CM7"}
        << QList<QStringList>{detectDieArgs(DetectConfig, "jtag", c("set JTAG_TAP_LIST {{4}{5}}")),
                              connectArgs(family("target/dorvik/ostrel1.cfg", c("set ENABLE_CM71 0") + jtag), m_port,
                                          "jtag")}
        << QStringList{"Ostrel1", "Ostrel 7310", "CM7"} << "VXO-7310-BGA"
        << QStringList{"ostrel1.code_flash 10000000-103fffff", "ostrel1.work_flash 14000000-1403ffff"}
        << QStringList();
    // The core name is matched with its case: "cm7" is published as reported, but no ENABLE_CM71
    // setting is added.
    QTest::newRow("cm7 in lower case removes nothing")
        << "swd" << "Pindor" << QVariantMap() << QStringList{"VXP_SIM_DIE=Pindor2", "VXP_SIM_CORES_REMOVED=cm7"}
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("target/dorvik/pindor2.cfg"), m_port)}
        << QStringList{"Pindor2", "Pindor 7260", "cm7"} << "VXP-7260-BGA"
        << QStringList{"pindor2.code_flash 10000000-103fffff", "pindor2.work_flash 14000000-1403ffff"}
        << QStringList();
    // With the die named by the kit there is no detection run and no TARGET_CONFIG, so the
    // simulator is told its target through the environment. The series 7140 is expected beside
    // part number VXP-7120-BGA, so here the series does not follow the detected part.
    QTest::newRow("kit names its die")
        << "kit" << "Pindor" << QVariantMap() << QStringList{"VXP_SIM_TARGET=target/dorvik/pindor1.cfg"}
        << QList<QStringList>{connectArgs(c("set RESETTYPE \"\"") + c("set ENABLE_EFUSE off") +
                                              c("set SFLASH_RESTRICTION 0"),
                                          m_port)}
        << QStringList{"Pindor1", "Pindor 7140", "NA"} << "VXP-7120-BGA" << pindor1 << QStringList();
    // OpenOCD's own layout of the external memory.
    QTest::newRow("external memory, default flash loader")
        << "swd" << "Pindor" << QVariantMap{{"ExternalMemory", true}} << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(family("target/dorvik/pindor1_xqif.cfg"), m_port)}
        << QStringList{"Pindor1", "Pindor 7120", "NA"} << "VXP-7120-BGA"
        << pindor1 + QStringList{"pindor1.smif0 60000000-63ffffff"} << QStringList();
    // Each bank line of the loader's "qspi_config.cfg" followed by a blank.
    QTest::newRow("external memory, custom flash loader and its banks")
        << "swd" << "Pindor" << loader(m_loader) << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(family("target/dorvik/pindor1_xqif.cfg",
                                                 c("set QSPI_FLASHLOADER \"" + m_loader + "\"") +
                                                     c("set XQIF_BANKS { "
                                                       "1 {addr 0x60000000 size 0x800000 psize 0x100 esize 0x1000} "
                                                       "2 {addr 0x64000000 size 0x400000 psize 0x100 esize 0x1000}  }")),
                                          m_port)}
        << QStringList{"Pindor1", "Pindor 7120", "NA"} << "VXP-7120-BGA"
        << pindor1 + QStringList{"pindor1.smif0 60000000-607fffff", "pindor1.smif1 64000000-643fffff"}
        << QStringList();
    // The loader is still passed, but without XQIF_BANKS, so the single bank 60000000-63ffffff of
    // the default layout is expected again, together with a warning naming the folder.
    QTest::newRow("external memory, custom flash loader without qspi_config.cfg")
        << "swd" << "Pindor" << loader(m_bare_loader) << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(family("target/dorvik/pindor1_xqif.cfg",
                                                 c("set QSPI_FLASHLOADER \"" + m_bare_loader + "\"")),
                                          m_port)}
        << QStringList{"Pindor1", "Pindor 7120", "NA"} << "VXP-7120-BGA"
        << pindor1 + QStringList{"pindor1.smif0 60000000-63ffffff"}
        << QStringList{"Warn : 'qspi_config.cfg' file is not found in the folder: '" +
                       QFileInfo(m_bare_loader).absolutePath() +
                       "'. Using the default QSPI flash configuration for programming."};
    // The loader list and index have no effect while ExternalMemory is not set: the plain
    // pindor1.cfg is used and no QSPI_FLASHLOADER is passed.
    QTest::newRow("custom flash loader chosen, external memory off")
        << "swd" << "Pindor" << QVariantMap{{"CustomFlashloaderList", QStringList{"Default", m_loader}},
                                            {"SelectedFlashloaderIdx", 1}}
        << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("target/dorvik/pindor1.cfg"), m_port)}
        << QStringList{"Pindor1", "Pindor 7120", "NA"} << "VXP-7120-BGA" << pindor1 << QStringList();
}

// Compares the complete list of runs and the complete signal sequence, so an extra OpenOCD run or
// a repeated signal fails the row just as a missing one does.
void TestStrategyDorvik::connect()
{
    QFETCH(QString, setup);
    QFETCH(QString, arch);
    QFETCH(QVariantMap, params);
    QFETCH(QStringList, env);
    QFETCH(QList<QStringList>, runs);
    QFETCH(QStringList, published);
    QFETCH(QString, mpn);
    QFETCH(QStringList, banks);
    QFETCH(QStringList, logged);

    setEnv(env);
    const auto p = makeSetup(setup, arch, params);
    const int from = m_front->mark();
    QVERIFY2(connectAndSettle(p), qPrintable(m_front->logLines(from).join('\n')));
    QCOMPARE(runArguments(), runs);
    QCOMPARE(road(*m_front, from), (QStringList{"connected", "detectedMpn: " + mpn}));
    QCOMPARE((QStringList{param(p, TParam::Die), param(p, TParam::DeviceSeries), param(p, TParam::CoresRemoved)}),
             published);
    // The qualified name is needed because the fetched column "banks" hides the fixture's function
    // of that name in this scope.
    QCOMPARE(describe(BraskTest::banks(p)), banks);
    const QStringList lines = m_front->logLines(from);
    // Looks for each line anywhere in the log; their order is not checked.
    for (const QString& line : logged)
        QVERIFY2(lines.contains(line), qPrintable(line + "\n--- log ---\n" + lines.join('\n')));
}

// A selected loader that is not there fails the connect before OpenOCD of
// the connection starts.
void TestStrategyDorvik::missingFlashLoader()
{
    // initTestCase() creates "loaders/with" and "loaders/without" but not this folder.
    const QString gone = QDir::temp().filePath("loaders/gone/qspi_loader.elf");
    const auto p = makeSetup("swd", "Pindor",
                             {{"ExternalMemory", true},
                              {"CustomFlashloaderList", QStringList{"Default", gone}},
                              {"SelectedFlashloaderIdx", 1}});
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(p));
    QVERIFY(m_front->logLines(from).contains("Error: Flashloader File not found: " + gone));
    QCOMPARE(road(*m_front, from), QStringList{"Failed: Flashloader File not found: " + gone + " (InvalidInput)"});
    // The loader is checked after the die detection, so that one run is expected and no connect
    // run.
    QCOMPARE(runArguments(), QList<QStringList>{detectDieArgs(DetectConfig)});
}

// One detection script serves both architectures; a die of the other one
// is not supported.
void TestStrategyDorvik::dieOfTheOtherArchitecture()
{
    // The detection itself succeeds and yields a part number, which is why the message can name
    // VXO-7310-BGA; the die is then refused for the "Pindor" architecture.
    qputenv("VXP_SIM_DIE", "Ostrel1");
    const int from = m_front->mark();
    QVERIFY(!m_front->connectAndWait(makeSetup("swd", "Pindor", {})));
    QVERIFY(m_front->logLines(from).contains("Error: The target device [VXO-7310-BGA] is not supported!"));
    // The failure signal carries the general text, while the reason is found in the log.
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
    // The setting is compared with its case, so "ECC on" counts as anything but "ECC On" and
    // leaves the reporting off.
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
    // An invalid QVariant marks the row without a setting. The parameter is then removed outright,
    // so a value the target already held cannot take its place.
    if (ecc.isValid())
        p->getCurrentTarget()->setParam(TParam::EccConfig, ecc);
    else
        p->getCurrentTarget()->removeParam(TParam::EccConfig);
    QVERIFY(connectAndSettle(p));
    // Taken after the connect has settled, so the commands examined below start with those of the
    // read.
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->readDeviceMsg(QDir::tempPath() + "/read.hex");
    const QString out = QDir::tempPath() + "/read.hex";
    QTRY_COMPARE_WITH_TIMEOUT(m_front->statuses(from),
                              (QStringList{"Started: Read device started (NoError)",
                                           "Succeeded: Device read successfully to " + out + " (NoError)"}),
                              WaitMs);
    // Waiting for the "off" line alone would not do: in the rows with reporting off, the switch
    // before the read already logs it. The count of 2 shows that the switch after the read has
    // happened as well.
    QTRY_VERIFY_WITH_TIMEOUT(m_front->logLines(from).contains("Info : ECC error reporting off") &&
                                 m_front->logLines(from).filter("ECC error reporting").size() == 2,
                             WaitMs);

    QList<QStringList> sent;
    for (const QStringList& cmd : journalCommands(journal))
        if (cmd.value(0) == "dorvik" || cmd.value(0) == "read_device")
            sent << cmd;
    // The read's dumps go to a folder of its own in the temporary directory.
    QCOMPARE(sent.size(), 3);
    // Relies on the size check just above, since sent[1] must exist. The rest of the folder name
    // varies, so its start is tested here and the name itself is then reused in the full
    // comparison.
    QVERIFY2(sent[1].value(1).startsWith(QDir::tempPath() + "/vxp-read-"), qPrintable(sent[1].value(1)));
    QCOMPARE(sent, (QList<QStringList>{{"dorvik", "ecc_error_reporting", during},
                                       {"read_device", sent[1].value(1)},
                                       {"dorvik", "ecc_error_reporting", "off"}}));
    const QStringList checks = m_front->logLines(from).filter(QRegularExpression("^Info : ECC check of "));
    // Pindor1 publishes two banks, code_flash and work_flash, hence two checks.
    QCOMPARE(checks.size(), during == "on" ? 2 : 0);
}

// Supplies main() with a QCoreApplication, enough for signals and timers without a display. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStrategyDorvik)
#include "tst_strategy_dorvik.moc"
