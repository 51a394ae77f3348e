// A user's session with the real program, end to end: a probe (a plain one,
// or one that stands for kits) arrives and is selected; an Intel HEX image made here is opened; the target is
// connected, programmed and verified; the device is read back to S-record and compared
// with the image; then erased, disconnected and the window closed. And a
// session whose program fails on the device: the window says so in the
// Error style, and a connect works afterwards.

#include "e2efixture.h"

#include "model/vxpdeviceconfig.h"

#include <QtTest>

using namespace E2e;

namespace {

const QString Probe = QStringLiteral("Tarrik3-E2E0001");
const QString KitProbe = QStringLiteral("Tarrik3-E2E0003");
// The simulated devices of the plain probe (Tolva 4) and of the Selka kit have
// their flash at 0, 256 KiB of it at least.
const quint32 ImageBase = 0x0;
const int ImageSize = 0x10000;

} // namespace

class TstE2eSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        WindowFixture::initIdentity();
    }

    void init()
    {
        QVERIFY(WindowFixture::freshStart());
        usePrivateTelnetPort();
        useQuickSimulation();
        QDir(shotFolder()).removeRecursively();
    }

    void cleanup() { QCOMPARE(runningOpenOcds(), QList<qint64>()); }

    void programVerifyReadEraseAndClose_data()
    {
        QTest::addColumn<QByteArray>("probe");
        QTest::addColumn<QString>("row");
        QTest::newRow("a plain probe") << WindowFixture::probeJson(Probe) << Probe;
        // A probe that stands for kits: one row per kit, each its own device.
        QTest::newRow("a kit") << WindowFixture::probeJson(KitProbe, R"("pid": "0x0110", "hw_id": 1)")
                               << QStringLiteral("Selka-Pioneer-Kit-") + KitProbe;
    }

    void programVerifyReadEraseAndClose()
    {
        QFETCH(QByteArray, probe);
        QFETCH(QString, row);
        const QString image = workPath(QStringLiteral("session/blinky.hex"));
        const QString readBack = workPath(QStringLiteral("session/readback.srec"));
        QFile::remove(readBack);
        QVERIFY(makeImage(image, ImageBase, ImageSize));

        auto program = std::make_unique<Program>();
        QVERIFY(program->active);
        Driver d(*program);
        QCOMPARE(d.state(), State::NoProbesDetected);
        d.shot(QStringLiteral("started"));

        // A probe arrives and is chosen in the toolbar.
        QVERIFY(WindowFixture::plug(probe));
        QVERIFY(d.waitProbeListed(row));
        QVERIFY(d.waitState(State::NotConnected));
        d.shot(QStringLiteral("probe-arrived"));
        QVERIFY(d.chooseProbe(row));
        QVERIFY(d.waitConnectReady());
        QCOMPARE(d.probeCombo()->currentText(), row);
        d.shot(QStringLiteral("probe-selected"));

        // The image is opened through the program settings' file row, which
        // takes a file while no target is connected.
        QVERIFY(d.openFile(image, QStringLiteral("open-dialog")));
        d.shot(QStringLiteral("image-opened"));

        QVERIFY(d.connectTarget());
        QVERIFY(d.waitConnectReady());
        QTRY_VERIFY_WITH_TIMEOUT(d.enabled(QStringLiteral("m_action_program_p")), Deadline);
        QCOMPARE(d.statusType(), StatusType::Normal);
        d.shot(QStringLiteral("connected"));

        Driver::Message outcome = d.run(QStringLiteral("m_action_program_p"));
        QVERIFY2(outcome.type == StatusType::Success, qPrintable(outcome.text));
        QCOMPARE(d.state(), State::Connected);
        d.shot(QStringLiteral("programmed"));

        outcome = d.run(QStringLiteral("m_action_verify_p"));
        QVERIFY2(outcome.type == StatusType::Success, qPrintable(outcome.text));
        d.shot(QStringLiteral("verified"));

        {
            auto dialog = d.answerFileDialog(readBack, QStringLiteral("read-dialog"));
            outcome = d.run(QStringLiteral("m_action_read_p"));
            QVERIFY(dialog->answered());
        }
        QVERIFY2(outcome.type == StatusType::Success, qPrintable(outcome.text));
        d.shot(QStringLiteral("read-back"));
        QString why;
        QVERIFY2(sameBytes(image, QStringLiteral("-intel"), readBack, QStringLiteral("-motorola"), ImageBase,
                           ImageBase + ImageSize, &why),
                 qPrintable(why));

        outcome = d.run(QStringLiteral("m_action_erase_p"));
        QVERIFY2(outcome.type == StatusType::Success, qPrintable(outcome.text));
        d.shot(QStringLiteral("erased"));

        QVERIFY(d.disconnectTarget());
        QVERIFY(d.waitConnectReady());
        QTRY_COMPARE_WITH_TIMEOUT(runningOpenOcds(), QList<qint64>(), Deadline);
        d.shot(QStringLiteral("disconnected"));

        // Exit's shortcut closes the window at once in this state.
        QVERIFY(activate(program->window.get()));
        QTest::keyClick(program->window.get(), Qt::Key_F4, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!program->window->isVisible(), Deadline);
        program.reset();
    }

    void failedProgramThenConnectAgain()
    {
        const QString image = workPath(QStringLiteral("failing/app.hex"));
        QVERIFY(makeImage(image, ImageBase, ImageSize));
        // The device refuses to be programmed from the next OpenOCD run on.
        qputenv("VXP_SIM_SCENARIO", "program_error");

        auto program = std::make_unique<Program>();
        QVERIFY(program->active);
        Driver d(*program);
        QVERIFY(WindowFixture::plug(WindowFixture::probeJson(Probe)));
        QVERIFY(d.waitProbeListed(Probe));
        QVERIFY(d.chooseProbe(Probe));
        QVERIFY(d.waitConnectReady());
        QVERIFY(d.openFile(image));
        QVERIFY(d.connectTarget());
        QTRY_VERIFY_WITH_TIMEOUT(d.enabled(QStringLiteral("m_action_program_p")), Deadline);
        d.shot(QStringLiteral("connected"));

        const int mark = d.logMark();
        const Driver::Message outcome = d.run(QStringLiteral("m_action_program_p"));
        QCOMPARE(outcome.type, StatusType::Error);
        QCOMPARE(d.statusType(), StatusType::Error);
        QVERIFY(!d.statusText().isEmpty());
        bool logged = false;
        for (const QString& line : d.logSince(mark))
            logged = logged || line.startsWith(QLatin1String("Error"));
        QVERIFY2(logged, qPrintable(d.logSince(mark).join('\n')));
        for (const Driver::Message& m : d.messages())
            QVERIFY2(m.type != StatusType::Success || !m.text.contains(QLatin1String("rogram")), qPrintable(m.text));
        d.shot(QStringLiteral("program-failed"));

        // The user goes on: disconnect, and connect again to a device that works now.
        qunsetenv("VXP_SIM_SCENARIO");
        if (d.state() == State::Connected)
            QVERIFY(d.disconnectTarget());
        QVERIFY(d.waitConnectReady());
        d.shot(QStringLiteral("after-failure"));
        QVERIFY(d.connectTarget());
        QTRY_VERIFY_WITH_TIMEOUT(d.enabled(QStringLiteral("m_action_program_p")), Deadline);
        const Driver::Message again = d.run(QStringLiteral("m_action_program_p"));
        QVERIFY2(again.type == StatusType::Success, qPrintable(again.text));
        d.shot(QStringLiteral("connected-again-and-programmed"));
        QVERIFY(d.disconnectTarget());
        program.reset();
    }
};

QTEST_MAIN(TstE2eSession)
#include "tst_e2e_session.moc"
