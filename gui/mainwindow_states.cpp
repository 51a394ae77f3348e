// The user-interface state machine: the switch between states, the entry of
// each state, the status reports of both fronts, the rollbacks of requests
// that failed and the re-validation of the user's input.
#include "gui/mainwindow.h"

#include "bridge/vxbridgecommands.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/settings/vxiconcache.h"
#include "gui/ui_mainwindow.h"
#include "gui/vxconnectedstatuslabel.h"
#include "gui/vxpowerstatuslabel.h"
#include "model/interfacedesc.h"
#include "model/target.h"
#include "model/vxpdeviceconfig.h"

#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QToolButton>

#include <stdexcept>

namespace Vexmor {
namespace VxpGui {

using Model::ErrorCode;
using Model::InterfaceDesc;
using Model::OperationStatus;
using Model::PowerStatus;
using Model::ProbeItem;
using Model::StatusType;
using Model::Target;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;

namespace {

// What the entry into a state does with the items that do not depend on the
// probe. Keep leaves an item as the state before left it.
enum class Turn { Off, On, Keep };
// What applyStateTable() does with the registered rollback on entry. Drop clears it, and the two
// To... values replace it with a return to the named state, tied to the front whose failure
// triggers it.
enum class Rollback { Keep, Drop, ToConnected, ToNotConnected };

// One row for each state that has table-driven items. The Turn fields are applied in the order
// they are declared, and the rollback after them.
struct StateRow
{
    MainWindow::State state;
    Turn open;
    Turn recent_files;
    Turn abort;
    Turn program_view;
    Turn programmer_options;
    // Entering a state always settles this too, so a rollback registered for an earlier step
    // cannot fire in a state that drops or replaces it.
    Rollback rollback;
};

// The items that depend on the probe (Connect, Power, Upgrade Firmware,
// Program, Erase, Read, Verify, the selectors and the probe view) are set by
// the entries below; every entry but UpgradeFinished's first turns all of
// them off. UpgradeFinished has no entry at all: it keeps what
// UpgradeInProgress set until the probe comes back.
const StateRow StateTable[] = {
    {MainWindow::State::NoProbesDetected, Turn::Off, Turn::Off, Turn::Off, Turn::On, Turn::Keep, Rollback::Drop},
    {MainWindow::State::NotConnected, Turn::On, Turn::On, Turn::Off, Turn::On, Turn::On, Rollback::Drop},
    {MainWindow::State::Connected, Turn::Off, Turn::Off, Turn::Off, Turn::On, Turn::Keep, Rollback::Drop},
    {MainWindow::State::OperationInProgress, Turn::Keep, Turn::Keep, Turn::On, Turn::Keep, Turn::Keep,
     Rollback::ToConnected},
    // A drop or an Open during an upgrade would change the file under a
    // window that cannot act on it; Open waits like the other actions.
    {MainWindow::State::UpgradeInProgress, Turn::Off, Turn::Off, Turn::Off, Turn::Keep, Turn::Keep,
     Rollback::ToNotConnected},
};

// Returns null for a state without a row, such as UpgradeFinished. applyStateTable() then leaves
// all items and the rollback untouched.
const StateRow* rowOf(MainWindow::State state)
{
    for (const StateRow& row : StateTable) {
        if (row.state == state)
            return &row;
    }
    return nullptr;
}

// The setter is not called at all for Keep, so an item keeps whatever value it had, whether the
// table or other code gave it.
void apply(Turn turn, const std::function<void(bool)>& set)
{
    if (turn != Turn::Keep)
        set(turn == Turn::On);
}

// valueToKey() returns null for a value outside the enumeration, which gives an empty name here
// rather than an error.
QString stateName(MainWindow::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<MainWindow::State>().valueToKey(int(state)));
}

} // namespace

// The way into a state that has an entry. Callers set the message with setStatusMessage() first;
// the entry may replace it, and whatever stands at the end is sent out. Exceptions from the entry
// do not reach the caller: the earlier state value comes back and the error is reported.
void MainWindow::changeUIState(State state)
{
    qDebug().noquote() << Tag << "..... changeUIState: " << stateName(state);
    qDebug().noquote() << Tag << "..... changeUIState, STATUS MESSAGE: " << m_status_message;
    const State previous = m_state;
    // Set before the entry runs, because updateConnectButton(), isConnectAllowed() and
    // updateDeviceActions() all decide by m_state and must already see the new state.
    m_state = state;
    try {
        const auto handler = m_state_handlers.find(state);
        if (handler == m_state_handlers.end())
            throw std::logic_error("no entry for this state");
        handler.value()();
        // Sent only after the entry, so that a warning the entry stored, for example about an
        // unsupported file format, is shown instead of the caller's message.
        emit statusMessage(m_status_type, m_status_message, 0);
    } catch (...) {
        m_state = previous;
        qCritical().noquote() << Tag << "Failed to change UI state to" << stateName(state);
        const QString text = tr("Error while switching to UI state %1").arg(stateName(state));
        reportError(text);
    }
}

// Entries call this after enableAllButtons(false), which also turns Abort off. In the opposite
// order OperationInProgress would lose the Abort it has just been given.
void MainWindow::applyStateTable(State state)
{
    const StateRow* row = rowOf(state);
    if (!row)
        return;
    Ui_MainWindow& ui = *m_ui_p;
    apply(row->open, [&ui](bool on) { ui.m_action_open_p->setEnabled(on); });
    apply(row->recent_files, [this](bool on) { enableRecentFileActions(on); });
    apply(row->abort, [&ui](bool on) { ui.m_action_abort_p->setEnabled(on); });
    apply(row->program_view, [&ui](bool on) { ui.m_program_settings_treeview_p->setEnabled(on); });
    apply(row->programmer_options, [&ui](bool on) { ui.m_action_programmer_options_p->setEnabled(on); });
    switch (row->rollback) {
    case Rollback::Keep:
        break;
    case Rollback::Drop:
        dropRollback();
        break;
    case Rollback::ToConnected:
        // While an operation runs, a failure of the back end leads back to the session, which is
        // still there. A failure of the bridge does not run this action, because the fronts
        // differ.
        setRollback(Front::Backend, [this] { changeUIState(State::Connected); });
        break;
    case Rollback::ToNotConnected:
        // An upgrade is the bridge's work, so only a failure reported by the bridge brings the
        // window back to NotConnected.
        setRollback(Front::Bridge, [this] { changeUIState(State::NotConnected); });
        break;
    }
}

// Must work without a current probe: nothing here asks for one, and enableAllButtons(false) and
// isConnectAllowed() both finish before they would look it up.
void MainWindow::goToNoProbesDetectedState()
{
    qDebug() << Tag << ">> goToNoProbesDetectedState()";
    // Ends the wait for the program view's message that goToConnectedState() may have left open.
    // Otherwise a late message would overwrite the one stored for this state.
    disconnect(m_state_connection);
    closeUpgradePopup();
    enableAllButtons(false);
    applyStateTable(State::NoProbesDetected);
    // A connect still waiting for its probe has nothing left to connect.
    if (m_connect_hook_p)
        delete m_connect_hook_p.data();
    m_connect_pending = false;
    m_backend_disabled.clear();
    m_jtag_scans.clear();
    // Without its device configuration the window can do nothing for a probe.
    // A failure that ended the session (its probe pulled out, say) stays in
    // view rather than giving way to the request for a probe.
    if (!VxpDeviceConfig::instance()->isInitialized())
        setStatusMessage(StatusType::Error, tr("Could not initialize VxpGUI"));
    else if (!m_failure_shown)
        setStatusMessage(StatusType::Normal, tr("Please attach USB probe device to proceed"));
    m_ui_p->m_probe_settings_tree_view_p->setProbe(m_current_probe_p);
    m_power_status_label_p->setPoweredStatus(QString(), PowerStatus::Unknown, 0);
    m_connected_status_label_p->setDisconnected();
    m_platform_combo_p->clear();
    // A session that ended with its probe's removal leaves no Disconnect behind.
    updateConnectButton();
    m_ui_p->m_action_connect_p->setStatusTip(tr(qPrintable(ConnectTooltip)));
    VxBridgeModel::StopPowerMonitorCmd<Bridge> stop(m_bridge_model_p, QString(), QString());
    m_controller.execute(&stop);
    qDebug() << Tag << "<< goToNoProbesDetectedState()";
}

// Prepares the window for the current probe, which must exist. The basic items come first, then
// the lists and settings of the probe, and at the end either a JTAG scan or the power monitor,
// which decides when Connect becomes available.
void MainWindow::goToNotConnectedState()
{
    qDebug() << Tag << ">> goToNotConnectedState()";
    Ui_MainWindow& ui = *m_ui_p;
    enableAllButtons(false);
    disconnect(m_state_connection);
    m_connect_pending = false;
    // Actions the back end had disabled count only for the session that ended. The next session
    // starts again from what the device configuration supports.
    m_backend_disabled.clear();
    // A scan that never answered does not hold Connect back for good.
    m_jtag_scans.clear();
    ui.m_action_upgrade_firmware_p->setEnabled(true);
    applyStateTable(State::NotConnected);
    const bool several = m_probe_list_model.rowCount() > 1;
    m_probe_combo_p->setEnabled(several);
    m_platform_combo_p->setEnabled(several);
    ui.m_probe_settings_tree_view_p->setEnabled(true);
    updateConnectButton();

    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    qDebug() << Tag << "curr probe:" << probe->uniqueName();
    ui.m_program_settings_treeview_p->setProbe(probe);
    ui.m_probe_settings_tree_view_p->setProbe(probe);
    m_connected_status_label_p->setDisconnected();

    // Read once, so that both blocks that depend on it agree even if the flag changes while the
    // signal below is handled.
    const bool active = m_application_active;
    if (active) {
        emit voltageUpdated(probe->getParam(Param::CurrentVoltage).toUInt());
        // The pop-up is modal; it runs from the event loop, not inside this entry.
        requestUpgradeSoon();
    }

    m_target_list_model.removeRows(0, m_target_list_model.rowCount());
    // The target list is rebuilt from the probe on each entry, since the probe may have changed
    // since the last one.
    const QStringList platforms = probe->supportedTargets();
    for (const QString& platform : platforms)
        m_target_list_model.addTarget(platform);
    // Overrides the value set from the number of probes. With two rows in the probe list and a
    // probe that supports one target, the probe can be chosen but the platform cannot.
    if (platforms.size() == 1)
        m_platform_combo_p->setEnabled(false);
    // Has to follow the filling of the list: on a combo box that is not editable, setCurrentText()
    // selects only an entry that already exists.
    m_platform_combo_p->setCurrentText(probe->getCurrentTargetArch());
    m_probe_combo_p->setToolTip(m_probe_combo_p->currentText());

    // Replaces the provisional value set at the top of the entry; from here on the action follows
    // the probe's own recommendation.
    ui.m_action_upgrade_firmware_p->setEnabled(probe->getParam(Param::FwUpgradeRecommended).toBool());
    // Resets the power display to unknown, so that a reading from an earlier probe or session is
    // not taken for the current one.
    onDevicePowered(probe->name, PowerStatus::Unknown, 0);
    ui.m_action_power_p->setEnabled(probe->getParam(Param::PowerControlEnabled).toBool());

    if (active) {
        // Takes back what updateConnectButton() allowed until the scan or the power monitor is
        // under way. In an inactive window neither is started, and Connect keeps the value from
        // updateConnectButton().
        ui.m_action_connect_p->setEnabled(false);
        const bool jtag =
            InterfaceDesc::getType(probe->getParam(Param::CurrentInterface).toString()) == InterfaceDesc::JTAG;
        // Only a probe that is not a kit and uses JTAG is scanned first. A kit on JTAG, or a probe
        // on another interface, goes straight to the power monitor.
        if (!probe->isKit() && jtag)
            initiateJtagScanChain(probe->uniqueName());
        else
            startPowerMonAndEnableConnectBtn(probe);
    }
    qDebug() << Tag << "<< goToNotConnectedState, Switched to 'Not Connected' state";
}

// Runs at the start of a session and again after each operation that succeeds or is rolled back to
// Connected. Everything it sets must therefore be derived anew from the probe, the file and the
// configuration.
void MainWindow::goToConnectedState()
{
    qDebug() << Tag << ">> goToConnectedState()";
    Ui_MainWindow& ui = *m_ui_p;
    ProgramSettingsView* program_view = ui.m_program_settings_treeview_p;
    enableAllButtons(false);
    // Read before it is cleared: it tells the start of a session, where a connect was pending,
    // from the return after an operation, where it was not.
    const bool session_start = m_connect_pending;
    m_connect_pending = false;
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    const QString platform = probe->platformName();
    const auto config = VxpDeviceConfig::instance();

    // Erase and Read need no file, so they are decided here from the platform and the back end
    // alone. updateDeviceActions() can still turn Read off for a protected target.
    ui.m_action_erase_p->setEnabled(config->isEraseSupported(platform) &&
                                    !m_backend_disabled.contains(QStringLiteral("erase")));
    ui.m_action_read_p->setEnabled(config->isReadSupported(platform) &&
                                   !m_backend_disabled.contains(QStringLiteral("read")));
    if (program_view->hasFile() && !isFileFormatSupportedByDevice(program_view->getFile(), probe.data())) {
        const QString text =
            tr(qPrintable(FileFormatNotSupportedMsg)).arg(QFileInfo(program_view->getFile()).suffix(), platform);
        emit statusMessage(StatusType::Warning, text, 0);
        emit logMessage(QStringLiteral("Warn : ") + text);
        // Shown by the entry too, so that the state's own message does not
        // replace it at once.
        setStatusMessage(StatusType::Warning, text);
    } else if (session_start && program_view->hasFile()) {
        // Program and Verify stay off for such a file; the user is told why
        // (once: the end of an operation keeps its own message).
        const QString fault = programmingFileFault(program_view->getFile());
        if (!fault.isEmpty()) {
            reportError(fault);
            setStatusMessage(StatusType::Error, fault);
        }
    }

    // Also drops the connect rollback: the connection stands, so a later failure must not undo it
    // as if it were still being set up.
    applyStateTable(State::Connected);
    // The probe settings stay locked for the length of the session; goToNotConnectedState()
    // unlocks them.
    ui.m_probe_settings_tree_view_p->setEnabled(false);
    updateConnectButton();
    program_view->setProbe(probe);

    // The first message the program view sends from here on becomes the
    // message this state shows.
    disconnect(m_state_connection);
    // A one-shot connection, made before the checks below because they may send the message it
    // waits for. If both checks report something, the flash regions win over the offset, as they
    // are checked first.
    m_state_connection = connect(program_view, &ProgramSettingsView::statusMessage, this,
                                 [this](StatusType type, const QString& text) {
                                     disconnect(m_state_connection);
                                     setStatusMessage(type, text);
                                 });
    program_view->validateFlashRegionsAndShowStatus();
    program_view->validateOffsetAndShowStatus();
    // Program and Verify have been off since enableAllButtons(false). This turns them on again
    // where file, input, target and configuration allow it.
    updateDeviceActions();

    m_connected_status_label_p->setConnected();
    qDebug() << Tag << "<< goToConnectedState, Switched to 'Connected' State";
}

// The file items and the views keep their values from Connected, so nothing about the file changes
// here; only the probe actions go off and Abort goes on.
void MainWindow::goToOpertionInProgrState()
{
    enableAllButtons(false);
    applyStateTable(State::OperationInProgress);
    qDebug() << Tag << "< Switched to 'Operation in Progress' state";
}

// Left either through the bridge rollback after a failure, or through UpgradeFinished, which
// onOperationStatus() sets directly.
void MainWindow::goToUpgradeFwInProgrState()
{
    enableAllButtons(false);
    applyStateTable(State::UpgradeInProgress);
    qDebug() << Tag << "< Switched to upgrade in progress state";
}

// With false this works even when there is no current probe. With true, Upgrade Firmware still
// needs the probe's recommendation.
void MainWindow::enableAllButtons(bool enable)
{
    Ui_MainWindow& ui = *m_ui_p;
    for (QAction* action : {ui.m_action_power_p, ui.m_action_connect_p, ui.m_action_erase_p, ui.m_action_program_p,
                            ui.m_action_read_p, ui.m_action_verify_p, ui.m_action_abort_p})
        action->setEnabled(enable);
    try {
        // The probe is looked up only when enable is true, thanks to the short circuit. If the
        // lookup throws, that is logged and the two selectors below are still set.
        ui.m_action_upgrade_firmware_p->setEnabled(
            enable && getCurrentProbe()->getParam(Param::FwUpgradeRecommended).toBool());
    } catch (...) {
        qCritical() << Tag << "enableAllButtons() Failed due to low-level exception";
    }
    m_probe_combo_p->setEnabled(enable);
    m_platform_combo_p->setEnabled(enable);
}

// One action serves as both Connect and Disconnect, chosen by m_state. During an operation or an
// upgrade the labels stay as they were and the action is only disabled.
void MainWindow::updateConnectButton()
{
    QAction* connect_action = m_ui_p->m_action_connect_p;
    if (m_state == State::Connected) {
        connect_action->setIcon(VxIconCache::icon(QString::fromLatin1(DisconnectIconResource)));
        connect_action->setText(tr("&Disconnect"));
        connect_action->setIconText(tr("Disconnect"));
        connect_action->setToolTip(tr(qPrintable(DisconnectTooltip)));
        connect_action->setStatusTip(tr(qPrintable(DisconnectTooltip)));
    } else if (m_state == State::NoProbesDetected || m_state == State::NotConnected) {
        connect_action->setIcon(VxIconCache::icon(QString::fromLatin1(ConnectIconResource)));
        connect_action->setText(tr("&Connect"));
        connect_action->setIconText(tr("  Connect  "));
        connect_action->setToolTip(tr(qPrintable(ConnectTooltip)));
        connect_action->setStatusTip(tr(qPrintable(ConnectTooltip)));
    }
    // The pointer may still rest on the button after the click, and Qt shows a status tip only on
    // hovering. The new tip is therefore pushed to the status bar, once per request.
    if (m_connect_requested && m_connect_button_p && m_connect_button_p->underMouse()) {
        connect_action->showStatusText(m_connect_button_p);
        m_connect_requested = false;
    }
    connect_action->setEnabled(isConnectAllowed());
}

bool MainWindow::isConnectAllowed() const
{
    // Comes before the probe lookup, so the question can be asked without a probe, as
    // goToNoProbesDetectedState() does through updateConnectButton().
    if (m_state != State::NotConnected && m_state != State::Connected)
        return false;
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    // Scans are held by probe name, so a scan of probe A does not block Connect for probe B. In
    // Connected neither condition applies, which keeps Disconnect available.
    if (m_state == State::NotConnected && (m_connect_pending || m_jtag_scans.contains(probe->uniqueName())))
        return false;
    return VxpDeviceConfig::instance()->isConnectSupported(probe->platformName());
}

// Uses the checks that show no message, so updateDeviceActions() can call it at any time without
// disturbing the status line. onValidateUserInput() uses the variants that do show one.
bool MainWindow::isInputValid() const
{
    const ProgramSettingsView* program_view = m_ui_p->m_program_settings_treeview_p;
    return m_ui_p->m_probe_settings_tree_view_p->isUserInputValid() && program_view->validateFlashSizeLimit() &&
           program_view->validateOffset();
}

// Sets Program and Verify both ways, but only ever turns Read off. It must therefore run after
// goToConnectedState() has set Read.
void MainWindow::updateDeviceActions()
{
    Ui_MainWindow& ui = *m_ui_p;
    const ProgramSettingsView* program_view = ui.m_program_settings_treeview_p;
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    const QString platform = probe->platformName();
    const auto config = VxpDeviceConfig::instance();
    const bool protected_target = probe->getCurrentTarget()->isProtected();
    // The conditions common to Program and Verify. hasFile() stands before the file checks, so
    // these never run without a file.
    const bool usable = m_state == State::Connected && program_view->hasFile() &&
                        programmingFileFault(program_view->getFile()).isEmpty() &&
                        isFileFormatSupportedByDevice(program_view->getFile(), probe.data()) && !protected_target &&
                        isInputValid();
    const bool program = usable && config->isProgramSupported(platform) &&
                         !m_backend_disabled.contains(QStringLiteral("program"));
    // Verify asks for more than Program: with a good file but unusable verify regions, Program is
    // on and Verify is off.
    const bool verify = usable && config->isVerifySupported(platform) && program_view->areVerifyRegionsUsable() &&
                        !m_backend_disabled.contains(QStringLiteral("verify"));
    ui.m_action_program_p->setEnabled(program);
    ui.m_action_verify_p->setEnabled(verify);
    if (protected_target)
        ui.m_action_read_p->setEnabled(false);
}

// There is a single slot, so a new rollback replaces the one before, whichever front that belonged
// to. The serial grows with each registration and so identifies this one.
quint64 MainWindow::setRollback(Front front, std::function<void()> action)
{
    m_rollback_front = front;
    m_rollback_action = std::move(action);
    return ++m_rollback_serial;
}

// Clears only the action; the front and the serial keep their last values. Code that wants to know
// whether a rollback is waiting must test the action.
void MainWindow::dropRollback()
{
    m_rollback_action = nullptr;
}

// The caller names the front whose failure should undo the connect, since either one can be the
// one at work.
quint64 MainWindow::setConnectRollback(Front front)
{
    return setRollback(front, [this] { rollBackConnect(); });
}

void MainWindow::rollBackConnect()
{
    qDebug() << Tag << "+++ Rollback Action Connect()";
    // Without this the hook of the failed attempt would outlive it.
    if (m_connect_hook_p)
        delete m_connect_hook_p.data();
    m_connect_pending = false;
    m_connect_requested = false;
    m_ui_p->m_action_connect_p->setEnabled(true);
    m_ui_p->m_action_connect_p->setProperty("connected_device", QString());
    // Comes last because the entry decides anew whether Connect is enabled, which overrides the
    // value set above.
    changeUIState(State::NotConnected);
}

void MainWindow::onBackendStatus(OperationStatus status, const QString& message, ErrorCode code)
{
    onOperationStatus(Front::Backend, status, message, code);
}

void MainWindow::onBridgeStatus(OperationStatus status, const QString& message, ErrorCode code)
{
    onOperationStatus(Front::Bridge, status, message, code);
}

// Common handler for the reports of both fronts. The state changes only if the report fits the
// current one, so late or unrelated reports do not move the window.
void MainWindow::onOperationStatus(Front front, OperationStatus status, const QString& message, ErrorCode code)
{
    qDebug() << Tag << ">> onOperationStatus(), message:" << message;
    const bool backend = front == Front::Backend;
    switch (status) {
    case OperationStatus::Started:
        // Only the back end's operations run in OperationInProgress, and
        // only from a connected session.
        if (backend && (m_state == State::Connected || m_state == State::OperationInProgress)) {
            // Stored before the switch, because changeUIState() sends out the stored message once
            // the entry is done. A further Started during an operation enters the state again with
            // its new text.
            setStatusMessage(StatusType::Normal, message);
            changeUIState(State::OperationInProgress);
        }
        break;
    case OperationStatus::Succeeded:
        // Connected is accepted as well, for a success with no Started before it; the entry then
        // simply refreshes the actions and the message.
        if (backend && (m_state == State::OperationInProgress || m_state == State::Connected)) {
            setStatusMessage(StatusType::Success, message);
            changeUIState(State::Connected);
        }
        break;
    case OperationStatus::Aborted:
        if (backend) {
            // The state is left alone here. If the back end then disconnects,
            // onBackendDisconnected() still sees OperationInProgress and keeps the text about the
            // abort.
            emit statusMessage(StatusType::Normal, tr("Operation aborted"), 0);
            if (m_rollback_front == Front::Backend)
                dropRollback();
        }
        break;
    case OperationStatus::Failed: {
        qDebug() << Tag << "Operation Failed";
        static const QRegularExpression ErrorPrefix(QStringLiteral("^Error"));
        QString text;
        // Avoids a doubled prefix: "Error: timeout" stays as it is, while "timeout" becomes
        // "Error: timeout". The log gets the untranslated prefix, the window the translated one.
        if (ErrorPrefix.match(message).hasMatch()) {
            text = message;
            qCritical().noquote() << message;
        } else {
            text = tr("Error: %1").arg(message);
            qCritical().noquote() << QStringLiteral("Error: ") + message;
        }
        // These codes mean that there is no usable bridge, unlike a failure of a single bridge
        // command, which leaves the flag alone.
        if (!backend && (code == ErrorCode::BridgeNotInitialized || code == ErrorCode::BridgeCreateFailed ||
                         code == ErrorCode::BridgeAlreadyInitialized))
            m_bridge_ready = false;
        // Set before the rollback, so that a state entered now or at the following disconnect
        // keeps the failure in view.
        m_failure_shown = true;
        setStatusMessage(StatusType::Error, text);
        // The stored text serves the state the rollback enters; sending it here as well covers a
        // failure for which no rollback is registered.
        emit statusMessage(StatusType::Error, text, 0);
        // A failure ends only the work of the front that reports it.
        if (m_rollback_action && m_rollback_front == front) {
            // Moved out before the call: the rollback enters a state whose table row clears or
            // replaces the slot, which would otherwise destroy the function while it runs.
            const auto rollback = std::move(m_rollback_action);
            m_rollback_action = nullptr;
            rollback();
        }
        m_hook_connection.releaseAll(front);
        // Checked after the rollback on purpose. A failed upgrade has by then gone from
        // UpgradeInProgress to NotConnected, so a close that waited for it can go ahead.
        if (!backend && m_close_after_upgrade && m_state != State::UpgradeInProgress) {
            qDebug() << Tag << "--- exiting after the firmware upgrade ---";
            QCoreApplication::quit();
        }
        break;
    }
    case OperationStatus::UpgradeStarted:
        // The bridge upgrades a probe that demands it on its own; a session
        // on another probe goes on, and so does the window's state.
        if (!backend && !m_connect_pending && m_state != State::Connected &&
            m_state != State::OperationInProgress)
            changeUIState(State::UpgradeInProgress);
        break;
    case OperationStatus::UpgradeFinished:
        if (!backend) {
            // Assigned directly instead of through changeUIState(), since this state has no entry
            // to run. If a session went on beside the upgrade, its state is not touched.
            if (m_state == State::UpgradeInProgress)
                m_state = State::UpgradeFinished;
            if (m_close_after_upgrade) {
                qDebug() << Tag << "--- exiting after the firmware upgrade ---";
                QCoreApplication::quit();
            }
        }
        break;
    // Power reports change neither the state nor the rollback; they are listed so that the switch
    // names them explicitly.
    case OperationStatus::PowerToggled:
    case OperationStatus::PowerMonitorStartFinished:
    case OperationStatus::PowerMonitorStopped:
    case OperationStatus::PowerMonitorStartPostponed:
        break;
    }
    qDebug() << Tag << "<< onOperationStatus()";
}

void MainWindow::onBackendConnected()
{
    // A connection that nobody waits for any more (its probe went) is not
    // shown as a session; the abort that followed the removal ends it.
    if (m_state != State::NotConnected && m_state != State::Connected) {
        qDebug() << Tag << "backend connected in state" << m_state << "- not followed";
        return;
    }
    // A new session makes an earlier failure obsolete; from here on normal messages may replace it
    // again.
    m_failure_shown = false;
    setStatusMessage(StatusType::Normal, tr(qPrintable(ConnectedMessage)));
    changeUIState(State::Connected);
}

// Runs for any end of the back end's connection, wanted or not. The connect data is cleared even
// during an upgrade, and only the change of state is skipped then.
void MainWindow::onBackendDisconnected()
{
    m_connect_pending = false;
    m_ui_p->m_action_connect_p->setProperty("connected_device", QString());
    // OpenOCD's end never ends a firmware upgrade.
    if (m_state == State::UpgradeInProgress || m_state == State::UpgradeFinished)
        return;
    if (m_probe_list_model.rowCount() <= 1) {
        changeUIState(State::NoProbesDetected);
        return;
    }
    // A failure that ended the session stays in view.
    if (!m_failure_shown) {
        // Has to be chosen before changeUIState() below, as m_state still tells whether an
        // operation was cut off.
        setStatusMessage(StatusType::Normal, m_state == State::OperationInProgress ? tr("Operation aborted")
                                                                                  : tr("Press F1 for help"));
    }
    changeUIState(State::NotConnected);
}

// Checks in stages and stops at the first fault. Each check shows its own message, and the early
// returns keep the default message at the end from replacing it.
void MainWindow::onValidateUserInput()
{
    qDebug() << Tag << ">> onValidateUserInput()";
    Ui_MainWindow& ui = *m_ui_p;
    ProgramSettingsView* program_view = ui.m_program_settings_treeview_p;
    const bool valid =
        ui.m_probe_settings_tree_view_p->isUserInputValid() && program_view->validateFlashSizeLimitAndShowStatus();
    const QString platform = getCurrentProbe()->platformName();
    // Only a window that may connect (or disconnect) takes Connect from the
    // input; a session is always left the way out.
    if (VxpDeviceConfig::instance()->isConnectSupported(platform)) {
        if (m_state == State::NotConnected)
            ui.m_action_connect_p->setEnabled(valid && isConnectAllowed());
    }
    if (!valid) {
        // isInputValid() fails on the same input, so this turns Program and Verify off.
        updateDeviceActions();
        return;
    }
    if (!program_view->validateOffsetAndShowStatus()) {
        // Set by hand because updateDeviceActions() is not called on this path.
        ui.m_action_program_p->setEnabled(false);
        ui.m_action_verify_p->setEnabled(false);
        return;
    }
    if (m_state == State::Connected) {
        updateDeviceActions();
        // Bad flash regions block only Verify; Program keeps what updateDeviceActions() has just
        // decided.
        if (!program_view->validateFlashRegionsAndShowStatus()) {
            ui.m_action_verify_p->setEnabled(false);
            program_view->enableVerifyAction(false);
            return;
        }
        // The program view has a verify action of its own, which is kept in step with the one in
        // the window.
        program_view->enableVerifyAction(ui.m_action_verify_p->isEnabled());
    }
    setDefaultStatusMessage();
    qDebug() << Tag << "<< onValidateUserInput()";
}

// Sends the message directly and leaves the stored one unchanged. A state without a message of its
// own yields an empty text, which clears the earlier one.
void MainWindow::setDefaultStatusMessage()
{
    emit statusMessage(StatusType::Normal, m_state_messages.value(m_state), 0);
}

} // namespace VxpGui
} // namespace Vexmor
