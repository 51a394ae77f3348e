// What the window reports when the session cannot do what the user asked,
// end to end with the real program: a verify whose regions hold none of the
// file's bytes, a JTAG chain scan that finds no device the probe can work
// with, and a telnet port another program holds. Each ends in a clear Error
// or in the platform the user chose, and the user can go on.

#include "e2efixture.h"

#include "backend/ivxpmodelapi.h"
#include "gui/settings/probesettingsview.h"
#include "model/programmeroptionsmodel.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace E2e;
using Vexmor::VxpGui::ProbeSettingsView;

namespace {

const QString Probe = QStringLiteral("Tarrik3-E2E0007");
const QString PlatformCombo = QStringLiteral("m_platform_combo_p");

// The telnet port the programmer options hold.
quint16 telnetPort()
{
    using Options = Vexmor::Model::ProgrammerOptionsModel;
    return quint16(QSettings().value(Options::SettingsGroup + QLatin1Char('/') + Options::TelnetPortKey).toUInt());
}

} // namespace

class TstE2eSessionChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { WindowFixture::initIdentity(); }

    void init()
    {
        QVERIFY(WindowFixture::freshStart());
        usePrivateTelnetPort();
        useQuickSimulation();
        QDir(shotFolder()).removeRecursively();
        m_program = std::make_unique<Program>();
        QVERIFY(m_program->active);
        m_d = std::make_unique<Driver>(*m_program);
        QVERIFY(WindowFixture::plug(WindowFixture::probeJson(Probe)));
        QVERIFY2(m_d->waitProbeListed(Probe), "the probe is listed");
        QVERIFY(m_d->chooseProbe(Probe));
        QVERIFY2(m_d->waitConnectReady(), "Connect may be pressed");
    }

    void cleanup()
    {
        qunsetenv("VXP_SIM_SCENARIO");
        if (m_d && m_d->state() == State::Connected)
            QVERIFY(m_d->disconnectTarget());
        m_d.reset();
        m_program.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(runningOpenOcds().isEmpty(), "every OpenOCD of the test has ended", Deadline);
    }

    // An image based at 0 lies wholly outside the regions to verify of a
    // Tolva 61/62/63, so the verify compares no byte: it fails and says why.
    void verifyOfNoByteIsAnError()
    {
        const QString image = workPath(QStringLiteral("checks/at-zero.hex"));
        QVERIFY(makeImage(image, 0x0, 0x1000));
        QVERIFY(Driver::stepComboTo(m_d->child<QComboBox>(PlatformCombo), QStringLiteral("Tolva 61/62/63")));
        QVERIFY2(m_d->waitConnectReady(), "Connect may be pressed on the new platform");
        QVERIFY(m_d->openFile(image));
        QVERIFY2(m_d->connectTarget(), "the Tolva 61/62/63 is connected");
        QTRY_VERIFY2_WITH_TIMEOUT(m_d->enabled(QStringLiteral("m_action_verify_p")), "Verify may be pressed",
                                  Deadline);

        const Driver::Message outcome = m_d->run(QStringLiteral("m_action_verify_p"));
        m_d->shot(QStringLiteral("verified-nothing"));
        QCOMPARE(outcome.type, StatusType::Error);
        QVERIFY2(outcome.text.contains(QLatin1String("no data of the file lies inside the regions to verify")),
                 qPrintable(outcome.text));
        for (const Driver::Message& m : m_d->messages())
            QVERIFY2(m.type != StatusType::Success || !m.text.contains(QLatin1String("erif")), qPrintable(m.text));
        QCOMPARE(m_d->state(), State::Connected);
    }

    // A scan that finds no device the probe supports, or none at all, leaves
    // the probe on the platform the user chose: the selector shows it, and
    // Connect uses it once the interface is SWD again.
    void jtagScanKeepsTheChosenPlatform_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QByteArray>("chain");  // empty: the stand-in's own device, unknown to the configuration
        QTest::addColumn<bool>("scanFails");
        QTest::newRow("one unknown device") << QByteArray() << QByteArray() << false;
        QTest::newRow("two unknown devices") << QByteArray() << QByteArray("0x6ba00477:4,0x12345677:5") << false;
        QTest::newRow("a scan that fails") << QByteArray("jtag_scan_fail") << QByteArray() << true;
    }

    void jtagScanKeepsTheChosenPlatform()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QByteArray, chain);
        QFETCH(bool, scanFails);
        qputenv("VXP_SIM_SCENARIO", scenario);
        if (!chain.isEmpty())
            qputenv("VXP_SIM_JTAG_CHAIN", chain);
        const auto unset = qScopeGuard([] { qunsetenv("VXP_SIM_JTAG_CHAIN"); });

        auto* platform = m_d->child<QComboBox>(PlatformCombo);
        QVERIFY(Driver::stepComboTo(platform, QStringLiteral("Tolva 4")));
        QVERIFY2(m_d->waitConnectReady(), "Connect may be pressed on Tolva 4");
        auto* interface = m_d->child<QComboBox>(ProbeSettingsView::InterfaceComboName);
        QSignalSpy scanned(m_program->backend.data(), &Vexmor::VxpModel::IVxpModelApi::jtagChainDetected);
        QVERIFY(Driver::stepComboTo(interface, QStringLiteral("JTAG")));
        QTRY_VERIFY2_WITH_TIMEOUT(scanned.size() == 1, "the JTAG chain scan answers", Deadline);
        QCOMPARE(scanned.first().at(1).value<OperationStatus>(),
                 scanFails ? OperationStatus::Failed : OperationStatus::Succeeded);
        QVERIFY2(m_d->waitConnectReady(), "Connect may be pressed after the scan");
        m_d->shot(QStringLiteral("scanned"));
        QCOMPARE(platform->currentText(), QStringLiteral("Tolva 4"));
        QCOMPARE(m_program->window->getCurrentProbe()->getCurrentTargetArch(), QStringLiteral("Tolva 4"));

        qunsetenv("VXP_SIM_SCENARIO");
        interface = m_d->child<QComboBox>(ProbeSettingsView::InterfaceComboName);
        QVERIFY(Driver::stepComboTo(interface, QStringLiteral("SWD")));
        QTRY_COMPARE_WITH_TIMEOUT(platform->currentText(), QStringLiteral("Tolva 4"), Deadline);
        const int mark = m_d->logMark();
        QVERIFY2(m_d->connectTarget(), qPrintable(m_d->logSince(mark).join('\n')));
        m_d->shot(QStringLiteral("connected-on-swd"));
        QVERIFY(m_d->logSince(mark).filter(QLatin1String("Unsupported target")).isEmpty());
    }

    // Another program holds the telnet port: the connect fails on OpenOCD's
    // word that it cannot listen there, naming the port, and connects once
    // the port is free.
    void busyTelnetPortIsNamed()
    {
        const quint16 port = telnetPort();
        QVERIFY(port != 0);
        auto squatter = std::make_unique<QTcpServer>();
        QVERIFY2(squatter->listen(QHostAddress::LocalHost, port), qPrintable(squatter->errorString()));

        const Driver::Message outcome = m_d->run(QStringLiteral("m_action_connect_p"));
        m_d->shot(QStringLiteral("port-in-use"));
        QCOMPARE(outcome.type, StatusType::Error);
        QVERIFY2(outcome.text.contains(QStringLiteral("telnet port %1 is in use").arg(port)), qPrintable(outcome.text));
        QVERIFY2(m_d->state() != State::Connected, "the window is not connected");
        QTRY_VERIFY2_WITH_TIMEOUT(runningOpenOcds().isEmpty(), "the OpenOCD without its port has ended", Deadline);

        squatter.reset();
        QVERIFY2(m_d->connectTarget(), "the connect works once the port is free");
    }

private:
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Driver> m_d;
};

QTEST_MAIN(TstE2eSessionChecks)
#include "tst_e2e_sessionchecks.moc"
