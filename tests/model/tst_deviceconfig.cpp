// Loading of the device configuration and its lookups, each case on a fresh
// configuration object over fixture files beside the test executable.
#include "cfgfixture.h"

#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

using namespace Vexmor::Model;

namespace {

// Platforms, architectures, dies, TAPs and kits with the cases the lookups
// must tell apart (repeated names, absent and ill-typed keys).
const char* LookupsConfig = R"JSON({
  "Probes": [
    {"Name": "Full", "Cfg": "full.cfg", "Targets": ["A", "B"], "Features": "E+P-R+V+", "PowerMonitor": true,
     "Progress": true, "Formats": ["hex", "elf"], "Die": "D1", "Series": "S1", "ProgrammingMode": ["m1", "m2"]},
    {"Name": "NoCfg", "Features": "e+p+r+v+"},
    {"Name": "Short", "Cfg": "s.cfg", "Features": "E+P+R+"},
    {"Name": "Off", "Cfg": "o.cfg", "Features": "E-P-R-V-"},
    {"Name": "Trailing", "Cfg": "t.cfg", "Features": "E+P+R+V+ "},
    {"Name": "Dup", "Cfg": "old.cfg", "Features": "E+P+R+V+", "Die": "OldDie"},
    {"Name": "Dup", "Cfg": "new.cfg", "Features": "E-P+R-V-"},
    {"Name": "WrongTypes", "Cfg": 5, "Targets": "A", "PowerMonitor": "yes", "Formats": [1, "hex"], "Die": 7,
     "ProgrammingMode": "m1"}
  ],
  "TargetArchs": [
    {"Name": "A", "SupportedVoltages": {"min": 1800, "max": 3600}, "SupportedHwIfaces": ["swd", "jtag"],
     "DetectTargetCfg": "a_detect.cfg", "HasExternalMemory": true, "SecurityData": true, "CustomChecksum": true,
     "AccessPorts": ["cm0_ap", "x_ap"], "ProgrammingMode": ["Reset"], "ECC_Config": ["ECC On", "ECC Off"],
     "CustomFlashloader": true, "DebugCertificate": false, "HasFixedResetConfig": true},
    {"Name": "B"},
    {"Name": "Presence", "AccessPorts": 5, "ProgrammingMode": []}
  ],
  "TargetDies": [
    {"Name": "D1", "TargetArch": "A", "Cfg": "d1_old.cfg", "Series": ["S1"], "MainFlashSize": "0x1000",
     "ExtMemCfg": "d1_old_xqif.cfg"},
    {"Name": "D1", "TargetArch": "A", "Cfg": "d1_new.cfg", "Series": ["S1", "S2"]},
    {"Name": "D1", "TargetArch": "B", "Cfg": "d1_b.cfg", "Series": ["S1"], "FlashRestrictionSize": "0x8000",
     "MainFlashSize": "8000", "ExtMemCfg": "d1_b_xqif.cfg"},
    {"Name": "D2", "TargetArch": "A", "Cfg": "d2.cfg", "Series": ["S3"], "FlashRestrictionSize": "zz"},
    {"Name": "D3", "Series": ["S3"]},
    {"Name": "NoCfg", "TargetArch": "A", "Series": ["S4"]}
  ],
  "VxpConfig": {"LogLevel": "debug", "RecoverMode": false},
  "KnownJtagTAPs": [
    {"Name": "B", "IdCode": "0x1e2ca069,0x6ba00477", "IrLen": 22},
    {"Name": "Gone", "IdCode": "0x0000abcd", "IrLen": 5},
    {"Name": "A", "IdCode": "0x4ba00477", "IrLen": 4},
    {"Name": "A", "IdCode": "0x10000000-0x1fffffff", "IrLen": 7},
    {"Name": "B", "IdCode": "0x00000000-0xffffffff", "IrLen": 9}
  ],
  "VxpKitNamesDB": [
    {"VID": "0x3F41", "PID": "0x0110,0x0111", "HwID": "0x0001", "KitNames": ["K1", "K2"]},
    {"VID": "3f41", "PID": "0x0200,0201", "HwID": "2", "KitNames": ["K4"]},
    {"VID": "0x3F41", "PID": "0x0111", "HwID": "0x0001", "KitNames": ["K3"]},
    {"VID": "0x3F41", "PID": "0x0300", "HwID": "0x0003", "KitNames": []}
  ]
})JSON";

// One platform with the three keys a probe entry needs for these tests, and no "Targets", dies,
// TAPs or kits. Its probe entry is enough for isInitialized() to become true. The "config cut
// short" row counts on its layout: the first 40 bytes end right after the value "p.cfg", with the
// object and the array still open.
const char* MinimalConfig = R"JSON({"Probes": [{"Name": "P", "Cfg": "p.cfg", "Features": "E+P+R+V+"}]})JSON";

// Puts the given raw JSON behind a valid kit entry and closes the document, so the entry may be an
// object or a bare value such as 42. Everything before it is valid and uses the names
// verifyNotLoaded() asks for: P, A, D, S, TAP 0x00000001 and kit 1/2/3. If a load that fails on
// the last entry left earlier sections behind, those checks would see them.
QByteArray withKitEntry(const QByteArray& entry)
{
    return QByteArray(R"JSON({"Probes": [{"Name": "P", "Cfg": "p.cfg", "Targets": ["A"], "Features": "E+P+R+V+"}],
      "TargetArchs": [{"Name": "A"}], "TargetDies": [{"Name": "D", "TargetArch": "A", "Series": ["S"]}],
      "KnownJtagTAPs": [{"Name": "A", "IdCode": "0x00000001", "IrLen": 4}],
      "VxpKitNamesDB": [{"VID": "0x1", "PID": "0x2", "HwID": "0x3", "KitNames": ["Good"]}, )JSON") +
           entry + "]}";
}

// The body goes in unchecked behind the XML declaration, which lets the failure rows pass markup
// that is cut short or wrongly nested.
QByteArray dirs(const QByteArray& body)
{
    return "<?xml version=\"1.0\"?>\n" + body + "\n";
}

// Installs the fixture files and loads a new object from them. A null result means the files could
// not be installed; an Exception from initialize() is not caught and reaches the caller. Leaving
// out dirsXml stands for a configuration without a dirs file.
std::unique_ptr<VxpDeviceConfig> loaded(const QByteArray& config, const std::optional<QByteArray>& dirsXml = {})
{
    if (!CfgFixture::install(config, dirsXml))
        return nullptr;
    auto cfg = std::make_unique<VxpDeviceConfig>();
    cfg->initialize();
    return cfg;
}

// Nothing of a failed or absent load is visible.
void verifyNotLoaded(const VxpDeviceConfig& cfg)
{
    // A failing check returns from this helper alone, not from the test that called it. The test
    // is still recorded as failed, but its later statements run.
    QVERIFY(!cfg.isInitialized());
    QVERIFY(!cfg.hasProbeTclConfig(QStringLiteral("P")));
    QVERIFY(cfg.getSupportedArchs(QStringLiteral("P")).isEmpty());
    QVERIFY(!cfg.hasTargetTclConfig(QStringLiteral("A"), QStringLiteral("D"), QStringLiteral("S")));
    QVERIFY(!cfg.hasJtagIdCode({QStringLiteral("0x00000001")}));
    // The result is dereferenced without a check: an unlisted kit gives a pointer to an empty
    // list, not null, even before a load.
    QVERIFY(cfg.getSuppKitNames(1, 2, 3)->isEmpty());
    QVERIFY(cfg.getAllKitNames().isEmpty());
    QVERIFY(cfg.getAllSupportedArchs().isEmpty());
    // These three are the values of an object that never loaded. They differ from what a loaded
    // file without the "VxpConfig" section gives: there the level is Error and recoverMode is
    // false. A mix of the two sets would show that a failed load had got as far as that section.
    QCOMPARE(cfg.getVxpLogLevel(), VxpDeviceConfig::Warn);
    QCOMPARE(cfg.oocdPath, QStringLiteral("./openocd"));
    QVERIFY(cfg.recoverMode);
}

} // namespace

// Qt Test runs the private slots as test functions, in the order they are declared. A slot ending
// in _data fills the table for the slot of the same name, which then runs once per row. Tests that
// load a configuration write to the same two fixture paths, so they must install their own files
// first and cannot count on what an earlier test left there.
class TstDeviceConfig : public QObject
{
    Q_OBJECT

private:
    // Holds the object loaded from LookupsConfig for the rest of the run. Later tests overwrite
    // the fixture files, but a loaded configuration does not read them again.
    std::unique_ptr<VxpDeviceConfig> m_cfg;

    // Loads on the first call and returns the same object afterwards, so the many data rows do not
    // parse the file again. The reference is const because the tests share the object: a change
    // made by one would alter the results of the next. It is declared outside the slots section so
    // that it is not run as a test.
    const VxpDeviceConfig& lookups()
    {
        if (!m_cfg)
            m_cfg = loaded(LookupsConfig);
        return *m_cfg;
    }

private slots:
    void beforeLoading()
    {
        const VxpDeviceConfig cfg;
        verifyNotLoaded(cfg);
        // 5000 mV is the upper limit for an architecture that is not listed, and before a load
        // that is the case for "A" as well.
        QCOMPARE(cfg.getMaxSupportedVoltage(QStringLiteral("A")), 5000u);
        // A series without a match gives a list holding the one text "Unknown", not an empty list.
        QCOMPARE(cfg.getAllPlatformsBySeries(QStringLiteral("S1")), QStringList{QStringLiteral("Unknown")});
    }

    // Each row breaks one thing. The rows about the configuration have no dirs file, and the rows
    // about the dirs file have a valid configuration, so the expected message can come from one
    // source only.
    void loadFailures_data()
    {
        QTest::addColumn<QByteArray>("config");      // empty: no file
        QTest::addColumn<bool>("configUnreadable");
        QTest::addColumn<QByteArray>("dirsXml");     // empty: no file
        QTest::addColumn<bool>("dirsUnreadable");
        QTest::addColumn<QString>("message");        // the message starts with this text
        QTest::addColumn<ErrorCode>("code");

        const QByteArray none;
        const QString dirsFile = CfgFixture::dirsPath();
        QTest::newRow("config missing") << none << false << none << false
                                        << "Error: VxpGui Configuration file not found!" << ErrorCode::InvalidInput;
        QTest::newRow("config unreadable") << none << true << none << false
                                           << "Error: Failed to open VxpGui Device Configuration file"
                                           << ErrorCode::InvalidInput;
        // The blank is needed because an empty array means "no file" in this table. The file
        // exists here but holds no JSON.
        QTest::newRow("config empty") << QByteArray(" ") << false << none << false
                                      << "Error: Could not get Device configuration" << ErrorCode::ConfigParseError;
        // The first 40 bytes stop inside the probe entry, so a complete name and script have been
        // read when the text ends. They must not become visible.
        QTest::newRow("config cut short") << QByteArray(MinimalConfig).left(40) << false << none << false
                                          << "Error: Could not get Device configuration"
                                          << ErrorCode::ConfigParseError;
        QTest::newRow("config not JSON") << QByteArray("Probes = Tarrik3") << false << none << false
                                         << "Error: Could not get Device configuration"
                                         << ErrorCode::ConfigParseError;

        const QString badVid = QStringLiteral("Incorrect VID value in the Kit names DB");
        const QString badPid = QStringLiteral("Incorrect PID value in the Kit names DB");
        const QString badHwId = QStringLiteral("Incorrect HwID value in the Kit names DB");
        // Takes the three numbers as texts, since the rows need values that are not numbers. The
        // kit is called "Bad" to tell it from the valid "Good" entry in front of it.
        const auto kit = [](const char* vid, const char* pid, const char* hwid) {
            return withKitEntry(QByteArray("{\"VID\": \"") + vid + "\", \"PID\": \"" + pid + "\", \"HwID\": \"" +
                                hwid + "\", \"KitNames\": [\"Bad\"]}");
        };
        QTest::newRow("VID not hex") << kit("0x3G41", "1", "1") << false << none << false << badVid
                                     << ErrorCode::InvalidInput;
        // 0x13F41 needs 17 bits. It has to be refused, not cut to 0x3F41, which would be a
        // different and valid id.
        QTest::newRow("VID above 16 bits") << kit("0x13F41", "1", "1") << false << none << false << badVid
                                           << ErrorCode::InvalidInput;
        QTest::newRow("VID negative") << kit("-1", "1", "1") << false << none << false << badVid
                                      << ErrorCode::InvalidInput;
        QTest::newRow("PID empty") << kit("1", "", "1") << false << none << false << badPid << ErrorCode::InvalidInput;
        // The list is split at the commas, so "0x0110," gives 0x0110 and an empty part, and the
        // empty part is refused just like the empty PID above.
        QTest::newRow("PID ends with a comma") << kit("1", "0x0110,", "1") << false << none << false << badPid
                                               << ErrorCode::InvalidInput;
        // One bad PID rejects the whole configuration, although 0x0110 in front of it is valid.
        QTest::newRow("second PID bad") << kit("1", "0x0110,zz", "1") << false << none << false << badPid
                                        << ErrorCode::InvalidInput;
        QTest::newRow("HwID not a number") << kit("1", "1", "one") << false << none << false << badHwId
                                           << ErrorCode::InvalidInput;
        // A bare 42 has no keys to read. The failure is reported for the VID, the first of the
        // three numbers to be checked.
        QTest::newRow("kit entry not an object") << withKitEntry("42") << false << none << false << badVid
                                                 << ErrorCode::InvalidInput;

        // With this text the configuration alone would load. The rows below therefore also show
        // that a bad dirs file makes the whole load fail and leaves P invisible, even though its
        // own file was in order.
        const QByteArray good(MinimalConfig);
        QTest::newRow("dirs unreadable") << good << false << none << true
                                         << QStringLiteral("Error: Failed to open %1").arg(dirsFile)
                                         << ErrorCode::InvalidInput;
        QTest::newRow("dirs empty") << good << false << QByteArray(" ") << false
                                    << QStringLiteral("Error: Could not read %1: ").arg(dirsFile)
                                    << ErrorCode::ConfigParseError;
        // The closing tag of vxpdirs comes while oocdpath is still open. Here the expected text
        // runs on to "line ", so the message must also say where the error is; the text after that
        // is not compared.
        QTest::newRow("dirs element not closed")
            << good << false << dirs("<vxpdirs><oocdpath>./tools/openocd</vxpdirs>") << false
            << QStringLiteral("Error: Could not read %1: line ").arg(dirsFile) << ErrorCode::ConfigParseError;
        QTest::newRow("dirs cut short") << good << false << dirs("<vxpdirs><oocdpath>./tools/op") << false
                                        << QStringLiteral("Error: Could not read %1: ").arg(dirsFile)
                                        << ErrorCode::ConfigParseError;
    }

    void loadFailures()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, configUnreadable);
        QFETCH(QByteArray, dirsXml);
        QFETCH(bool, dirsUnreadable);
        QFETCH(QString, message);
        QFETCH(ErrorCode, code);

        // Both files of the previous row have to go first. An empty column writes nothing, so a
        // file left behind would turn "missing" into a different case, and a path made unreadable
        // would still be in the way of a normal write.
        CfgFixture::removePath(CfgFixture::configPath());
        CfgFixture::removePath(CfgFixture::dirsPath());
        // The unreadable flag comes before the content. Rows that set it leave the content empty,
        // and without the flag an empty content means that no file is created.
        if (configUnreadable)
            QVERIFY(CfgFixture::makeUnreadable(CfgFixture::configPath()));
        else if (!config.isEmpty())
            QVERIFY(CfgFixture::writeFile(CfgFixture::configPath(), config));
        if (dirsUnreadable)
            QVERIFY(CfgFixture::makeUnreadable(CfgFixture::dirsPath()));
        else if (!dirsXml.isEmpty())
            QVERIFY(CfgFixture::writeFile(CfgFixture::dirsPath(), dirsXml));

        VxpDeviceConfig cfg;
        try {
            cfg.initialize();
            QFAIL("initialize() did not fail");
        } catch (const Exception& e) {
            // Compares just the start, because the rest may hold details such as the parser's own
            // text. On a mismatch the full message is printed.
            QVERIFY2(e.message.startsWith(message), qPrintable(e.message));
            QCOMPARE(e.code, code);
        }
        // Runs after the exception and on the same object, which is the point of the test: a
        // throwing initialize() must leave it as it was when constructed.
        verifyNotLoaded(cfg);
    }

    // A failed load must not use up the object. The same instance fails on the PID "x", is given
    // corrected files and then has to load them completely, including the dirs file that was
    // absent the first time.
    void failedLoadCanBeRepaired()
    {
        VxpDeviceConfig cfg;
        QVERIFY(CfgFixture::install(withKitEntry(R"({"VID": "1", "PID": "x", "HwID": "1"})")));
        QVERIFY_EXCEPTION_THROWN(cfg.initialize(), Exception);
        verifyNotLoaded(cfg);

        QVERIFY(CfgFixture::install(withKitEntry(R"({"VID": "1", "PID": "0x2", "HwID": "4", "KitNames": ["K"]})"),
                                    dirs("<vxpdirs><oocdpath>./tools/openocd</oocdpath></vxpdirs>")));
        cfg.initialize();
        QVERIFY(cfg.isInitialized());
        QCOMPARE(cfg.getSupportedArchs(QStringLiteral("P")), QStringList{QStringLiteral("A")});
        // Both kit entries must be there: 1/2/3 from the fixed part of the text and 1/2/4 from the
        // entry passed in.
        QCOMPARE(*cfg.getSuppKitNames(1, 2, 3), QStringList{QStringLiteral("Good")});
        QCOMPARE(*cfg.getSuppKitNames(1, 2, 4), QStringList{QStringLiteral("K")});
        QCOMPARE(cfg.oocdPath, QStringLiteral("./tools/openocd"));
        // The text has no "VxpConfig" section, so a successful load turns recoverMode from its
        // initial true to false.
        QVERIFY(!cfg.recoverMode);
    }

    // Once probes are loaded, initialize() returns without taking over the file's new content.
    // Lookups by other code therefore keep their results for the life of the object, and a changed
    // file needs a new object.
    void loadedConfigurationIsNeverReplaced()
    {
        VxpDeviceConfig cfg;
        QVERIFY(CfgFixture::install(MinimalConfig));
        cfg.initialize();
        QCOMPARE(cfg.getProbeTclConfig(QStringLiteral("P")), QStringLiteral("p.cfg"));

        QVERIFY(CfgFixture::install(R"({"Probes": [{"Name": "P", "Cfg": "changed.cfg"}]})"));
        // Has to be registered before the call that prints the message. It also acts as a check,
        // since the test fails if the message never arrives. The inner quotes belong to the
        // expected text.
        QTest::ignoreMessage(QtDebugMsg, "\"[VxpDeviceConfig]\" VxpDeviceConfig instance is already initialized");
        cfg.initialize();
        QCOMPARE(cfg.getProbeTclConfig(QStringLiteral("P")), QStringLiteral("p.cfg"));
    }

    void configurationWithoutProbesIsReadAgain()
    {
        // Each load starts from fresh tables, so reading the file again does
        // not repeat its dies or TAPs.
        VxpDeviceConfig cfg;
        // Without "Probes" the object does not count as initialized even though the load succeeds,
        // so the next initialize() reads the file again instead of returning early.
        const QByteArray noProbes = R"({"TargetDies": [{"Name": "D", "TargetArch": "A", "Series": ["S"]}],
                                        "VxpConfig": {"LogLevel": "info", "RecoverMode": true}})";
        QVERIFY(CfgFixture::install(noProbes));
        cfg.initialize();
        cfg.initialize();
        QVERIFY(!cfg.isInitialized());
        // Two loads have read the same die. If the second had added to the first, the list would
        // be A, A.
        QCOMPARE(cfg.getAllPlatformsBySeries(QStringLiteral("S")), QStringList{QStringLiteral("A")});
        // The other sections are usable although isInitialized() is false.
        QCOMPARE(cfg.getVxpLogLevel(), VxpDeviceConfig::Info);

        QVERIFY(CfgFixture::install(MinimalConfig));
        cfg.initialize();
        QVERIFY(cfg.isInitialized());
        // The new file has no dies, so D from the earlier loads must be gone.
        QCOMPARE(cfg.getAllPlatformsBySeries(QStringLiteral("S")), QStringList{QStringLiteral("Unknown")});
    }

    // Four threads call initialize() on one object 20 times each, 80 calls in all, and look things
    // up straight after each call. Whichever thread does the loading, a return from initialize()
    // must mean that the tables are complete for the caller, also when it arrived while another
    // thread was still loading.
    void concurrentInitialize()
    {
        QVERIFY(CfgFixture::install(LookupsConfig));
        VxpDeviceConfig cfg;
        std::vector<std::unique_ptr<QThread>> threads;
        // The threads count their mismatches here and the test thread compares the total at the
        // end. A QVERIFY inside the lambda would just leave the lambda, not the test.
        QAtomicInt failures;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back(QThread::create([&cfg, &failures] {
                for (int round = 0; round < 20; ++round) {
                    cfg.initialize();
                    if (cfg.getSupportedArchs(QStringLiteral("Full")) != QStringList{"A", "B"} ||
                        *cfg.getSuppKitNames(0x3F41, 0x0110, 1) != QStringList{"K1", "K2"})
                        failures.ref();
                }
            }));
        }
        // The threads are created first and started together in a second loop, which makes it more
        // likely that their first calls overlap.
        for (auto& thread : threads)
            thread->start();
        // The counter is final, and cfg no longer in use by the threads, after they have all been
        // waited for.
        for (auto& thread : threads)
            QVERIFY(thread->wait());
        QCOMPARE(failures.loadRelaxed(), 0);
        QVERIFY(cfg.isInitialized());
    }

    void oocdPathFromDirsFile_data()
    {
        QTest::addColumn<QByteArray>("dirsXml"); // empty: no file
        QTest::addColumn<QString>("oocdPath");
        QTest::newRow("no file") << QByteArray() << "./openocd";
        QTest::newRow("element") << dirs("<vxpdirs><oocdpath>./tools/openocd</oocdpath></vxpdirs>")
                                 << "./tools/openocd";
        // An element without text counts the same as no element, so the default path stays and
        // does not become empty.
        QTest::newRow("empty element") << dirs("<vxpdirs><oocdpath></oocdpath></vxpdirs>") << "./openocd";
        // Element names are case-sensitive: OocdPath is not oocdpath and is passed over without an
        // error.
        QTest::newRow("no such element") << dirs("<vxpdirs><OocdPath>./x</OocdPath></vxpdirs>") << "./openocd";
        // The text is taken as it stands, including the blanks at both ends.
        QTest::newRow("blanks kept") << dirs("<vxpdirs><oocdpath> ./a b </oocdpath></vxpdirs>") << " ./a b ";
        // Texts of repeated elements are appended in file order: "./a" and "/b" give "./a/b". The
        // second does not replace the first.
        QTest::newRow("two elements joined")
            << dirs("<vxpdirs><oocdpath>./a</oocdpath><oocdpath>/b</oocdpath></vxpdirs>") << "./a/b";
    }

    void oocdPathFromDirsFile()
    {
        QFETCH(QByteArray, dirsXml);
        // The empty array of the "no file" row is turned into nullopt here. Passed on as content,
        // it would be an empty file, which is a different case and a load failure.
        const auto cfg = loaded(MinimalConfig, dirsXml.isEmpty() ? std::nullopt : std::optional<QByteArray>(dirsXml));
        QVERIFY(cfg);
        QTEST(cfg->oocdPath, "oocdPath");
    }

    void vxpConfigSection_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("recoverMode");
        QTest::newRow("debug") << QByteArray(R"("VxpConfig": {"LogLevel": "debug", "RecoverMode": true})")
                               << int(VxpDeviceConfig::Debug) << true;
        QTest::newRow("info") << QByteArray(R"("VxpConfig": {"LogLevel": "info"})") << int(VxpDeviceConfig::Info)
                              << false;
        QTest::newRow("warn") << QByteArray(R"("VxpConfig": {"LogLevel": "warn"})") << int(VxpDeviceConfig::Warn)
                              << false;
        // Level names are compared exactly. "Warn" is not "warn" and falls to Error, the level for
        // a text that is not recognised.
        QTest::newRow("case matters") << QByteArray(R"("VxpConfig": {"LogLevel": "Warn"})")
                                      << int(VxpDeviceConfig::Error) << false;
        QTest::newRow("error") << QByteArray(R"("VxpConfig": {"LogLevel": "error"})") << int(VxpDeviceConfig::Error)
                               << false;
        // Neither value is converted. The number 0 is not read as a level, and the text "true" is
        // not the JSON value true, so recoverMode stays false.
        QTest::newRow("not a text") << QByteArray(R"("VxpConfig": {"LogLevel": 0, "RecoverMode": "true"})")
                                    << int(VxpDeviceConfig::Error) << false;
        // "Other" just keeps the JSON valid. An absent section gives Error, while an object that
        // was never loaded reports Warn.
        QTest::newRow("section absent") << QByteArray(R"("Other": {})") << int(VxpDeviceConfig::Error) << false;
    }

    void vxpConfigSection()
    {
        QFETCH(QByteArray, section);
        // The section is spliced in as the second member of the root object, so a row must supply
        // a complete "key": value pair without commas around it.
        const auto cfg = loaded(R"({"Probes": [{"Name": "P"}], )" + section + "}");
        QVERIFY(cfg);
        // The level goes through int because the data column is declared as int; QTEST needs the
        // same type on both sides.
        QTEST(int(cfg->getVxpLogLevel()), "level");
        QTEST(cfg->recoverMode, "recoverMode");
    }

    // A feature text is four letters with a sign after each, in the order E, P, R, V. It has to
    // match this form as a whole: if it does not, all features are off, including those written
    // correctly.
    void featureTexts_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("flags"); // erase, program, read, verify, connect
        // A position counts as on only if it holds its own capital letter, so the "v" in second
        // place simply means that programming is off, as P- says. Connect has no letter in the
        // feature text: it is on here and for Dup, which have at least one operation, and off
        // where all four are off.
        QTest::newRow("E+P-R+V+") << "Full" << "EvRVC";
        QTest::newRow("lower case rejected") << "NoCfg" << "-----";
        // "E+P+R+" lacks the verify part. The three features it does name are not taken over.
        QTest::newRow("too short rejected") << "Short" << "-----";
        QTest::newRow("trailing blank rejected") << "Trailing" << "-----";
        QTest::newRow("all off") << "Off" << "-----";
        // The first Dup entry switches everything on. The second, "E-P+R-V-", decides alone, which
        // leaves programming and connect.
        QTest::newRow("later entry wins") << "Dup" << "-P--C";
        QTest::newRow("unknown platform") << "Nobody" << "-----";
    }

    void featureTexts()
    {
        QFETCH(QString, platform);
        QFETCH(QString, flags);
        const VxpDeviceConfig& cfg = lookups();
        QCOMPARE(cfg.isEraseSupported(platform), flags.at(0) == 'E');
        QCOMPARE(cfg.isProgramSupported(platform), flags.at(1) == 'P');
        QCOMPARE(cfg.isReadSupported(platform), flags.at(2) == 'R');
        QCOMPARE(cfg.isVerifySupported(platform), flags.at(3) == 'V');
        QCOMPARE(cfg.isConnectSupported(platform), flags.at(4) == 'C');
    }

    void platformLookups()
    {
        const VxpDeviceConfig& cfg = lookups();
        const QString full = QStringLiteral("Full");
        QVERIFY(cfg.hasProbeTclConfig(full));
        QCOMPARE(cfg.getProbeTclConfig(full), QStringLiteral("full.cfg"));
        QCOMPARE(cfg.getSupportedArchs(full), (QStringList{"A", "B"}));
        QVERIFY(cfg.isPowerMonitorSupported(full));
        QVERIFY(cfg.isProgressSupported(full));
        QCOMPARE(cfg.getSupportedFormats(full), (QStringList{"hex", "elf"}));
        QVERIFY(cfg.hasTargetDie(full));
        QCOMPARE(cfg.getTargetDie(full), QStringLiteral("D1"));
        QCOMPARE(cfg.getDeviceSeries(full), QStringLiteral("S1"));
        QVERIFY(cfg.deviceHasProgrammingMode(full));
        QCOMPARE(cfg.deviceGetProgrammingModes(full), (QStringList{"m1", "m2"}));

        // An entry without "Cfg" still has a probe script (the empty text).
        QVERIFY(cfg.hasProbeTclConfig(QStringLiteral("NoCfg")));
        QCOMPARE(cfg.getProbeTclConfig(QStringLiteral("NoCfg")), QString());
        QVERIFY(!cfg.hasTargetDie(QStringLiteral("NoCfg")));
        QVERIFY(!cfg.isPowerMonitorSupported(QStringLiteral("NoCfg")));

        // A later entry replaces an earlier one in every table.
        QCOMPARE(cfg.getProbeTclConfig(QStringLiteral("Dup")), QStringLiteral("new.cfg"));
        // The first Dup entry has a die and the second has none. The entries are not merged, so
        // "OldDie" must not show through.
        QVERIFY(!cfg.hasTargetDie(QStringLiteral("Dup")));

        // Values of another JSON type read as the default of the expected one;
        // an optional key is present by its name alone.
        const QString wrong = QStringLiteral("WrongTypes");
        QCOMPARE(cfg.getProbeTclConfig(wrong), QString());
        QVERIFY(cfg.getSupportedArchs(wrong).isEmpty());
        QVERIFY(!cfg.isPowerMonitorSupported(wrong));
        // The number 1 in the list becomes an empty text but keeps its place, so the list still
        // has two elements.
        QCOMPARE(cfg.getSupportedFormats(wrong), (QStringList{"", "hex"}));
        QVERIFY(cfg.hasTargetDie(wrong));
        QCOMPARE(cfg.getTargetDie(wrong), QString());
        QVERIFY(cfg.deviceHasProgrammingMode(wrong));
        QVERIFY(cfg.deviceGetProgrammingModes(wrong).isEmpty());

        // Platform names are case-sensitive: "full" is not "Full".
        QVERIFY(!cfg.hasProbeTclConfig(QStringLiteral("full")));
        QVERIFY(cfg.getSupportedFormats(QStringLiteral("Nobody")).isEmpty());
    }

    void architectureLookups()
    {
        const VxpDeviceConfig& cfg = lookups();
        const QString a = QStringLiteral("A");
        QCOMPARE(cfg.getDetectTargetConfig(a), QStringLiteral("a_detect.cfg"));
        QCOMPARE(cfg.getSupportedInterfaces(a), (QStringList{"swd", "jtag"}));
        QVERIFY(cfg.hasTargetExtMemConfig(a));
        QVERIFY(cfg.isSecurityDataSupported(a));
        QVERIFY(cfg.isCustomChecksumSupported(a));
        // Voltages are in millivolts.
        QCOMPARE(cfg.getMinSupportedVoltage(a), 1800u);
        QCOMPARE(cfg.getMaxSupportedVoltage(a), 3600u);
        QVERIFY(cfg.hasFixedResetConfig(a));
        QVERIFY(cfg.hasTargetAccessPort(a));
        QCOMPARE(cfg.getSuppAccessPorts(a), (QStringList{"cm0_ap", "x_ap"}));
        QVERIFY(cfg.targetHasProgrammingMode(a));
        QCOMPARE(cfg.targetGetProgrammingModes(a), QStringList{"Reset"});
        QCOMPARE(cfg.targetGetEccConfig(a), (QStringList{"ECC On", "ECC Off"}));
        QVERIFY(cfg.isCustomFlashloaderSupported(a));
        QVERIFY(!cfg.isDebugCertificateSupported(a));

        // Listed without any feature: defaults, and 0 mV at both ends.
        const QString b = QStringLiteral("B");
        // B is in the list, so its missing voltages read as 0. The upper limit of 5000 applies to
        // names that are not listed, such as Z below. A caller that sees 0 at both ends has a
        // listed architecture without voltage data.
        QCOMPARE(cfg.getMinSupportedVoltage(b), 0u);
        QCOMPARE(cfg.getMaxSupportedVoltage(b), 0u);
        QVERIFY(cfg.getSupportedInterfaces(b).isEmpty());
        QVERIFY(!cfg.hasTargetAccessPort(b));
        QVERIFY(!cfg.targetHasProgrammingMode(b));
        QVERIFY(!cfg.hasFixedResetConfig(b));

        // Optional lists count as present even when empty or ill-typed.
        QVERIFY(cfg.hasTargetAccessPort(QStringLiteral("Presence")));
        // "AccessPorts" is the number 5 here. The key makes hasTargetAccessPort() true, but no
        // names can be read from it, so callers must be ready for an empty list after a true
        // answer.
        QVERIFY(cfg.getSuppAccessPorts(QStringLiteral("Presence")).isEmpty());
        QVERIFY(cfg.targetHasProgrammingMode(QStringLiteral("Presence")));

        // Not listed at all.
        QCOMPARE(cfg.getMaxSupportedVoltage(QStringLiteral("Z")), 5000u);
        QCOMPARE(cfg.getMinSupportedVoltage(QStringLiteral("Z")), 0u);
        QVERIFY(!cfg.hasTargetExtMemConfig(QStringLiteral("Z")));
    }

    void dieLookups()
    {
        const VxpDeviceConfig& cfg = lookups();
        const QString a = QStringLiteral("A");
        const QString b = QStringLiteral("B");
        const QString d1 = QStringLiteral("D1");

        // The later entry of a name is found first, and it alone is consulted.
        QCOMPARE(cfg.getTargetTclConfig(a, d1, QStringLiteral("S1")), QStringLiteral("d1_new.cfg"));
        // S2 appears in the later entry alone, while S1 is in both. Getting d1_new.cfg for both
        // shows which entry is used.
        QCOMPARE(cfg.getTargetTclConfig(a, d1, QStringLiteral("S2")), QStringLiteral("d1_new.cfg"));
        // The earlier entry has 0x1000, but the later one has no size. There is no fallback to the
        // earlier entry, so the result is 0.
        QCOMPARE(cfg.getMainFlashSize(a, d1), 0u);
        // The missing "ExtMemCfg" is reported as critical and the lookup then returns an empty
        // text. The expected message must be registered before the lookup runs.
        QTest::ignoreMessage(QtCriticalMsg,
                             "[VxpDeviceConfig] ExtMemCfg field is absent in the vxpconfig.cfg JSON for A, D1");
        QCOMPARE(cfg.getTargetExtMemConfig(a, d1, QStringLiteral("S1")), QString());
        QCOMPARE(cfg.getDeviceSeries(a, d1), (QStringList{"S1", "S2"}));

        // The same die name for another architecture.
        QCOMPARE(cfg.getTargetTclConfig(b, d1, QStringLiteral("S1")), QStringLiteral("d1_b.cfg"));
        QCOMPARE(cfg.getTargetExtMemConfig(b, d1, QStringLiteral("S1")), QStringLiteral("d1_b_xqif.cfg"));
        QVERIFY(cfg.hasFlashRestrictionSize(b, d1));
        QCOMPARE(cfg.getFlashRestrictionSize(b, d1), 0x8000u);
        QCOMPARE(cfg.getMainFlashSize(b, d1), 0x8000u); // "8000" without prefix

        // A size that is no number reads 0 and still counts as present.
        QVERIFY(cfg.hasFlashRestrictionSize(a, QStringLiteral("D2")));
        QCOMPARE(cfg.getFlashRestrictionSize(a, QStringLiteral("D2")), 0u);

        // S3 exists, but on other dies. The architecture, the die and the series must fit together
        // in one entry.
        QVERIFY(!cfg.hasTargetTclConfig(a, d1, QStringLiteral("S3")));
        // Series names are case-sensitive too: "s1" finds nothing, and the result is an empty
        // text.
        QCOMPARE(cfg.getTargetTclConfig(a, d1, QStringLiteral("s1")), QString());
        // As with probes, an entry without "Cfg" counts as having a script whose name is empty.
        // The has-method therefore tells whether the entry exists, not whether a usable name
        // follows.
        QVERIFY(cfg.hasTargetTclConfig(a, QStringLiteral("NoCfg"), QStringLiteral("S4")));
        QCOMPARE(cfg.getTargetTclConfig(a, QStringLiteral("NoCfg"), QStringLiteral("S4")), QString());
        QVERIFY(!cfg.hasFlashRestrictionSize(a, QStringLiteral("Nope")));
        QVERIFY(cfg.getDeviceSeries(QStringLiteral("Z"), d1).isEmpty());
    }

    // Works on LookupsConfig. S1 fits all three D1 entries: the one for B was listed last and
    // comes first, followed by the newer and the older one for A. That makes B, A, A, with the
    // repeated name kept.
    void platformsBySeries_data()
    {
        QTest::addColumn<QString>("series");
        QTest::addColumn<QStringList>("platforms");
        // Dies in name order, the entries of one name newest first; one name per matching entry.
        QTest::newRow("three entries") << "S1" << QStringList{"B", "A", "A"};
        // D2 gives "A". D3 has no "TargetArch" and adds an empty text, so callers can meet an
        // empty name in the list.
        QTest::newRow("die without architecture") << "S3" << QStringList{"A", ""};
        QTest::newRow("unknown series") << "S9" << QStringList{"Unknown"};
    }

    void platformsBySeries()
    {
        QFETCH(QString, series);
        QTEST(lookups().getAllPlatformsBySeries(series), "platforms");
    }

    // Entries are tried in the order of the file and the first match wins. An entry matches if its
    // "IdCode" equals the codes joined by a comma, or if a single code lies within its range.
    // irLen and arch describe the entry found; known also requires that its architecture is listed
    // in "TargetArchs".
    void jtagIdentification_data()
    {
        QTest::addColumn<QStringList>("idCodes");
        QTest::addColumn<bool>("known");
        QTest::addColumn<uint>("irLen");
        QTest::addColumn<QString>("arch");
        QTest::newRow("pair") << QStringList{"0x1e2ca069", "0x6ba00477"} << true << 22u << "B";
        // The TAP is found with its length and name, but "Gone" is not in "TargetArchs", so
        // hasJtagIdCode() is false. The two methods can disagree.
        QTest::newRow("architecture not listed") << QStringList{"0x0000abcd"} << false << 5u << "Gone";
        QTest::newRow("exact") << QStringList{"0x4ba00477"} << true << 4u << "A";
        // As text, 0x4BA00477 differs from the entry 0x4ba00477. As a number it lies outside
        // 0x10000000-0x1fffffff and is caught by the full range at the end, which gives B with
        // length 9 instead of A with 4.
        QTest::newRow("exact is case-sensitive") << QStringList{"0x4BA00477"} << true << 9u << "B";
        // Both ends belong to the range; the next row checks the upper one.
        QTest::newRow("range low end") << QStringList{"0x10000000"} << true << 7u << "A";
        QTest::newRow("range high end") << QStringList{"0x1fffffff"} << true << 7u << "A";
        // Half of a pair does not match the pair's entry. 0x1e2ca069 then falls in the range of A,
        // which is listed before the full range, so the length is 7 and not 9.
        QTest::newRow("one of a pair alone") << QStringList{"0x1e2ca069"} << true << 7u << "A";
        // Each code alone would lie in the full range, but ranges are not applied to a pair.
        QTest::newRow("pair unknown") << QStringList{"0x1", "0x2"} << false << 0u << "";
        QTest::newRow("no codes") << QStringList{} << false << 0u << "";
    }

    void jtagIdentification()
    {
        QFETCH(QStringList, idCodes);
        QFETCH(uint, irLen);
        QFETCH(QString, arch);
        const VxpDeviceConfig& cfg = lookups();
        QTEST(cfg.hasJtagIdCode(idCodes), "known");
        QCOMPARE(cfg.findTargetByJtagIdCode(idCodes), qMakePair(irLen, arch));
        // An empty name marks the rows without a matching entry. The known column would not do,
        // since it is false for "Gone" too, where an entry is found and no exception is thrown.
        if (arch.isEmpty()) {
            try {
                cfg.findJtagTapIdCodes(idCodes);
                QFAIL("no exception");
            } catch (const Exception& e) {
                // The exception carries no text, so callers have to go by its code.
                QVERIFY(e.message.isEmpty());
                QCOMPARE(e.code, ErrorCode::NotFound);
            }
        } else {
            QCOMPARE(cfg.findJtagTapIdCodes(idCodes).value(QStringLiteral("Name")).toString(), arch);
        }
    }

    void kitNames_data()
    {
        QTest::addColumn<uint>("vid");
        QTest::addColumn<uint>("pid");
        QTest::addColumn<uint>("hwid");
        QTest::addColumn<QStringList>("kits");
        QTest::newRow("first PID") << 0x3F41u << 0x0110u << 1u << QStringList{"K1", "K2"};
        // PID 0x0111 with the same VID and hardware id is in two entries. The later one replaces
        // the list for that PID; 0x0110 keeps K1 and K2, as the row above shows.
        QTest::newRow("replaced by a later entry") << 0x3F41u << 0x0111u << 1u << QStringList{"K3"};
        // The lower 16 bits of the hardware id are used: 0x10001 becomes 0x0001. Ids in the file
        // are treated differently, as a VID above 16 bits is refused there.
        QTest::newRow("hardware id above 16 bits") << 0x3F41u << 0x0110u << 0x10001u << QStringList{"K1", "K2"};
        // The entry says "3f41", "0201" and "2". Numbers are hexadecimal with or without 0x, so
        // "0201" is 0x0201 and not 201.
        QTest::newRow("numbers without prefix") << 0x3F41u << 0x0201u << 2u << QStringList{"K4"};
        // This row and the next give the same empty list, so a caller cannot tell a kit without
        // names from one that is not listed.
        QTest::newRow("listed without kits") << 0x3F41u << 0x0300u << 3u << QStringList{};
        QTest::newRow("not listed") << 0x3F41u << 0x0110u << 0u << QStringList{};
    }

    void kitNames()
    {
        QFETCH(uint, vid);
        QFETCH(uint, pid);
        QFETCH(uint, hwid);
        // The columns are uint, so the ids are narrowed to the 16-bit parameters here. The
        // hardware id is passed in full, since the method itself has to reduce it.
        const QStringList* kits = lookups().getSuppKitNames(quint16(vid), quint16(pid), hwid);
        QVERIFY(kits);
        QTEST(*kits, "kits");
    }

    void kitNamesShareOneListPerEntry()
    {
        const VxpDeviceConfig& cfg = lookups();
        // Compares the pointers, not the contents. PIDs 0x0200 and 0x0201 come from one entry and
        // must lead to the same list object.
        QCOMPARE(cfg.getSuppKitNames(0x3F41, 0x0200, 2), cfg.getSuppKitNames(0x3F41, 0x0201, 2));
        QVERIFY(cfg.getSuppKitNames(0x3F41, 0x0110, 1) != cfg.getSuppKitNames(0x3F41, 0x0111, 1));
    }

    // What the selectors can show: kits of entries a later one replaced
    // for some of their PIDs included, each name once.
    void allKitNamesAndArchs()
    {
        const VxpDeviceConfig& cfg = lookups();
        // K1 and K2 stay because their entry still serves PID 0x0110. The entry with an empty list
        // adds nothing.
        QCOMPARE(cfg.getAllKitNames(), (QStringList{"K1", "K2", "K3", "K4"}));
        // "Presence" is in "TargetArchs" but in no probe's "Targets", and it is not part of the
        // result.
        QCOMPARE(cfg.getAllSupportedArchs(), (QStringList{"A", "B"}));
    }

    // These tables do not come from the file, and the restrictions are the same for whatever name
    // is passed.
    void fixedTables()
    {
        const VxpDeviceConfig& cfg = lookups();
        const QString any = QStringLiteral("anything");
        QCOMPARE(cfg.getSFlashRestrictions(any), (QList<uint>{0, 1, 2, 3}));
        // Turning a level into its description and back must give the same level, so the four
        // descriptions have to differ from each other.
        for (uint level : cfg.getSFlashRestrictions(any))
            QCOMPARE(cfg.getSFlashRestrictionByDesc(any, cfg.getSFlashRestrictionDesc(any, level)), level);
        QCOMPARE(cfg.getSFlashRestrictionDesc(any, 2),
                 QStringLiteral("Erase/Program USER/TOC/KEY, Program NAR allowed"));
        QCOMPARE(cfg.getSFlashRestrictionDesc(any, 4), QStringLiteral("Unknown restriction"));
        // An unknown description reads as level 0, which is also a valid level; the result does
        // not show that the text was unknown.
        QCOMPARE(cfg.getSFlashRestrictionByDesc(any, QStringLiteral("Erase everything")), 0u);

        QCOMPARE(cfg.getAccessPortName(QStringLiteral("cm4_ap")), QStringLiteral("CM4"));
        QCOMPARE(cfg.getAccessPortName(QStringLiteral("sys_ap")), QStringLiteral("SYS_AP"));
        // A port without an entry in the table is shown under its own name.
        QCOMPARE(cfg.getAccessPortName(QStringLiteral("x_ap")), QStringLiteral("x_ap"));
    }
};

// Supplies a main() with a QCoreApplication and no GUI. The moc file is included below because a
// class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstDeviceConfig)
#include "tst_deviceconfig.moc"
