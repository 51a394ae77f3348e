// Probes as the bridge reports them: arrival, removal and selection, the
// platform, target power and voltage, the power monitor that frees a probe
// for Connect, the JTAG chain scan, and the readings of power and part number.
#include "gui/mainwindow.h"

#include "backend/vxpcommanddefs.h"
#include "bridge/vxbridgecommands.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/ui_mainwindow.h"
#include "gui/vxconnectedstatuslabel.h"
#include "gui/vxpowerstatuslabel.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

namespace Vexmor {
namespace VxpGui {

using Model::ErrorCode;
using Model::Exception;
using Model::JtagTarget;
using Model::OperationStatus;
using Model::PowerStatus;
using Model::ProbeItem;
using Model::StatusType;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;

namespace {

// The numbers are written in hex without padding: 4660 gives 0x1234 and 10 gives 0xa.
QString vidPid(const ProbeItem& device)
{
    return QStringLiteral("vid/pid: 0x%1/0x%2")
        .arg(QString::number(device.getParam(Param::Vid).toUInt(), 16),
             QString::number(device.getParam(Param::Pid).toUInt(), 16));
}

// Ends a wait whose context is the receiver of the connection that runs it.
void endWait(QObject* sender, QObject* context)
{
    // Cuts every connection from the sender to this context at once, so a further report cannot
    // run the wait again. The context is deleted later, not here, because this is called from
    // inside a handler that belongs to it.
    QObject::disconnect(sender, nullptr, context, nullptr);
    context->deleteLater();
}

} // namespace

bool MainWindow::isSelectionChangeSafe() const
{
    // A probe that comes or goes while a session, an operation or an
    // upgrade runs never moves the window to another probe.
    const bool idle = m_state == State::NoProbesDetected || m_state == State::NotConnected ||
                      m_state == State::UpgradeFinished;
    // A connect that still waits for the power monitor leaves the state at NotConnected, so the
    // state alone would not protect it.
    return idle && !m_connect_pending;
}

void MainWindow::onDeviceConnected(const ProbeItem& device)
{
    qDebug().noquote() << Tag << ">> Device connected():" << device.name << vidPid(device) << "adding to probe list";
    try {
        // The arrival of the dummy device marks the bridge as ready. Until then
        // afterPowerMonitorStop does not ask the bridge for a stop. This comes before the check
        // for duplicates, so a repeated report sets it as well.
        if (device.name == ProbeItem::getDummyDevice()->name)
            m_bridge_ready = true;
        if (m_probe_list_model.hasProbe(device)) {
            qDebug().noquote() << Tag << "<< Device connected(), Warn: Device already exists in the list:"
                               << device.name;
            return;
        }
        const QList<QModelIndex> indexes = m_probe_list_model.addProbe(device);
        // The probe is added in any case; only the move of the selection depends on the state.
        if (isSelectionChangeSafe())
            updateCurrentProbe(indexes);
        qDebug() << Tag << "state:" << m_state;
        // One row is not enough to leave NoProbesDetected, it takes a second one. UpgradeFinished
        // ends with any newly added device.
        if (m_state == State::UpgradeFinished ||
            (m_state == State::NoProbesDetected && m_probe_list_model.rowCount() > 1)) {
            setStatusMessage(StatusType::Normal, tr("Press F1 for help"));
            changeUIState(State::NotConnected);
        }
        if (!device.name.isEmpty() && device.getParam(Param::FwUpgradeRecommended).toBool()) {
            emit logMessage(QStringLiteral("Warn : ") + tr(qPrintable(UpgradeFwWarnMessage)).arg(device.uniqueName()));
            // The upgrade is only queued here. While the application is inactive no request
            // follows, and the entry waits in the queue.
            m_upgrade_queue.enqueue(QSharedPointer<UpgradeQueue::Command>::create(m_bridge_model_p, device.name));
            if (m_application_active)
                requestUpgradeSoon();
        }
    } catch (const Exception& e) {
        qCritical().noquote() << Tag << "Could not add probe to the list," << e.message;
    }
    qDebug() << Tag << "probe list size:" << m_probe_list_model.rowCount();
    qDebug() << Tag << "<< Device connected()";
}

// The order matters: a session or waiting connect on this probe is ended first, then the probe
// leaves the list, and only then is the state chosen from the rows that remain.
void MainWindow::onDeviceDisconnected(const ProbeItem& device)
{
    qDebug().noquote() << Tag << ">> Device disconnected(): " << device.name << vidPid(device)
                       << "removing from probe list";
    qDebug() << Tag << "Current state" << m_state;
    QAction* connect_action = m_ui_p->m_action_connect_p;
    // Set by onActionConnectTriggered when a connect is requested, and emptied again when a
    // disconnect is.
    const QString connected_device = connect_action->property("connected_device").toString();
    const bool session = m_state == State::Connected || m_state == State::OperationInProgress;
    if (session && connected_device == device.name) {
        const QString text = tr("The probe '%1' was removed; the session is aborted").arg(device.uniqueName());
        reportError(text);
        setStatusMessage(StatusType::Error, text);
        // Set before the abort goes out, as the removal has just been reported as the failure.
        m_failure_shown = true;
        onActionAbortTriggered();
        connect_action->setEnabled(false);
    } else {
        // Outside a session the user's next need is a probe, not an older failure.
        m_failure_shown = false;
        // A connect that waits for another probe goes on undisturbed.
        if (m_connect_pending && connected_device == device.name)
            cancelConnectRequest();
    }

    try {
        // A failure to store the settings is only logged, so the cleaning up below still runs.
        m_probe_list_model.removeProbe(device);
    } catch (const Exception& e) {
        qCritical().noquote() << Tag << "Could not store the settings of the removed probe," << e.message;
    }
    // values() returns a list of its own, so entries can be removed from the set during the loop.
    // Without this, a removed probe would stay marked as being scanned.
    for (const QString& scanned : m_jtag_scans.values()) {
        if (!m_probe_list_model.getProbe(scanned))
            m_jtag_scans.remove(scanned);
    }
    if (m_probe_list_model.rowCount() <= 1) {
        changeUIState(State::NoProbesDetected);
    } else if (m_state == State::UpgradeFinished) {
        // The upgraded probe may never come back: the window does not wait for it.
        setStatusMessage(StatusType::Normal, tr("Press F1 for help"));
        changeUIState(State::NotConnected);
    }

    // An upgrade still in the queue has lost its device, so it must not be offered any more.
    m_upgrade_queue.removeDevice(device.name);
    // The popup may carry the plain or the unique name of the probe, so both are compared before
    // it is closed.
    if (m_upgrade_popup_p && m_upgrade_popup_p->isVisible() &&
        (m_upgrade_popup_p->property("devname").toString() == device.name ||
         m_upgrade_popup_p->property("devname").toString() == device.uniqueName()))
        closeUpgradePopup();
    qDebug() << Tag << "probe list size:" << m_probe_list_model.rowCount();
    qDebug() << Tag << "<< Device disconnected()";
}

void MainWindow::onDeviceSelected(const QString& devname)
{
    qDebug() << Tag << ">> onDeviceSelected():" << devname;
    // With no real probe left to select, the window goes to NoProbesDetected whatever name was
    // passed.
    if (m_probe_list_model.rowCount() <= 1) {
        changeUIState(State::NoProbesDetected);
        qDebug() << Tag << "<< onDeviceSelected():" << devname;
        return;
    }
    // An empty name skips the messages, but the state still changes below.
    if (!devname.isEmpty()) {
        if (getCurrentProbe()->getParam(Param::FwUpgradeRecommended).toBool())
            emit statusMessage(StatusType::Warning, tr(qPrintable(UpgradeFwWarnMessage)).arg(devname), 3000);
        emit logMessage(tr("Selected Device: %1").arg(devname));
        setStatusMessage(StatusType::Normal, tr("Press F1 for help"));
        if (devname.contains(QLatin1String("DAPLink"))) {
            const QString warning = tr(qPrintable(DeviceInDAPLinkModeWarning));
            emit logMessage(QStringLiteral("Warn : ") + warning);
            // Comes after the help text on purpose, since the later message is the one that stays.
            setStatusMessage(StatusType::Warning, warning);
        }
    }
    changeUIState(State::NotConnected);

    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    const ProgramSettingsView* program_view = m_ui_p->m_program_settings_treeview_p;
    // Only a warning: the file stays set although the new probe cannot take it. It is given when
    // the probe differs from m_current_probe_p, so choosing the same one again does not repeat it.
    if (probe != m_current_probe_p && !probe->name.isEmpty() && program_view->hasFile() &&
        !isFileFormatSupportedByDevice(program_view->getFile(), probe.data())) {
        emit logMessage(QStringLiteral("Warn : ") +
                        tr(qPrintable(FileFormatNotSupportedMsg))
                            .arg(QFileInfo(program_view->getFile()).suffix(), probe->platformName()));
    }
    qDebug() << Tag << "<< onDeviceSelected():" << devname;
}

void MainWindow::onTargetPlatfromChangeTriggered(const QString& target_arch)
{
    qDebug() << Tag << "onTargetPlatfromChangeTriggered(), target_arch:" << target_arch;
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    // The architecture is set before the views get the probe, so that they read the new one.
    probe->setCurrentTargetArch(target_arch);
    m_ui_p->m_program_settings_treeview_p->setProbe(probe);
    m_ui_p->m_probe_settings_tree_view_p->setProbe(probe);
    probe->modified = true;
    // The probe's voltage was chosen for the previous architecture.
    const uint mv = probe->getParam(Param::CurrentVoltage).toUInt();
    // A voltage that is still allowed leads to no command here; otherwise the user is asked once
    // control is back in the event loop.
    if (!m_ui_p->m_probe_settings_tree_view_p->isVoltageAllowed(*probe, mv))
        askVoltageLater(probe, mv);
}

// Starts the monitor and gives Connect back when the bridge answers. The wait lives in a context
// object of its own, so that it can be ended without touching the window's other connections.
void MainWindow::startPowerMonAndEnableConnectBtn(QSharedPointer<ProbeItem> probe)
{
    qDebug() << Tag << ">> startPowerMonAndEnableConnectBtn()";
    auto* context = new QObject(this);
    Bridge* bridge = m_bridge_model_p.data();
    connect(bridge, &Bridge::status, context, [this, bridge, context](OperationStatus status, const QString&,
                                                                      ErrorCode) {
        // A postponed or failed start ends the wait as well; otherwise Connect would stay
        // disabled. Other reports pass by.
        if (status != OperationStatus::PowerMonitorStartFinished &&
            status != OperationStatus::PowerMonitorStartPostponed && status != OperationStatus::Failed)
            return;
        endWait(bridge, context);
        // Connect is the user's only while the window waits for one.
        if (m_state == State::NotConnected)
            m_ui_p->m_action_connect_p->setEnabled(isConnectAllowed());
        qDebug() << Tag << "<< startPowerMonAndEnableConnectBtn()";
    });
    // Sent after the handler is connected, so an answer that comes during execute() is not missed.
    VxBridgeModel::StartPowerMonitorCmd<Bridge> start(m_bridge_model_p, probe->name);
    m_controller.execute(&start);
}

// Asks the bridge to stop the power monitor and then runs one of the two callbacks, once. The
// origin marks whose stop is answered. The caller can cancel by deleting the returned context, as
// cancelConnectRequest does.
QObject* MainWindow::afterPowerMonitorStop(const QString& origin, std::function<void()> then,
                                           std::function<void(const QString&)> on_failure)
{
    auto* context = new QObject(this);
    Bridge* bridge = m_bridge_model_p.data();
    if (!m_bridge_ready) {
        // No library, no monitor: nothing holds the probe, and no answer
        // would ever come.
        QMetaObject::invokeMethod(
            context,
            [context, then] {
                context->deleteLater();
                then();
            },
            Qt::QueuedConnection);
        // The call above is queued so that the caller has this context before the callback runs.
        // onActionConnectTriggered stores it in m_connect_hook_p, which the callback clears; a
        // direct call would clear it first and leave a stale value behind.
        return context;
    }
    connect(bridge, &Bridge::status, context,
            [bridge, context, origin, then, on_failure](OperationStatus status, const QString& message,
                                                        ErrorCode code) {
                // For this status the message carries the origin, so a stop that someone else
                // asked for does not end this wait.
                if (status == OperationStatus::PowerMonitorStopped && message == origin) {
                    endWait(bridge, context);
                    then();
                } else if (status == OperationStatus::Failed && code == ErrorCode::BridgeNotInitialized) {
                    endWait(bridge, context);
                    then();
                } else if (status == OperationStatus::Failed && on_failure) {
                    endWait(bridge, context);
                    on_failure(message);
                }
            });
    VxBridgeModel::StopPowerMonitorCmd<Bridge> stop(m_bridge_model_p, QString(), origin);
    m_controller.execute(&stop);
    return context;
}

void MainWindow::onActionPowerToggleTriggered()
{
    Ui_MainWindow& ui = *m_ui_p;
    // A toggle would take the place of a waiting connect's rollback.
    if (m_state != State::NotConnected || m_connect_pending)
        return;
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    // Switching power on sets the probe's voltage first: it gets the same
    // guard as every voltage the window applies.
    ProbeSettingsView* view = ui.m_probe_settings_tree_view_p;
    const uint mv = probe->getParam(Param::CurrentVoltage).toUInt();
    // The question is asked only when the voltage is over the limit, since the && stops at an
    // allowed one.
    if (!view->isVoltageAllowed(*probe, mv) && !view->askOverVoltage(*probe, mv)) {
        fallBackToSafeVoltage(probe, mv);
        // The fallback changes the stored voltage only if it finds a safe one. If the value is
        // still not allowed, there is none and power is not toggled.
        if (!view->isVoltageAllowed(*probe, probe->getParam(Param::CurrentVoltage).toUInt()))
            return;
    }
    ui.m_action_power_p->setEnabled(false);
    ui.m_action_connect_p->setEnabled(false);

    // The answer may come while a connect waits (Connect came back with a
    // chosen probe meanwhile); Power then stays off until the connect ends.
    const auto restore = [this] {
        // Worked out from the state at the time of the answer rather than put back to an earlier
        // value.
        m_ui_p->m_action_power_p->setEnabled(m_state == State::NotConnected && !m_connect_pending &&
                                             getCurrentProbe()->getParam(Param::PowerControlEnabled).toBool());
        m_ui_p->m_action_connect_p->setEnabled(isConnectAllowed());
    };
    // The path for a failure; the normal answer is handled by the hook below. Both end in the same
    // restore().
    const quint64 rollback = setRollback(Front::Bridge, [restore] {
        qDebug() << Tag << "+++ Rollback Action 'PowerToggle'";
        restore();
    });
    // The toggle's own answer ends the wait; a failure ends it through the
    // rollback, other reports of the bridge pass by.
    auto id = std::make_shared<HookList::Id>(0);
    Bridge* bridge = m_bridge_model_p.data();
    *id = m_hook_connection.add(
        Front::Bridge, connect(bridge, &Bridge::status, this, [this, id, restore, rollback](OperationStatus status) {
            if (status != OperationStatus::PowerToggled)
                return;
            // Released first, so that a later toggle's answer does not run this handler again.
            m_hook_connection.release(*id);
            // The rollback is dropped only if it is still the one set here; another request may
            // have put its own in place since.
            if (m_rollback_action && m_rollback_serial == rollback)
                dropRollback();
            restore();
        }));
    // The voltage is read again instead of using mv, because the fallback may have lowered it.
    VxBridgeModel::TogglePowerCmd<Bridge> toggle(m_bridge_model_p, probe->name,
                                                 probe->getParam(Param::CurrentVoltage).toUInt());
    m_controller.execute(&toggle);
}

void MainWindow::onVoltageUpdated(uint mv)
{
    qDebug() << Tag << "onVoltageUpdated():" << mv;
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    // A voltage over the limit is not sent at once; askVoltageLater sends it only after the user
    // has agreed.
    if (!m_ui_p->m_probe_settings_tree_view_p->isVoltageAllowed(*probe, mv)) {
        askVoltageLater(probe, mv);
        return;
    }
    applyVoltage(probe, mv);
}

// Sends the voltage to the bridge without checking it or storing it in the probe, so callers must
// have checked it against the limit.
void MainWindow::applyVoltage(const QSharedPointer<ProbeItem>& probe, uint mv)
{
    VxBridgeModel::SetVoltageCmd<Bridge> set(m_bridge_model_p, probe->name, mv);
    m_controller.execute(&set);
}

void MainWindow::askVoltageLater(const QSharedPointer<ProbeItem>& probe, uint mv)
{
    // The question is modal: it is asked from the event loop, never inside a
    // state entry, and only while the same probe still waits unconnected.
    if (m_voltage_question_pending)
        return;
    // One question at a time: further requests are dropped until the timer has fired.
    m_voltage_question_pending = true;
    // Held weakly, so that a waiting question does not keep a removed probe alive.
    const QWeakPointer<ProbeItem> weak = probe;
    QTimer::singleShot(0, this, [this, weak, mv] {
        m_voltage_question_pending = false;
        // The window itself may be destroyed while the modal question runs its own event loop, so
        // the check goes through a guarded pointer and tests it first.
        const QPointer<MainWindow> self(this);
        const auto still_wanted = [self, weak] {
            const QSharedPointer<ProbeItem> p = weak.toStrongRef();
            return self && p && p == self->getCurrentProbe() && self->m_state == State::NotConnected;
        };
        if (!still_wanted())
            return;
        const QSharedPointer<ProbeItem> probe = weak.toStrongRef();
        ProbeSettingsView* view = m_ui_p->m_probe_settings_tree_view_p;
        // The limit is checked again because the architecture may have changed since the request;
        // if the voltage is allowed by now, no question appears.
        const bool confirmed = view->isVoltageAllowed(*probe, mv) || view->askOverVoltage(*probe, mv);
        // Tested a second time because the probe, the state or the window may have changed while
        // the question was open. Nothing of the window is touched before this.
        if (!still_wanted())
            return;
        if (confirmed)
            applyVoltage(probe, mv);
        else
            fallBackToSafeVoltage(probe, mv);
    });
}

void MainWindow::fallBackToSafeVoltage(const QSharedPointer<ProbeItem>& probe, uint refused_mv)
{
    ProbeSettingsView* view = m_ui_p->m_probe_settings_tree_view_p;
    const uint safe = view->highestSafeVoltage(*probe);
    const QString arch = probe->getCurrentTargetArch();
    // Zero means the probe has no voltage within the limit. The stored value is left as it was,
    // which is how onActionPowerToggleTriggered sees that it must stop.
    if (safe == 0) {
        emit logMessage(QStringLiteral("Warn : ") +
                        tr("%1 V exceeds the maximum of %2 and the probe offers no lower voltage; no voltage "
                           "is applied")
                            .arg(ProbeSettingsView::voltageText(refused_mv), arch));
        return;
    }
    // Stored before the view gets the probe again, so the view shows the voltage that is sent. If
    // 5000 mV is refused and 3300 mV is the highest safe value, then 3300 is stored, shown and
    // applied.
    probe->setParam(Param::CurrentVoltage, safe);
    probe->modified = true;
    emit logMessage(QStringLiteral("Warn : ") + tr("%1 V exceeds the maximum of %2; %3 V is applied instead")
                                                     .arg(ProbeSettingsView::voltageText(refused_mv), arch,
                                                          ProbeSettingsView::voltageText(safe)));
    view->setProbe(probe);
    applyVoltage(probe, safe);
}

// Scans the JTAG chain in two steps: the power monitor is stopped first, and the scan command is
// sent when the probe is free. The result comes back through onJtagChainDetected.
void MainWindow::initiateJtagScanChain(const QString& unique_devname)
{
    qDebug() << Tag << "initiateJtagScanChain()," << unique_devname;
    const QSharedPointer<ProbeItem> probe = m_probe_list_model.getProbe(unique_devname);
    if (!probe || probe->isKit())
        return;
    // Marked from the request on, not from the start of the scan, so the wait for the monitor is
    // covered too.
    m_jtag_scans.insert(unique_devname);
    // Connect belongs to the current probe, so a scan of another one leaves it alone.
    if (probe == getCurrentProbe())
        m_ui_p->m_action_connect_p->setEnabled(false);
    // Each scan waits for the stop it asked for, by an origin of its own.
    const QString origin = JtagScanOrigin + QLatin1Char(':') + QString::number(++m_jtag_scan_serial);
    // The serial grows with each scan: after one whose origin ends in ":4" the next ends in ":5",
    // so two waiting scans cannot take each other's answer.
    afterPowerMonitorStop(origin, [this, probe, unique_devname] {
        // Compares the object and not just the name, since the probe may have been removed during
        // the wait and another one added under the same name. The mark is then taken back and no
        // scan starts.
        if (m_probe_list_model.getProbe(unique_devname) != probe) {
            m_jtag_scans.remove(unique_devname);
            return;
        }
        VxpModel::ScanJtagChainCmd scan(m_model_api_p, probe);
        m_controller.execute(&scan);
        // The selection may have moved during the wait, so the test is made again before the
        // settings are locked.
        if (probe == getCurrentProbe()) {
            m_ui_p->m_probe_settings_tree_view_p->setEnabled(false);
            m_platform_combo_p->setEnabled(false);
        }
    });
}

void MainWindow::onJtagChainDetected(const QString& device, OperationStatus status)
{
    qDebug() << Tag << "onJtagChainDetected(), dev:" << device;
    // Done for any probe and before the return below, so that a scan of a probe no longer selected
    // is also marked as ended.
    m_jtag_scans.remove(device);
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    if (device != probe->uniqueName())
        return;
    m_platform_combo_p->setEnabled(false);
    m_ui_p->m_probe_settings_tree_view_p->setProbe(probe);
    m_ui_p->m_program_settings_treeview_p->setProbe(probe);
    // The monitor was stopped for the scan and is started again, which also gives Connect back. A
    // waiting connect needs the monitor stopped, so it is left alone then.
    if (m_state == State::NotConnected && !m_connect_pending)
        startPowerMonAndEnableConnectBtn(probe);
    // The selector shows the target Connect will use, whatever the scan found.
    m_platform_combo_p->setCurrentText(probe->getCurrentTargetArch());
    // Only a successful scan resets the status message; after any other result the text on display
    // stays.
    if (status == OperationStatus::Succeeded) {
        setDefaultStatusMessage();
        QString names;
        for (const JtagTarget& target : probe->getJtagChain())
            names += target.name + QLatin1Char(' ');
        qDebug().noquote() << Tag << "****** Detected JTAG chain: [" + names + "] ******";
    }
}

void MainWindow::onDevicePowered(const QString& device, PowerStatus status, uint voltage_mv)
{
    m_power_status_label_p->setPoweredStatus(device, status, voltage_mv);
}

void MainWindow::onBridgeDevicePowered(const QString& device, PowerStatus status, uint voltage_mv)
{
    // The label shows the current probe; a stop without a device name ends
    // whichever reading was on display.
    const bool current = device == getCurrentProbe()->name;
    // A reading of another probe is passed over, so it cannot replace what the label shows for the
    // current one.
    if (current || (device.isEmpty() && status == PowerStatus::Unknown))
        onDevicePowered(device, status, voltage_mv);
}

void MainWindow::onMpnDetectedEvent(const QString& target_mpn)
{
    m_connected_status_label_p->setText(target_mpn);
}

// Goes by the name alone and never opens the file; the content is checked in programmingFileFault.
// Without a probe no format is supported.
bool MainWindow::isFileFormatSupportedByDevice(const QString& path, const ProbeItem* probe) const
{
    if (!probe)
        return false;
    // The part after the last dot counts, in lower case: "app.v2.HEX" gives "hex". A name without
    // a suffix is refused.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return !suffix.isEmpty() && probe->getSupportedFormats().contains(suffix);
}

} // namespace VxpGui
} // namespace Vexmor
