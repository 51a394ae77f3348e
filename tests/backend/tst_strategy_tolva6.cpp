// The Tolva 61/62/63 strategy, and with it the Brask platform's part and
// die detection, end to end against the real OpenOCD and the stand-in: the
// command lines OpenOCD received (die detection, external-memory detection,
// the connect), the connect road with its signals, the external-memory
// layout from an image and from the device, the erase with external memory,
// and the failures of each step.

#include "braskfixture.h"

#include "model/vxcommontypes.h"

#include <QDir>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTest>

using namespace BraskTest;
using Vexmor::Model::ProgrammerOptionsModel;
using TParam = Target::Param;

namespace {

// Serves both as the architecture of the probes and, after the platform name, as part of the
// expected log texts such as "Tarrik3/Tolva 61/62/63".
const QString Arch = QStringLiteral("Tolva 61/62/63");
const QString DetectConfig = QStringLiteral("target/tolva6/detect_die.cfg");
// connectFailures() also uses this text to decide whether the target must be unchanged. The same
// sentence ending in "(OperationFailed)" belongs to a connect that failed after a good detection,
// so the two must not be merged.
const QString ConnectFailed = QStringLiteral("Failed: Error: Failed to connect to the target device (ConnectionFailed)");
// Cleared by init() before each test and row. VXP_SIM_STEP_MS is not among them, so a test that
// changes it has to set it back itself.
const QStringList SimEnv{"VXP_SIM_DIE", "VXP_SIM_SERIES", "VXP_SIM_CORES_REMOVED", "VXP_SIM_XQIF", "VXP_SIM_TARGET",
                         "VXP_SIM_SCENARIO"};

// "swd", "jtag" (the three-device chain, its second device selected),
// "jtag unselected", "jtag braces" (the selected device's name holds
// braces), "unknown platform" (a probe the configuration has no script for)
// or "kit"; then the target parameters by name.
QSharedPointer<ProbeItem> makeSetup(const QString& kind, const QVariantMap& params)
{
    // An unlisted kind falls through to the last branch and gives the ordinary probe, so a
    // misspelt kind in a row would quietly run as "swd".
    QSharedPointer<ProbeItem> p;
    if (kind == QLatin1String("kit")) {
        p = kit(QStringLiteral("Tolva6-Pioneer-Kit"));
    } else if (kind.startsWith(QLatin1String("jtag"))) {
        p = probe(Arch, QStringLiteral("JTAG"));
        auto chain = threeDeviceChain();
        // The name closes its brace early and would go on as commands of its own, "shutdown" among
        // them, if it were pasted into a script setting. The row that uses it expects the connect
        // to be refused.
        if (kind == QLatin1String("jtag braces"))
            chain[1].name = QStringLiteral("T6} ; shutdown ; set X {");
        p->setJtagChain(chain);
        // -1 means no device is selected; index 1 is the second device and appears as
        // TARGET_POSITION {2}.
        p->setCurrJtagTargetIndex(kind == QLatin1String("jtag unselected") ? -1 : 1);
    } else if (kind == QLatin1String("unknown platform")) {
        p = probe(Arch);
        // Replaced after the probe is built, so apart from the platform name it is the same probe
        // as in the SWD rows.
        p->productName = QStringLiteral("Mystery");
    } else {
        p = probe(Arch);
    }
    const QMetaEnum names = QMetaEnum::fromType<TParam>();
    // Each key has to be an enumerator name of Target::Param; keyToValue() gives -1 for other
    // text, and the cast would pass that on.
    for (auto it = params.begin(); it != params.end(); ++it)
        p->getCurrentTarget()->setParam(TParam(names.keyToValue(it.key().toLatin1())), it.value());
    return p;
}

void setEnv(const QStringList& env)
{
    // The part after the first '=' is kept whole.
    // "VXP_SIM_XQIF=0x60000000:0x1000000,0x64000000:0x800" therefore arrives with its commas and
    // colons as one value.
    for (const QString& e : env)
        qputenv(e.section('=', 0, 0).toLatin1(), e.section('=', 1).toUtf8());
}

// The expected settings of a connect whose die came from the detection. The two defaults match a
// target without SecurityData and SFlashRestriction, and the settings a row adds come last, since
// whole lists are compared.
QStringList family(const QString& config, const QStringList& more = {}, const QString& efuse = "off",
                   const QString& sflash = "0")
{
    return c("set RESETTYPE \"\"") + c("set TARGET_CONFIG \"" + config + "\"") + c("set ENABLE_EFUSE " + efuse) +
           c("set SFLASH_RESTRICTION " + sflash) + more;
}

// Builds the single setting that carries all banks, numbered from 1, each on a line of its own.
// For "addr 0x60000000 size 0x4000000" the text is "set XQIF_BANKS {1 {addr 0x60000000 size
// 0x4000000 psize 0x100 esize 0x1000}", a newline and the closing brace.
QString xqifBanks(const QStringList& lines)
{
    QString text;
    // The newline after the last bank belongs to the expected text too, so it must not be trimmed.
    for (int i = 0; i < lines.size(); ++i)
        text += QStringLiteral("%1 {%2 psize 0x100 esize 0x1000}\n").arg(i + 1).arg(lines.at(i));
    return QStringLiteral("set XQIF_BANKS {%1}").arg(text);
}

} // namespace

// All tests share one Front and its worker; cleanup() ends the session between them. The erase
// tests follow a chain of connects and an erase across several OpenOCD processes, so they take a
// journal size and a signal mark first and compare just what comes after.
class TestStrategyTolva6 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connect_data();
    void connect();
    void connectRoadPublishesBeforeConnected();
    void connectFailures_data();
    void connectFailures();
    void deviceDoesNotMatchConfiguration();
    void bankLineThatDoesNotParseIsSkipped();
    void eraseWithExternalMemory();
    void eraseWithExternalMemoryFails();
    void eraseChainReconnectFails();
    void abortDuringEraseChain();
    void abortRightAfterEraseRequest();
    void requestDuringEraseChainIsAnswered();
    void eraseWithoutExternalMemory();

private:
    // Connects the setup; true when connected.
    bool connectSetup(const QSharedPointer<ProbeItem>& p, const QString& data_file = QString());
    // Connects and waits for the connection's part number.
    bool connectAndSettle(const QSharedPointer<ProbeItem>& p, const QString& data_file = QString());
    // For use after a failure or an abort: checks that the OpenOCD process started last has gone.
    void expectNothingRunning();

    // Outlives m_front, which is built from it, because members are destroyed in the reverse of
    // this order.
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
    quint16 m_port = 0;
    // This image describes two external banks and m_plain_image describes none. The other two
    // files have extensions from which no layout is taken, "bin" without a warning and "txt" with
    // one.
    QString m_xqif_image;
    QString m_plain_image;
    QString m_bin_image;
    QString m_text_file;
};

void TestStrategyTolva6::initTestCase()
{
    initEnvironment();
    m_options.reset(optionsOnFreePort(&m_port));
    QVERIFY(m_options);
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());

    const QString dir = QDir::tempPath();
    m_xqif_image = dir + "/external.hex";
    m_plain_image = dir + "/plain.hex";
    m_bin_image = dir + "/image.bin";
    m_text_file = dir + "/image.txt";
    // The layout in this image, banks of 0x800000 and 0x2000000 bytes, differs on purpose of the
    // tests from the single 0x4000000 bank the device reports, so the arguments show which source
    // was used.
    QVERIFY(writeXqifImage(m_xqif_image));
    QVERIFY(writePlainImage(m_plain_image));
    QVERIFY(!makeImage(m_bin_image, 256, 1).isEmpty());
    QVERIFY(!makeImage(m_text_file, 256, 1).isEmpty());
}

void TestStrategyTolva6::init()
{
    // connect() and connectFailures() read the runs without a starting position and would
    // otherwise count those of earlier rows.
    QDir(simDir()).removeRecursively();
    for (const QString& name : SimEnv)
        qunsetenv(name.toLatin1());
}

void TestStrategyTolva6::cleanup()
{
    // An abort also ends a chain that a failed test left running, so its later steps do not run
    // into the next test.
    QVERIFY(m_front->abortAndWait());
}

bool TestStrategyTolva6::connectSetup(const QSharedPointer<ProbeItem>& p, const QString& data_file)
{
    return m_front->connectAndWait(p, data_file);
}

bool TestStrategyTolva6::connectAndSettle(const QSharedPointer<ProbeItem>& p, const QString& data_file)
{
    // The mark precedes the connect, so a part number that comes in quickly is not missed.
    const int from = m_front->mark();
    return connectSetup(p, data_file) && m_front->waitFor("detectedMpn", from) >= 0;
}

void TestStrategyTolva6::expectNothingRunning()
{
    // No process is looked for when the id is not positive, which covers rows that fail before
    // OpenOCD is started. The check polls because the process may take a moment to exit. A failure
    // here returns from this helper only; the calling test is marked failed but carries on.
    const qint64 pid = lastOpenOcdPid();
    if (pid > 0)
        QTRY_VERIFY(!processExists(pid));
}

void TestStrategyTolva6::connect_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QList<QStringList>>("runs");     // each OpenOCD run's arguments, in order
    QTest::addColumn<QStringList>("published");       // Die, DeviceSeries, CoresRemoved afterwards
    QTest::addColumn<QString>("mpn");
    QTest::addColumn<QStringList>("logged");          // lines the log view shows, in this order

    // Assembled from the detection's result: part number, silicon id, die and series. The same
    // values are expected again in the "mpn" and "published" columns.
    const QString detected = "** Detected Target:VX62-47-BZI, SiliconID:0xE2072100, Die:Tolva62, Series:Tolva 6247";
    const QVariantMap external{{"ExternalMemory", true}};
    // The layout the simulated device reports when VXP_SIM_XQIF is not set: one bank of 0x4000000
    // bytes.
    const QString device_banks = xqifBanks({"addr 0x60000000 size 0x4000000"});

    // The base case: one run to detect the die, a second to connect with the configuration found
    // for Tolva62.
    QTest::newRow("probe on SWD")
        << "swd" << QVariantMap() << QString() << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("tolva62.cfg"), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"} << "VX62-47-BZI" << QStringList{detected, "** Target-config: tolva62.cfg"};
    // SecurityData becomes ENABLE_EFUSE on and SFlashRestriction 2 becomes SFLASH_RESTRICTION 2.
    // The detected core "CM0p" adds ENABLE_CM0 0. All of this goes to the connect; the detection's
    // arguments are the same as in the base case.
    QTest::newRow("CM0p removed, eFuse and system-flash restriction")
        << "swd" << QVariantMap{{"SecurityData", true}, {"SFlashRestriction", 2u}} << QString()
        << QStringList{"VXP_SIM_DIE=Tolva63"}
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(family("tolva63.cfg", c("set ENABLE_CM0 0"), "on", "2"), m_port)}
        << QStringList{"Tolva63", "Tolva 6343", "CM0p"}
        << "VX63-43-BZI"
        << QStringList{"** Detected Target:VX63-43-BZI, SiliconID:0xE2122100, Die:Tolva63, Series:Tolva 6343"};
    // The simulator reports CM4 as removed for Tolva61 by itself, so naming the die is enough to
    // get ENABLE_CM4 0.
    QTest::newRow("CM4 removed")
        << "swd" << QVariantMap() << QString() << QStringList{"VXP_SIM_DIE=Tolva61"}
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(family("tolva61.cfg", c("set ENABLE_CM4 0")), m_port)}
        << QStringList{"Tolva61", "Tolva 6136", "CM4"} << "VX61-36-BZI" << QStringList{};
    // Same die as the row before, with the core name in lower case. It is published as "cm4", yet
    // ENABLE_CM4 is missing from the connect, so the match depends on case.
    QTest::newRow("cm4 in lower case removes nothing")
        << "swd" << QVariantMap() << QString() << QStringList{"VXP_SIM_DIE=Tolva61", "VXP_SIM_CORES_REMOVED=cm4"}
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("tolva61.cfg"), m_port)}
        << QStringList{"Tolva61", "Tolva 6136", "cm4"} << "VX61-36-BZI" << QStringList{};
    // The detection is given the tap list and no target position, while the connect gets the
    // position and the full chain.
    QTest::newRow("JTAG chain, second device selected")
        << "jtag" << QVariantMap() << QString() << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig, "jtag", c("set JTAG_TAP_LIST {{4}{5}}")),
                              connectArgs(family("tolva62.cfg", c("set TARGET_POSITION {2}") +
                                                                    c("set JTAG_CHAIN {{4}{5}{Tolva 61/62/63}{4}}")),
                                          m_port, "jtag")}
        << QStringList{"Tolva62", "Tolva 6247", "NA"} << "VX62-47-BZI" << QStringList{};
    // One run in all. TARGET_CONFIG is absent from its arguments, so VXP_SIM_TARGET tells the
    // simulator which target to be.
    QTest::newRow("kit names its die: no detection, no target configuration")
        << "kit" << QVariantMap() << QString() << QStringList{"VXP_SIM_TARGET=tolva62.cfg"}
        << QList<QStringList>{connectArgs(c("set RESETTYPE \"\"") + c("set ENABLE_EFUSE off") +
                                              c("set SFLASH_RESTRICTION 0"),
                                          m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"} << "VX62-47-BZI" << QStringList{};
    // With the layout taken from the image there is no external-memory detection: two runs, and
    // both of the image's banks in XQIF_BANKS.
    QTest::newRow("external memory from a HEX image")
        << "swd" << external << m_xqif_image << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig),
                              connectArgs(family("tolva62_xqif.cfg",
                                                 c(xqifBanks({"addr 0x60000000 size 0x800000",
                                                              "addr 0x64000000 size 0x2000000"}))),
                                          m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"}
        << "VX62-47-BZI"
        << QStringList{"** Target-config: tolva62_xqif.cfg", "Reading XQIF configuration from file: external.hex"};
    // A binary holds no layout, so a third run between the die detection and the connect asks the
    // device. The adapter_khz 2000 setting belongs to that run alone and must not appear in the
    // connect.
    QTest::newRow("external memory from the device for a binary")
        << "swd" << external << m_bin_image << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), detectXqifArgs("tolva62_xqif.cfg", c("adapter_khz 2000")),
                              connectArgs(family("tolva62_xqif.cfg", c(device_banks)), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"} << "VX62-47-BZI" << QStringList{"Detecting XQIF configuration from target device"};
    // The two later runs hold the same settings in a different order: ENABLE_CM0 follows the chain
    // in the external-memory detection but precedes it in the connect. The second bank, 0x800
    // bytes, shows that small sizes pass through unchanged.
    QTest::newRow("external memory from the device over JTAG, two banks, core removed")
        << "jtag" << external << QString()
        << QStringList{"VXP_SIM_DIE=Tolva63", "VXP_SIM_XQIF=0x60000000:0x1000000,0x64000000:0x800"}
        << QList<QStringList>{detectDieArgs(DetectConfig, "jtag", c("set JTAG_TAP_LIST {{4}{5}}")),
                              detectXqifArgs("tolva63_xqif.cfg",
                                             c("set TARGET_POSITION {2}") +
                                                 c("set JTAG_CHAIN {{4}{5}{Tolva 61/62/63}{4}}") +
                                                 c("adapter_khz 2000") + c("set ENABLE_CM0 0"),
                                             "jtag"),
                              connectArgs(family("tolva63_xqif.cfg",
                                                 c("set ENABLE_CM0 0") + c("set TARGET_POSITION {2}") +
                                                     c("set JTAG_CHAIN {{4}{5}{Tolva 61/62/63}{4}}") +
                                                     c(xqifBanks({"addr 0x60000000 size 0x1000000",
                                                                  "addr 0x64000000 size 0x800"}))),
                                          m_port, "jtag")}
        << QStringList{"Tolva63", "Tolva 6343", "CM0p"} << "VX63-43-BZI" << QStringList{};
    // The image is tried first, as the log order shows, and the device is asked once the image
    // turns out to hold no layout.
    QTest::newRow("image without external-memory configuration")
        << "swd" << external << m_plain_image << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), detectXqifArgs("tolva62_xqif.cfg", c("adapter_khz 2000")),
                              connectArgs(family("tolva62_xqif.cfg", c(device_banks)), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"}
        << "VX62-47-BZI"
        << QStringList{"Reading XQIF configuration from file: plain.hex",
                       "Detecting XQIF configuration from target device"};
    // An unsupported file does not fail the connect. It is logged as a warning and the device is
    // asked, as for a binary.
    QTest::newRow("file of another format")
        << "swd" << external << m_text_file << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), detectXqifArgs("tolva62_xqif.cfg", c("adapter_khz 2000")),
                              connectArgs(family("tolva62_xqif.cfg", c(device_banks)), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"}
        << "VX62-47-BZI"
        << QStringList{"Warn : Not supported file format: " + m_text_file,
                       "Detecting XQIF configuration from target device"};
    // A failed external-memory detection is a warning and not an error. The connect still uses the
    // _xqif configuration, but without XQIF_BANKS.
    QTest::newRow("device reports no external memory: connects without")
        << "swd" << external << QString() << QStringList{"VXP_SIM_SCENARIO=xqif_detect_error"}
        << QList<QStringList>{detectDieArgs(DetectConfig), detectXqifArgs("tolva62_xqif.cfg", c("adapter_khz 2000")),
                              connectArgs(family("tolva62_xqif.cfg"), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"}
        << "VX62-47-BZI"
        << QStringList{"Warn: Could not detect XQIF regions for device: Tarrik3/Tolva 61/62/63"};
    // The warning quotes the whole rejected line. The good bank reported along with it is kept and
    // passed to the connect.
    QTest::newRow("an external-memory bank that does not parse is skipped")
        << "swd" << external << QString() << QStringList{"VXP_SIM_SCENARIO=xqif_bad_line"}
        << QList<QStringList>{detectDieArgs(DetectConfig), detectXqifArgs("tolva62_xqif.cfg", c("adapter_khz 2000")),
                              connectArgs(family("tolva62_xqif.cfg", c(device_banks)), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"}
        << "VX62-47-BZI"
        << QStringList{"Warn : Skipped an external-memory bank that could not be read: "
                       "set XQIF_BANKS {1 {addr 0xQQ000000 size 0x1000 psize 0x100 esize 0x1000}}"};
    // The image would give two banks, but without ExternalMemory the plain tolva62.cfg is used and
    // there is no further detection.
    QTest::newRow("external memory off: an image is not read")
        << "swd" << QVariantMap() << m_xqif_image << QStringList()
        << QList<QStringList>{detectDieArgs(DetectConfig), connectArgs(family("tolva62.cfg"), m_port)}
        << QStringList{"Tolva62", "Tolva 6247", "NA"} << "VX62-47-BZI" << QStringList{};
}

// One connect: the runs OpenOCD saw, one `connected` and one part number,
// the detected die, series and removed cores in the window's probe.
void TestStrategyTolva6::connect()
{
    QFETCH(QString, setup);
    QFETCH(QVariantMap, params);
    QFETCH(QString, dataFile);
    QFETCH(QStringList, env);
    QFETCH(QList<QStringList>, runs);
    QFETCH(QStringList, published);
    QFETCH(QString, mpn);
    QFETCH(QStringList, logged);

    // Has to come before the connect, since the first OpenOCD run already depends on these values.
    setEnv(env);
    const auto p = makeSetup(setup, params);
    const int from = m_front->mark();
    QVERIFY2(connectSetup(p, dataFile), qPrintable(m_front->logLines(from).join('\n')));
    // "connected" arrives before the part number, so without this wait the sequence compared below
    // could still lack its last entry.
    QVERIFY(m_front->waitFor("detectedMpn", from) >= 0);

    QCOMPARE(runArguments(), runs);
    // Compares the full sequence, so a second "connected" or a repeated part number fails the row.
    QCOMPARE(road(*m_front, from), (QStringList{"connected", "detectedMpn: " + mpn}));
    QCOMPARE((QStringList{param(p, TParam::Die), param(p, TParam::DeviceSeries), param(p, TParam::CoresRemoved)}),
             published);
    const QStringList lines = m_front->logLines(from);
    int at = 0;
    for (const QString& line : logged) {
        // Each search starts at the previous hit, which is what checks the order. Two equal
        // entries would both match the same log line, so a repetition in "logged" would prove
        // nothing.
        at = lines.indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line + "\n--- log ---\n" + lines.join('\n')));
    }
}

// The banks are in the window's probe when `connected` reaches it, the
// virtual alias bank left out; the part number follows.
void TestStrategyTolva6::connectRoadPublishesBeforeConnected()
{
    const auto p = makeSetup("swd", {});
    QStringList at_connected;
    // The context object of the connection: the lambda runs in this object's thread, and the
    // connection ends when it is destroyed. It is declared after the probe and the list that the
    // lambda uses, so it goes before them and the lambda cannot run on dead locals.
    QObject receiver;
    m_front->onWorker([&](OocdProxyWorker& w) {
        QObject::connect(&w, &OocdProxyWorker::connected, &receiver,
                         [&] { at_connected = describe(banks(p)); });
    });
    const int from = m_front->mark();
    QVERIFY(connectSetup(p));
    QVERIFY(m_front->waitFor("detectedMpn", from) >= 0);
    // The ends are inclusive: 16000800-16000fff spans 0x800 bytes. An alias bank would appear as a
    // fourth entry and fail the comparison.
    const QStringList expected{"tolva62.main_flash 10000000-100fffff", "tolva62.work_flash 14000000-14007fff",
                               "tolva62.sflash_user 16000800-16000fff"};
    // Retried because the slot may be delivered through this thread's event loop, after the
    // connect has already been seen to finish.
    QTRY_COMPARE(at_connected, expected);
    QCOMPARE(road(*m_front, from), (QStringList{"connected", "detectedMpn: VX62-47-BZI"}));
}

void TestStrategyTolva6::connectFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("logged");
    // Shows how far the connect got: 0 when it is refused before the detection, 1 when it ends
    // with the detection, 2 when the connect itself was started.
    QTest::addColumn<int>("runs");  // OpenOCD runs made

    QTest::newRow("detection fails")
        << "swd" << QStringList{"VXP_SIM_SCENARIO=die_detect_error"} << ConnectFailed
        << QStringList{"Could not connect to device: Tarrik3/Tolva 61/62/63",
                       "Error: could not read the silicon id of the device"}
        << 1;
    // The detection run ends without naming a die. The answer is the same as for a failed run, and
    // the log tells the two apart.
    QTest::newRow("no result line")
        << "swd" << QStringList{"VXP_SIM_SCENARIO=die_not_detected"} << ConnectFailed
        << QStringList{"Error: Could not connect to device: Tarrik3/Tolva 61/62/63. Target DIE not detected."} << 1;
    // The device is read correctly, so the message names its part number; it is the die that has
    // no entry in the configuration.
    QTest::newRow("die unknown to the configuration")
        << "swd" << QStringList{"VXP_SIM_DIE=Tolva69"} << ConnectFailed
        << QStringList{"Error: The target device [VX62-47-BZI] is not supported!"} << 1;
    // A known die is not enough: the series must be known for that die as well, and the message is
    // the same.
    QTest::newRow("series unknown for the die")
        << "swd" << QStringList{"VXP_SIM_SERIES=Tolva 6299"} << ConnectFailed
        << QStringList{"Error: The target device [VX62-47-BZI] is not supported!"} << 1;
    // Refused before any OpenOCD run, and with OpenOcdStartFailed instead of the usual
    // ConnectionFailed.
    QTest::newRow("JTAG without a selected device")
        << "jtag unselected" << QStringList() << "Failed: Could not connect to device: Tarrik3 (OpenOcdStartFailed)"
        << QStringList{"Warn : Could not connect to Device/Target: Tarrik3/Unknown"} << 0;
    QTest::newRow("probe without a script")
        << "unknown platform" << QStringList() << "Failed: Could not connect to device: Mystery (ConnectionFailed)"
        << QStringList{"Error: TCL configuration file not found for device: Mystery"} << 0;
    // The die detection still runs, which accounts for the one run. The name is refused when the
    // connect's arguments, the ones that carry it, would be put together.
    QTest::newRow("JTAG device name that would break out of its braces")
        << "jtag braces" << QStringList()
        << "Failed: The JTAG chain device name cannot be passed to OpenOCD: T6} ; shutdown ; set X { (InvalidInput)"
        << QStringList() << 1;
    // The detection has succeeded by then, so the detected values may already be in the target;
    // the check for an unchanged target does not cover this row.
    QTest::newRow("connect fails after the detection")
        << "swd" << QStringList{"VXP_SIM_SCENARIO=connect_error"}
        << "Failed: Error: Failed to connect to the target device (OperationFailed)"
        << QStringList{"Error: simulated device does not answer, connection failed"} << 2;
}

// Each fails with one answer, leaves the detected values as they were and
// no OpenOCD running; the next connect works.
void TestStrategyTolva6::connectFailures()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, env);
    QFETCH(QString, answer);
    QFETCH(QStringList, logged);
    QFETCH(int, runs);

    setEnv(env);
    const auto p = makeSetup(setup, {});
    const int from = m_front->mark();
    QVERIFY(!connectSetup(p));
    const QStringList lines = m_front->logLines(from);
    for (const QString& line : logged)
        QVERIFY2(lines.contains(line), qPrintable(line + "\n--- log ---\n" + lines.join('\n')));
    // Counts the runs before the second connect below adds its own.
    QCOMPARE(runArguments().size(), runs);
    // A detection that failed, or never ran, leaves the target as it was.
    if (answer == ConnectFailed || runs == 0)
        QCOMPARE((QStringList{param(p, TParam::DeviceSeries), param(p, TParam::CoresRemoved)}),
                 (QStringList{"NA", "NA"}));
    expectNothingRunning();

    // The simulated fault has to be cleared first, or the second connect would fail in the same
    // way.
    for (const QString& name : SimEnv)
        qunsetenv(name.toLatin1());
    // Ends the range compared below, so the signals of the second connect stay out of it and
    // exactly one answer must remain.
    const int failed = m_front->mark();
    QVERIFY(connectSetup(makeSetup("swd", {})));
    QCOMPARE(road(*m_front, from, failed), QStringList{answer});
}

// The scripts' box saying the device does not match: its lines reach the
// log once each, as errors, and the connect fails.
void TestStrategyTolva6::deviceDoesNotMatchConfiguration()
{
    qputenv("VXP_SIM_SCENARIO", "invalid_config");
    const int from = m_front->mark();
    QVERIFY(!connectSetup(makeSetup("swd", {})));
    const QStringList lines = m_front->logLines(from);
    const QString first = "Warn : * The detected device does not match the configuration file in use";
    // Checked in both forms: once with the "Error: " prefix, and not at all as the plain line, so
    // a line that was logged twice would show up.
    QCOMPARE(lines.count("Error: " + first), 1);
    QCOMPARE(lines.count(first), 0);
    // The box has three text lines, all of which must be raised to errors.
    QCOMPARE(lines.filter(QRegularExpression("^Error: Warn : \\* ")).size(), 3);
    QCOMPARE(road(*m_front, from), QStringList{"Failed: Could not connect to device: Tarrik3 (OpenOcdStartFailed)"});
}

void TestStrategyTolva6::bankLineThatDoesNotParseIsSkipped()
{
    // The simulator adds a bank line with the address 0xZZ000000. The connect goes on with the
    // three good banks, the same as in an ordinary connect.
    qputenv("VXP_SIM_SCENARIO", "bad_bank_line");
    const auto p = makeSetup("swd", {});
    const int from = m_front->mark();
    QVERIFY(connectAndSettle(p));
    QCOMPARE(describe(banks(p)), (QStringList{"tolva62.main_flash 10000000-100fffff",
                                              "tolva62.work_flash 14000000-14007fff",
                                              "tolva62.sflash_user 16000800-16000fff"}));
    QVERIFY(m_front->logLines(from).contains(
        "Warn : Skipped a flash bank that could not be read: #9 : broken.bank (broken) at "
        "0xZZ000000, size 0x00001000, buswidth 0, chipwidth 0"));
    QCOMPARE(road(*m_front, from), (QStringList{"connected", "detectedMpn: VX62-47-BZI"}));
}

// Erase with external memory: connected again without the image (layout
// from the device), erased, connected again with the image, the outcome
// reported a second time. The banks of the last connection are published
// once.
void TestStrategyTolva6::eraseWithExternalMemory()
{
    const auto p = makeSetup("swd", {{"ExternalMemory", true}});
    QVERIFY(connectAndSettle(p, m_xqif_image));
    // Both positions are taken after the first connect has settled, so its runs and signals are
    // not counted with those of the chain.
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();

    const QString erased = "Succeeded: Device erased successfully (NoError)";
    // The success is reported when the erase ends and again after the last reconnect. Waiting for
    // the first report alone would stop the test in the middle of the chain.
    QTRY_COMPARE_WITH_TIMEOUT(m_front->statuses(from).count(erased), 2, WaitMs);
    // Looks for "connected" after the first success, which makes it the chain's second reconnect
    // and not its first.
    const int last_connect = m_front->waitFor("connected", m_front->waitForStatus(OperationStatus::Succeeded, from));
    QVERIFY(m_front->waitFor("detectedMpn", last_connect) >= 0);
    // The part number asked for after the erase may be read before the
    // session closes or not at all; each connection's own is there.
    QCOMPARE(road(*m_front, from).filter(QRegularExpression("^(?!detectedMpn)")),
             (QStringList{"disableButtons", "connected", "Started: Erase device started (NoError)", erased,
                          "disableButtons", "connected", erased}));
    // From the first reconnect to the end of the erase, the part number must appear exactly once,
    // and after the erase has started.
    QCOMPARE(road(*m_front, m_front->waitFor("connected", from), m_front->waitForStatus(OperationStatus::Succeeded, from)),
             (QStringList{"connected", "Started: Erase device started (NoError)", "detectedMpn: VX62-47-BZI"}));

    const QString from_image =
        xqifBanks({"addr 0x60000000 size 0x800000", "addr 0x64000000 size 0x2000000"});
    const QList<QStringList> runs = runArguments(journal);
    // Three runs for the reconnect without the image (die, external memory, connect) and two for
    // the one with it (die, connect), where the image supplies the layout.
    QCOMPARE(runs.size(), 5);
    QCOMPARE(runs.at(0), detectDieArgs(DetectConfig));
    QCOMPARE(runs.at(1), detectXqifArgs("tolva62_xqif.cfg", c("adapter_khz 2000")));
    QCOMPARE(runs.at(2), connectArgs(family("tolva62_xqif.cfg", c(xqifBanks({"addr 0x60000000 size 0x4000000"}))), m_port));
    QCOMPARE(runs.at(3), detectDieArgs(DetectConfig));
    QCOMPARE(runs.at(4), connectArgs(family("tolva62_xqif.cfg", c(from_image)), m_port));

    // Keeps the erase and the LED commands, which together show where in the chain the erase took
    // place.
    QList<QStringList> erases;
    for (const QStringList& cmd : journalCommands(journal))
        if (cmd.value(0) == "erase_device" || cmd.value(0) == "vxp_led_control")
            erases << cmd;
    // The exact list pins a single erase_device for the whole chain, with LED value 1 directly
    // before it and 2 directly after.
    QCOMPARE(erases, (QList<QStringList>{{"vxp_led_control", "0"}, {"vxp_led_control", "1"}, {"erase_device"},
                                         {"vxp_led_control", "2"}, {"vxp_led_control", "0"},
                                         {"vxp_led_control", "2"}}));
    // The smif banks show that the last connection counts: smif0 ends at 607fffff as in the image,
    // not at 63ffffff as in the layout from the device.
    QCOMPARE(describe(banks(p)), (QStringList{"tolva62.main_flash 10000000-100fffff",
                                              "tolva62.work_flash 14000000-14007fff",
                                              "tolva62.sflash_user 16000800-16000fff",
                                              "tolva62.smif0 60000000-607fffff", "tolva62.smif1 64000000-65ffffff"}));
}

// A failed erase ends the chain with its own report; the session stays.
void TestStrategyTolva6::eraseWithExternalMemoryFails()
{
    QVERIFY(connectAndSettle(makeSetup("swd", {{"ExternalMemory", true}}), m_xqif_image));
    // Set after the first connect. The chain starts new OpenOCD processes, and they pick the
    // scenario up.
    qputenv("VXP_SIM_SCENARIO", "erase_error");
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    // Searched from the failure onwards, since the reconnect has already delivered a part number
    // of its own.
    QVERIFY(m_front->waitFor("detectedMpn", m_front->waitForStatus(OperationStatus::Failed, from)) >= 0);
    // The session is the chain's first reconnect, and it still answers.
    QVERIFY(m_front->disconnectAndWait());
    // There is one "connected" in the list: after the failure the chain does not reconnect with
    // the image.
    QCOMPARE(road(*m_front, from), (QStringList{"disableButtons", "connected", "Started: Erase device started (NoError)",
                                                "detectedMpn: VX62-47-BZI",
                                                "Failed: Erase device failed (OperationFailed)",
                                                "detectedMpn: VX62-47-BZI", "disconnected"}));
    // Die detection, external-memory detection and connect of the first reconnect; the two runs of
    // the second are not made.
    QCOMPARE(runArguments(journal).size(), 3);
}

// The chain's reconnect fails: one failed connect, no erase, no reaction
// left for a later connect.
void TestStrategyTolva6::eraseChainReconnectFails()
{
    QVERIFY(connectAndSettle(makeSetup("swd", {{"ExternalMemory", true}}), m_xqif_image));
    // Set once the session is up, so the fault strikes the chain's reconnect and not the connect
    // that prepares the test.
    qputenv("VXP_SIM_SCENARIO", "die_detect_error");
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Failed, from) >= 0);
    expectNothingRunning();

    // Clears the fault, so the connect below succeeds and would show any reaction left over from
    // the chain.
    qunsetenv("VXP_SIM_SCENARIO");
    const int again = m_front->mark();
    QVERIFY(connectSetup(makeSetup("swd", {})));
    QVERIFY(m_front->waitFor("detectedMpn", again) >= 0);
    // Compared from before the erase request to the end of the later connect. A leftover reaction
    // would show up as a second success report or another connect.
    QCOMPARE(road(*m_front, from), (QStringList{"disableButtons", ConnectFailed, "connected",
                                                "detectedMpn: VX62-47-BZI"}));
    for (const QStringList& cmd : journalCommands(journal))
        QVERIFY(cmd.value(0) != "erase_device");
}

// An abort while the chain runs drops it: the abort's answer is the last,
// and nothing of the chain reaches a later session.
void TestStrategyTolva6::abortDuringEraseChain()
{
    QVERIFY(connectAndSettle(makeSetup("swd", {{"ExternalMemory", true}}), m_xqif_image));
    // Slows the simulator's steps down, so the erase is still under way when the abort arrives.
    qputenv("VXP_SIM_STEP_MS", "1000");
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    // Waits for the erase to start, since an abort before that would hit the reconnect instead;
    // abortRightAfterEraseRequest() covers the early case.
    QVERIFY(m_front->waitForStatus(OperationStatus::Started, from) >= 0);
    emit m_front->abortMsg();
    QVERIFY(m_front->waitFor("disconnected", from) >= 0);
    // Put back by hand, because init() does not clear this variable and the later tests would
    // inherit the slow steps.
    qputenv("VXP_SIM_STEP_MS", "5");
    expectNothingRunning();

    const int again = m_front->mark();
    QVERIFY(connectSetup(makeSetup("swd", {})));
    QVERIFY(m_front->waitFor("detectedMpn", again) >= 0);
    // The part number of the chain's connect may come before the abort or not at all.
    QCOMPARE(road(*m_front, from, again).filter(QRegularExpression("^(?!detectedMpn)")),
             (QStringList{"disableButtons", "connected", "Started: Erase device started (NoError)",
                          "Aborted: Operation aborted (NoError)", "disconnected"}));
    QCOMPARE(road(*m_front, again), (QStringList{"connected", "detectedMpn: VX62-47-BZI"}));
    // The chain's own runs and the new connect's, nothing else.
    QCOMPARE(runArguments(journal).size(), 3 + 2);
}

// An abort queued right behind the erase runs before the chain's first
// step: that step finds the erase ended and does nothing, no reconnect of
// the dropped strategy follows.
void TestStrategyTolva6::abortRightAfterEraseRequest()
{
    QVERIFY(connectAndSettle(makeSetup("swd", {{"ExternalMemory", true}}), m_xqif_image));
    const int journal = journalSize();
    const int from = m_front->mark();
    // Both requests are in the worker's queue before it takes the first.
    m_front->onWorker([](OocdProxyWorker& w) {
        // Queued explicitly, so that neither call runs at once, whichever thread this lambda runs
        // in. Queued calls to one object are handled in the order posted: the erase first, then
        // the abort.
        QMetaObject::invokeMethod(&w, &OocdProxyWorker::eraseDevice, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&w, &OocdProxyWorker::abort, Qt::QueuedConnection);
    });
    QVERIFY(m_front->waitFor("disconnected", from) >= 0);
    expectNothingRunning();

    const int again = m_front->mark();
    QVERIFY(connectAndSettle(makeSetup("swd", {})));
    // Neither "disableButtons" nor "Started" may appear, as either would show that the chain had
    // taken a step.
    QCOMPARE(road(*m_front, from, again), (QStringList{"Aborted: Operation aborted (NoError)", "disconnected"}));
    QCOMPARE(road(*m_front, again), (QStringList{"connected", "detectedMpn: VX62-47-BZI"}));
    // Both runs belong to the new connect, its detection and the connect itself; the dropped erase
    // adds none.
    QCOMPARE(runArguments(journal).size(), 2);
}

// A request sent while the chain runs gets an answer, and the chain still
// ends with its outcome.
void TestStrategyTolva6::requestDuringEraseChainIsAnswered()
{
    QVERIFY(connectAndSettle(makeSetup("swd", {{"ExternalMemory", true}}), m_xqif_image));
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    // Sent right behind the erase without waiting, so it reaches the worker while the chain is in
    // progress.
    emit m_front->programDeviceMsg(m_bin_image, 0x10000000);
    const QString erased = "Succeeded: Device erased successfully (NoError)";
    QTRY_COMPARE_WITH_TIMEOUT(m_front->statuses(from).count(erased), 2, WaitMs);
    const QStringList answers = m_front->statuses(from).filter(QRegularExpression("^Failed: "));
    QCOMPARE(answers.size(), 1);
    // Any of the three answers is right, because the wording depends on where the chain stands
    // when the request is taken: busy, between two sessions, or connecting.
    QVERIFY2(answers.first() == "Failed: Another operation is in progress (OperationFailed)" ||
                 answers.first() == "Failed: Not connected to a device (NotConnected)" ||
                 answers.first() == "Failed: The device is still connecting (NotConnected)",
             qPrintable(answers.first()));
    // Being answered is not enough; the refused request must not have reached OpenOCD either.
    for (const QStringList& cmd : journalCommands())
        QVERIFY(cmd.value(0) != "program_device");
}

// Without external memory the erase is the plain one on the same session.
void TestStrategyTolva6::eraseWithoutExternalMemory()
{
    // An image is given here as well, to show that it is ExternalMemory, and not the file, that
    // brings in the chain.
    QVERIFY(connectAndSettle(makeSetup("swd", {}), m_xqif_image));
    const int journal = journalSize();
    const int from = m_front->mark();
    emit m_front->eraseDeviceMsg();
    QVERIFY(m_front->waitForStatus(OperationStatus::Succeeded, from) >= 0);
    // The part number is read again after the erase, so the comparison below has to wait for it.
    QVERIFY(m_front->waitFor("detectedMpn", from) >= 0);
    // No "disableButtons" and no "connected" here, and the success is reported once.
    QCOMPARE(road(*m_front, from), (QStringList{"Started: Erase device started (NoError)",
                                                "Succeeded: Device erased successfully (NoError)",
                                                "detectedMpn: VX62-47-BZI"}));
    // Zero new runs: the erase went to the OpenOCD process that was already connected.
    QCOMPARE(runArguments(journal).size(), 0);
}

// A main() with a QCoreApplication: the worker's signals need an event loop, but no window is
// shown.
QTEST_GUILESS_MAIN(TestStrategyTolva6)
#include "tst_strategy_tolva6.moc"
