// Probe firmware upgrades: asked for by the window, demanded by the probe
// when it is opened, written into a bootloader, and failing in every way the
// library or the installation can make them fail.

#include "bridgefixture.h"

#include <QtTest>

using namespace BridgeFixture;
using Param = Vexmor::Model::ProbeItem::Param;

namespace {

// Only Tarrik3-U is on the bus at the start; the other two are marked not present and join when a
// test calls vxbsim_arrive. Tarrik3-U has 2.6.840, older than the 2.7.918 it carries after an
// upgrade, so the upgrade is recommended for it.
const QByteArray Bus = R"({"probes": [
  { "name": "Tarrik3-U", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101", "serial": "U",
    "firmware": { "version": "2.6.840" }, "interfaces": ["swd", "power_control", "power_monitor"],
    "power_monitor": { "voltage_mv": 3300 }, "upgrade_ms": 0 },
  { "name": "Tarrik Bootloader-AB12", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0102", "present": false,
    "firmware": { "version": "0.0.0" }, "upgrade_ms": 0 },
  { "name": "Tarrik3-D", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101", "present": false,
    "firmware": { "version": "1.0.0", "requires_upgrade": true }, "interfaces": ["swd"], "upgrade_ms": 0 }
]})";

// What the window follows of an upgrade: statuses, progress, status-bar
// messages and the worker's own log lines (the library's lines come on a
// thread of its own, in an order of their own).
QStringList upgradeTrace(const Recorder& rec)
{
    QStringList out;
    // The prefix "status" has no blank after it, so it keeps both the "status ..." and the
    // "statusMessage ..." entries. Others, such as "connected Tarrik3-U", are dropped.
    for (const QString& e : rec.trace()) {
        const bool workerLog = e.startsWith("log ") && !e.contains("[VxBridge]");
        if (workerLog || e.startsWith("status") || e.startsWith("startProgress") || e.startsWith("stopProgress"))
            out << e;
    }
    return out;
}

// Builds the expected trace of a good run in order: seven entries for an ordinary probe, five for
// a bootloader, which lacks the two "status" entries. The callers cut their traces to these
// lengths, so a new line here changes their mid() counts too.
QStringList succeeded(const QString& device, bool bootloader)
{
    QStringList t;
    if (!bootloader)
        t << "status UpgradeStarted 'Upgrading Firmware of '" + device + "''";
    t << "log Info : Upgrading Firmware of '" + device + "'"
      << "startProgress Upgrading Firmware 0 0";
    if (!bootloader)
        t << "status UpgradeFinished ''";
    t << "statusMessage Success 'Firmware of '" + device + "' upgraded successfully' 3000"
      << "log Info : Firmware of '" + device + "' upgraded successfully"
      << "stopProgress Upgrading Firmware";
    return t;
}

} // namespace

class TstBridgeUpgrade : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(installDeviceConfig(QStringLiteral("warn"))); }

    // Qt Test runs this before each test function and before each data row, so the rows of
    // upgradeFails, which break the image or the probe, do not build on one another. The firmware
    // and the bus are in place before the harness is made.
    void init()
    {
        QVERIFY(installFirmware());
        QVERIFY(loadBus(Bus));
        m_h = std::make_unique<Harness>();
    }

    // Runs after a failed check as well, so the harness of one test is gone before init() prepares
    // the next.
    void cleanup() { m_h.reset(); }

    // The window's upgrade; a request made meanwhile waits for it, and the
    // probe comes back with the shipped firmware.
    void upgradeAskedFor()
    {
        QVERIFY(m_h->start());
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-U"));
        QVERIFY(m_h->rec.connectedProbe("Tarrik3-U")->getParam(Param::FwUpgradeRecommended).toBool());
        // Settling before the clear keeps late entries of the first connection out of the trace.
        // The clear itself is needed because the same "connected Tarrik3-U" is awaited again
        // below.
        QVERIFY(m_h->settle());
        m_h->rec.clear();

        m_h->front->upgradeFirmware("Tarrik3-U");
        // Sent without waiting for the upgrade, so that it is pending while the firmware is
        // written. That PowerToggled is the last status shows that the upgrade was not interrupted
        // by it.
        m_h->front->togglePower("Tarrik3-U", 3300);
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-U"));
        QVERIFY(m_h->settle());

        // The trace goes on after the seven entries with the probe's return and the power request,
        // hence the cut.
        QCOMPARE(upgradeTrace(m_h->rec).mid(0, 7), succeeded("Tarrik3-U", false));
        QCOMPARE(m_h->rec.entries("status").last(), QStringLiteral("status PowerToggled ''"));
        const ProbeItem back = *m_h->rec.connectedProbe("Tarrik3-U");
        QVERIFY(!back.getParam(Param::FwUpgradeRecommended).toBool());
        // The old version in the disconnect line and the new one in the connect line show that the
        // probe left and was discovered afresh.
        QVERIFY(m_h->rec.logs().contains("Info: Disconnected - Tarrik3-U  FW Version  2.6.840"));
        QVERIFY(m_h->rec.logs().contains("Info: Connected - Tarrik3-U  FW Version  2.7.918"));
        // The journal shows which image the library was handed, and the probe's own state shows
        // that the version changed there and not just in the window.
        QVERIFY(journal().contains("upgradeFirmware(\"" + imageFile() + "\")"));
        QCOMPARE(probeState("Tarrik3-U").value("firmware").toObject().value("version").toString(),
                 QStringLiteral("2.7.918"));
    }

    // A bootloader gets the same lines and progress, but none of the states
    // that switch the window into its upgrade states.
    void bootloaderUpgrade()
    {
        QVERIFY(m_h->start());
        QCOMPARE(vxbsim_arrive("Tarrik Bootloader-AB12"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("connected Tarrik Bootloader-AB12"));
        QVERIFY(m_h->settle());
        m_h->rec.clear();

        m_h->front->upgradeFirmware("Tarrik Bootloader-AB12");
        QVERIFY(m_h->rec.waitFor("connected Tarrik Bootloader-AB12"));
        QCOMPARE(upgradeTrace(m_h->rec).mid(0, 5), succeeded("Tarrik Bootloader-AB12", true));
        // Searches the whole record, so an upgrade status that came after the five compared
        // entries would be found too.
        QVERIFY(m_h->rec.entries("status Upgrade").isEmpty());
    }

    // A probe that answers its open with "upgrade first" is not reported but
    // upgraded at once, and reported when it comes back.
    void upgradeDemandedByProbe()
    {
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        m_h->rec.clear();
        // No upgradeFirmware() call follows: the arrival alone has to set the upgrade off.
        QCOMPARE(vxbsim_arrive("Tarrik3-D"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-D"));
        QVERIFY(m_h->settle());

        // The worker logs the connection with the old version even though it does not report the
        // probe yet.
        QCOMPARE(upgradeTrace(m_h->rec).first(), QStringLiteral("log Info: Connected - Tarrik3-D  FW Version  1.0.0"));
        const QStringList trace = m_h->rec.trace();
        // This compares positions only; that the UpgradeFinished entry exists at all is settled by
        // the comparison of seven entries below. The count of one shows that the probe was not
        // also reported with its old firmware.
        QVERIFY(trace.indexOf("status UpgradeFinished ''") < trace.indexOf("connected Tarrik3-D"));
        QCOMPARE(m_h->rec.count("connected Tarrik3-D"), 1);
        // Entry 0 is the connection line checked above, so the upgrade's own seven entries start
        // at 1.
        QCOMPARE(upgradeTrace(m_h->rec).mid(1, 7), succeeded("Tarrik3-D", false));
        QVERIFY(!m_h->rec.connectedProbe("Tarrik3-D")->getParam(Param::FwUpgradeRecommended).toBool());
    }

    // A probe that demands an upgrade and then throws when it is opened for
    // it: the automatic upgrade fails like a refused open, before anything
    // says it started, and the worker goes on serving.
    void demandedUpgradeWhoseOpenThrows()
    {
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        // The results are used up one per open: the open at discovery gets -23, which demands the
        // upgrade, and the second open, made for that upgrade, throws.
        QVERIFY(updateProbe("Tarrik3-D", R"({"open_results": [-23, {"throw": "USB transfer failed"}]})"));
        m_h->rec.clear();
        QCOMPARE(vxbsim_arrive("Tarrik3-D"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("status Failed 'Cannot open device: Tarrik3-D'"));
        QVERIFY(m_h->settle());

        // Compared uncut, so a start status, a progress entry or a second failure would break it.
        QCOMPARE(upgradeTrace(m_h->rec),
                 (QStringList{"log Info: Connected - Tarrik3-D  FW Version  1.0.0", "log Cannot open device: Tarrik3-D",
                              "status Failed 'Cannot open device: Tarrik3-D'"}));
        QCOMPARE(m_h->rec.statuses().last().code, ErrorCode::DeviceOpenFailed);
        QVERIFY(!m_h->rec.connectedProbe("Tarrik3-D"));

        // The request goes to the other probe, which shows that the worker outlived the exception
        // whatever state Tarrik3-D is in.
        m_h->front->togglePower("Tarrik3-U", 3300);
        QVERIFY(m_h->rec.waitFor("status PowerToggled ''"));
        // Asked for again, the upgrade runs.
        m_h->front->upgradeFirmware("Tarrik3-D");
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-D"));
        QVERIFY(m_h->rec.has("status UpgradeFinished ''"));
    }

    // "setup" names the fault that upgradeFails() arranges, "trace" is the complete expected trace
    // and "code" the error code of the last status. A new setup name needs a branch there, since
    // an unknown one arranges nothing.
    void upgradeFails_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("trace");
        QTest::addColumn<ErrorCode>("code");
        // Failures before the write leave just a log line and a Failed status. Those during the
        // write have these three entries first, then the failure, then the end of the progress,
        // six in all.
        const QStringList started = {"status UpgradeStarted 'Upgrading Firmware of 'Tarrik3-U''",
                                     "log Info : Upgrading Firmware of 'Tarrik3-U'",
                                     "startProgress Upgrading Firmware 0 0"};
        const QString writeFailed = "Cannot upgrade firmware of device 'Tarrik3-U'";
        const QStringList notWritten = started + QStringList{"log " + writeFailed, "status Failed '" + writeFailed + "'",
                                                             "stopProgress Upgrading Firmware"};
        QTest::newRow("library not initialised")
            << "no library" << "Tarrik3-U"
            << QStringList{"log VxBridge not initialized!", "status Failed 'VxBridge not initialized!'"}
            << ErrorCode::BridgeNotInitialized;
        QTest::newRow("no device name")
            << "" << ""
            << QStringList{"log Incorrect device name provided: ", "status Failed 'Incorrect device name provided: '"}
            << ErrorCode::InvalidInput;
        // An error code returned by the open is quoted in the message and gives
        // BridgeOperationFailed, whereas an exception, in the rows further down, names only the
        // device and gives DeviceOpenFailed.
        QTest::newRow("probe gone")
            << "open fails" << "Tarrik3-U"
            << QStringList{"log Error: Cannot open device 'Tarrik3-U' Err = -4",
                           "status Failed 'Error: Cannot open device 'Tarrik3-U' Err = -4'"}
            << ErrorCode::BridgeOperationFailed;
        QTest::newRow("library must restart")
            << "open needs restart" << "Tarrik3-U"
            << QStringList{"log Error: Cannot open device 'Tarrik3-U' Err = -24",
                           "status Failed 'Error: Cannot open device 'Tarrik3-U' Err = -24'"}
            << ErrorCode::BridgeOperationFailed;
        const QStringList openThrew = {"log Cannot open device: Tarrik3-U", "status Failed 'Cannot open device: Tarrik3-U'"};
        QTest::newRow("library throws at open") << "open throws" << "Tarrik3-U" << openThrew << ErrorCode::DeviceOpenFailed;
        QTest::newRow("library throws a non-standard exception at open")
            << "open throws other" << "Tarrik3-U" << openThrew << ErrorCode::DeviceOpenFailed;
        QTest::newRow("library throws while writing")
            << "write throws" << "Tarrik3-U" << notWritten << ErrorCode::BridgeOperationFailed;
        QTest::newRow("write fails") << "write fails" << "Tarrik3-U" << notWritten << ErrorCode::BridgeOperationFailed;
        QTest::newRow("image missing") << "no image" << "Tarrik3-U" << notWritten << ErrorCode::BridgeOperationFailed;
        QTest::newRow("image corrupt") << "bad image" << "Tarrik3-U" << notWritten << ErrorCode::BridgeOperationFailed;
        // The disconnect line comes last: the failed write is reported and its progress ended
        // before the loss of the probe is logged.
        QTest::newRow("probe pulled while writing")
            << "pulled" << "Tarrik3-U"
            << notWritten + QStringList{"log Info: Disconnected - Tarrik3-U  FW Version  2.6.840"}
            << ErrorCode::BridgeOperationFailed;
    }

    // Each failure is reported once, the progress ends when it had started,
    // nothing says the upgrade finished, and the worker serves the next request.
    void upgradeFails()
    {
        QFETCH(QString, setup);
        QFETCH(QString, device);
        QFETCH(QStringList, trace);
        QFETCH(ErrorCode, code);
        // For "no library" the harness is left unstarted, which is the fault itself.
        if (setup != "no library") {
            QVERIFY(m_h->start());
            QVERIFY(m_h->rec.waitFor("connected Tarrik3-U"));
        }
        // Faults are set only now, after the probe has been reported, because discovery opens the
        // probe too and would meet them first. The empty setup of the "no device name" row matches
        // no branch.
        if (setup == "open fails")
            QVERIFY(updateProbe("Tarrik3-U", R"({"fail": {"openDevice": -4}})"));
        else if (setup == "open needs restart")
            QVERIFY(updateProbe("Tarrik3-U", R"({"open_results": [-24]})"));
        else if (setup == "open throws")
            QVERIFY(updateProbe("Tarrik3-U", R"({"throw": {"openDevice": "USB transfer failed"}})"));
        else if (setup == "open throws other")
            QVERIFY(updateProbe("Tarrik3-U", R"({"throw": {"openDevice": 5}})"));
        else if (setup == "write throws")
            QVERIFY(updateProbe("Tarrik3-U", R"({"throw": {"upgradeFirmware": "USB transfer failed"}})"));
        else if (setup == "write fails")
            QVERIFY(updateProbe("Tarrik3-U", R"({"fail": {"upgradeFirmware": -1}})"));
        else if (setup == "no image")
            QVERIFY(QFile::remove(imageFile()));
        else if (setup == "bad image")
            QVERIFY(writeFile(imageFile(), "VXAC not a firmware image"));
        else if (setup == "pulled")
            QVERIFY(updateProbe("Tarrik3-U", R"({"upgrade_ms": 60000})"));
        QVERIFY(m_h->settle());
        m_h->rec.clear();

        m_h->front->upgradeFirmware(device);
        // The probe is removed only once the progress has started, that is after the open
        // succeeded; removed earlier, it would fail at the open. The upgrade_ms of 60000 keeps the
        // write going meanwhile.
        if (setup == "pulled") {
            QVERIFY(m_h->rec.waitFor("startProgress Upgrading Firmware 0 0"));
            QCOMPARE(vxbsim_remove("Tarrik3-U"), int(VxBridgeOk));
        }
        // A predicate is used because the failure text differs from row to row. The settle after
        // it lets in what follows the Failed status, such as the end of the progress.
        QVERIFY(m_h->rec.waitFor([this] { return !m_h->rec.entries("status Failed").isEmpty(); }));
        QVERIFY(m_h->settle());
        QCOMPARE(upgradeTrace(m_h->rec), trace);
        QCOMPARE(m_h->rec.statuses().last().code, code);

        // These two rows cannot serve another request: one has no library running, the other has
        // no probe left.
        if (setup == "no library" || setup == "pulled")
            return;
        // The faults are lifted first, as the power request has to open the same probe.
        QVERIFY(updateProbe("Tarrik3-U", R"({"fail": null, "throw": null, "open_results": []})"));
        m_h->front->togglePower("Tarrik3-U", 3300);
        QVERIFY(m_h->rec.waitFor("status PowerToggled ''"));
    }

    // The upgrade closes the monitored probe, and the monitor ends with it.
    void upgradeEndsMonitor()
    {
        QVERIFY(m_h->start());
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-U"));
        m_h->front->startPowerMonitor("Tarrik3-U");
        // The upgrade is requested only once the monitor is known to run; otherwise there would be
        // nothing for it to end.
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        m_h->front->upgradeFirmware("Tarrik3-U");
        QVERIFY(m_h->rec.waitFor("status UpgradeFinished ''"));
        QVERIFY(m_h->rec.has("powered Tarrik3-U Unknown 0"));
        QVERIFY(m_h->settle());
        QTest::qWait(100); // many poll intervals
        // Discovery of the returning probe reads its voltage once; only the poll sets modes.
        const QStringList sinceUpgrade = journalFrom(journal(), "upgradeFirmware(\"" + imageFile() + "\")");
        // Looks only at library calls from the upgrade onwards, because the poll made setMode
        // calls of its own before it. One surviving poll would add more within the wait above.
        QVERIFY2(sinceUpgrade.filter("setMode").isEmpty(), qPrintable(sinceUpgrade.join(", ")));
    }

private:
    // Made in init() and dropped in cleanup(), so each test and data row has its own.
    std::unique_ptr<Harness> m_h;
};

// Needs no display, as only a QCoreApplication is created. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstBridgeUpgrade)
#include "tst_bridgeupgrade.moc"
