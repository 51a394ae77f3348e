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
        QVERIFY2(WindowFixture::freshStart(), "no settings and an empty simulated bus");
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
        QVERIFY2(makeImage(image, ImageBase, ImageSize), "an image made with objcopy");

        auto program = std::make_unique<Program>();
        QVERIFY2(program->active, "the window shown and active on the display");
        Driver d(*program);
        QCOMPARE(d.state(), State::NoProbesDetected);
        d.shot(QStringLiteral("started"));

        // A probe arrives and is chosen in the toolbar.
        QVERIFY2(WindowFixture::plug(probe), "the probe added to the simulated bus");
        E2E_VERIFY(d.waitProbeListed(row), "the probe's row in the selector");
        E2E_VERIFY(d.waitState(State::NotConnected), "the window in state NotConnected");
        d.shot(QStringLiteral("probe-arrived"));
        E2E_VERIFY(d.chooseProbe(row), "the probe's row chosen with the arrow keys");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        QCOMPARE(d.probeCombo()->currentText(), row);
        d.shot(QStringLiteral("probe-selected"));

        // The image is opened through the program settings' file row, which
        // takes a file while no target is connected.
        E2E_VERIFY(d.openFile(image, QStringLiteral("open-dialog")), "the image opened through the file row: " + d.openFailure());
        d.shot(QStringLiteral("image-opened"));

        E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        E2E_VERIFY(QTest::qWaitFor([&d] { return d.enabled(QStringLiteral("m_action_program_p")); }, Deadline),
                   "Program enabled");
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
            E2E_VERIFY(dialog->answered() && dialog->failure().isEmpty(), "the read's file dialog answered: " + dialog->describe());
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

        E2E_VERIFY(d.disconnectTarget(), "a disconnect through the toolbar to state NotConnected");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        QTRY_COMPARE_WITH_TIMEOUT(runningOpenOcds(), QList<qint64>(), Deadline);
        d.shot(QStringLiteral("disconnected"));

        // Exit's shortcut closes the window at once in this state.
        QVERIFY2(activate(program->window.get()), "the window active again");
        QTest::keyClick(program->window.get(), Qt::Key_F4, Qt::AltModifier);
        E2E_VERIFY(QTest::qWaitFor([&program] { return !program->window->isVisible(); }, Deadline),
                   "the window closed by Exit's shortcut");
        program.reset();
    }

    // A file name typed into Open that names no file: the dialog itself
    // refuses it and says so, the user gives up, and the window keeps the
    // image it had.
    void openRefusesAMissingFileAndKeepsTheImage()
    {
        const QString image = workPath(QStringLiteral("missing/app.hex"));
        const QString missing = workPath(QStringLiteral("missing/gone.hex"));
        QFile::remove(missing);
        QVERIFY2(makeImage(image, ImageBase, ImageSize), "an image made with objcopy");

        auto program = std::make_unique<Program>();
        QVERIFY2(program->active, "the window shown and active on the display");
        Driver d(*program);
        QVERIFY2(WindowFixture::plug(WindowFixture::probeJson(Probe)), "the probe added to the simulated bus");
        E2E_VERIFY(d.waitProbeListed(Probe), "the probe's row in the selector");
        E2E_VERIFY(d.chooseProbe(Probe), "the probe's row chosen with the arrow keys");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        E2E_VERIFY(d.openFile(image), "the image opened through the file row: " + d.openFailure());

        QString text;
        auto notFound = d.answerMessageBox(QMessageBox::Ok, &text, QStringLiteral("file-not-found"));
        {
            auto dialog = d.answerFileDialog(missing);
            E2E_VERIFY(d.clickFileSelector(), "the file row clicked");
            E2E_VERIFY(dialog->asked() > 0, "the open dialog run: " + dialog->describe());
            E2E_VERIFY(dialog->failure().contains(QLatin1String("m_open_file_dialog_p")),
                       "the open dialog refusing the missing file: " + dialog->describe());
        }
        E2E_VERIFY(notFound->wait(), "the dialog's 'File not found' answered " + notFound->failure());
        QVERIFY2(text.contains(QLatin1String("File not found")), qPrintable(text));
        QCOMPARE(d.programmingFile(), image);
        QCOMPARE(d.statusType(), StatusType::Normal);
        program.reset();
    }

    void failedProgramThenConnectAgain()
    {
        const QString image = workPath(QStringLiteral("failing/app.hex"));
        QVERIFY2(makeImage(image, ImageBase, ImageSize), "an image made with objcopy");
        // The device refuses to be programmed from the next OpenOCD run on.
        qputenv("VXP_SIM_SCENARIO", "program_error");

        auto program = std::make_unique<Program>();
        QVERIFY2(program->active, "the window shown and active on the display");
        Driver d(*program);
        QVERIFY2(WindowFixture::plug(WindowFixture::probeJson(Probe)), "the probe added to the simulated bus");
        E2E_VERIFY(d.waitProbeListed(Probe), "the probe's row in the selector");
        E2E_VERIFY(d.chooseProbe(Probe), "the probe's row chosen with the arrow keys");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        E2E_VERIFY(d.openFile(image), "the image opened through the file row: " + d.openFailure());
        E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
        E2E_VERIFY(QTest::qWaitFor([&d] { return d.enabled(QStringLiteral("m_action_program_p")); }, Deadline),
                   "Program enabled");
        d.shot(QStringLiteral("connected"));

        const int mark = d.logMark();
        const Driver::Message outcome = d.run(QStringLiteral("m_action_program_p"));
        QVERIFY2(outcome.type == StatusType::Error, qPrintable(outcome.text));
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
            E2E_VERIFY(d.disconnectTarget(), "a disconnect through the toolbar to state NotConnected");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        d.shot(QStringLiteral("after-failure"));
        E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
        E2E_VERIFY(QTest::qWaitFor([&d] { return d.enabled(QStringLiteral("m_action_program_p")); }, Deadline),
                   "Program enabled");
        const Driver::Message again = d.run(QStringLiteral("m_action_program_p"));
        QVERIFY2(again.type == StatusType::Success, qPrintable(again.text));
        d.shot(QStringLiteral("connected-again-and-programmed"));
        E2E_VERIFY(d.disconnectTarget(), "a disconnect through the toolbar to state NotConnected");
        program.reset();
    }
};

QTEST_MAIN(TstE2eSession)
#include "tst_e2e_session.moc"
