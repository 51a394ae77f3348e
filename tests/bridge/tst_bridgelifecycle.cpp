// The bridge front and the library's life in the worker: requests and
// commands, initialisation and its failures, release, restart on the
// library's demand, the library's log lines and the version report.

#include "bridgefixture.h"

#include "bridge/vxbridgecommands.h"
#include "model/ivxcommand.h"
#include "model/vxcontroller.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

// Exercises the bridge front and its worker against a simulated library. A typical test loads a
// simulated bus, builds a Harness, sends requests through its front and then compares two records:
// the recorder in the harness, which holds what the front reported, and the journal, which holds
// the calls the library received. The bus is loaded before the harness starts, because the library
// reads its probes and planned failures from there. Requests are answered asynchronously, so a
// check waits for a named entry or calls settle() first, above all when it asserts that something
// did not happen.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

using namespace BridgeFixture;
using namespace Vexmor::VxBridgeModel;
using Vexmor::Model::GetVersionCmd;
using Vexmor::Model::IVxCommand;
using Vexmor::Model::VxController;

namespace {

// Two plain probes that open and can be monitored.
const QByteArray TwoProbes = R"({
  "probes": [
    { "name": "Tarrik3-A", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101", "serial": "A",
      "firmware": { "version": "2.7.918" }, "interfaces": ["swd", "power_control", "power_monitor"],
      "power_control": { "voltage_control": true, "continuous": true, "min_mv": 1500, "max_mv": 5000 },
      "power_monitor": { "voltage_mv": 3300 } },
    { "name": "Tarrik3-B", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101", "serial": "B",
      "firmware": { "version": "2.7.918" }, "interfaces": ["swd"] }
  ]
})";

// Compared both as a bare status message and, wrapped in quotes, as part of a recorded "status
// Failed '...'" entry.
const QString NotInitialised = QStringLiteral("VxBridge not initialized!");

// Searches from the end, so with several matches the last one counts. Gives an empty string when
// the entry is absent or is the final one, which makes a comparison with a real call name fail
// instead of reading past the list.
QString entryAfter(const QStringList& lines, const QString& first)
{
    const int at = lines.lastIndexOf(first);
    return at >= 0 && at + 1 < lines.size() ? lines.at(at + 1) : QString();
}

} // namespace

class TstBridgeLifecycle : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, and a failure here keeps the tests from running. The
    // firmware installed here is shared, so a test that alters the version file puts it back at
    // its end.
    void initTestCase()
    {
        QVERIFY(installDeviceConfig(QStringLiteral("warn")));
        QVERIFY(installFirmware());
    }

    // Qt Test calls this after each test function and each data row, also when a check returned
    // early, so no worker of one case lives on into the next.
    void cleanup() { m_h.reset(); }

    // Pins the values of a default-constructed VxBridgeTimings, so a changed default shows up
    // here. The ul suffix gives the literals the type of the two fields they are compared with.
    void productTimings()
    {
        const VxBridgeTimings product;
        QCOMPARE(product.powerPollMs, 2000);
        QCOMPARE(product.powerRetryMs, 15000);
        QCOMPARE(product.powerSettleMs, 700ul);
        QCOMPARE(product.restartPauseMs, 2000ul);
    }

    // Each row pairs a command with the one front signal it must emit and the exact arguments. The
    // signal is kept as SIGNAL() text because its signature differs from row to row, and the
    // voltages are written as 3300u and 1800u to match the uint parameter.
    void commandsMakeOneRequest_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariantList>("arguments");
        QTest::newRow("init") << "init" << QByteArray(SIGNAL(initVxBridgeLibraryMsg())) << QVariantList{};
        QTest::newRow("stop monitor") << "stop" << QByteArray(SIGNAL(stopPowerMonitorMsg(QString, QString)))
                                      << QVariantList{"Tarrik3-A", "action_connect"};
        QTest::newRow("upgrade") << "upgrade" << QByteArray(SIGNAL(upgradeFirmwareMsg(QString)))
                                 << QVariantList{"Tarrik3-A"};
        QTest::newRow("toggle power") << "toggle" << QByteArray(SIGNAL(togglePowerMsg(QString, uint)))
                                      << QVariantList{"Tarrik3-A", 3300u};
        QTest::newRow("set voltage") << "voltage" << QByteArray(SIGNAL(setVoltageMsg(QString, uint)))
                                     << QVariantList{"Tarrik3-A", 1800u};
        QTest::newRow("start monitor") << "start" << QByteArray(SIGNAL(startPowerMonitorMsg(QString)))
                                       << QVariantList{"Tarrik3-A"};
        QTest::newRow("version") << "version" << QByteArray(SIGNAL(getVersionMsg())) << QVariantList{};
    }

    // The harness is built but start() is not called: the subject is the step from command to
    // front signal, not what the worker makes of it.
    void commandsMakeOneRequest()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);
        QVERIFY(loadBus(TwoProbes));
        m_h = std::make_unique<Harness>();
        const QSharedPointer<VxBridgeModel> bridge = m_h->front;

        // The "upgrade" row matches no branch below, so cmd stays null and that null later selects
        // the shared upgrade command. A new row without a branch here would silently run the
        // upgrade as well.
        std::unique_ptr<IVxCommand> cmd;
        if (command == "init")
            cmd = std::make_unique<InitLibraryCmd<VxBridgeModel>>(bridge);
        else if (command == "stop")
            cmd = std::make_unique<StopPowerMonitorCmd<VxBridgeModel>>(bridge, "Tarrik3-A", "action_connect");
        else if (command == "toggle")
            cmd = std::make_unique<TogglePowerCmd<VxBridgeModel>>(bridge, "Tarrik3-A", 3300);
        else if (command == "voltage")
            cmd = std::make_unique<SetVoltageCmd<VxBridgeModel>>(bridge, "Tarrik3-A", 1800);
        else if (command == "start")
            cmd = std::make_unique<StartPowerMonitorCmd<VxBridgeModel>>(bridge, "Tarrik3-A");
        else if (command == "version")
            cmd = std::make_unique<GetVersionCmd<VxBridgeModel>>(bridge);

        // The upgrade command lives in the window's queue, shared.
        auto upgrade = QSharedPointer<UpgradeFirmwareCmd<VxBridgeModel>>::create(bridge, "Tarrik3-A");
        QCOMPARE(upgrade->getDeviceName(), QStringLiteral("Tarrik3-A"));

        // The spy must exist before the command runs. No event loop turns between execute() and
        // the count, so the signal has to be emitted within execute() itself.
        QSignalSpy requests(bridge.data(), signal.constData());
        VxController controller;
        // The two kinds go through different overloads: a raw pointer, with cmd still owned by
        // this function, and a shared pointer for the queued upgrade.
        if (cmd)
            controller.execute(cmd.get());
        else
            controller.execute(upgrade);
        QCOMPARE(requests.count(), 1);
        QCOMPARE(requests.first(), arguments);
        // The command carries no result of its own, whichever kind was run.
        QVERIFY(!(cmd ? cmd->getResult() : upgrade->getResult()).isValid());
    }

    // The placeholder reaches the window before any probe the library reports
    // during its start, and the library is set up as its interface asks.
    void placeholderComesFirst()
    {
        QVERIFY(loadBus(TwoProbes));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        // Tarrik3-B is the last probe on the bus, so once it has arrived the list of arrivals
        // compared next is complete.
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-B"));
        QCOMPARE(m_h->rec.entries("connected"),
                 (QStringList{"connected None", "connected Tarrik3-A", "connected Tarrik3-B"}));
        QVERIFY(m_h->rec.statuses().isEmpty());
        // Only the first four calls are compared, as opening the probes adds more. Both callbacks
        // have to be set before init, or arrivals and log lines produced during init would be
        // lost.
        QCOMPARE(journal().mid(0, 4), (QStringList{"createVxBridge()", "setConnectCallback(set)",
                                                   "setLogCallback(set, 5)", "init(229, 0)"}));
    }

    // The library column is a JSON fragment that the test pastes into its bus document. The
    // released column differs because a failed creation leaves no object to release, while a
    // failed init leaves one that must be.
    void failedInitialisation_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ErrorCode>("code");
        QTest::addColumn<bool>("released");
        QTest::newRow("cannot create") << QByteArray(R"({"fail": {"createVxBridge": true}})")
                                       << "Cannot create VxBridge!" << ErrorCode::BridgeCreateFailed << false;
        QTest::newRow("cannot initialise") << QByteArray(R"({"fail": {"init": -1}})")
                                           << "Cannot initialize VxBridge library!"
                                           << ErrorCode::BridgeOperationFailed << true;
    }

    // No placeholder, and every later request that needs the library says it
    // is not there, without calling it.
    void failedInitialisation()
    {
        QFETCH(QByteArray, library);
        QFETCH(QString, message);
        QFETCH(ErrorCode, code);
        QFETCH(bool, released);
        // For the second row this builds {"library": {"fail": {"init": -1}}, "probes": [...]}. The
        // probe is there so that a wrongly reported arrival would have something to report.
        QVERIFY(loadBus(R"({"library": )" + library + R"(, "probes": [{"name": "Tarrik3-A", "vid": 1, "pid": 2}]})"));
        m_h = std::make_unique<Harness>();
        m_h->front->initVxBridgeLibrary();
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.statuses().size(), 1);
        QCOMPARE(m_h->rec.statuses().first().status, OperationStatus::Failed);
        QCOMPARE(m_h->rec.statuses().first().message, message);
        QCOMPARE(m_h->rec.statuses().first().code, code);
        QVERIFY(m_h->rec.connected().isEmpty());
        QCOMPARE(journal().contains("release()"), released);
        // Taken once the worker is idle. The same size at the end shows that none of the requests
        // below reached the library.
        const int libraryCalls = journal().size();

        m_h->rec.clear();
        m_h->front->togglePower("Tarrik3-A", 3300);
        m_h->front->setVoltage("Tarrik3-A", 3300);
        m_h->front->startPowerMonitor("Tarrik3-A");
        m_h->front->upgradeFirmware("Tarrik3-A");
        // Five requests are sent but four failures are expected: stopping a monitor without a
        // library stays silent, with neither a failure nor a PowerMonitorStopped for its origin.
        m_h->front->stopPowerMonitor("Tarrik3-A", "origin");
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.statuses().size(), 4);
        for (const Status& s : m_h->rec.statuses()) {
            QCOMPARE(s.status, OperationStatus::Failed);
            QCOMPARE(s.message, NotInitialised);
            QCOMPARE(s.code, ErrorCode::BridgeNotInitialized);
        }
        QVERIFY(!m_h->rec.has("status PowerMonitorStopped 'origin'"));
        // With no library to ask, the version line falls back to zeros instead of being left out.
        QCOMPARE(m_h->rec.versions().last().first(), QStringLiteral("vxbridge version: 0.0.0.0"));
        QCOMPARE(journal().size(), libraryCalls);
    }

    // A second initialisation refuses and releases the running library: the
    // monitor that ran on it stops with it, and nothing calls the library
    // afterwards until an initialisation succeeds again.
    void secondInitialisationReleasesLibrary()
    {
        QVERIFY(loadBus(TwoProbes));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        m_h->front->startPowerMonitor("Tarrik3-A");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        // Three readings show that the monitor is polling repeatedly, so the second initialisation
        // really meets a running monitor and not just its first reading.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("powered Tarrik3-A Powered 3300") >= 3; }));

        m_h->front->initVxBridgeLibrary();
        QVERIFY(m_h->rec.waitFor("status Failed 'VxBridge is already initialized!'"));
        QCOMPARE(m_h->rec.statuses().last().code, ErrorCode::BridgeAlreadyInitialized);
        QVERIFY(m_h->settle());
        QTest::qWait(100); // many poll intervals
        // A poll that outlived the library would add an entry behind release(). Being the last
        // entry after the wait shows that the monitor went with it.
        QCOMPARE(journal().last(), QStringLiteral("release()"));

        m_h->rec.clear();
        m_h->front->togglePower("Tarrik3-A", 3300);
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.entries("status"), QStringList{"status Failed '" + NotInitialised + "'"});
        QCOMPARE(journal().last(), QStringLiteral("release()"));

        // The refusal left no library, so this initialisation counts as a first one and succeeds
        // on the same front and worker.
        QVERIFY(m_h->start());
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-B"));
    }

    // A line with a known level and a CR LF end is shown with "[VxBridge] " put after the colon
    // and the line end cut off; other lines pass unchanged. "Warn : probe is warm" keeps its blank
    // before the colon. Arrival and removal reports that name a device are dropped.
    void libraryLogLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("shown"); // empty: nothing reaches the log view
        QTest::newRow("arrival report") << QByteArray("Info: Connected Tarrik3-A\r\n") << "";
        QTest::newRow("removal report") << QByteArray("Info: Disconnected Tarrik3-A\r\n") << "";
        // Without a device name behind it, the word is no arrival report, so the line must be
        // shown.
        QTest::newRow("arrival word alone") << QByteArray("Info: Connected\r\n") << "Info: [VxBridge] Connected";
        QTest::newRow("warning") << QByteArray("Warn: probe is warm\r\n") << "Warn: [VxBridge] probe is warm";
        QTest::newRow("blank before colon") << QByteArray("Warn : probe is warm\r\n")
                                            << "Warn : [VxBridge] probe is warm";
        QTest::newRow("debug") << QByteArray("Debug: opened\r\n") << "Debug: [VxBridge] opened";
        QTest::newRow("other error") << QByteArray("Error: Error = flash busy\r\n")
                                     << "Error: [VxBridge] Error = flash busy";
        // The demand for a restart is shown as a warning: the level changes from "Error:" to "Warn
        // :", and "Error =" goes together with the blanks behind it. The row above shows that
        // another error keeps both.
        QTest::newRow("restart request")
            << QByteArray("Error: Error =   The VxBridge must be restarted to get 'Tarrik3-A' device operable\r\n")
            << "Warn : [VxBridge] The VxBridge must be restarted to get 'Tarrik3-A' device operable";
        // This row and the next two each miss one condition, the full CR LF or a known level, and
        // so come through byte for byte, line feed included.
        QTest::newRow("no line end") << QByteArray("Warn: probe is warm") << "Warn: probe is warm";
        QTest::newRow("line feed only") << QByteArray("Warn: probe is warm\n") << "Warn: probe is warm\n";
        QTest::newRow("unknown level") << QByteArray("Trace: step\r\n") << "Trace: step\r\n";
        // Text put through chained QString::arg calls would have its own %1 and %2 replaced; they
        // must arrive as written.
        QTest::newRow("placeholders in the text") << QByteArray("Info: %1 of %2 at 100%\r\n")
                                                  << "Info: [VxBridge] %1 of %2 at 100%";
        // The two bytes form one UTF-8 character; read as Latin-1 they would turn into two.
        QTest::newRow("utf-8") << QByteArray("Info: Sonde \xc3\xbc\r\n") << QString::fromUtf8("Info: [VxBridge] Sonde \xc3\xbc");
    }

    void libraryLogLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QVERIFY(loadBus(TwoProbes));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        // Log lines from the start must have arrived before the recorder is cleared, or they would
        // mix with those of the row.
        QVERIFY(m_h->settle());
        m_h->rec.clear();

        // This marker has no level and no line end, so it passes unchanged. It is sent after the
        // tested line, and its arrival therefore proves that the tested line was dealt with, even
        // when that line is dropped.
        const QByteArray end = "end of case";
        // Each row passes the same level argument, so the differences in the result come from the
        // text of the line alone.
        QCOMPARE(int(vxbsim_emitLog(VxBridgeLogError, line.constData())), int(VxBridgeOk));
        QCOMPARE(vxbsim_emitLog(VxBridgeLogError, end.constData()), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("log " + end));
        const QStringList expected = shown.isEmpty() ? QStringList{end} : QStringList{shown, end};
        QCOMPARE(m_h->rec.logs(), expected);
    }

    // Every probe of the old library leaves, the library is made afresh, and
    // the probes arrive again through the new one; the probe that asked for
    // the restart opens then.
    void restartOnLibraryDemand()
    {
        QVERIFY(loadBus(TwoProbes));
        // Results are used up one per attempt to open: the first open of B demands a restart, and
        // the next one, through the new library, succeeds. The probe is changed after loadBus
        // because it must already be on the bus.
        QVERIFY(updateProbe("Tarrik3-B", R"({"open_results": [-24]})"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("connected Tarrik3-B") == 1; }));
        QVERIFY(m_h->settle());

        // The trace keeps entries of different kinds in one order, so it shows how arrivals and
        // removals interleave, which separate lists could not.
        QStringList arrivalsAndRemovals;
        for (const QString& e : m_h->rec.trace()) {
            if (e.startsWith("connected ") || e.startsWith("disconnected "))
                arrivalsAndRemovals << e;
        }
        // B is reported as removed although it was never reported as connected, since its first
        // open failed. The placeholder comes again before the probes of the new library.
        QCOMPARE(arrivalsAndRemovals,
                 (QStringList{"connected None", "connected Tarrik3-A", "disconnected Tarrik3-A",
                              "disconnected Tarrik3-B", "connected None", "connected Tarrik3-A",
                              "connected Tarrik3-B"}));
        QVERIFY(m_h->rec.statuses().isEmpty());

        const QStringList calls = journal();
        // One release is counted while the harness still lives; its destruction would add another.
        // The new library must be created directly after it, with no call in between.
        QCOMPARE(calls.count("release()"), 1);
        QCOMPARE(entryAfter(calls, "release()"), QStringLiteral("createVxBridge()"));
    }

    // Each device name gets ten restarts; its eleventh demand fails at once.
    // Another name keeps a budget of its own.
    void restartBudgetPerDevice()
    {
        // A has eleven demands lined up: the first ten each cost one restart, the eleventh finds
        // the budget spent, and the list is then empty. B starts absent so that its own demand
        // does not mix into the count of ten.
        QVERIFY(loadBus(TwoProbes));
        QVERIFY(updateProbe("Tarrik3-A", R"({"open_results": [-24, -24, -24, -24, -24, -24, -24, -24, -24, -24, -24]})"));
        QVERIFY(updateProbe("Tarrik3-B", R"({"present": false, "open_results": [-24]})"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        const QString exhausted = "Failed to open device {Tarrik3-A} after trying to reinitialize vxbridge";
        QVERIFY(m_h->rec.waitFor("log " + exhausted));
        QVERIFY(m_h->settle());
        QCOMPARE(journal().count("release()"), 10);
        QCOMPARE(m_h->rec.count("log " + exhausted), 1);
        QVERIFY(!m_h->rec.connectedProbe("Tarrik3-A"));
        // Running out of restarts is reported in the log only, once, and not as a failed status.
        QVERIFY(m_h->rec.statuses().isEmpty());

        // A's ten restarts are already used, so an eleventh release is possible only if B is
        // counted separately.
        QCOMPARE(vxbsim_arrive("Tarrik3-B"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-B"));
        QVERIFY(m_h->settle());
        QCOMPARE(journal().count("release()"), 11);
        // The restart B asked for brought A back, which opens now.
        QVERIFY(m_h->rec.connectedProbe("Tarrik3-A"));
    }

    // A restart whose new library cannot start leaves no library behind: the
    // retry of a postponed monitor start stops with the old one, and every
    // request reports the missing library.
    void failedRestartLeavesNoLibrary()
    {
        QVERIFY(loadBus(TwoProbes));
        // Unlike open_results, this failure does not wear off: B can never be opened, and its
        // monitor start is postponed again and again.
        QVERIFY(updateProbe("Tarrik3-B", R"({"fail": {"openDevice": -1}})"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        m_h->front->startPowerMonitor("Tarrik3-B");
        // Three postponements show that the retry is repeating by itself, which is what has to end
        // together with the library.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("status PowerMonitorStartPostponed ''") >= 3; }));

        // The bus changes under the running library: B still cannot be
        // opened, a new probe asks for a restart, and the next library start fails.
        QVERIFY(loadBus(R"({
          "library": { "fail": { "init": -1 } },
          "probes": [
            { "name": "Tarrik3-R", "vid": 1, "pid": 2, "open_results": [-24] },
            { "name": "Tarrik3-A", "vid": 1, "pid": 2 },
            { "name": "Tarrik3-B", "vid": 1, "pid": 2, "fail": { "openDevice": -1 } }
          ]
        })"));
        QVERIFY(m_h->rec.waitFor("status Failed 'Cannot initialize VxBridge library!'"));
        QVERIFY(m_h->settle());
        QTest::qWait(100); // many retry intervals
        // The failed init is itself followed by a release. A surviving retry would try to open B
        // again and leave an entry behind it.
        QCOMPARE(journal().last(), QStringLiteral("release()"));

        // The start of B's monitor was postponed while a library was there; without one it is
        // refused at once, like the power request.
        m_h->rec.clear();
        m_h->front->startPowerMonitor("Tarrik3-B");
        m_h->front->togglePower("Tarrik3-A", 3300);
        QVERIFY(m_h->settle());
        const QString refused = "status Failed '" + NotInitialised + "'";
        QCOMPARE(m_h->rec.entries("status"), (QStringList{refused, refused}));
        QCOMPARE(journal().last(), QStringLiteral("release()"));
    }

    // The front's destructor waits for the request that runs; the worker then
    // releases the library.
    void destroyingFrontWaitsForRunningRequest()
    {
        QVERIFY(loadBus(TwoProbes));
        // The upgrade takes long enough to be still running when the front is destroyed.
        QVERIFY(updateProbe("Tarrik3-A", R"({"upgrade_ms": 300})"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        m_h->front->upgradeFirmware("Tarrik3-A");
        // Waiting for the started status makes sure the worker is inside the request; destroyed
        // earlier, the front might have nothing to wait for.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.entries("status UpgradeStarted").size() == 1; }));
        m_h.reset();

        // The journal outlives the harness, so it can be read after the reset. The upgrade must
        // have finished and closed its device before the release that ends the list.
        const QStringList calls = journalFrom(journal(), "openDevice(\"Tarrik3-A\")");
        QVERIFY(calls.size() >= 3);
        QVERIFY(calls.at(1).startsWith("upgradeFirmware("));
        QCOMPARE(calls.at(2), QStringLiteral("closeDevice()"));
        QCOMPARE(calls.last(), QStringLiteral("release()"));
    }

    // The version comes from the library, the firmware line from a file on disk. A library
    // document without a version reports 3.1.0.42. The file column can hold an optional because
    // that type is declared as a metatype at the top.
    void versionReport_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<std::optional<QByteArray>>("file"); // none: the file is missing
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("shipped") << QByteArray(R"({"version": "4.5.6.7"})") << std::optional<QByteArray>("2.7.918")
                                 << QStringList{"vxbridge version: 4.5.6.7", "Tarrik3 FW version: 2.7.918"};
        // The content of the file is shown untrimmed, so a trailing line feed ends up in the
        // report.
        QTest::newRow("line end kept") << QByteArray("{}") << std::optional<QByteArray>("2.1.878\n")
                                       << QStringList{"vxbridge version: 3.1.0.42", "Tarrik3 FW version: 2.1.878\n"};
        QTest::newRow("no version file") << QByteArray("{}") << std::optional<QByteArray>()
                                         << QStringList{"vxbridge version: 3.1.0.42", "Tarrik3 FW version: N/A"};
    }

    void versionReport()
    {
        QFETCH(QByteArray, library);
        QFETCH(std::optional<QByteArray>, file);
        QFETCH(QStringList, expected);
        // An empty optional still has to leave a version file in place, because QFile::remove
        // returns false when there is none to remove.
        QVERIFY(installFirmware(file));
        if (!file)
            QVERIFY(QFile::remove(versionFile()));
        QVERIFY(loadBus(R"({"library": )" + library + "}"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.versions().last(), expected);
        // Puts the usual version file back, as the row may have changed or removed it.
        QVERIFY(installFirmware());
    }

    // A directory in place of the version file makes a path that exists but cannot be read as a
    // file, a different case from the missing file above. The file has to go first, since mkpath
    // cannot create a directory over it.
    void unreadableVersionFileReadsNotAvailable()
    {
        QVERIFY(installFirmware());
        QVERIFY(QFile::remove(versionFile()));
        QVERIFY(QDir().mkpath(versionFile()));
        QVERIFY(loadBus("{}"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.versions().last().last(), QStringLiteral("Tarrik3 FW version: N/A"));
        // The directory must be gone before a version file can be written at the same path again.
        QVERIFY(QDir(versionFile()).removeRecursively());
        QVERIFY(installFirmware());
    }

private:
    // Built anew by each test that needs one and null in between. A test may reset it early to
    // watch the shutdown; the reset in cleanup() then does nothing.
    std::unique_ptr<Harness> m_h;
};

// Supplies main() with a QCoreApplication, which gives the tests an event loop without needing a
// display. The moc include after it is required because a class with Q_OBJECT is defined in this
// source file.
QTEST_GUILESS_MAIN(TstBridgeLifecycle)
#include "tst_bridgelifecycle.moc"
