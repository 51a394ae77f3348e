// The window's connections to its actions, widgets, settings views, the two
// fronts and the application; its saved settings; closing.
#include "gui/mainwindow.h"

#include "bridge/vxbridgecommands.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/settings/vxiconcache.h"
#include "gui/ui_mainwindow.h"
#include "gui/vxconnectedstatuslabel.h"
#include "gui/vxlogtextedit.h"
#include "gui/vxstatuslabel.h"
#include "model/interfacedesc.h"
#include "model/vxpdeviceconfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMenuBar>
#include <QMetaEnum>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <QToolButton>

namespace Vexmor {
namespace VxpGui {

using Model::InterfaceDesc;
using Model::ProbeItem;
using Model::StatusType;
using Model::VxpDeviceConfig;
using VxpModel::IVxpModelApi;

// The helpers read the form, the selectors, the status label, the backend and the bridge as they
// stand, so all of these must exist before this call. It must run once: none of the connections is
// Qt::UniqueConnection, and a second call would make each slot run twice per signal.
void MainWindow::connectSignals()
{
    connectActions();
    connectViews();
    connectBackend();
    connectBridge();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::onApplicationStateChanged);
}

void MainWindow::connectActions()
{
    Ui_MainWindow& ui = *m_ui_p;
    connect(ui.m_action_open_p, &QAction::triggered, this, &MainWindow::onActionOpenTriggered);
    // A file opened from the settings view takes the same path as the Open action.
    connect(ui.m_program_settings_treeview_p, &ProgramSettingsView::openFile, this,
            &MainWindow::onActionOpenTriggered);
    connect(ui.m_action_connect_p, &QAction::triggered, this, &MainWindow::onActionConnectTriggered);
    connect(ui.m_action_power_p, &QAction::triggered, this, &MainWindow::onActionPowerToggleTriggered);
    connect(ui.m_action_program_p, &QAction::triggered, this, &MainWindow::onActionProgramTriggered);
    connect(ui.m_action_erase_p, &QAction::triggered, this, &MainWindow::onActionEraseTriggered);
    connect(ui.m_action_verify_p, &QAction::triggered, this, &MainWindow::onActionVerifyTriggered);
    connect(ui.m_action_read_p, &QAction::triggered, this, &MainWindow::onActionReadTriggered);
    connect(ui.m_action_abort_p, &QAction::triggered, this, &MainWindow::onActionAbortTriggered);
    connect(ui.m_action_settings, &QAction::triggered, this, &MainWindow::onActionSettingsViewTriggered);
    // Exit goes through close(), so closeEvent() saves the settings and can hold the window open
    // while a session or an upgrade still has to end.
    connect(ui.m_action_exit_p, &QAction::triggered, this, &QWidget::close);
    connect(ui.m_action_about_p, &QAction::triggered, this, &MainWindow::onActionAboutTriggered);
    connect(ui.m_action_user_guide_p, &QAction::triggered, this, &MainWindow::onActionShowHelpTriggered);
    connect(ui.m_action_programmer_options_p, &QAction::triggered, this,
            &MainWindow::onActionProgrammerOptionsTriggered);
    connect(ui.m_action_upgrade_firmware_p, &QAction::triggered, this,
            &MainWindow::onActionUpgradeFirmwareTriggered);
}

void MainWindow::connectViews()
{
    Ui_MainWindow& ui = *m_ui_p;
    ProgramSettingsView* program_view = ui.m_program_settings_treeview_p;
    ProbeSettingsView* probe_view = ui.m_probe_settings_tree_view_p;

    connect(this, &MainWindow::statusMessage, m_status_label_p, &VxStatusLabel::setStatusMessage);
    connect(ui.m_log_textedit_p, &VxLogTextEdit::statusMessage, m_status_label_p, &VxStatusLabel::setStatusMessage);
    connect(program_view, &ProgramSettingsView::statusMessage, m_status_label_p, &VxStatusLabel::setStatusMessage);
    connect(this, &MainWindow::voltageUpdated, this, &MainWindow::onVoltageUpdated);
    connect(this, &MainWindow::logMessage, ui.m_log_textedit_p, &VxLogTextEdit::appendToLog);
    connect(m_platform_combo_p, &QComboBox::textActivated, this, &MainWindow::onTargetPlatfromChangeTriggered);
    connect(probe_view, &ProbeSettingsView::initiateJtagScanChain, this, &MainWindow::initiateJtagScanChain);
    connect(program_view, &ProgramSettingsView::validateUserInput, this, &MainWindow::onValidateUserInput);
    // Keeps the action's check mark right when the dock is shown or hidden by other means, such as
    // its own close button. setChecked() emits toggled() but not triggered(), so this does not run
    // onActionSettingsViewTriggered() in turn.
    connect(ui.settingsDockWidget, &QDockWidget::visibilityChanged, this,
            [this](bool visible) { m_ui_p->m_action_settings->setChecked(visible); });
    // The window listens to its own signal. The connection is direct on the window's thread, so a
    // plain emit runs the whole upgrade slot before it returns; requestUpgradeSoon() posts the
    // emit for callers that must finish first.
    connect(this, &MainWindow::requestUpgardeFW, this, &MainWindow::onUpgradeFirmwareRequested);
    connect(probe_view, &ProbeSettingsView::voltageUpdated, this, &MainWindow::onVoltageUpdated);
    // currentTextChanged also reports changes made by code, textActivated just the user's own
    // choice, even when the row chosen is the one already shown. The two slots share the work on
    // that ground: the first handles a new probe, the second the repeated choice of the same one.
    connect(m_probe_combo_p, &QComboBox::currentTextChanged, this, &MainWindow::onProbeSelectionChanged);
    connect(m_probe_combo_p, &QComboBox::textActivated, this, &MainWindow::onProbeActivated);
    // Queued: they run after the view's own handling of the edit.
    connect(probe_view, &ProbeSettingsView::interfaceChanged, this, &MainWindow::onInterfaceChanged,
            Qt::QueuedConnection);
    connect(probe_view, &ProbeSettingsView::jtagChainConfigured, this, &MainWindow::onJtagChainConfigured,
            Qt::QueuedConnection);
    connect(program_view, &ProgramSettingsView::verifyChecksum, this, &MainWindow::onActionVerifyTriggered,
            Qt::QueuedConnection);
    connect(program_view, &ProgramSettingsView::activateCustomChecksumMenu, this,
            &MainWindow::onVerifyRegionsMenuRequested);
}

// The default connection type is used throughout: a signal emitted on the window's thread runs its
// slot at once, one from another thread is queued to the window's event loop, where widgets may be
// touched.
void MainWindow::connectBackend()
{
    IVxpModelApi* backend = m_model_api_p.data();
    VxLogTextEdit* log_view = m_ui_p->m_log_textedit_p;
    connect(backend, &IVxpModelApi::logMessage, log_view, &VxLogTextEdit::appendToLog);
    connect(backend, &IVxpModelApi::status, this, &MainWindow::onBackendStatus);
    connect(backend, &IVxpModelApi::progress, this, &MainWindow::onProgressEvent);
    connect(backend, &IVxpModelApi::startProgress, this, &MainWindow::onStartProgress);
    connect(backend, &IVxpModelApi::stopProgress, this, &MainWindow::onStopProgress);
    connect(backend, &IVxpModelApi::detectedMpn, this, &MainWindow::onMpnDetectedEvent);
    connect(backend, &IVxpModelApi::backendConnected, this, &MainWindow::onBackendConnected);
    connect(backend, &IVxpModelApi::backendDisconnected, this, &MainWindow::onBackendDisconnected);
    connect(backend, &IVxpModelApi::devicePowered, this, &MainWindow::onDevicePowered);
    connect(backend, &IVxpModelApi::jtagChainDetected, this, &MainWindow::onJtagChainDetected);
    connect(backend, &IVxpModelApi::disableButtons, this, &MainWindow::onDisableButtons);
    connect(backend, &IVxpModelApi::statusMessage, m_status_label_p, &VxStatusLabel::setStatusMessage);
    // This signal is a question. Its slot has to answer through confirmOperation(), whichever way
    // the user decides.
    connect(backend, &IVxpModelApi::showWarningAndConfirm, this, &MainWindow::onConfirmationRequested);
}

// Progress from the bridge ends in the same slots as progress from the backend, while power and
// status events have slots of their own, because the two fronts report them separately.
void MainWindow::connectBridge()
{
    Bridge* bridge = m_bridge_model_p.data();
    connect(bridge, &Bridge::logMessage, m_ui_p->m_log_textedit_p, &VxLogTextEdit::appendToLog);
    connect(bridge, &Bridge::deviceConnected, this, &MainWindow::onDeviceConnected);
    connect(bridge, &Bridge::deviceDisconnected, this, &MainWindow::onDeviceDisconnected);
    connect(bridge, &Bridge::devicePowered, this, &MainWindow::onBridgeDevicePowered);
    connect(bridge, &Bridge::statusMessage, m_status_label_p, &VxStatusLabel::setStatusMessage);
    connect(bridge, &Bridge::status, this, &MainWindow::onBridgeStatus);
    connect(bridge, &Bridge::startProgress, this, &MainWindow::onStartProgress);
    connect(bridge, &Bridge::stopProgress, this, &MainWindow::onStopProgress);
}

// Probes are compared by object, not by text, so a row whose object was replaced through setData()
// counts as a new selection even if its text is unchanged.
void MainWindow::onProbeSelectionChanged(const QString& text)
{
    // The selector's text also "changes" when a row before the selected one
    // comes or goes; only another probe counts as a new selection.
    const QSharedPointer<ProbeItem> current = getCurrentProbe();
    // The remembered probe is a weak reference and does not keep a removed probe alive. Once that
    // probe is gone the reference reads as null, and the first test keeps it from matching a null
    // current probe.
    const bool same = !m_selected_probe_p.isNull() && m_selected_probe_p.toStrongRef() == current;
    // Stored before either return: a change that comes in an unsafe state is still remembered, so
    // a later text change for the same probe is not taken for a new selection.
    m_selected_probe_p = current;
    if (same)
        return;
    if (!isSelectionChangeSafe()) {
        qDebug() << Tag << "probe selection changed in state" << m_state << "to" << text
                 << "- the state follows the session's own end";
        return;
    }
    onDeviceSelected(text);
}

// Lets the user select the shown probe again, which changes no text and so never reaches
// onProbeSelectionChanged(). Example: choosing B after A just records B here, as the text change
// has already handled it; choosing B once more finds the same text and calls onDeviceSelected().
void MainWindow::onProbeActivated(const QString& text)
{
    if (text == m_last_activated_probe && isSelectionChangeSafe())
        onDeviceSelected(text);
    m_last_activated_probe = text;
    // Saved at each choice, also when the state forbids acting on it, so that updateCurrentProbe()
    // can find the user's probe again when it reappears.
    saveCurProbeToSettings();
}

// Brings the views and the platform selector in line with a newly chosen interface. The slot is
// queued, so the current probe is read when it runs, not when the edit was made.
void MainWindow::onInterfaceChanged(QSharedPointer<ProbeItem> probe_p, const QString& selected_hw_iface)
{
    if (!probe_p)
        return;
    // With JTAG the target depends on what the scan finds, so nothing is refreshed yet;
    // onJtagChainConfigured() sets the platform once the chain is known.
    if (InterfaceDesc::fromString(selected_hw_iface).type == InterfaceDesc::JTAG) {
        initiateJtagScanChain(probe_p->uniqueName());
        return;
    }
    const QSharedPointer<ProbeItem> current = getCurrentProbe();
    m_ui_p->m_probe_settings_tree_view_p->setProbe(current);
    // The platform can be changed just while no session exists or is starting, and with a single
    // target there is nothing to choose.
    m_platform_combo_p->setEnabled(m_state == State::NotConnected && !m_connect_pending &&
                                   m_target_list_model.rowCount() > 1);
    m_platform_combo_p->setCurrentText(probe_p->getCurrentTargetArch());
    m_ui_p->m_program_settings_treeview_p->setProbe(current);
}

// Being queued, this can arrive after the user has moved to another probe; a chain that belongs to
// a probe no longer selected is dropped. The items themselves are compared, not the pointers, so
// an equal copy is accepted. The null test has to come first, as the comparison dereferences
// probe_p.
void MainWindow::onJtagChainConfigured(QSharedPointer<ProbeItem> probe_p)
{
    const QSharedPointer<ProbeItem> current = getCurrentProbe();
    if (!probe_p || !(*probe_p == *current))
        return;
    m_platform_combo_p->setCurrentText(probe_p->getCurrentTargetArch());
    m_ui_p->m_probe_settings_tree_view_p->setProbe(current);
}

// The menu bar itself tells whether the menu is in place, so repeated requests with the same value
// change nothing. Removing the action takes the menu off the bar without deleting it, which lets a
// later request insert the same menu again, in front of Help.
void MainWindow::onVerifyRegionsMenuRequested(bool activate)
{
    QMenu* menu = m_ui_p->m_program_settings_treeview_p->getVerifyRegionsMenu();
    QMenuBar* bar = m_ui_p->menuBar;
    const bool present = bar->actions().contains(menu->menuAction());
    if (present && !activate)
        bar->removeAction(menu->menuAction());
    else if (!present && activate)
        bar->insertMenu(m_ui_p->menuHelp->menuAction(), menu);
}

// An empty list disables all buttons for now and leaves m_backend_disabled untouched, since the
// loop then matches nothing. A list of "erase" and "read" disables those two and records them.
// Names outside the table are ignored, and nothing is enabled here.
void MainWindow::onDisableButtons(const QStringList& btn_names)
{
    if (btn_names.isEmpty())
        enableAllButtons(false);
    const QList<QPair<QString, QAction*>> named = {
        {QStringLiteral("erase"), m_ui_p->m_action_erase_p},
        {QStringLiteral("program"), m_ui_p->m_action_program_p},
        {QStringLiteral("read"), m_ui_p->m_action_read_p},
        {QStringLiteral("verify"), m_ui_p->m_action_verify_p},
    };
    for (const auto& entry : named) {
        if (btn_names.contains(entry.first)) {
            entry.second->setEnabled(false);
            // Kept for the session, so that a later return to Connected or an
            // edit does not enable what the target cannot do.
            m_backend_disabled.insert(entry.first);
        }
    }
}

void MainWindow::onConfirmationRequested(const QString& message)
{
    QMessageBox box(QMessageBox::Warning, tr("Warning"), message, QMessageBox::Ok | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("m_confirm_box_p"));
    // Enter and Escape both end in No, so an operation goes ahead just on a deliberate Ok.
    box.setDefaultButton(QMessageBox::No);
    const bool allow = box.exec() == QMessageBox::Ok;
    // Reached however the box was closed, so the backend gets its answer in either case.
    m_model_api_p->confirmOperation(allow);
}

// Stops power monitoring when the application loses the focus, whatever the window's state, and
// starts it again on return if no session exists or is starting. The hidden and suspended states
// merely clear m_application_active.
void MainWindow::onApplicationStateChanged(Qt::ApplicationState state)
{
    qDebug().noquote() << Tag
                       << QStringLiteral("QGuiApplication::applicationStateChanged: [APP STATE] -> [%1]")
                              .arg(QString::fromLatin1(
                                  QMetaEnum::fromType<Qt::ApplicationState>().valueToKey(int(state))));
    m_application_active = state == Qt::ApplicationActive;
    if (state == Qt::ApplicationInactive) {
        VxBridgeModel::StopPowerMonitorCmd<Bridge> stop(m_bridge_model_p, QString(), QString());
        m_controller.execute(&stop);
    } else if (state == Qt::ApplicationActive && m_state == State::NotConnected && !m_connect_pending) {
        // This posts its signal to the event loop, so an upgrade, perhaps with its modal box, does
        // not start from inside this handler ahead of the power monitor.
        requestUpgradeSoon();
        startPowerMonAndEnableConnectBtn(getCurrentProbe());
    }
}

namespace {

// The probes' serial numbers: 16 hexadecimal digits.
constexpr int SerialNumberLength = 16;

// How much wider the selector grows when it holds the rows as well as its own.
int extraComboWidth(const QComboBox& combo, const QStringList& rows)
{
    if (rows.isEmpty())
        return 0;
    // A combo box that is not shown takes the font, the size policy and the present rows, then the
    // extra ones. Measuring it leaves the real selector's rows and selection alone and emits none
    // of its signals.
    QComboBox sample;
    sample.setFont(combo.font());
    sample.setSizeAdjustPolicy(combo.sizeAdjustPolicy());
    for (int i = 0; i < combo.count(); ++i)
        sample.addItem(combo.itemText(i));
    sample.addItems(rows);
    // Both widths are raised to the minimum width first, so growth that stays below the minimum
    // counts as none. With a hint of 120 and a minimum of 200, a sample of 260 gives 60 and a
    // sample of 180 gives 0.
    const int now = qMax(combo.sizeHint().width(), combo.minimumWidth());
    return qMax(0, qMax(sample.sizeHint().width(), combo.minimumWidth()) - now);
}

} // namespace

// Restores what writeSettings() stored, under the same group and keys. Each value has a fallback,
// so a first start and damaged entries both give a usable window. firstStartSize() uses
// m_widest_toolbar_width, which must be set before this runs.
void MainWindow::readSettings()
{
    QSettings settings;
    ProbeItem::checkSettingsIntegrity();

    settings.beginGroup(SettingsGroup);
    const QByteArray geometry = settings.value(GeometryKey).toByteArray();
    // Stored geometry that Qt rejects is treated like none at all.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        const QScreen* shown_on = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect available = shown_on ? shown_on->availableGeometry() : QRect(0, 0, 800, 600);
        // The layout's minimum first, so that the window is centred at the
        // size it will have.
        if (layout())
            layout()->activate();
        resize(firstStartSize(available));
        move((available.width() - width()) / 2, (available.height() - height()) / 2);
    }
    // The version has to equal the one passed to saveState() in writeSettings(); with another
    // number Qt refuses the data and the toolbars and docks stay as they are. The empty array of a
    // first start is refused in the same way.
    restoreState(settings.value(WindowStateKey).toByteArray(), 0);
    const QVariant checked = settings.value(SettingsViewCheckedKey, true);
    m_ui_p->m_action_settings->setChecked(checked.canConvert<bool>() ? checked.toBool() : true);
    const QVariant recent = settings.value(RecentFilesKey);
    m_recent_files = recent.canConvert<QStringList>() ? recent.toStringList() : QStringList();
    // Empty paths are dropped before updateRecentFileActions() sees the list.
    m_recent_files.removeAll(QString());
    updateRecentFileActions();
    const QString working_dir = settings.value(WorkingDirKey).toString();
    // A folder that was never saved, or has since been deleted or unmounted, gives way to the
    // process's current directory.
    m_working_dir = QFileInfo(working_dir).isDir() ? working_dir : QDir::currentPath();
    settings.endGroup();

    m_ui_p->m_program_settings_treeview_p->readSettings();
}

// Half the available area, widened to hold the toolbar but not beyond the screen. On 1920 x 1040 a
// toolbar of 800 gives 960 x 520 and one of 1100 gives 1100 x 520; on a screen 1000 wide the
// latter is cut to 1000.
QSize MainWindow::firstStartSize(const QRect& available) const
{
    return QSize(qMin(available.width(), qMax(available.width() / 2, m_widest_toolbar_width)),
                 available.height() / 2);
}

// Starts from the toolbar's present width and adds how much each changeable part can still grow.
// No addition is negative, so the result is at least the present width. Example: 700 now, 12 for
// the button, 90 for the probes and 0 for the platforms give 802.
int MainWindow::widestToolbarWidth() const
{
    const QToolBar* toolbar = m_ui_p->mainToolBar;
    int width = toolbar->sizeHint().width();

    // Connected, the Connect button says Disconnect.
    if (m_connect_button_p) {
        QAction disconnect_action(VxIconCache::icon(QString::fromLatin1(DisconnectIconResource)), tr("Disconnect"));
        disconnect_action.setIconText(tr("Disconnect"));
        // An unshown button with the toolbar's icon size and style and the real button's font, so
        // that its hint differs from the real one by the text and icon alone.
        QToolButton sample;
        sample.setFont(m_connect_button_p->font());
        sample.setAutoRaise(true);
        sample.setIconSize(toolbar->iconSize());
        sample.setToolButtonStyle(toolbar->toolButtonStyle());
        sample.setDefaultAction(&disconnect_action);
        width += qMax(0, sample.sizeHint().width() - m_connect_button_p->sizeHint().width());
    }

    // The selectors grow with their rows: a kit shows as its name, "-" and
    // the serial number of its probe, the platform selector as the target
    // architectures of the probe.
    const auto config = VxpDeviceConfig::instance();
    const QFontMetrics metrics(m_probe_combo_p->font());
    // Digits can differ in width in a proportional font. Filling the serial number with the widest
    // one gives a row with room for whatever number a probe reports.
    QChar widest_digit = QLatin1Char('0');
    for (const QChar c : QStringLiteral("0123456789ABCDEF")) {
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest_digit))
            widest_digit = c;
    }
    QStringList kit_rows;
    for (const QString& kit : config->getAllKitNames())
        kit_rows << kit + QLatin1Char('-') + QString(SerialNumberLength, widest_digit);
    // Each selector is measured by itself, since both can reach their widest row at the same time.
    width += extraComboWidth(*m_probe_combo_p, kit_rows);
    width += extraComboWidth(*m_platform_combo_p, config->getAllSupportedArchs());
    return width;
}

// Called at the start of each close attempt, including those that closeEvent() then holds back, so
// it may run several times and simply overwrites the values. Settings that cannot be written are
// logged and do not stop the closing.
void MainWindow::writeSettings()
{
    qDebug() << Tag << ">> writeSettings()";
    QSettings settings;
    if (!settings.isWritable())
        qDebug() << Tag << "WARN: app. settings file is not writable - save action will not take effect";
    settings.beginGroup(SettingsGroup);
    settings.setValue(GeometryKey, saveGeometry());
    settings.setValue(WindowStateKey, saveState(0));
    settings.setValue(SettingsViewCheckedKey, m_ui_p->m_action_settings->isChecked());
    settings.setValue(RecentFilesKey, m_recent_files);
    settings.setValue(WorkingDirKey, m_working_dir);
    settings.endGroup();
    m_ui_p->m_program_settings_treeview_p->writeSettings();
    // Comes after endGroup() because the current probe is kept under the probes' own group, not
    // the window's.
    saveCurProbeToSettings();
    qDebug() << Tag << "<< writeSettings()";
}

// Stores the unique name rather than the row, because row numbers shift as probes come and go.
void MainWindow::saveCurProbeToSettings()
{
    qDebug() << Tag << ">> saveCurProbeToSettings()";
    QSettings settings;
    settings.beginGroup(ProbeItem::SettingsGroup);
    settings.setValue(CurrentProbeKey, getCurrentProbe()->uniqueName());
    settings.endGroup();
    qDebug() << Tag << "<< saveCurProbeToSettings()";
}

// Selects the stored probe if it is among the given rows, such as those addProbe() returns. With
// "K-2" stored and the rows K-1 and K-2 at 3 and 4, row 4 is selected. If none matches, or no name
// is stored, the selection stays as it is.
void MainWindow::updateCurrentProbe(const QList<QModelIndex>& indexes)
{
    qDebug() << Tag << ">> updateCurrentProbe()";
    // Also protects the call of first() below, which must not be made on an empty list.
    if (m_probe_list_model.rowCount() == 0 || indexes.isEmpty())
        return;
    qDebug() << Tag << "updateCurrentProbe() for connected dev:" << indexes.first().data().toString();
    QSettings settings;
    settings.beginGroup(ProbeItem::SettingsGroup);
    const QString stored = settings.value(CurrentProbeKey).toString();
    settings.endGroup();
    qDebug() << Tag << "updateCurrentProbe() current_probe:" << stored;
    if (!stored.isEmpty()) {
        for (const QModelIndex& index : indexes) {
            const QSharedPointer<ProbeItem> probe = m_probe_list_model.getProbe(index);
            if (probe->uniqueName() != stored)
                continue;
            qDebug() << Tag << "setCurrentProbe(), setCurrentText:" << index.data().toString();
            // A changed text runs onProbeSelectionChanged() inside this call, so the platform is
            // set after it and has the last word.
            m_probe_combo_p->setCurrentIndex(index.row());
            m_platform_combo_p->setCurrentText(probe->getCurrentTargetArch());
            break;
        }
    }
    qDebug() << Tag << "<< updateCurrentProbe()";
}

// Closes at once when nothing is running; otherwise it ignores the event, starts the ending of the
// session and leaves the program to quit later. The settings are saved first, while the selectors
// still show the user's probe.
void MainWindow::closeEvent(QCloseEvent* event)
{
    writeSettings();
    // From here on, rows that vanish during the shutdown must not count as a new selection and
    // start work on another probe.
    disconnect(m_probe_combo_p, nullptr, this, nullptr);
    disconnect(m_platform_combo_p, nullptr, this, nullptr);
    // A second attempt to close while the first still waits must not add a second quit handler.
    if (!m_exit_connection) {
        // Connected later than onBackendDisconnected(), so that slot has done its work before the
        // program is told to quit.
        m_exit_connection = connect(m_model_api_p.data(), &IVxpModelApi::backendDisconnected, this, [] {
            QCoreApplication::quit();
            qDebug() << Tag << "--- exiting after abort or disconnect ---";
        });
    }
    switch (m_state) {
    case State::OperationInProgress:
        // This just asks for the abort. The window stays open until backendDisconnected arrives
        // and the handler above quits.
        onActionAbortTriggered();
        event->ignore();
        break;
    case State::Connected:
        // While connected, the Connect action disconnects, and the end of that session triggers
        // the quit.
        onActionConnectTriggered();
        event->ignore();
        break;
    case State::UpgradeInProgress:
        // Quitting now would end the program while the probe is written.
        m_close_after_upgrade = true;
        emit statusMessage(StatusType::Normal, tr("Closing when the firmware upgrade has finished ..."), 0);
        event->ignore();
        break;
    default:
        // No session has to end in the remaining states, so Qt may close the window directly.
        event->accept();
        break;
    }
}

} // namespace VxpGui
} // namespace Vexmor
