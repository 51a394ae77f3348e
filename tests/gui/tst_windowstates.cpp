// The window's state machine: what each state enables and shows, how status
// reports, connections and probe events move it, the rollbacks of failed
// requests, and the one-shot hooks that wait for an answer.

#include "windowfixture.h"

#include "gui/vxstatuslabel.h"

#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "model/flashbank.h"
#include "model/target.h"

#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace WindowFixture;
using Vexmor::Model::Target;
using Vexmor::Model::FlashBank;
using Param = Vexmor::Model::ProbeItem::Param;

namespace {

// ProbeA is the one reach() selects and connects. ProbeB is the bystander whose arrival, removal
// or reports must leave a running session alone.
const QString ProbeA = QStringLiteral("Tarrik3-A");
const QString ProbeB = QStringLiteral("Tarrik3-B");

// What a state has enabled, by short names.
QStringList enabledItems(const Harness& h)
{
    // The order here, followed by the checks below, fixes the order of the result. Expected lists
    // in the tests must be written in the same order, since they are compared as lists.
    const QList<QPair<QString, QString>> actions = {
        {"open", "m_action_open_p"},       {"connect", "m_action_connect_p"},
        {"program", "m_action_program_p"}, {"erase", "m_action_erase_p"},
        {"read", "m_action_read_p"},       {"verify", "m_action_verify_p"},
        {"abort", "m_action_abort_p"},     {"power", "m_action_power_p"},
        {"upgrade", "m_action_upgrade_firmware_p"}, {"options", "m_action_programmer_options_p"},
    };
    QStringList out;
    for (const auto& a : actions) {
        if (h.enabled(a.second))
            out << a.first;
    }
    // The action is shown only when there is a recent file to offer, so both flags count. init()
    // stores one such file to give it something to show.
    QAction* recent = h.action("m_recent_file_action_1");
    if (recent->isVisible() && recent->isEnabled())
        out << "recent";
    if (h.probeCombo()->isEnabled())
        out << "probes";
    if (h.platformCombo()->isEnabled())
        out << "platforms";
    // QWidget::isEnabled() also turns false when a parent is disabled, so a view locked through
    // its container is left out too.
    if (h.window->programSettingsView()->isEnabled())
        out << "programView";
    if (h.window->probeSettingsView()->isEnabled())
        out << "probeView";
    return out;
}

// Writes the same content under whatever name is asked. Files such as "notes.txt" or "image"
// therefore differ from a good image by their suffix alone.
QString hexFile(const QString& name = QStringLiteral("image.hex"))
{
    const QString path = QDir::tempPath() + QLatin1Char('/') + name;
    writeFile(path, ":00000001FF\n");
    return path;
}

} // namespace

// The tests play the back end: it records requests in calls, and the test emits the answers
// itself. The bridge talks to the simulated library, whose calls land in the journal, though tests
// also emit bridge signals by hand to force a report at an exact moment.
class TstWindowStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
        // Makes the type known to Qt's meta-object system by name, so signals can carry it through
        // a queued connection.
        qRegisterMetaType<OperationStatus>();
    }

    void init()
    {
        QVERIFY(freshStart());
        // Stored before the window is built, so that it starts with one recent file. The "recent"
        // entry expected in the NotConnected state depends on it.
        QSettings().setValue("MainWindow/recent_files", QStringList{hexFile("recent.hex")});
        m_h.reset(new Harness);
        QVERIFY(m_h->active);
    }

    // Ends the window before the next test prepares its settings, so two windows never live side
    // by side.
    void cleanup() { m_h.reset(); }

    void stateTable_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("connectText");
        QTest::addColumn<QString>("label");
        // Without a probe both settings views stay usable, but no action that needs hardware is
        // on, and the selectors are locked.
        QTest::newRow("NoProbesDetected")
            << State::NoProbesDetected << QStringList{"options", "programView", "probeView"}
            << "Please attach USB probe device to proceed" << "&Connect" << "Not Connected";
        // The only row with the selectors, Power, Open and the recent file: the probe and its
        // settings may be changed only while nothing is connected or running.
        QTest::newRow("NotConnected") << State::NotConnected
                                      << QStringList{"open",   "connect",   "power",       "options",  "recent",
                                                     "probes", "platforms", "programView", "probeView"}
                                      << "Press F1 for help" << "&Connect" << "Not Connected";
        // The probe view is off, so the settings the session was opened with cannot change under
        // it. "connect" stays on because the same action now disconnects.
        QTest::newRow("Connected") << State::Connected
                                   << QStringList{"connect", "program", "erase", "read", "verify", "options",
                                                  "programView"}
                                   << "Connected to the target device" << "&Disconnect" << "Connected";
        // Abort is enabled too, but a hidden action always reads as disabled.
        QTest::newRow("OperationInProgress") << State::OperationInProgress
                                             << QStringList{"options", "programView"}
                                             << "Erase device started" << "&Disconnect" << "Connected";
        QTest::newRow("UpgradeInProgress") << State::UpgradeInProgress
                                           << QStringList{"options", "programView", "probeView"}
                                           << "Press F1 for help" << "&Connect" << "Not Connected";
        // This state looks exactly like UpgradeInProgress; only the comparison of state() in the
        // test tells the two apart.
        QTest::newRow("UpgradeFinished") << State::UpgradeFinished
                                         << QStringList{"options", "programView", "probeView"}
                                         << "Press F1 for help" << "&Connect" << "Not Connected";
    }

    void stateTable()
    {
        QFETCH(State, state);
        QFETCH(QStringList, enabled);
        QFETCH(QString, status);
        QFETCH(QString, connectText);
        QFETCH(QString, label);
        // Created before reach(), so that warnings given on the way to the state are caught as
        // well as those given in it.
        WarningRecorder recorder;
        QVERIFY(reach(state));
        QCOMPARE(m_h->state(), state);
        // Joined into one string each, so that a failure prints both lists whole.
        QCOMPARE(enabledItems(*m_h).join(' '), enabled.join(' '));
        QCOMPARE(m_h->statusText(), status);
        QCOMPARE(m_h->action("m_action_connect_p")->text(), connectText);
        QCOMPARE(m_h->connectedText(), label);
        QVERIFY(!m_h->action("m_action_abort_p")->isVisible());
        // Nor did the way there cost a warning (a style sheet Qt cannot read
        // costs one at each change of a label).
        QVERIFY2(recorder.warnings().isEmpty(), qPrintable(recorder.warnings().join('\n')));
    }

    // Each look of the status-bar labels in a session, the red ones included,
    // without a warning: Qt reads every colour of their style sheets.
    void labelsChangeTheirLookWithoutAWarning()
    {
        // Must exist before the first label changes its look, or the warnings of the way to
        // Connected would be missed.
        WarningRecorder recorder;
        QVERIFY(reach(State::Connected));
        const auto* status_label = m_h->child<QLabel>(QStringLiteral("VxStatusLabel"));
        const auto* power_label = m_h->child<QLabel>(QStringLiteral("VxPowerStatusLabel"));
        const QColor red(242, 54, 41);
        emit m_h->backend->devicePowered(ProbeA, PowerStatus::Powered, 3300);
        // Sent after a Powered report, so the label really changes from its normal look to the red
        // one.
        emit m_h->backend->devicePowered(ProbeA, PowerStatus::NotPowered, 0);
        // Reads the colour the label ended up with and not the text of its style sheet, so a sheet
        // that Qt fails to parse does not pass.
        QCOMPARE(power_label->palette().color(power_label->backgroundRole()), red);
        emit m_h->backend->status(OperationStatus::Failed, "Error: lost", ErrorCode::OperationFailed);
        QCOMPARE(m_h->statusText(), QStringLiteral("Error: lost"));
        QCOMPARE(status_label->palette().color(status_label->backgroundRole()), red);
        // A success after the failure takes the label out of the error look again, which covers
        // the change in the other direction.
        emit m_h->backend->status(OperationStatus::Succeeded, "Device erased", ErrorCode::NoError);
        QCOMPARE(m_h->statusText(), QStringLiteral("Device erased"));
        QVERIFY2(recorder.warnings().isEmpty(), qPrintable(recorder.warnings().join('\n')));
    }

    void placeholderAloneKeepsNoProbes()
    {
        QVERIFY(m_h->waitForLibrary());
        // The single row is the "None" placeholder. It counts as an entry of the combo but must
        // not count as a probe, so the state stays at NoProbesDetected until a real one arrives.
        QCOMPARE(m_h->probeCombo()->count(), 1);
        QCOMPARE(m_h->state(), State::NoProbesDetected);
        QVERIFY(m_h->plugAndWait(ProbeA));
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(m_h->statusText(), QStringLiteral("Press F1 for help"));
    }

    void oneProbeSelectedDisablesPlatforms()
    {
        // A kit stands for one platform: nothing to choose.
        QVERIFY(m_h->plugAndWait(ProbeA, R"("pid": "0x0110", "hw_id": 2)"));
        // With hw_id 2 the probe is a kit that goes by this row name; plain probes offer several
        // platforms, this one has a single entry.
        QVERIFY(m_h->select("Tolva64-Prime-Kit-" + ProbeA));
        QCOMPARE(m_h->platformCombo()->count(), 1);
        QVERIFY(!m_h->platformCombo()->isEnabled());
        // Only the platform is fixed; the user may still switch to another probe.
        QVERIFY(m_h->probeCombo()->isEnabled());
    }

    void failedConnect_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // Both rows must end in the same text: the prefix is added when it is missing and not
        // doubled when the message brings its own.
        QTest::newRow("plain message") << "no target" << "Error: no target";
        QTest::newRow("message with its own prefix") << "Error: no target" << "Error: no target";
    }

    void failedConnect()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_connect_p")->trigger();
        // Connect goes off at once, so a second click cannot start another attempt while the first
        // is under way.
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        // The request reaches the back end only later, once the bridge has answered the request to
        // stop its power monitor, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend").size(), 1, Deadline);
        emit m_h->backend->status(OperationStatus::Failed, message, ErrorCode::ConnectionFailed);
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(m_h->statusText(), shown);
        QVERIFY(m_h->logText().isEmpty() || !m_h->logText().contains("Error: Error"));
        // The state is back at once, but Connect itself is enabled only after a delay, so this has
        // to be polled.
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_connect_p"), Deadline);
        // The probe's name is kept in this property while a connect runs; a failure has to clear
        // it, or the action would still claim a device.
        QCOMPARE(m_h->action("m_action_connect_p")->property("connected_device").toString(), QString());
    }

    void failedDisconnectReturnsToNotConnected()
    {
        QVERIFY(reach(State::Connected));
        m_h->action("m_action_connect_p")->trigger();
        QCOMPARE(m_h->backend->calls.last(), QStringLiteral("disconnectFromBackend"));
        emit m_h->backend->status(OperationStatus::Failed, "stuck", ErrorCode::CommunicationError);
        // A failed disconnect does not roll back to Connected. The window gives the session up, so
        // the user is not stuck in one that may be dead.
        QCOMPARE(m_h->state(), State::NotConnected);
    }

    void operationOutcomes_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("request");
        QTest::addColumn<OperationStatus>("outcome");
        QTest::addColumn<QString>("shown");
        for (const auto& op : {QPair<QString, QString>{"m_action_erase_p", "eraseDevice"},
                               QPair<QString, QString>{"m_action_program_p", "programDevice"},
                               QPair<QString, QString>{"m_action_verify_p", "verifyDevice"}}) {
            // QTest copies the row name, so the temporary string behind qPrintable() may end with
            // the statement.
            QTest::newRow(qPrintable(op.second + " succeeds"))
                << op.first << op.second << OperationStatus::Succeeded << "done";
            // The same message "done" is shown bare on success and as "Error: done" on failure.
            QTest::newRow(qPrintable(op.second + " fails"))
                << op.first << op.second << OperationStatus::Failed << "Error: done";
        }
    }

    void operationOutcomes()
    {
        QFETCH(QString, action);
        QFETCH(QString, request);
        QFETCH(OperationStatus, outcome);
        QFETCH(QString, shown);
        QVERIFY(reach(State::Connected));
        m_h->action(action)->trigger();
        // The request goes out within trigger(), but the state does not change yet; only the
        // Started report moves the window to OperationInProgress.
        QCOMPARE(m_h->backend->callsOf(request).size(), 1);
        emit m_h->backend->status(OperationStatus::Started, "started", ErrorCode::NoError);
        QCOMPARE(m_h->state(), State::OperationInProgress);
        QCOMPARE(m_h->statusText(), QStringLiteral("started"));
        // The error code is NoError in the failing rows too, so the outcome must be read from the
        // status and not from the code.
        emit m_h->backend->status(outcome, "done", ErrorCode::NoError);
        QCOMPARE(m_h->state(), State::Connected);
        QCOMPARE(m_h->statusText(), shown);
        // After a failed operation the session is as usable as after a good one: the list is that
        // of the Connected state in either case.
        QCOMPARE(enabledItems(*m_h),
                 (QStringList{"connect", "program", "erase", "read", "verify", "options", "programView"}));
    }

    // Connect and Disconnect show the same two icons however often the state
    // changes: an icon made anew each time loads its image anew, and each
    // pixmap drawn of it stays in Qt's pixmap cache after the icon is gone.
    void connectIconsAreMadeOnce()
    {
        QVERIFY(reach(State::Connected));
        QAction* connect = m_h->action("m_action_connect_p");
        auto* button = m_h->child<QToolButton>(QStringLiteral("m_connect_button_p"));
        QVERIFY(button);
        // cacheKey() is shared by copies of one icon but differs for an icon built anew, even from
        // the same image. Equal keys therefore mean the same icon object is reused.
        const qint64 disconnect_icon = connect->icon().cacheKey();
        QVERIFY2(disconnectTarget(), "the disconnect, and Connect enabled again after it");
        const qint64 connect_icon = connect->icon().cacheKey();
        // The two icons must differ, or the comparisons in the rounds below would pass without
        // showing anything.
        QVERIFY(!connect->icon().isNull() && connect_icon != disconnect_icon);
        for (int round = 1; round <= 3; ++round) {
            QVERIFY2(m_h->connectTarget(), qPrintable(QStringLiteral("connect of round %1").arg(round)));
            QCOMPARE(connect->icon().cacheKey(), disconnect_icon);
            // The toolbar button is checked apart from the action, since it could hold an icon of
            // its own.
            QCOMPARE(button->icon().cacheKey(), disconnect_icon);
            QVERIFY2(disconnectTarget(),
                     qPrintable(QStringLiteral("disconnect of round %1, and Connect enabled again after it")
                                    .arg(round)));
            QCOMPARE(connect->icon().cacheKey(), connect_icon);
            QCOMPARE(button->icon().cacheKey(), connect_icon);
        }
    }

    void abortThenDisconnect()
    {
        QVERIFY(reach(State::OperationInProgress));
        // An abort drops the rollback but does not leave the state: the window waits for the back
        // end to disconnect. As the report carries no text, the window supplies its own.
        emit m_h->backend->status(OperationStatus::Aborted, QString(), ErrorCode::NoError);
        QCOMPARE(m_h->state(), State::OperationInProgress);
        QCOMPARE(m_h->statusText(), QStringLiteral("Operation aborted"));
        // The dropped rollback does not bring Connected back on a failure now.
        emit m_h->backend->status(OperationStatus::Failed, "late", ErrorCode::NoError);
        QCOMPARE(m_h->state(), State::OperationInProgress);
        // Only this ends the aborted operation, and it goes to NotConnected, since the session is
        // over.
        emit m_h->backend->backendDisconnected();
        QCOMPARE(m_h->state(), State::NotConnected);
        // The failure that came last stays in view.
        QCOMPARE(m_h->statusText(), QStringLiteral("Error: late"));
    }

    void abortedOperationEndsWithItsMessage()
    {
        // The same path as abortThenDisconnect() without a late failure in between, so here it is
        // the abort's own text that must outlast the disconnect.
        QVERIFY(reach(State::OperationInProgress));
        emit m_h->backend->status(OperationStatus::Aborted, QString(), ErrorCode::NoError);
        emit m_h->backend->backendDisconnected();
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(m_h->statusText(), QStringLiteral("Operation aborted"));
    }

    void disconnectWithOnlyThePlaceholderLeft()
    {
        QVERIFY(reach(State::Connected));
        QVERIFY(pull(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NoProbesDetected, Deadline);
        // Pulling the probe in use makes the window ask the back end to abort. The fake back end
        // only records this, so the test sends the answers below.
        QCOMPARE(m_h->backend->calls.last(), QStringLiteral("abort"));
        // A late failure finds no rollback: there is no probe to go back to.
        emit m_h->backend->status(OperationStatus::Failed, "gone", ErrorCode::CommunicationError);
        QCOMPARE(m_h->state(), State::NoProbesDetected);
        emit m_h->backend->status(OperationStatus::Aborted, QString(), ErrorCode::NoError);
        // A disconnect normally leads to NotConnected. With only the placeholder left that would
        // offer Connect without a probe, so the state has to stay as it is.
        emit m_h->backend->backendDisconnected();
        QCOMPARE(m_h->state(), State::NoProbesDetected);
    }

    void lateConnectionOfARemovedProbe()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_connect_p")->trigger();
        // Waiting for the request puts the removal exactly between the connect's start and its
        // answer.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend").size(), 1, Deadline);
        QVERIFY(pull(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NoProbesDetected, Deadline);
        QCOMPARE(m_h->backend->calls.last(), QStringLiteral("abort"));
        emit m_h->backend->backendConnected(); // the connect that was under way
        // The answer arrives for a probe that is gone. Taking it would show a session with no
        // probe behind it, so both the state and the label must ignore it.
        QCOMPARE(m_h->state(), State::NoProbesDetected);
        QCOMPARE(m_h->connectedText(), QStringLiteral("Not Connected"));
    }

    void openOcdEndsDuringAnOperation()
    {
        QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(reach(State::OperationInProgress));
        // The failure comes first and the disconnect second. The disconnect decides the state, but
        // it must not replace the failure's text, which tells the user why the session ended.
        emit m_h->backend->status(OperationStatus::Failed, "Error: Failed to connect to the target device",
                                  ErrorCode::ConnectionFailed);
        emit m_h->backend->backendDisconnected();
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(m_h->statusText(), QStringLiteral("Error: Failed to connect to the target device"));
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_connect_p"), Deadline);
    }

    void upgradeFinishedEndsOnARemoval()
    {
        QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(reach(State::UpgradeFinished));
        // Any probe event ends UpgradeFinished, a removal included. ProbeA is still listed, so the
        // window goes to NotConnected; were it to wait for an arrival only, Open and Connect could
        // stay off for good.
        QVERIFY(pull(ProbeB)); // and the upgraded probe never comes back
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NotConnected, Deadline);
        QVERIFY(m_h->enabled("m_action_open_p"));
    }

    void upgradeFinishedWaitsForTheProbe()
    {
        QVERIFY(reach(State::UpgradeFinished));
        // Taken before the probe is plugged, as the arrival changes what is enabled; it is
        // compared at the end.
        const QStringList before = enabledItems(*m_h);
        QCOMPARE(m_h->statusText(), QStringLiteral("Press F1 for help"));
        QVERIFY(m_h->plugAndWait(ProbeB));
        // The arriving probe is not the one that was upgraded, and still it ends the wait.
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(before, (QStringList{"options", "programView", "probeView"}));
    }

    void failedUpgradeRollsBack()
    {
        QVERIFY(reach(State::UpgradeInProgress));
        // The state before the upgrade was NotConnected, and the bridge's failure brings it back.
        // The code differs from the back end's, but the text gets the same "Error: " prefix.
        emit m_h->bridge->status(OperationStatus::Failed, "Cannot upgrade", ErrorCode::BridgeOperationFailed);
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(m_h->statusText(), QStringLiteral("Error: Cannot upgrade"));
    }

    // A report of one front never ends the work of the other.
    void statusOfTheOtherFront_data()
    {
        // The back end owns OperationInProgress and the bridge owns UpgradeInProgress. Each row
        // sends a report from the one that does not own the state, or a kind of report that does
        // not belong to the running work.
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("fromBridge");
        QTest::addColumn<OperationStatus>("status");
        QTest::newRow("bridge failure while programming")
            << State::OperationInProgress << true << OperationStatus::Failed;
        QTest::newRow("back-end failure while upgrading")
            << State::UpgradeInProgress << false << OperationStatus::Failed;
        QTest::newRow("back-end success while upgrading")
            << State::UpgradeInProgress << false << OperationStatus::Succeeded;
        QTest::newRow("back-end start while upgrading")
            << State::UpgradeInProgress << false << OperationStatus::Started;
        QTest::newRow("back-end abort while upgrading")
            << State::UpgradeInProgress << false << OperationStatus::Aborted;
        QTest::newRow("bridge success while programming")
            << State::OperationInProgress << true << OperationStatus::Succeeded;
        // Here the sender is the right one but the kind is wrong: an upgrade's end must not finish
        // a programming run, although the back end sends it.
        QTest::newRow("back-end upgrade end while programming")
            << State::OperationInProgress << false << OperationStatus::UpgradeFinished;
        // The dangerous pair: taking this start would move the window to UpgradeInProgress in the
        // middle of an operation, and the end in the next row would then leave it waiting for a
        // probe.
        QTest::newRow("an upgrade the bridge starts itself while programming")
            << State::OperationInProgress << true << OperationStatus::UpgradeStarted;
        QTest::newRow("the end of such an upgrade while programming")
            << State::OperationInProgress << true << OperationStatus::UpgradeFinished;
    }

    void statusOfTheOtherFront()
    {
        QFETCH(State, state);
        QFETCH(bool, fromBridge);
        QFETCH(OperationStatus, status);
        QVERIFY(reach(state));
        // Compared after the foreign report, because a report might leave the state alone and
        // still switch buttons.
        const QStringList before = enabledItems(*m_h);
        if (fromBridge)
            emit m_h->bridge->status(status, "other", ErrorCode::BridgeOperationFailed);
        else
            emit m_h->backend->status(status, "other", ErrorCode::OperationFailed);
        QCOMPARE(m_h->state(), state);
        QCOMPARE(enabledItems(*m_h), before);
        // The front's own report still ends its work.
        if (state == State::OperationInProgress)
            emit m_h->backend->status(OperationStatus::Failed, "own", ErrorCode::OperationFailed);
        else
            emit m_h->bridge->status(OperationStatus::Failed, "own", ErrorCode::BridgeOperationFailed);
        // The rollback kept for the running work must have survived the foreign report: a failed
        // operation returns to Connected, a failed upgrade to NotConnected.
        QCOMPARE(m_h->state(), state == State::OperationInProgress ? State::Connected : State::NotConnected);
    }

    void editEnablesConnectOnlyWhenIdle_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("connect");
        QTest::newRow("NotConnected") << State::NotConnected << true;
        // While connected the action means Disconnect, so an edit must leave it on as well.
        QTest::newRow("Connected") << State::Connected << true;
        QTest::newRow("OperationInProgress") << State::OperationInProgress << false;
        QTest::newRow("UpgradeInProgress") << State::UpgradeInProgress << false;
        QTest::newRow("UpgradeFinished") << State::UpgradeFinished << false;
    }

    void editEnablesConnectOnlyWhenIdle()
    {
        QFETCH(State, state);
        QFETCH(bool, connect);
        QVERIFY(reach(state));
        // Stands for an edit in the program settings. The window recomputes its buttons on it, and
        // must not bring Connect back while work is running or a probe is awaited.
        emit m_h->window->programSettingsView()->validateUserInput();
        QCOMPARE(m_h->enabled("m_action_connect_p"), connect);
    }

    // Program and Verify need a file that is there, of a format the device
    // takes, and a target that is not protected, however they get enabled.
    void programAndVerifyEnabling_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("protectedTarget");
        QTest::addColumn<bool>("enabled");
        // The base case: each row expecting false breaks just one condition of it, so a failure
        // names the condition that is no longer checked.
        QTest::newRow("a hex image") << "image.hex" << false << true;
        QTest::newRow("capital suffix") << "IMAGE.HEX" << false << true;
        QTest::newRow("no file") << "" << false << false;
        QTest::newRow("a format the device does not take") << "notes.txt" << false << false;
        QTest::newRow("no suffix") << "image" << false << false;
        QTest::newRow("a file that is gone") << "gone.hex" << false << false;
        QTest::newRow("a protected target") << "image.hex" << true << false;
    }

    void programAndVerifyEnabling()
    {
        QFETCH(QString, file);
        QFETCH(bool, protectedTarget);
        QFETCH(bool, enabled);
        // hexFile() creates the file for "gone.hex" too. It is removed only after setFile(), so
        // the view holds a path that was good when it was chosen.
        const QString path = file.isEmpty() ? QString() : hexFile(file);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->window->programSettingsView()->setFile(path);
        if (file == QLatin1String("gone.hex"))
            QFile::remove(path);
        m_h->action("m_action_connect_p")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend").size(), 1, Deadline);
        if (protectedTarget) // as the back end leaves it in the probe
            m_h->backend->connected_probe->getCurrentTarget()->setParam(Target::Param::ProtectionState, "Protected");
        // The protection is set before this signal because entering Connected already decides
        // about Program and Verify.
        emit m_h->backend->backendConnected();
        QCOMPARE(m_h->state(), State::Connected);
        // The state's entry, an edit and a return from an operation agree.
        QCOMPARE(m_h->enabled("m_action_program_p"), enabled);
        QCOMPARE(m_h->enabled("m_action_verify_p"), enabled);
        emit m_h->window->programSettingsView()->validateUserInput();
        QCOMPARE(m_h->enabled("m_action_program_p"), enabled);
        QCOMPARE(m_h->enabled("m_action_verify_p"), enabled);
        // Erase is used for the round trip because it is enabled whatever the file is, so it works
        // for the rows where Program and Verify are off.
        m_h->action("m_action_erase_p")->trigger();
        emit m_h->backend->status(OperationStatus::Started, "erase", ErrorCode::NoError);
        emit m_h->backend->status(OperationStatus::Succeeded, "erased", ErrorCode::NoError);
        QCOMPARE(m_h->enabled("m_action_program_p"), enabled);
        QCOMPARE(m_h->enabled("m_action_verify_p"), enabled);
        // Read needs no file, so only the protected target switches it off.
        QCOMPARE(m_h->enabled("m_action_read_p"), !protectedTarget);
    }

    // A device whose every verify region is switched off is not offered
    // Verify when the session starts, and a Verify asked all the same is
    // refused: it would check nothing and report success.
    void verifyNeedsAnEnabledRegion()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        // setCurrentText() alone would not tell the window, as it does not emit textActivated; the
        // next line does that.
        m_h->platformCombo()->setCurrentText("Tolva 61/62/63");
        emit m_h->platformCombo()->textActivated("Tolva 61/62/63");
        m_h->window->programSettingsView()->setFile(hexFile());
        m_h->action("m_action_connect_p")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend").size(), 1, Deadline);
        // The target is taken from the probe the back end was given, so what is set here is what
        // the window sees when the session starts.
        const QSharedPointer<Target> target = m_h->backend->connected_probe->getCurrentTarget();
        target->setParam(Target::Param::ExternalMemory, false);
        target->initDieFeatures("Tolva62");
        // The one bank in the list is "xqif_0", and external memory has just been switched off, so
        // no region is left that is enabled for verifying.
        target->setParam(Target::Param::FlashBanks,
                         QVariant::fromValue(QList<FlashBank>{FlashBank("0", "xqif_0", "0x18000000", "0x1000000")}));
        target->setParam(Target::Param::ProtectionState, "Open");
        emit m_h->backend->backendConnected();
        QCOMPARE(m_h->state(), State::Connected);
        // Program being enabled shows that the file and the protection are in order; Verify can
        // then be off only for want of a region.
        QVERIFY(m_h->enabled("m_action_program_p"));
        QVERIFY(!m_h->enabled("m_action_verify_p"));
        // Called directly because trigger() does nothing on a disabled action. The slot has to
        // check for itself, and it must refuse before any request reaches the back end.
        m_h->window->onActionVerifyTriggered();
        QVERIFY(m_h->backend->callsOf("verifyDevice").isEmpty());
        QCOMPARE(m_h->statusText(),
                 QStringLiteral("No verify region is enabled for this device; add or reload a region to verify."));
    }

    void protectionFoundAfterConnectDisablesOnEdit()
    {
        QVERIFY(reach(State::Connected));
        QVERIFY(m_h->enabled("m_action_read_p"));
        // Changing the parameter notifies nobody; the buttons follow only when the edit below
        // makes the window look at the target again.
        m_h->window->getCurrentProbe()->getCurrentTarget()->setParam(Target::Param::ProtectionState, "Protected");
        emit m_h->window->programSettingsView()->validateUserInput();
        QVERIFY(!m_h->enabled("m_action_program_p"));
        QVERIFY(!m_h->enabled("m_action_verify_p"));
        QVERIFY(!m_h->enabled("m_action_read_p"));
        QVERIFY(m_h->enabled("m_action_connect_p")); // the way out stays
    }

    void disableButtonsHoldForTheSession_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("enabled");
        // An empty list does not mean "nothing to disable": it takes away every session button,
        // Connect included, and leaves only the options and the program view.
        QTest::newRow("empty list") << QStringList() << QStringList{"options", "programView"};
        QTest::newRow("read") << QStringList{"read"}
                              << QStringList{"connect", "program", "erase", "verify", "options", "programView"};
        // Names are matched by exact case, so "Read" switches nothing off.
        QTest::newRow("Read in capitals") << QStringList{"Read"}
                                          << QStringList{"connect", "program", "erase", "read", "verify",
                                                         "options", "programView"};
        QTest::newRow("erase") << QStringList{"erase"}
                               << QStringList{"connect", "program", "read", "verify", "options", "programView"};
    }

    void disableButtonsHoldForTheSession()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, enabled);
        QVERIFY(reach(State::Connected));
        emit m_h->backend->disableButtons(names);
        QCOMPARE(enabledItems(*m_h), enabled);
        // With the empty list Program is disabled, so the operation below could not be started.
        if (names.isEmpty())
            return;
        // An operation and an edit do not bring them back.
        emit m_h->window->programSettingsView()->validateUserInput();
        // The return from an operation enables the buttons of Connected again, which is where a
        // name disabled for the session could slip back.
        m_h->action("m_action_program_p")->trigger();
        emit m_h->backend->status(OperationStatus::Started, "program", ErrorCode::NoError);
        emit m_h->backend->status(OperationStatus::Succeeded, "programmed", ErrorCode::NoError);
        // The same list as right after the report, so the ban outlives both an edit and a full
        // operation.
        QCOMPARE(enabledItems(*m_h), enabled);
    }

    void confirmation_data()
    {
        QTest::addColumn<int>("answer"); // 0 OK, 1 No, 2 Escape
        QTest::addColumn<QString>("call");
        QTest::newRow("OK") << 0 << "confirmOperation true";
        QTest::newRow("No") << 1 << "confirmOperation false";
        // Closing the box without choosing counts as a refusal, so the back end always gets an
        // answer and is not left waiting.
        QTest::newRow("Escape") << 2 << "confirmOperation false";
    }

    void confirmation()
    {
        QFETCH(int, answer);
        QFETCH(QString, call);
        QString text;
        // The handler runs when the box opens and must close it on each path, as the signal below
        // does not return until then.
        ModalAnswer<QMessageBox> box([&](QMessageBox* b) {
            text = b->text();
            // No is the default, so pressing Enter by habit does not confirm. The cast gives both
            // sides of the comparison the same pointer type.
            QCOMPARE(static_cast<QAbstractButton*>(b->defaultButton()), b->button(QMessageBox::No));
            if (answer == 0)
                b->button(QMessageBox::Ok)->click();
            else if (answer == 1)
                b->button(QMessageBox::No)->click();
            else
                QTest::keyClick(b, Qt::Key_Escape);
        });
        emit m_h->backend->showWarningAndConfirm("Erase the protected part?");
        QVERIFY2(box.answered(), qPrintable(box.failure()));
        QCOMPARE(text, QStringLiteral("Erase the protected part?"));
        // The user's choice goes back as a call of its own, and it is the last one made.
        QCOMPARE(m_h->backend->calls.last(), call);
    }

    void powerToggleWaitsForItsAnswer()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_power_p")->trigger();
        // Power and Connect go off together until the library has answered, so neither a second
        // toggle nor a connect can be clicked in between.
        QVERIFY(!m_h->enabled("m_action_power_p"));
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        // Reports that pass by do not end the wait, nor does an About request.
        emit m_h->bridge->status(OperationStatus::PowerMonitorStopped, QString(), ErrorCode::NoError);
        emit m_h->bridge->status(OperationStatus::PowerMonitorStartFinished, QString(), ErrorCode::NoError);
        // Still disabled after both monitor reports: the toggle waits for its own answer and not
        // for whichever report comes next.
        QVERIFY(!m_h->enabled("m_action_power_p"));
        m_h->action("m_action_about_p")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_power_p"), Deadline);
        QVERIFY(m_h->enabled("m_action_connect_p"));
        // Shows that the wait ended because the switch was really made, not because something else
        // enabled the button.
        QVERIFY(journal().contains("setPower(true, 0)"));
        // The toggle is done: a later failure does not touch Power.
        m_h->action("m_action_power_p")->setEnabled(false);
        // Power was switched off by hand just before as a marker. If the toggle had left its
        // rollback behind, this failure would run it and enable the button again.
        emit m_h->bridge->status(OperationStatus::Failed, "later", ErrorCode::BridgeOperationFailed);
        QVERIFY(!m_h->enabled("m_action_power_p"));
    }

    // Connect pressed while the power still toggles (the probe chosen again
    // brings Connect back before the toggle has answered): the toggle's
    // answer leaves Power off while the connect waits, so that no second
    // toggle takes the connect's rollback, and a failed connect gives the
    // user Connect and the selectors back.
    void powerToggleAnsweredDuringAConnect()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_power_p")->trigger();
        // The slot is called directly because the toggle has disabled the Connect action, whose
        // trigger() would do nothing.
        m_h->window->onActionConnectTriggered();
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend").size(), 1, Deadline);
        // Lets the toggle's answer arrive while the connect is still open, which is the moment
        // under test.
        QVERIFY(m_h->settle());
        QVERIFY(journal().contains("setPower(true, 0)"));
        QVERIFY(!m_h->enabled("m_action_power_p"));
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        // Has no effect, as the action must be disabled here. Were it enabled, this second toggle
        // would replace the connect's rollback, and the failure below would restore the wrong
        // things.
        m_h->action("m_action_power_p")->trigger();
        emit m_h->backend->status(OperationStatus::Failed, "Error: Failed to connect to the target device",
                                  ErrorCode::ConnectionFailed);
        QCOMPARE(m_h->state(), State::NotConnected);
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_connect_p"), Deadline);
        QVERIFY(m_h->enabled("m_action_power_p"));
        // The probe view was locked by the connect, so its return shows that the connect's
        // rollback was the one that ran.
        QVERIFY(m_h->window->probeSettingsView()->isEnabled());
    }

    void failedPowerToggleRollsBack()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_power_p")->trigger();
        emit m_h->bridge->status(OperationStatus::Failed, "Cannot toggle power", ErrorCode::BridgeOperationFailed);
        // Checked without waiting: unlike after a failed connect, the buttons are back as soon as
        // the failure is reported.
        QVERIFY(m_h->enabled("m_action_power_p"));
        QVERIFY(m_h->enabled("m_action_connect_p"));
        QCOMPARE(m_h->state(), State::NotConnected);
    }

    void chainScanWaitsForItsOwnStop()
    {
        // The probe offers JTAG as its only debug interface, so selecting it leads straight to a
        // chain scan.
        QVERIFY(m_h->plugAndWait(ProbeA, R"("interfaces": ["jtag", "power_control", "power_monitor"])"));
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(ProbeA));
        QCOMPARE(m_h->state(), State::NotConnected);
        // Connect is off from the moment of selection, since the target is not known before the
        // scan has ended.
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        // A stop that somebody else asked for does not start the scan.
        emit m_h->bridge->status(OperationStatus::PowerMonitorStopped, QString(), ErrorCode::NoError);
        // A stop report names who asked for it. Neither an empty origin nor the connect's
        // "action_connect" is the scan's own, so the scan keeps waiting.
        emit m_h->bridge->status(OperationStatus::PowerMonitorStopped, "action_connect", ErrorCode::NoError);
        QVERIFY(m_h->backend->callsOf("scanJtagChain").isEmpty());
        // The real answer of the simulated library arrives through the event loop and carries the
        // right origin; only then is the scan sent, and once only.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("scanJtagChain"), QStringList{"scanJtagChain " + ProbeA},
                                  Deadline);
        QVERIFY(!m_h->window->probeSettingsView()->isEnabled());
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        // Plays the back end's part: the result is written into the probe object it was given, and
        // the signal below just says that the scan is done.
        m_h->backend->scanned_probe->setCurrentTargetArch("Selka");
        emit m_h->backend->jtagChainDetected(ProbeA, OperationStatus::Succeeded);
        QVERIFY(m_h->window->probeSettingsView()->isEnabled());
        QCOMPARE(m_h->platformCombo()->currentText(), QStringLiteral("Selka"));
        // Unlike after a change to SWD, the platform selector stays locked: the platform came from
        // the scan and is not the user's to choose here.
        QVERIFY(!m_h->platformCombo()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_connect_p"), Deadline);
    }

    void chainScanOfAnotherDeviceChangesNothing()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QString platform = m_h->platformCombo()->currentText();
        // A success for a name other than the selected probe's. It must neither change the
        // platform nor lock its selector, as the scan's own end does.
        emit m_h->backend->jtagChainDetected("Tarrik3-Z", OperationStatus::Succeeded);
        QCOMPARE(m_h->platformCombo()->currentText(), platform);
        QVERIFY(m_h->platformCombo()->isEnabled());
    }

    void kitNeverScans()
    {
        QVERIFY(m_h->plugAndWait(ProbeA, R"("pid": "0x0110", "hw_id": 1,
                                             "interfaces": ["jtag", "power_control", "power_monitor"])"));
        QVERIFY(m_h->select("Selka-Pioneer-Kit-" + ProbeA));
        // Gives a scan time to start if one was going to; without this wait the empty list would
        // say nothing.
        QVERIFY(m_h->settle());
        QVERIFY(m_h->backend->callsOf("scanJtagChain").isEmpty());
    }

    // A probe that comes or goes during a session never moves the window.
    void probeEventsDuringASession_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("arrives"); // else the probe of the row before goes
        // In the first three rows ProbeB comes during the session, in the last two it is already
        // listed and goes.
        QTest::newRow("arrives while connected") << State::Connected << true;
        QTest::newRow("arrives during an operation") << State::OperationInProgress << true;
        QTest::newRow("arrives during an upgrade") << State::UpgradeInProgress << true;
        QTest::newRow("goes while connected") << State::Connected << false;
        QTest::newRow("goes during an operation") << State::OperationInProgress << false;
    }

    void probeEventsDuringASession()
    {
        QFETCH(State, state);
        QFETCH(bool, arrives);
        if (!arrives)
            QVERIFY(m_h->plugAndWait(ProbeB)); // the row before the selected one
        QVERIFY(reach(state));
        // Saved only after the session is up. Outside a session the arrival of the saved probe
        // selects it, so this gives the window a reason to switch that it must resist.
        QSettings().setValue("ProbeSettings/current_probe", ProbeB);
        const QStringList before = enabledItems(*m_h);
        if (arrives) {
            QVERIFY(m_h->plugAndWait(ProbeB));
        } else {
            QVERIFY(pull(ProbeB));
            // The rows were "None", ProbeB, ProbeA. Once ProbeB's row is gone, ProbeA moves from
            // index 2 to 1, so a selection kept by index would now be wrong.
            QTRY_COMPARE_WITH_TIMEOUT(m_h->probeCombo()->findText(ProbeB), -1, Deadline);
        }
        QCOMPARE(m_h->probeCombo()->currentText(), ProbeA);
        QCOMPARE(m_h->state(), state);
        // Neither event may enable or disable anything, even where the state itself is unchanged.
        QCOMPARE(enabledItems(*m_h), before);
    }

    void savedProbeIsSelectedWhenIdle()
    {
        QSettings().setValue("ProbeSettings/current_probe", ProbeB);
        QVERIFY(m_h->plugAndWait(ProbeA));
        // ProbeA is not the saved one, so it is listed but not selected; the window keeps waiting
        // for the user or for the saved probe.
        QCOMPARE(m_h->probeCombo()->currentText(), QStringLiteral("None"));
        QVERIFY(m_h->plugAndWait(ProbeB));
        QCOMPARE(m_h->probeCombo()->currentText(), ProbeB);
        // The automatic selection has to fill the platform selector just as a choice by hand does.
        QCOMPARE(m_h->platformCombo()->currentText(), m_h->window->getCurrentProbe()->getCurrentTargetArch());
    }

    void powerLabelShowsTheCurrentProbe()
    {
        QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(m_h->notConnectedWith(ProbeA));
        // The first reading comes from the bridge's monitor after the selection, so it has to be
        // waited for.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->powerText(), QStringLiteral("Powered:  3300 mV"), Deadline);
        // A report for a probe that is not selected must not overwrite the reading on display.
        emit m_h->bridge->devicePowered(ProbeB, PowerStatus::NotPowered, 0);
        QCOMPARE(m_h->powerText(), QStringLiteral("Powered:  3300 mV"));
        emit m_h->bridge->devicePowered(ProbeA, PowerStatus::NotPowered, 0);
        QCOMPARE(m_h->powerText(), QStringLiteral("Not Powered"));
        // A stop of whichever monitor runs ends the reading on display.
        emit m_h->bridge->devicePowered(QString(), PowerStatus::Unknown, 0);
        QCOMPARE(m_h->powerText(), QStringLiteral("--------------"));
    }

    void mpnGoesToTheConnectionLabel()
    {
        QVERIFY(reach(State::Connected));
        emit m_h->backend->detectedMpn("VX7Q1234BZI-BLF0042");
        // The detected part replaces the plain "Connected" text.
        QCOMPARE(m_h->connectedText(), QStringLiteral("VX7Q1234BZI-BLF0042"));
    }

    // When the bridge cannot stop its monitor, Connect does not stay disabled.
    void connectWithoutTheLibrary()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        // Tells the window that the bridge cannot work. The connect must then go to the back end
        // directly instead of waiting for a monitor stop that would never be answered.
        emit m_h->bridge->status(OperationStatus::Failed, "VxBridge not initialized!", ErrorCode::BridgeNotInitialized);
        QList<QString> stops;
        QObject::connect(m_h->bridge.data(), &VxBridgeModel::status, m_h->window.get(),
                         [&stops](OperationStatus s, const QString& origin) {
                             if (s == OperationStatus::PowerMonitorStopped)
                                 stops << origin;
                         });
        m_h->action("m_action_connect_p")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend").size(), 1, Deadline);
        QVERIFY(m_h->settle());
        // The settle() before it gives a late stop report time to arrive, so its absence means
        // something.
        QVERIFY(!stops.contains("action_connect")); // no stop was asked for
    }

    void connectWhenTheStopFails()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_connect_p")->trigger();
        // Sent while the window still waits for the monitor to stop. The connect is given up
        // before it reaches the back end, and the failure restores what the connect had locked.
        emit m_h->bridge->status(OperationStatus::Failed, "Cannot close", ErrorCode::BridgeOperationFailed);
        QCOMPARE(m_h->state(), State::NotConnected);
        QCOMPARE(m_h->statusText(), QStringLiteral("Error: Cannot close"));
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_connect_p"), Deadline);
        QVERIFY(m_h->settle()); // the stop's own answer comes and starts nothing
        // Had the failure not cancelled the waiting step, the late stop report would have opened a
        // session the user was told had failed.
        QVERIFY(m_h->backend->callsOf("connectToBackend").isEmpty());
        QVERIFY(m_h->probeCombo()->isEnabled());
    }

    void connectLocksTheProbeChoice()
    {
        QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(m_h->notConnectedWith(ProbeA));
        m_h->action("m_action_connect_p")->trigger();
        // The locks are checked right after trigger(), before the event loop runs, so there is no
        // moment in which the user could switch to another probe while the connect is prepared.
        QVERIFY(!m_h->probeCombo()->isEnabled());
        QVERIFY(!m_h->platformCombo()->isEnabled());
        QVERIFY(!m_h->window->probeSettingsView()->isEnabled());
        QVERIFY(!m_h->enabled("m_action_power_p"));
        // Remembers which probe the connect was meant for, here the selected one.
        QCOMPARE(m_h->action("m_action_connect_p")->property("connected_device").toString(), ProbeA);
        // The recorded call ends in a space, so the expected text has one as well.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("connectToBackend"),
                                  QStringList{"connectToBackend " + ProbeA + " "}, Deadline);
    }

    // A probe queued through a view survives its own removal.
    void queuedProbeOutlivesItsRow()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        // Both reports are queued and not handled yet. They are still pending when the probe is
        // pulled.
        emit m_h->window->probeSettingsView()->interfaceChanged(probe, "SWD");
        emit m_h->window->probeSettingsView()->jtagChainConfigured(probe);
        // Gives up the test's own reference, so that only the window and the queued calls can
        // still keep the probe alive.
        probe.reset();
        QVERIFY(pull(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NoProbesDetected, Deadline);
        // Lets queued calls that are left run. They refer to a removed probe and must not move the
        // window out of NoProbesDetected.
        QTest::qWait(0);
        QCOMPARE(m_h->state(), State::NoProbesDetected);
    }

    void removedConnectedProbeAborts_data()
    {
        QTest::addColumn<bool>("another");
        QTest::addColumn<int>("after");
        // When ProbeB stays there is something to connect to, so the window goes to NotConnected;
        // otherwise to NoProbesDetected.
        QTest::newRow("another probe stays") << true << int(State::NotConnected);
        QTest::newRow("the only probe") << false << int(State::NoProbesDetected);
    }

    // The removal stays in view, in the error style, once the aborted
    // session has ended, also when no probe is left to go on with.
    void removedConnectedProbeAborts()
    {
        QFETCH(bool, another);
        QFETCH(int, after);
        if (another)
            QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(reach(State::OperationInProgress));
        QVERIFY(pull(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->calls.last(), QStringLiteral("abort"), Deadline);
        // Connect stays off until the aborted session has really ended, also when ProbeB would be
        // there to connect to.
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        QVERIFY(m_h->logText().contains(ProbeA));
        // The fake back end does not answer the abort by itself, so the test sends what a real one
        // would: the abort's report, then the disconnect.
        emit m_h->backend->status(OperationStatus::Aborted, QString(), ErrorCode::NoError);
        emit m_h->backend->backendDisconnected();
        QCOMPARE(int(m_h->state()), after);
        // Neither "Operation aborted" nor the usual hint of the new state may take the place of
        // the removal's message.
        QVERIFY(m_h->statusText().contains("was removed"));
        QCOMPARE(m_h->child<Vexmor::VxpGui::VxStatusLabel>("VxStatusLabel")->currentType(), StatusType::Error);
        // Nothing is connected any more, and the toolbar says so.
        QCOMPARE(m_h->action("m_action_connect_p")->text(), QStringLiteral("&Connect"));
    }

    // A probe pulled while the window only waits for one to be used: the
    // window asks for a probe again, whatever it showed before.
    void removedIdleProbeAsksForAProbe()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        // Puts an error into the status bar first, so that the check below shows it being replaced
        // and not merely never set.
        emit m_h->bridge->status(OperationStatus::Failed, "Power switch failed", ErrorCode::BridgeOperationFailed);
        QVERIFY(m_h->statusText().contains("Power switch failed"));
        QVERIFY(pull(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NoProbesDetected, Deadline);
        QCOMPARE(m_h->statusText(), QStringLiteral("Please attach USB probe device to proceed"));
    }

private:
    // Drives the window to the state with ProbeA selected and, from
    // Connected on, a hex file open.
    bool reach(State state)
    {
        // No probe is plugged for this state; it is enough that the library is up and has reported
        // nothing but the placeholder.
        if (state == State::NoProbesDetected)
            return m_h->waitForLibrary() && m_h->state() == state;
        if (!m_h->notConnectedWith(ProbeA))
            return false;
        if (state == State::NotConnected)
            return true;
        // Both upgrade states start from NotConnected. UpgradeFinished has to pass through
        // UpgradeStarted, as an end without a start would not be the window's own upgrade.
        if (state == State::UpgradeInProgress || state == State::UpgradeFinished) {
            emit m_h->bridge->status(OperationStatus::UpgradeStarted, "Upgrading Firmware of 'A'", ErrorCode::NoError);
            if (state == State::UpgradeFinished)
                emit m_h->bridge->status(OperationStatus::UpgradeFinished, QString(), ErrorCode::NoError);
            return m_h->state() == state;
        }
        // Set before the connect, so that Program and Verify are already enabled when the session
        // begins.
        m_h->window->programSettingsView()->setFile(hexFile());
        if (!m_h->connectTarget())
            return false;
        if (state == State::Connected)
            return true;
        m_h->action("m_action_erase_p")->trigger();
        // The request alone does not change the state; this report does. Its text is the status
        // that stateTable() expects for OperationInProgress.
        emit m_h->backend->status(OperationStatus::Started, "Erase device started", ErrorCode::NoError);
        return m_h->state() == state;
    }

    // Disconnects as the user does and waits until Connect may be pressed again.
    bool disconnectTarget()
    {
        // The same action serves for both directions, so this disconnects only if the window is
        // connected; the check of the last call below catches the other case.
        m_h->action("m_action_connect_p")->trigger();
        if (m_h->backend->calls.last() != QStringLiteral("disconnectFromBackend"))
            return false;
        emit m_h->backend->backendDisconnected();
        if (m_h->state() != State::NotConnected)
            return false;
        // Connect comes back with a delay after a disconnect. Returning earlier would let a
        // following connectTarget() press a disabled action.
        return QTest::qWaitFor([this] { return m_h->enabled("m_action_connect_p"); }, Deadline);
    }

    std::unique_ptr<Harness> m_h;
};

QTEST_MAIN(TstWindowStates)
#include "tst_windowstates.moc"
