// With the configured log level at Debug the library logs everything, the
// monitor reports its start and stop in the user log, and its library work
// is no longer bracketed by the library's quiet mode.

#include "bridgefixture.h"

#include <QtTest>

using namespace BridgeFixture;

class TstBridgeDebugLevel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(installDeviceConfig(QStringLiteral("debug")));
        QVERIFY(installFirmware());
    }

    void monitorAtDebugLevel()
    {
        QVERIFY(loadBus(R"({"probes": [{ "name": "Tarrik3-P", "vid": 1, "pid": 2,
            "interfaces": ["swd", "power_monitor"], "power_monitor": {"voltage_mv": 3300} }]})"));
        Harness h;
        QVERIFY(h.start());
        QVERIFY(h.settle());
        QVERIFY(journal().contains("setLogCallback(set, 1)"));
        vxbsim_clearJournal();

        h.front->startPowerMonitor("Tarrik3-P");
        QVERIFY(h.rec.waitFor("status PowerMonitorStartFinished ''"));
        QVERIFY(h.rec.waitFor([&h] { return h.rec.count("powered Tarrik3-P Powered 3300") >= 4; }));
        h.front->stopPowerMonitor("Tarrik3-P", QString());
        QVERIFY(h.rec.waitFor("status PowerMonitorStopped ''"));

        QVERIFY(h.rec.has("log Debug: Power monitor started for Tarrik3-P"));
        QVERIFY(h.rec.has("log Debug: Power monitor stopped for Tarrik3-P"));
        const QStringList calls = journal();
        QVERIFY(calls.filter("setMode(2").isEmpty());
        QCOMPARE(calls.filter("setMode(1"), (QStringList{"setMode(1, true)", "setMode(1, false)"}));
        QVERIFY(calls.count("getVoltage(0)") >= 4);
    }
};

QTEST_GUILESS_MAIN(TstBridgeDebugLevel)
#include "tst_bridgedebuglevel.moc"
