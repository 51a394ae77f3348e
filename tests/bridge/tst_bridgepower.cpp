// Target power, output voltage and the power monitor: readings, switching,
// voltage setting, the monitor's poll, its retry, and how it ends.

#include "bridgefixture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace BridgeFixture;

namespace {

// A probe that controls and measures its output, and a second one to switch to.
QByteArray bus(const QByteArray& fields, const QByteArray& control = R"("voltage_control": true,
                   "continuous": true, "min_mv": 1500, "max_mv": 5000)")
{
    // `control` becomes the whole body of the first probe's power_control object, and `fields`
    // adds further keys beside that object. The comma goes in only with non-empty `fields`,
    // because a trailing one would make the JSON invalid. Pass `fields` without braces or a
    // leading comma.
    return R"({"probes": [
      { "name": "Tarrik3-P", "vid": 1, "pid": 2, "interfaces": ["swd", "power_control", "power_monitor"],
        "power_control": {)" + control + "}" + (fields.isEmpty() ? QByteArray() : ", " + fields) + R"( },
      { "name": "Tarrik3-Q", "vid": 1, "pid": 2, "interfaces": ["swd", "power_monitor"],
        "power_monitor": { "voltage_mv": 1800 } }
    ]})";
}

// One tick of the poll. Mode 2 is switched on before the reading and off after it, so two ticks in
// a row appear in the journal as this list twice.
const QStringList MonitorPoll = {"setMode(2, true)", "getVoltage(0)", "setMode(2, false)"};

} // namespace

// Each test loads a simulated bus through start(), sends requests to the harness's front, and
// compares two records: what came back, kept in m_h->rec, and which library calls were made, kept
// in the journal. Requests are answered later, so a test has to waitFor() an entry or settle()
// before it looks at either record.
class TstBridgePower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failed check here makes Qt Test skip every test function, so none runs on a
        // half-installed setup.
        QVERIFY(installDeviceConfig(QStringLiteral("warn")));
        QVERIFY(installFirmware());
    }

    // Qt Test calls this after each test function and each data row, also after a failed one. The
    // old harness is therefore gone before start() loads the next bus.
    void cleanup() { m_h.reset(); }

    void readings_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("reading");
        // 999 and 1000 sit on both sides of the threshold: a target counts as powered from 1000 mV
        // upwards.
        QTest::newRow("below 1000 mV") << QByteArray(R"("power_monitor": {"voltage_mv": 999})")
                                       << "powered Tarrik3-P NotPowered 999";
        QTest::newRow("1000 mV") << QByteArray(R"("power_monitor": {"voltage_mv": 1000})")
                                 << "powered Tarrik3-P Powered 1000";
        // An error code and an exception must end alike, as Unknown with 0 mV, so that a failed
        // measurement is not taken for a target without power.
        QTest::newRow("failed reading") << QByteArray(R"("fail": {"getVoltage": -1})") << "powered Tarrik3-P Unknown 0";
        QTest::newRow("reading throws") << QByteArray(R"("throw": {"getVoltage": "USB transfer failed"})")
                                        << "powered Tarrik3-P Unknown 0";
    }

    void readings()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, reading);
        start(bus(fields));
        // Setting the voltage is used here because it ends in one reading. 3300 lies within the
        // default range of 1500 to 5000 mV, yet the value reported is the one the monitor
        // measures, for instance 999.
        m_h->front->setVoltage("Tarrik3-P", 3300);
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.entries("powered"), QStringList{reading});
        // Even a reading that fails or throws is reported only as Unknown; it raises no status.
        QVERIFY(m_h->rec.statuses().isEmpty());
    }

    void togglePower_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<uint>("voltage");
        QTest::addColumn<QStringList>("calls"); // from the open on
        QTest::addColumn<QString>("reading");
        QTest::addColumn<bool>("poweredAfter");
        const QByteArray continuous = R"("voltage_control": true, "continuous": true, "min_mv": 1500, "max_mv": 5000)";
        // The probe says it is off, so the toggle asks for setPower(true). The voltage has to be
        // set before that call, so that the output does not come on at the earlier setting. The
        // reading then shows 1800.
        QTest::newRow("switches on, voltage first")
            << QByteArray() << continuous + R"(, "powered": false)" << 1800u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)",
                           "getPowerControlParam(1, 64, 0)", "setVoltage(1800, 0)", "setPower(true, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << "powered Tarrik3-P Powered 1800" << true;
        QTest::newRow("switches off, voltage first")
            << QByteArray() << continuous + R"(, "powered": true)" << 3300u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)",
                           "getPowerControlParam(1, 64, 0)", "setVoltage(3300, 0)", "setPower(false, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << "powered Tarrik3-P NotPowered 0" << false;
        // "maybe" is neither on nor off. Such an answer is handled like "on", so the toggle ends
        // with the output off.
        QTest::newRow("unclear answer switches off")
            << QByteArray() << continuous + R"(, "powered": "maybe")" << 3300u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)",
                           "getPowerControlParam(1, 64, 0)", "setVoltage(3300, 0)", "setPower(false, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << "powered Tarrik3-P NotPowered 0" << false;
        // The second getPowerControlParam query decides whether setVoltage is called at all.
        // Without voltage control the requested 3300 is dropped, and the power is switched all the
        // same.
        QTest::newRow("no voltage control")
            << QByteArray() << QByteArray(R"("voltage_control": false)") << 3300u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)",
                           "getPowerControlParam(1, 64, 0)", "setPower(true, 0)", "getVoltage(0)", "closeDevice()"}
            << "powered Tarrik3-P Powered 3300" << true;
        // 6000 is above max_mv 5000. The call is still made and refused, the toggle carries on,
        // and the reading shows 3300 instead of the requested value.
        QTest::newRow("voltage refused, power still switched")
            << QByteArray() << continuous << 6000u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)",
                           "getPowerControlParam(1, 64, 0)", "setVoltage(6000, 0)", "setPower(true, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << "powered Tarrik3-P Powered 3300" << true;
        // A setPower that fails does not turn the toggle into a failure: PowerToggled is still
        // reported, and only the reading, NotPowered with 0 mV, shows that nothing was switched.
        QTest::newRow("switch fails, reading tells")
            << QByteArray(R"("fail": {"setPower": -1})") << continuous << 3300u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)",
                           "getPowerControlParam(1, 64, 0)", "setVoltage(3300, 0)", "setPower(true, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << "powered Tarrik3-P NotPowered 0" << false;
    }

    void togglePower()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QByteArray, control);
        QFETCH(uint, voltage);
        QFETCH(QStringList, calls);
        QFETCH(QString, reading);
        QFETCH(bool, poweredAfter);
        start(bus(fields, control));
        vxbsim_clearJournal();
        m_h->front->togglePower("Tarrik3-P", voltage);
        // There is no settle() after this, so the reading and closeDevice() are expected to be on
        // record by the time the status arrives.
        QVERIFY(m_h->rec.waitFor("status PowerToggled ''"));
        QCOMPARE(m_h->rec.entries("powered"), QStringList{reading});
        // QFETCH declares a local named `calls`, which hides the method, hence the this->.
        QCOMPARE(this->calls(), calls);
        // Asks the simulated probe itself, independent of what was reported. toBool() turns a
        // missing or non-boolean value into false.
        QCOMPARE(probeState("Tarrik3-P").value("power_control").toObject().value("powered").toBool(), poweredAfter);
    }

    void togglePowerFails_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<ErrorCode>("code");
        QTest::addColumn<QStringList>("calls");
        // Without a known power state there is nothing to invert, so the toggle stops before
        // setVoltage and setPower. The device was opened by then and must be closed.
        QTest::newRow("power state unreadable")
            << QByteArray(R"("fail": {"getPowerControlParam": {"7": -1}})") << "Cannot toggle power of 'Tarrik3-P'"
            << ErrorCode::BridgeOperationFailed
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)", "closeDevice()"};
        QTest::newRow("power state query throws")
            << QByteArray(R"("throw": {"getPowerControlParam": 5})") << "Cannot toggle power of 'Tarrik3-P'"
            << ErrorCode::BridgeOperationFailed
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(7, 4096, 0)", "closeDevice()"};
        // Nothing was opened, so no closeDevice() may follow. The library's error number becomes
        // part of the message; the row below, where the open throws, has no such number and a
        // different wording.
        QTest::newRow("cannot be opened")
            << QByteArray(R"("fail": {"openDevice": -1})") << "Cannot open device 'Tarrik3-P' Err = -1"
            << ErrorCode::DeviceOpenFailed << QStringList{"openDevice(\"Tarrik3-P\")"};
        QTest::newRow("library throws at open")
            << QByteArray(R"("throw": {"openDevice": "USB transfer failed"})") << "Cannot open device: Tarrik3-P"
            << ErrorCode::DeviceOpenFailed << QStringList{"openDevice(\"Tarrik3-P\")"};
    }

    // No reading, the device closed again when it was opened, and the worker
    // serves the next request.
    void togglePowerFails()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, message);
        QFETCH(ErrorCode, code);
        QFETCH(QStringList, calls);
        start(bus(QByteArray()));
        // The fault is added only after start(), so that start-up and its settle() run on a
        // working probe.
        QVERIFY(updateProbe("Tarrik3-P", "{" + fields + "}"));
        vxbsim_clearJournal();
        m_h->front->togglePower("Tarrik3-P", 3300);
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.entries("status"), QStringList{"status Failed '" + message + "'"});
        // first() needs a non-empty list, which the comparison above has made sure of.
        QCOMPARE(m_h->rec.statuses().first().code, code);
        QVERIFY(m_h->rec.entries("powered").isEmpty());
        QCOMPARE(this->calls(), calls);

        // null takes the faults out again and leaves the rest of the probe as it was. The toggle
        // that follows shows that the worker outlived the error or exception.
        QVERIFY(updateProbe("Tarrik3-P", R"({"fail": null, "throw": null})"));
        m_h->front->togglePower("Tarrik3-P", 3300);
        QVERIFY(m_h->rec.waitFor("status PowerToggled ''"));
    }

    void setVoltage_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<uint>("voltage");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("infoLines");
        // Only 1800 and 3300 are offered, so 1800 is accepted and 2500 refused, although 2500 lies
        // between them.
        const QByteArray discrete = R"("voltage_control": true, "discrete_mv": [1800, 3300], "powered": true)";
        QTest::newRow("set")
            << discrete << 1800u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(1, 64, 0)", "setVoltage(1800, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << QStringList{};
        // The refusal shows up in two info messages and nowhere else; the voltage is still read
        // back and the device closed. The texts are regular expressions, so their brackets and
        // full stops are escaped.
        QTest::newRow("voltage not offered")
            << discrete << 2500u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(1, 64, 0)", "setVoltage(2500, 0)",
                           "getVoltage(0)", "closeDevice()"}
            << QStringList{"Could not set voltage \\(2500 mV\\) for device 'Tarrik3-P'\\. Err = -25",
                           "Failed to set desired voltage \\(2500 mV\\) for device 'Tarrik3-P'"};
        // setVoltage is left out, but the reading is still taken. The pattern is only a part of
        // the message, which is enough because the match is not anchored.
        QTest::newRow("no voltage control")
            << QByteArray(R"("voltage_control": false)") << 1800u
            << QStringList{"openDevice(\"Tarrik3-P\")", "getPowerControlParam(1, 64, 0)", "getVoltage(0)",
                           "closeDevice()"}
            << QStringList{"Voltage control not supported by"};
    }

    void setVoltage()
    {
        QFETCH(QByteArray, control);
        QFETCH(uint, voltage);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, infoLines);
        start(bus(QByteArray(), control));
        vxbsim_clearJournal();
        // ignoreMessage also works as a check: the test fails if an announced message does not
        // appear. It has to be called before the request that causes the message.
        for (const QString& line : infoLines)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(line));
        m_h->front->setVoltage("Tarrik3-P", voltage);
        QVERIFY(m_h->settle());
        // Set, refused or not supported, each request gives exactly one reading and no status.
        QCOMPARE(m_h->rec.entries("powered").size(), 1);
        QVERIFY(m_h->rec.statuses().isEmpty());
        QCOMPARE(this->calls(), calls);
    }

    void placeholderTakesNoVoltage()
    {
        start(bus(QByteArray()));
        vxbsim_clearJournal();
        // Drops what start-up recorded, since the size of the whole trace is compared below.
        m_h->rec.clear();
        m_h->front->setVoltage("None", 3300);
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.trace().size(), 1); // the version answer of settle() alone
        // Uses journal() and not calls(), so that the version query of settle() is seen to be the
        // only library call.
        QCOMPARE(journal(), QStringList{"getVersion()"});
    }

    // The monitor reads at once, then on every tick with the library's quiet
    // mode around each reading, and keeps its device open until it stops.
    void monitorPollsUntilStopped()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        vxbsim_clearJournal();
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        // The first reading belongs to the start, the others to ticks. A reading may be recorded
        // before its tick has left mode 2, so the fourth one, from the third tick, ensures that
        // the two ticks compared below are complete.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("powered Tarrik3-P Powered 3300") >= 4; }));

        const QStringList calls = journal();
        // The start takes nine calls: both modes on, open, properties, the capability query, the
        // first reading, both modes off. The ticks begin at index 9.
        QCOMPARE(calls.mid(0, 9),
                 (QStringList{"setMode(1, true)", "setMode(2, true)", "openDevice(\"Tarrik3-P\")", "getDeviceProps()",
                              "freeDeviceProps()", "getPowerMonitorParam(0, 128, 0)", "getVoltage(0)",
                              "setMode(1, false)", "setMode(2, false)"}));
        QCOMPARE(calls.mid(9, 6), MonitorPoll + MonitorPoll);
        QVERIFY(!calls.contains("closeDevice()"));

        m_h->rec.clear();
        m_h->front->stopPowerMonitor("Tarrik3-P", "origin");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStopped 'origin'"));
        // Readings of late ticks may come before the Unknown entry. From that entry on the trace
        // must hold these two and nothing more, so no reading can follow the stop.
        QCOMPARE(m_h->rec.trace().mid(m_h->rec.trace().indexOf("powered Tarrik3-P Unknown 0")),
                 (QStringList{"powered Tarrik3-P Unknown 0", "status PowerMonitorStopped 'origin'"}));
        expectNoCallsAfter("closeDevice()");
    }

    // A reading that throws, on a tick of the poll, reads as unknown; the
    // poll goes on and the monitor still stops when asked.
    void monitorPollThatThrows()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("powered Tarrik3-P Powered 3300"));
        // Waiting for a good reading first puts the exception into the poll and not into the
        // start.
        QVERIFY(updateProbe("Tarrik3-P", R"({"throw": {"getVoltage": "USB transfer failed"}})"));
        // Two Unknown readings are needed: the second shows that the poll went on after the first
        // exception. They are counted before the stop, which reports Unknown 0 as well.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("powered Tarrik3-P Unknown 0") >= 2; }));
        m_h->front->stopPowerMonitor("Tarrik3-P", "origin");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStopped 'origin'"));
        QVERIFY(m_h->rec.entries("status Failed").isEmpty());
    }

    void monitorCannotStart_data()
    {
        QTest::addColumn<QByteArray>("probe");
        QTest::addColumn<QString>("status");
        QTest::addColumn<ErrorCode>("code");
        // A probe that cannot measure is no error: this row and the next two expect StartFinished
        // with NoError, though no reading follows. Only unreadable device properties make the
        // start fail.
        QTest::newRow("no monitor interface")
            << QByteArray(R"("interfaces": ["swd"])") << "status PowerMonitorStartFinished ''" << ErrorCode::NoError;
        QTest::newRow("cannot measure")
            << QByteArray(R"("interfaces": ["power_monitor"], "power_monitor": {"can_measure": false})")
            << "status PowerMonitorStartFinished ''" << ErrorCode::NoError;
        QTest::newRow("capability unreadable")
            << QByteArray(R"("interfaces": ["power_monitor"], "fail": {"getPowerMonitorParam": -1})")
            << "status PowerMonitorStartFinished ''" << ErrorCode::NoError;
        QTest::newRow("properties unreadable")
            << QByteArray(R"("interfaces": ["power_monitor"], "fail": {"getDeviceProps": -1})")
            << "status Failed 'Cannot get device properties'" << ErrorCode::BridgeOperationFailed;
    }

    // The device is closed again, no timer is left, the start brackets close.
    void monitorCannotStart()
    {
        QFETCH(QByteArray, probe);
        QFETCH(QString, status);
        QFETCH(ErrorCode, code);
        // Built by hand because bus() fixes the interfaces of its probes, and these rows need
        // their own.
        start(R"({"probes": [{ "name": "Tarrik3-P", "vid": 1, "pid": 2, )" + probe + "}]}");
        vxbsim_clearJournal();
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->settle());
        QCOMPARE(m_h->rec.entries("status"), QStringList{status});
        QCOMPARE(m_h->rec.statuses().first().code, code);
        QVERIFY(m_h->rec.entries("powered").isEmpty());
        // calls() leaves out the version query of settle(), which would otherwise be among the
        // last three entries compared below.
        const QStringList calls = this->calls();
        QCOMPARE(calls.mid(calls.size() - 3), (QStringList{"closeDevice()", "setMode(1, false)", "setMode(2, false)"}));
        expectNoCallsAfter("setMode(2, false)");
    }

    // Starting the placeholder stops whatever monitor runs, without the start brackets.
    void placeholderStopsMonitor()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        m_h->rec.clear();
        // Cleared after the first start has finished, so that the brackets of that start do not
        // count in the setMode(1 check below.
        vxbsim_clearJournal();

        m_h->front->startPowerMonitor("None");
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("status PowerMonitorStartFinished ''") == 1; }));
        const QStringList trace = m_h->rec.trace();
        // The two spaces are intended: the stop names no device, so the name between them is
        // empty.
        QCOMPARE(trace.mid(trace.indexOf("powered  Unknown 0")),
                 (QStringList{"powered  Unknown 0", "status PowerMonitorStopped ''",
                              "status PowerMonitorStartFinished ''"}));
        // Ticks of the old monitor may still have switched mode 2, so only mode 1, which a tick
        // leaves alone, tells whether a start bracket was opened.
        QVERIFY(journal().filter("setMode(1").isEmpty());
        expectNoCallsAfter("closeDevice()");
    }

    // A start whose probe cannot be opened is retried by itself until it
    // opens; the retry follows the device whose start failed last.
    void postponedStartRetries()
    {
        start(bus(R"("fail": {"openDevice": -1})"));
        // The `fields` of bus() reach only the first probe, so the second gets its fault
        // separately.
        QVERIFY(updateProbe("Tarrik3-Q", R"({"fail": {"openDevice": -1}})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        // One request and at least three Postponed entries: the later ones can only come from the
        // retry.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("status PowerMonitorStartPostponed ''") >= 3; }));
        QVERIFY(journal().count("openDevice(\"Tarrik3-P\")") >= 3);

        m_h->front->startPowerMonitor("Tarrik3-Q");
        QVERIFY(m_h->rec.waitFor([] { return journal().count("openDevice(\"Tarrik3-Q\")") >= 3; }));
        // From the first attempt on Tarrik3-Q the other probe may not appear again, which shows
        // that the new request replaced the pending retry and did not add a second one.
        const QStringList sinceQ = journal().mid(journal().indexOf("openDevice(\"Tarrik3-Q\")"));
        QVERIFY(sinceQ.filter("Tarrik3-P").isEmpty());

        QVERIFY(updateProbe("Tarrik3-Q", R"({"fail": null})"));
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("powered Tarrik3-Q Powered 1800") >= 3; }));
        const int postponed = m_h->rec.count("status PowerMonitorStartPostponed ''");
        QTest::qWait(100); // many retry intervals
        // The count must stand still once the start has succeeded; a retry timer left running
        // could raise it.
        QCOMPARE(m_h->rec.count("status PowerMonitorStartPostponed ''"), postponed);
        QCOMPARE(journalFrom(journal(), "openDevice(\"Tarrik3-Q\")").filter("openDevice").size(), 1);
    }

    // A second start of the monitored device replaces its poll timer: after a
    // stop nothing polls any more.
    void secondStartReplacesTimer()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("status PowerMonitorStartFinished ''") == 2; }));
        // The second start uses the device that is already open and does not open it again.
        QCOMPARE(journal().count("openDevice(\"Tarrik3-P\")"), 1);
        m_h->front->stopPowerMonitor();
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStopped ''"));
        // If the first timer had survived, its ticks would show up here as getVoltage or setMode
        // calls after the close.
        expectNoCallsAfter("closeDevice()");
    }

    void stopForAnotherDeviceKeepsMonitor()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        m_h->front->stopPowerMonitor("Tarrik3-Q", "elsewhere");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStopped 'elsewhere'"));
        // The stop is answered for the device it names, with a reading and its own tag, although
        // that device was not being monitored.
        QVERIFY(m_h->rec.has("powered Tarrik3-Q Unknown 0"));
        const int readings = m_h->rec.count("powered Tarrik3-P Powered 3300");
        // At least three readings more than at the snapshot, so that one already under way during
        // the stop is not enough to pass.
        QVERIFY(m_h->rec.waitFor([this, readings] { return m_h->rec.count("powered Tarrik3-P Powered 3300") > readings + 2; }));
        QVERIFY(!journal().contains("closeDevice()"));
    }

    // The monitored probe pulled out: the monitor ends with it.
    void removalEndsMonitor()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        QCOMPARE(vxbsim_remove("Tarrik3-P"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("disconnected Tarrik3-P"));
        QVERIFY(m_h->rec.has("powered Tarrik3-P Unknown 0"));
        // Checked before the probe returns, because the new start below opens the device and polls
        // again.
        expectNoCallsAfter("closeDevice()");

        // The probe comes back; the window starts its monitor again.
        QCOMPARE(vxbsim_arrive("Tarrik3-P"), int(VxBridgeOk));
        // The first "connected" entry dates from start-up, which is why two are expected. The
        // record must not be cleared in between.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("connected Tarrik3-P") == 2; }));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("status PowerMonitorStartFinished ''") == 2; }));
    }

    // A start on another probe closes the monitored one first; even when the
    // new start fails, nothing polls the closed probe.
    void switchingProbesEndsOldMonitor()
    {
        start(bus(R"("power_monitor": {"voltage_mv": 3300})"));
        QVERIFY(updateProbe("Tarrik3-Q", R"({"fail": {"openDevice": -1}})"));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        m_h->front->startPowerMonitor("Tarrik3-Q");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartPostponed ''"));
        QVERIFY(m_h->rec.has("powered Tarrik3-P Unknown 0"));
        QTest::qWait(100); // many poll intervals
        // Looks for getVoltage only. expectNoCallsAfter() would not fit, since the retries for
        // Tarrik3-Q go on calling openDevice during the wait.
        QVERIFY(journalFrom(journal(), "closeDevice()").filter("getVoltage").isEmpty());
    }

    // Switching the power of the monitored probe leaves it open for the monitor.
    void togglePowerKeepsMonitoredProbeOpen()
    {
        start(bus(QByteArray()));
        m_h->front->startPowerMonitor("Tarrik3-P");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        m_h->front->togglePower("Tarrik3-P", 3300);
        QVERIFY(m_h->rec.waitFor("status PowerToggled ''"));
        // The toggle itself accounts for one reading at 3300; the others have to come from the
        // poll, which therefore survived the switch.
        QVERIFY(m_h->rec.waitFor([this] { return m_h->rec.count("powered Tarrik3-P Powered 3300") >= 3; }));
        QVERIFY(!journal().contains("closeDevice()"));
        // A single open shows that the toggle used the monitor's device. Without a monitor it
        // opens and closes the probe itself, as the rows of togglePower() show.
        QCOMPARE(journal().count("openDevice(\"Tarrik3-P\")"), 1);
    }

private:
    void start(const QByteArray& busJson)
    {
        // The bus has to be in place before the harness starts, so that its probes are there at
        // start-up.
        QVERIFY(loadBus(busJson));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        // Start-up makes library calls of its own, and settle() has let them finish, so the
        // journal now begins with the test's own calls. The recorder is not cleared; a test that
        // compares the whole trace does that itself.
        vxbsim_clearJournal();
    }

    // The library calls so far, without the version queries that settle() makes.
    static QStringList calls()
    {
        QStringList all = journal();
        all.removeAll(QStringLiteral("getVersion()"));
        return all;
    }

    // Waits many poll and retry intervals, then checks that the library was
    // not called after the last `entry`.
    void expectNoCallsAfter(const QString& entry)
    {
        QVERIFY(m_h->settle());
        QTest::qWait(100);
        const QStringList calls = journal();
        // Without this check a missing entry would go unnoticed: lastIndexOf() gives -1, and
        // mid(-1 + 1) would then examine the whole journal as if it came after the entry.
        QVERIFY2(calls.lastIndexOf(entry) >= 0, qPrintable(entry));
        const QStringList later = calls.mid(calls.lastIndexOf(entry) + 1);
        // Only calls that a poll, a start or a retry makes are counted. The getVersion() of the
        // settle() above also comes after the entry and must not fail the check.
        QVERIFY2(later.filter(QRegularExpression("^(getVoltage|setMode|openDevice)")).isEmpty(),
                 qPrintable(later.join(", ")));
    }

    // Created by start() and released by cleanup(), so it is null between tests. A test has to
    // call start() before it uses it.
    std::unique_ptr<Harness> m_h;
};

// Runs on a QCoreApplication, so no display is needed, while qWait() still has an event loop to
// process. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TstBridgePower)
#include "tst_bridgepower.moc"
