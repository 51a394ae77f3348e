// What goes wrong in a user's hands, end to end with the real program: an
// image of a format the device does not take, a text file named as an image
// (at Open, and in place of an image between Open and Program), a fifo named
// as an image, a file deleted between Open and Program, a read into a folder
// without write permission, the probe pulled out while it programs, OpenOCD
// killed while it reads, a firmware upgrade that fails. Each shows an Error
// status and an error line in the log, reports no success that did not
// happen, and leaves a window from which the user goes on to program the
// device. And the programming files that OpenOCD's own loader refuses: the
// window shows the refusal in the Error style and the device keeps what it
// held, while well-formed files of the same data program byte for byte.

#include "e2efixture.h"
#include "loadercases.h"
#include "tests/gui/fifoguard.h"

#include <QRegularExpression>
#include <QtTest>

using namespace E2e;

namespace {

// Drives one data-driven test in which a value picks a data row, the set-up done before the probe
// is plugged, and the switch case that brings the fault about. A second test loads one image file
// per row and branches on the refusal text that row expects. Both act through a Driver over a
// fresh Program, and compare message counts, log marks and journal counts taken before a step with
// those after it. faultShown() judges the outcome in view, and the recovery steps after the switch
// are shared by the rows.
enum class Fault
{
    UnsupportedFormat,
    TextNamedHex,
    FifoNamedHex,
    FileDeletedBeforeProgram,
    ReadIntoUnwritableFolder,
    ProbePulledMidProgram,
    OpenOcdKilledMidRead,
    FirmwareUpgradeFails,
};

// Used in two roles: the name the probe is plugged, pulled and brought back under, and the text a
// row of the selector has to end in for chooseProbe() to stop there.
const QString Probe = QStringLiteral("Tarrik3-E2E0002");
const quint32 ImageBase = 0x0;
// With the base at 0, good.hex covers 0x0 up to but not including 0x8000, which is 32768 bytes.
// The loader test uses a smaller size of its own.
const int ImageSize = 0x8000;

// The commands of the simulated device's journal that OpenOCD was sent, by name.
int journalled(const QString& command)
{
    // The count covers the whole journal as it stands, so callers take it before and after a step
    // and compare. The tab on either side makes the name match in full: a longer command that
    // merely begins or ends with it is not counted.
    const QByteArray journal = WindowFixture::readFile(QDir::tempPath() + QStringLiteral("/vxp-sim/journal.txt"));
    return journal.count(QByteArray("cmd\t") + command.toLatin1() + '\t');
}

// Opens `path` through the "..." of the file row, the file dialog answered
// by the test; the dialog is the user's again afterwards.
bool openThroughFileRow(Driver& d, MainWindow& window, const QString& path)
{
    // The runner stands in for the dialog's exec(), so nothing is shown or waited for here. It
    // must be in place before the click, and it is taken out again straight after, so the dialog
    // has to run within the click.
    window.setFileDialogRunner([path](QFileDialog& dialog) {
        dialog.selectFile(path);
        return int(QDialog::Accepted);
    });
    const bool clicked = d.clickFileSelector();
    window.setFileDialogRunner([](QFileDialog& dialog) { return dialog.exec(); });
    // True means only that the click was delivered. Whether the window took the file is for the
    // caller to check, which is what the rows with a refused file need.
    return clicked;
}

// What the simulated devices hold: every die's flash contents by file.
QMap<QString, QByteArray> simulatedFlash()
{
    QMap<QString, QByteArray> contents;
    const QDir state(QDir::tempPath() + QStringLiteral("/vxp-sim"));
    for (const QString& die : state.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A die without a flash file is left out of the map instead of being entered as empty. Two
        // snapshots therefore differ both when contents change and when a flash file appears or
        // goes away in between.
        const QString flash = state.filePath(die + QStringLiteral("/flash.srec"));
        if (QFileInfo::exists(flash))
            contents.insert(die, WindowFixture::readFile(flash));
    }
    return contents;
}

bool mentions(const QStringList& lines, const QString& word)
{
    return std::any_of(lines.begin(), lines.end(), [&word](const QString& l) { return l.contains(word); });
}

// Runs `act` once, on the first progress report of the running operation
// below 100 %, so that it lands while the device is at work.
class MidOperation
{
public:
    MidOperation(Vexmor::VxpModel::IVxpModelApi* backend, std::function<void()> act)
    {
        // The connection has no context object that would end it, and the lambda uses this
        // object's members. The destructor therefore has to disconnect, or a later report would
        // reach a destroyed object.
        m_connection = QObject::connect(backend, &Vexmor::VxpModel::IVxpModelApi::progress,
                                        [this, act](uint percent) {
                                            // A report of 100 is ignored because the work is over
                                            // by then. With reports 0, 10, 100 the action runs at
                                            // 0. If nothing below 100 ever comes, done() stays
                                            // false and the waiting test fails on its bound.
                                            if (m_done || percent >= 100)
                                                return;
                                            // Set before the action runs, since the action may
                                            // itself lead to another progress report, which would
                                            // otherwise run it a second time.
                                            m_done = true;
                                            act();
                                        });
    }
    ~MidOperation() { QObject::disconnect(m_connection); }
    bool done() const { return m_done; }

private:
    QMetaObject::Connection m_connection;
    bool m_done = false;
};

} // namespace

// The test data table stores Fault as a column, which needs it known as a metatype. The macro
// specialises a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)

class TstE2eBadInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once, ahead of all rows. They share good.hex, so a row that spoils or deletes its
        // image works on a copy, and the recovery steps can rely on the original.
        WindowFixture::initIdentity();
        QVERIFY2(makeImage(workPath(QStringLiteral("good.hex")), ImageBase, ImageSize), "an image made with objcopy");
    }

    void init()
    {
        // Runs before every row, and the order matters: the private port is written into the
        // settings that freshStart() has just cleared. The pacing is set anew as well, because
        // environment variables outlive a row.
        QVERIFY2(WindowFixture::freshStart(), "no settings and an empty simulated bus");
        usePrivateTelnetPort();
        useQuickSimulation();
        // The folder belongs to the current test function and data row, so pictures of an earlier
        // run go while those of the other rows stay.
        QDir(shotFolder()).removeRecursively();
    }

    // Also runs after a row that failed. The row's local objects are gone by then, so any OpenOCD
    // still running after the bound was left behind, and it is this row that fails for it.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(runningOpenOcds(), QList<qint64>(), Deadline); }

    void faultShowsAnErrorAndTheUserGoesOn_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::newRow("an image of a format the device does not take") << Fault::UnsupportedFormat;
        QTest::newRow("a text file named .hex") << Fault::TextNamedHex;
        QTest::newRow("a fifo named .hex") << Fault::FifoNamedHex;
        QTest::newRow("the file deleted between Open and Program") << Fault::FileDeletedBeforeProgram;
        QTest::newRow("a read into a folder without write permission") << Fault::ReadIntoUnwritableFolder;
        QTest::newRow("the probe pulled out mid-program") << Fault::ProbePulledMidProgram;
        QTest::newRow("OpenOCD killed mid-read") << Fault::OpenOcdKilledMidRead;
        QTest::newRow("a firmware upgrade that fails") << Fault::FirmwareUpgradeFails;
    }

    void faultShowsAnErrorAndTheUserGoesOn()
    {
        QFETCH(Fault, fault);
        const QString good = workPath(QStringLiteral("good.hex"));
        // Done before the Program exists, so that processes started later inherit the slower
        // pacing. At the quick pace the operation could be over before the fault lands.
        if (fault == Fault::ProbePulledMidProgram || fault == Fault::OpenOcdKilledMidRead) {
            // Slow enough that the device is still at work when the fault comes.
            qputenv("VXP_SIM_STEP_MS", "400");
            qputenv("VXP_SIM_STEPS", "10");
        }

        auto program = std::make_unique<Program>();
        QVERIFY2(program->active, "the window shown and active on the display");
        Driver d(*program);
        QByteArray extra;
        // Declared outside the branch so that the answer is still waiting when the switch gets to
        // it, and after the Driver so that on an early return it goes first: its lambda refers to
        // the Driver.
        std::unique_ptr<DialogAnswer<QMessageBox>> upgradePopup;
        // Both the answer and the probe's extra properties have to be ready before the probe is
        // plugged, since the offer can come up as soon as the window learns of it. The text starts
        // with a comma because it continues the list of properties that outdated() begins.
        if (fault == Fault::FirmwareUpgradeFails) {
            // Old firmware, and a probe that refuses the new image.
            extra = WindowFixture::outdated() + R"(, "fail": { "upgradeFirmware": -8 })";
            upgradePopup = std::make_unique<DialogAnswer<QMessageBox>>([&d](QMessageBox* box) {
                // The picture is taken first because the click ends the box. If the button is not
                // found, nothing is pressed, the box stays open, and wait() later fails with the
                // dialog's name.
                d.shot(QStringLiteral("upgrade-offered"), box);
                if (auto* upgrade = box->findChild<QAbstractButton*>(QStringLiteral("m_upgrade_button_p")))
                    upgrade->click();
            });
        }
        QVERIFY2(WindowFixture::plug(WindowFixture::probeJson(Probe, extra)), "the probe added to the simulated bus");
        E2E_VERIFY(d.waitProbeListed(Probe), "the probe's row in the selector");
        E2E_VERIFY(d.chooseProbe(Probe), "the probe's row chosen with the arrow keys");


        // Starting points for judging the fault. A case that has to open, connect or wait first
        // takes them again just before the fault, so that messages of the preparation do not
        // count. The firmware case keeps these, as its fault starts with the probe itself.
        int since = d.messages().size();
        int mark = d.logMark();
        switch (fault) {
        case Fault::UnsupportedFormat: {
            const QString notes = workPath(QStringLiteral("notes.txt"));
            QVERIFY(WindowFixture::writeFile(notes, "not an image\n"));
            E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
            since = d.messages().size();
            mark = d.logMark();
            E2E_VERIFY(d.openFile(notes), "the image opened through the file row: " + d.openFailure());
            QVERIFY(d.statusText().contains(QLatin1String("'txt' files not supported")));
            // Judged here and not after the switch, because faultShown() needs the Error status
            // still in view and the connect below may replace it.
            E2E_VERIFY(faultShown(d, since, mark), "an Error status, the failure in the log and no success");
            // Connected, the device still takes nothing from that file.
            E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
            // Checked while connected, so that the buttons are disabled on account of the file and
            // not for want of a session.
            QVERIFY(!d.enabled(QStringLiteral("m_action_program_p")));
            QVERIFY(!d.enabled(QStringLiteral("m_action_verify_p")));
            break;
        }
        case Fault::TextNamedHex: {
            const QString text = workPath(QStringLiteral("text.hex"));
            QVERIFY(WindowFixture::writeFile(text, "hello\n"));
            QVERIFY(d.waitConnectReady());
            since = d.messages().size();
            mark = d.logMark();
            QVERIFY(openThroughFileRow(d, *program->window, text));
            QCOMPARE(d.statusText(), QStringLiteral("The file '%1' is not an Intel HEX file").arg(text));
            // A refused file must not become the programming file, whatever the window held
            // before.
            QVERIFY(d.programmingFile() != text);
            QVERIFY(faultShown(d, since, mark));
            // An image when opened, text by the time of Program.
            const QString changed = workPath(QStringLiteral("changed.hex"));
            // QFile::copy() does not overwrite, so a copy left by an earlier run would make it
            // fail.
            QFile::remove(changed);
            QVERIFY(QFile::copy(good, changed));
            QVERIFY(openThroughFileRow(d, *program->window, changed));
            QCOMPARE(d.programmingFile(), changed);
            QVERIFY(d.connectTarget());
            // Replaces the image in place with six bytes after it was accepted and the session is
            // up, so that the check at Open cannot catch it and the one at Program has to.
            QVERIFY(WindowFixture::writeFile(changed, "hello\n"));
            since = d.messages().size();
            mark = d.logMark();
            const int programs = journalled(QStringLiteral("program_device"));
            const int verifies = journalled(QStringLiteral("verify_device"));
            QVERIFY(d.click(QStringLiteral("m_action_program_p")));
            QTRY_COMPARE_WITH_TIMEOUT(d.statusType(), StatusType::Error, Deadline);
            QCOMPARE(d.statusText(), QStringLiteral("The file '%1' is not an Intel HEX file").arg(changed));
            QVERIFY(!d.enabled(QStringLiteral("m_action_program_p")));
            QVERIFY(!d.enabled(QStringLiteral("m_action_verify_p")));
            // Equal counts show that the refusal came before the device was sent anything. The log
            // check below adds that no such command was even noted.
            QCOMPARE(journalled(QStringLiteral("program_device")), programs);
            QCOMPARE(journalled(QStringLiteral("verify_device")), verifies);
            QVERIFY(!mentions(d.logSince(mark), QStringLiteral("program_device")));
            break;
        }
        case Fault::FifoNamedHex: {
            const QString path = workPath(QStringLiteral("fifo.hex"));
            // Opening a fifo for reading normally blocks until something opens it for writing, so
            // a window that simply opened the path would hang in the GUI thread.
            WindowFixture::FifoGuard fifo(path, Deadline);
            QVERIFY(fifo.made());
            QVERIFY(d.waitConnectReady());
            since = d.messages().size();
            mark = d.logMark();
            QVERIFY(openThroughFileRow(d, *program->window, path));
            QVERIFY2(!fifo.readerWaited(), "the window never waits on a fifo");
            QCOMPARE(d.statusText(), QStringLiteral("The file '%1' is not a regular file").arg(path));
            QVERIFY(d.programmingFile() != path);
            break;
        }
        case Fault::FileDeletedBeforeProgram: {
            const QString doomed = workPath(QStringLiteral("doomed.hex"));
            QVERIFY(QFile::copy(good, doomed));
            E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
            E2E_VERIFY(d.openFile(doomed), "the image opened through the file row: " + d.openFailure());
            E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
            // Deleted after the connect, when the path has already been accepted, so that Program
            // is the step that meets the missing file.
            QVERIFY(QFile::remove(doomed));
            since = d.messages().size();
            mark = d.logMark();
            const int programs = journalled(QStringLiteral("program_device"));
            E2E_VERIFY(d.click(QStringLiteral("m_action_program_p")), "Program clicked");
            E2E_VERIFY(d.waitStatus(StatusType::Error), "an Error status");
            QVERIFY(d.statusText().contains(doomed));
            QCOMPARE(journalled(QStringLiteral("program_device")), programs);
            break;
        }
        case Fault::ReadIntoUnwritableFolder: {
            // The section drops the last path component: a path ending in locked/x becomes the one
            // ending in locked.
            const QString folder = workPath(QStringLiteral("locked/x")).section(QLatin1Char('/'), 0, -2);
            QVERIFY(makeUnwritable(folder));
            const QString target = folder + QStringLiteral("/device.hex");
            E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
            E2E_VERIFY(d.openFile(good), "the image opened through the file row: " + d.openFailure());
            E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
            since = d.messages().size();
            mark = d.logMark();
            const int reads = journalled(QStringLiteral("read_device"));
            // The answer must exist before the click, because the file dialog runs modally inside
            // it. That is also why answered() can be checked as soon as the click returns.
            auto dialog = d.answerFileDialog(target, QStringLiteral("read-dialog"));
            E2E_VERIFY(d.click(QStringLiteral("m_action_read_p")), "Read clicked");
            E2E_VERIFY(dialog->answered() && dialog->failure().isEmpty(), "the read's file dialog answered: " + dialog->describe());
            E2E_VERIFY(d.waitStatus(StatusType::Error), "an Error status");
            QVERIFY(d.statusText().contains(target));
            QCOMPARE(journalled(QStringLiteral("read_device")), reads);
            QVERIFY(!QFileInfo::exists(target));
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            break;
        }
        case Fault::ProbePulledMidProgram: {
            E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
            E2E_VERIFY(d.openFile(good), "the image opened through the file row: " + d.openFailure());
            E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
            since = d.messages().size();
            mark = d.logMark();
            // Created after the connect, so that progress of earlier work cannot trigger it, and
            // before the click, so that the first report is not missed.
            MidOperation pull(program->backend.data(), [] { WindowFixture::pull(Probe); });
            E2E_VERIFY(d.click(QStringLiteral("m_action_program_p")), "Program clicked");
            E2E_VERIFY(QTest::qWaitFor([&pull] { return pull.done(); }, Deadline), "the program's first progress report, to pull the probe at");
            E2E_VERIFY(d.waitState(State::NoProbesDetected), "the window in state NoProbesDetected");
            QTRY_COMPARE_WITH_TIMEOUT(runningOpenOcds(), QList<qint64>(), Deadline);
            break;
        }
        case Fault::OpenOcdKilledMidRead: {
            // A file left by an earlier run would look like output of the killed read in the check
            // below.
            const QString target = workPath(QStringLiteral("killed/device.srec"));
            QFile::remove(target);
            E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
            E2E_VERIFY(d.openFile(good), "the image opened through the file row: " + d.openFailure());
            E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
            since = d.messages().size();
            mark = d.logMark();
            MidOperation kill(program->backend.data(), [] { killOpenOcds(); });
            auto dialog = d.answerFileDialog(target);
            E2E_VERIFY(d.click(QStringLiteral("m_action_read_p")), "Read clicked");
            E2E_VERIFY(dialog->answered() && dialog->failure().isEmpty(), "the read's file dialog answered: " + dialog->describe());
            E2E_VERIFY(QTest::qWaitFor([&kill] { return kill.done(); }, Deadline), "the read's first progress report, to kill OpenOCD at");
            // The probe is still plugged in, so the window is expected to fall back to
            // NotConnected and not to NoProbesDetected.
            E2E_VERIFY(d.waitState(State::NotConnected), "the window in state NotConnected");
            QVERIFY(!QFileInfo::exists(target));
            break;
        }
        case Fault::FirmwareUpgradeFails: {
            E2E_VERIFY(upgradePopup->wait(), "the upgrade offer answered with Upgrade Firmware " + upgradePopup->failure());
            E2E_VERIFY(d.waitStatus(StatusType::Error), "an Error status");
            E2E_VERIFY(d.waitState(State::NotConnected), "the window in state NotConnected");
            break;
        }
        }
        if (fault != Fault::UnsupportedFormat)
            E2E_VERIFY(faultShown(d, since, mark), "an Error status, the failure in the log and no success");

        // The user goes on: the probe back in, a good image, a connect and a program.
        useQuickSimulation();
        // The way back is chosen by the state the window is in, not by the fault. Bringing the
        // probe back leads on to the connect below.
        if (d.state() == State::NoProbesDetected) {
            QCOMPARE(vxbsim_arrive(Probe.toUtf8().constData()), VxBridgeOk);
            E2E_VERIFY(d.waitProbeListed(Probe), "the probe's row in the selector");
            E2E_VERIFY(d.chooseProbe(Probe), "the probe's row chosen with the arrow keys");
        }
        // Another image is chosen without a session, so a window connected with a different file
        // disconnects first and then enters the next branch. One still connected with good.hex
        // open skips both and programs over the session it has.
        if (d.state() == State::Connected && d.programmingFile() != good)
            E2E_VERIFY(d.disconnectTarget(), "a disconnect through the toolbar to state NotConnected");
        if (d.state() == State::NotConnected) {
            E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
            E2E_VERIFY(d.openFile(good), "the image opened through the file row: " + d.openFailure());
            E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
        }
        // Polled, since the button may become enabled a little after the state changes.
        E2E_VERIFY(QTest::qWaitFor([&d] { return d.enabled(QStringLiteral("m_action_program_p")); }, Deadline),
                   "Program enabled");
        const Driver::Message outcome = d.run(QStringLiteral("m_action_program_p"));
        QVERIFY2(outcome.type == StatusType::Success, qPrintable(outcome.text));
        d.shot(QStringLiteral("went-on"));
        E2E_VERIFY(d.disconnectTarget(), "a disconnect through the toolbar to state NotConnected");
        program.reset();
    }
    // An empty refusal marks a well-formed file and selects the success branch of the test.
    // Otherwise it holds words expected in OpenOCD's error line.
    void imageLoaderDecides_data()
    {
        QTest::addColumn<OocdTest::LoaderFile>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        for (const OocdTest::LoaderCase& c : OocdTest::loaderCases())
            QTest::newRow(c.row) << c.file << c.fileName << c.refusal;
    }

    // A file OpenOCD's loader refuses fails Program and Verify in the Error
    // style with OpenOCD's words in the log, no success since it was opened,
    // and the device unchanged; a well-formed one programs, verifies and
    // reads back byte for byte.
    void imageLoaderDecides()
    {
        QFETCH(OocdTest::LoaderFile, file);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        const int size = 0x4000;
        QByteArray bytes(size, '\0');
        // The product alone would repeat every 256 bytes, so the shifted term moves each page on
        // by one: byte 0 is 0, byte 256 is 3329, stored as 1. The 64 pages of the image all
        // differ, and a page written to the wrong place shows up in the comparison.
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 13 + (i >> 8));
        const QString image = workPath(QStringLiteral("loader/") + name);
        const QString made = OocdTest::writeLoaderFile(file, bytes, ImageBase, image);
        QVERIFY2(made.isEmpty(), qPrintable(made));

        auto program = std::make_unique<Program>();
        QVERIFY2(program->active, "the window shown and active on the display");
        Driver d(*program);
        QVERIFY2(WindowFixture::plug(WindowFixture::probeJson(Probe)), "the probe added to the simulated bus");
        E2E_VERIFY(d.waitProbeListed(Probe), "the probe's row in the selector");
        E2E_VERIFY(d.chooseProbe(Probe), "the probe's row chosen with the arrow keys");
        E2E_VERIFY(d.waitConnectReady(), "Connect enabled");
        // Taken before the file is opened and the session starts, so a change made by the connect
        // would count as well as one made by Program or Verify. The message and log marks cover
        // the same span.
        const QMap<QString, QByteArray> before = simulatedFlash();
        const int since = d.messages().size();
        const int mark = d.logMark();
        E2E_VERIFY(d.openFile(image), "the image opened through the file row: " + d.openFailure());
        E2E_VERIFY(d.connectTarget(), "a connect through the toolbar to state Connected");
        E2E_VERIFY(QTest::qWaitFor([&d] { return d.enabled(QStringLiteral("m_action_program_p")); }, Deadline),
                   "Program enabled");

        const Driver::Message programmed = d.run(QStringLiteral("m_action_program_p"));
        d.shot(QStringLiteral("programmed"));
        // Verify is pressed whatever Program reported, since a refused file has to fail in both.
        const Driver::Message verified = d.run(QStringLiteral("m_action_verify_p"));
        d.shot(QStringLiteral("verified"));
        if (refusal.isEmpty()) {
            E2E_VERIFY(programmed.type == StatusType::Success, "Program's success: " + programmed.text);
            E2E_VERIFY(verified.type == StatusType::Success, "Verify's success: " + verified.text);
            const QString readBack = workPath(QStringLiteral("loader/readback.srec"));
            // Without this, a file read back by an earlier row could pass the comparison in place
            // of a new one.
            QFile::remove(readBack);
            auto dialog = d.answerFileDialog(readBack);
            const Driver::Message read = d.run(QStringLiteral("m_action_read_p"));
            E2E_VERIFY(dialog->answered() && dialog->failure().isEmpty(), "the read's file dialog answered: " + dialog->describe());
            E2E_VERIFY(read.type == StatusType::Success, "Read's success: " + read.text);
            // Describes the image under test, where anything not named .hex is taken as S-records.
            // The file read back is always named .srec, hence its fixed format below.
            const QString format = name.endsWith(QLatin1String(".hex")) ? QStringLiteral("-intel")
                                                                        : QStringLiteral("-motorola");
            QString why;
            // The file read back is cropped to 0x0 up to 0x4000, so what the device holds beyond
            // the image does not matter.
            QVERIFY2(sameBytes(image, format, readBack, QStringLiteral("-motorola"), ImageBase, ImageBase + size, &why),
                     qPrintable(why));
        } else {
            E2E_VERIFY(programmed.type == StatusType::Error, "Program's Error status: " + programmed.text);
            E2E_VERIFY(verified.type == StatusType::Error, "Verify's Error status: " + verified.text);
            E2E_VERIFY(d.statusType() == StatusType::Error, "the Error style in the status bar");
            const QStringList lines = d.logSince(mark);
            // One line has to satisfy both conditions. The loader's words in an ordinary line, or
            // an error line about something else, are not enough.
            E2E_VERIFY(std::any_of(lines.begin(), lines.end(),
                                   [&refusal](const QString& l) {
                                       return l.startsWith(QLatin1String("Error: ")) && l.contains(refusal);
                                   }),
                       "OpenOCD's refusal as an error line in the log: " + refusal);
            for (int i = since; i < d.messages().size(); ++i)
                E2E_VERIFY(d.messages().at(i).type != StatusType::Success,
                           "no success since Open: " + d.messages().at(i).text);
            E2E_VERIFY(simulatedFlash() == before, "the device holds what it held before");
        }
        E2E_VERIFY(d.disconnectTarget(), "a disconnect through the toolbar to state NotConnected");
        program.reset();
    }

private:
    // The fault is in view: an Error status once the window has settled,
    // the failure in the log since `mark`, and no success since `since`.
    static bool faultShown(Driver& d, int since, int mark)
    {
        // Both conditions must hold at the same moment, as an error can be shown while the
        // operation is still winding up.
        const bool settled = QTest::qWaitFor(
            [&d] {
                return d.statusType() == StatusType::Error && d.state() != State::OperationInProgress &&
                       d.state() != State::UpgradeInProgress;
            },
            Deadline);
        d.shot(QStringLiteral("fault-shown"));
        // A failed check is noted and the rest still run, so one failing row reports everything
        // that is wrong with it.
        bool ok = settled;
        if (!settled)
            qWarning() << "status:" << int(d.statusType()) << d.statusText() << "state:" << int(d.state());
        // The log has the failure: as an error line, or (as the probe bridge
        // reports its own failures) in the words of the status message.
        QString failure = d.statusText();
        // Drops the style prefix so that the bare words can be looked for: "Error: The file"
        // becomes "The file".
        failure.remove(QRegularExpression(QStringLiteral("^Error: *")));
        const QStringList lines = d.logSince(mark);
        // An empty failure text is excluded because every line contains the empty string. An empty
        // log counts as a missing failure.
        if (std::none_of(lines.begin(), lines.end(), [&failure](const QString& l) {
                return l.startsWith(QLatin1String("Error")) || (!failure.isEmpty() && l.contains(failure));
            })) {
            qWarning() << "the failure is not in the log:" << lines;
            ok = false;
        }
        for (int i = since; i < d.messages().size(); ++i) {
            if (d.messages().at(i).type == StatusType::Success) {
                qWarning() << "a success was reported:" << d.messages().at(i).text;
                ok = false;
            }
        }
        return ok;
    }
};

// Supplies main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstE2eBadInput)
#include "tst_e2e_badinput.moc"
