#pragma once

#include "backend/ivxpmodelapi.h"
#include "bridge/vxbridgemodel.h"
#include "gui/hooklist.h"
#include "gui/probelistmodel.h"
#include "gui/settings/uistate.h"
#include "gui/targetlistmodel.h"
#include "gui/upgradequeue.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcommontypes.h"
#include "model/vxcontroller.h"

#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWeakPointer>

#include <array>
#include <functional>

class QAction;
class QComboBox;
class QFileDialog;
class QProgressBar;
class QToolBar;
class QToolButton;

namespace Vexmor {
namespace VxpGui {

class Ui_MainWindow;
class ProbeSettingsView;
class ProgramSettingsView;
class ProgrammerOptionsDialog;
class VxConnectedStatusLabel;
class VxLogTextEdit;
class VxPowerStatusLabel;
class VxStatusLabel;

// The program's only top-level window. It holds the form, the probe and
// platform selectors, the status-bar labels and the firmware-upgrade queue,
// turns the user's actions into commands over the two fronts and follows
// their answers through a state machine of six states.
//
// Its work is split by concern: construction, form completion, About, Help
// and progress (mainwindow.cpp), wiring, settings and closing
// (mainwindow_wiring.cpp), the state machine with its hooks and rollbacks
// (mainwindow_states.cpp), probes, platform, power and JTAG
// (mainwindow_probes.cpp), file and device operations
// (mainwindow_operations.cpp) and the firmware-upgrade queue
// (mainwindow_upgrade.cpp).
class MainWindow : public QMainWindow, public UiStateSource
{
    Q_OBJECT

public:
    using State = UiState::State;
    using Bridge = VxBridgeModel::VxBridgeModel;

    MainWindow(QSharedPointer<VxpModel::IVxpModelApi> model_api_p, QSharedPointer<Bridge> bridge_model_p,
               Model::ProgrammerOptionsModel& options_model, Model::VxController& controller,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    State getUIState() const override;

    QAction* actionOpen() const;
    QAction* actionConnect() const;
    QAction* actionProgram() const;
    QAction* actionErase() const;
    QAction* actionVerify() const;
    QAction* actionRead() const;
    QAction* actionTogglePower() const;
    QAction* actionAbort() const;
    QAction* actionUpgradeFirmware() const;
    QAction* actionSettings() const;
    QAction* actionExit() const;
    QAction* actionAbout() const;
    QAction* actionShowHelp() const;
    QAction* actionProgrammerOptions() const;
    QToolBar* getToolbar() const;
    ProbeSettingsView* probeSettingsView() const;
    ProgramSettingsView* programSettingsView() const;
    VxLogTextEdit* logTextView() const;

    // The probe of the selected row of the probe selector, else the placeholder probe.
    QSharedPointer<Model::ProbeItem> getCurrentProbe() const;
    bool isFileFormatSupportedByDevice(const QString& path, const Model::ProbeItem* probe) const;

    // Runs a file dialog modally and returns its result. Tests replace it to
    // answer the dialog; the program always runs the dialog itself.
    using DialogRunner = std::function<int(QFileDialog&)>;
    void setFileDialogRunner(DialogRunner runner);

    // The size of a first start on a screen with this available area: half
    // of it, but wide enough that no action of the toolbar hides behind its
    // extension button in any state (Disconnect and the longest kit name
    // included), as far as the screen allows.
    QSize firstStartSize(const QRect& available) const;

    static const QString Tag;
    static const QString FileOpenDialogCaption;
    static const QString ReadDeviceDialogCaption;
    static const QString ReadDeviceFilesFilter;
    static const QString ConnectTooltip;
    static const QString DisconnectTooltip;
    static const QString ProbeLabel;
    static const QString PlatformsLabel;
    static const QString ProgrammerOutOfDateMessage;
    static const QString UpgradeFwWarnMessage;
    static const QString ConnectedMessage;
    static const QString DeviceInDAPLinkModeWarning;
    static const QString UserGuideFilename;
    static const QString FsSeparator;
    static const QString FileFormatNotSupportedMsg;
    static const char* const ConnectIconResource;
    static const char* const DisconnectIconResource;

    // Settings keys of the window.
    static const QString SettingsGroup;
    static const QString GeometryKey;
    static const QString WindowStateKey;
    static const QString SettingsViewCheckedKey;
    static const QString RecentFilesKey;
    static const QString WorkingDirKey;
    static const QString CurrentProbeKey;
    // Origin texts of the power-monitor stops the window waits for.
    static const QString ConnectOrigin;
    static const QString JtagScanOrigin;
    static constexpr int MaxRecentFileActions = 5;

signals:
    // 0 ms keeps the message until the next one.
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);
    void logMessage(QString msg);
    void requestUpgardeFW();
    void voltageUpdated(uint mv);

public slots:
    void onOperationStatus(Vexmor::VxpGui::Front front, Vexmor::Model::OperationStatus status,
                           const QString& message, Vexmor::Model::ErrorCode code);
    void onBackendStatus(Vexmor::Model::OperationStatus status, const QString& message,
                         Vexmor::Model::ErrorCode code);
    void onBridgeStatus(Vexmor::Model::OperationStatus status, const QString& message,
                        Vexmor::Model::ErrorCode code);
    void onBackendDisconnected();
    void onBackendConnected();
    void onDeviceConnected(const Vexmor::Model::ProbeItem& device);
    void onDeviceDisconnected(const Vexmor::Model::ProbeItem& device);
    void onDeviceSelected(const QString& devname);
    void onDevicePowered(const QString& device, Vexmor::Model::PowerStatus status, uint voltage_mv);
    void onMpnDetectedEvent(const QString& target_mpn);
    void onJtagChainDetected(const QString& device, Vexmor::Model::OperationStatus status);
    void initiateJtagScanChain(const QString& unique_devname);
    void onTargetPlatfromChangeTriggered(const QString& target_arch);
    void onActionPowerToggleTriggered();
    void onProgressEvent(uint percent, const QString& operation);
    void onStartProgress(const QString& operation, uint from, uint to);
    void onStopProgress(const QString& operation);
    void onActionOpenTriggered();
    void onActionConnectTriggered();
    void onActionProgramTriggered();
    void onActionEraseTriggered();
    void onActionVerifyTriggered();
    void onActionReadTriggered();
    void onActionAbortTriggered();
    void onActionOpenRecentFileTriggered();
    void onVoltageUpdated(uint mv);
    void setDefaultStatusMessage();
    void onValidateUserInput();
    void onActionProgrammerOptionsTriggered();
    void onActionAboutTriggered();
    void onActionShowHelpTriggered();
    void onActionSettingsViewTriggered(bool checked);

private slots:
    void onActionUpgradeFirmwareTriggered();
    void onUpgradeFirmwareRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // --- construction (mainwindow.cpp) ---
    void setupUi();
    void setStatusMessage(Model::StatusType type, const QString& text);
    void showAboutBox(const QStringList& bridge_version);

    // --- wiring, settings, closing (mainwindow_wiring.cpp) ---
    void connectSignals();
    void connectActions();
    void connectViews();
    void connectBackend();
    void connectBridge();
    void readSettings();
    void writeSettings();
    // The toolbar's width in its widest state, measured once at start.
    int widestToolbarWidth() const;
    void saveCurProbeToSettings();
    void updateCurrentProbe(const QList<QModelIndex>& indexes);
    void onProbeSelectionChanged(const QString& text);
    void onProbeActivated(const QString& text);
    void onInterfaceChanged(QSharedPointer<Model::ProbeItem> probe_p, const QString& selected_hw_iface);
    void onJtagChainConfigured(QSharedPointer<Model::ProbeItem> probe_p);
    void onVerifyRegionsMenuRequested(bool activate);
    void onDisableButtons(const QStringList& btn_names);
    void onConfirmationRequested(const QString& message);
    void onApplicationStateChanged(Qt::ApplicationState state);

    // --- states (mainwindow_states.cpp) ---
    void changeUIState(State state);
    void goToNoProbesDetectedState();
    void goToNotConnectedState();
    void goToConnectedState();
    void goToOpertionInProgrState();
    void goToUpgradeFwInProgrState();
    void applyStateTable(State state);
    void enableAllButtons(bool enable);
    void updateConnectButton();
    // Program and Verify (and Read of a protected target) from the current
    // probe, file and input; only state Connected enables them.
    void updateDeviceActions();
    bool isConnectAllowed() const;
    bool isInputValid() const;
    // Returns the rollback's serial, by which a hook can tell it is still the pending one.
    quint64 setRollback(Front front, std::function<void()> action);
    void dropRollback();
    quint64 setConnectRollback(Front front);
    void rollBackConnect();

    // --- probes (mainwindow_probes.cpp) ---
    void startPowerMonAndEnableConnectBtn(QSharedPointer<Model::ProbeItem> probe);
    // Runs `then` once the bridge has answered the power-monitor stop of
    // this origin, or at once when the probe library is down (no monitor
    // can hold a probe then). The returned context deletes the wait.
    QObject* afterPowerMonitorStop(const QString& origin, std::function<void()> then,
                                   std::function<void(const QString&)> on_failure = {});
    void onBridgeDevicePowered(const QString& device, Model::PowerStatus status, uint voltage_mv);
    void applyVoltage(const QSharedPointer<Model::ProbeItem>& probe, uint mv);
    void askVoltageLater(const QSharedPointer<Model::ProbeItem>& probe, uint mv);
    void fallBackToSafeVoltage(const QSharedPointer<Model::ProbeItem>& probe, uint refused_mv);
    bool isSelectionChangeSafe() const;

    // --- operations (mainwindow_operations.cpp) ---
    // Shows `text` in the status bar in the error style and logs it as an error.
    void reportError(const QString& text);
    // Reports a file whose format the current probe's device does not take;
    // false, reporting nothing, when the device takes it.
    bool reportUnsupportedFormat(const QString& path);
    // Why the file cannot be programmed from: it is no regular readable
    // file, or it does not start as its suffix's format must. Empty when it
    // can. Reads no more than the file's first bytes and never waits on it.
    QString programmingFileFault(const QString& path) const;
    // Reports that fault; false, reporting nothing, when there is none.
    bool reportProgrammingFileFault(const QString& path);
    void updateRecentFileActions();
    void enableRecentFileActions(bool enable);
    void useProgrammingFile(const QString& path);
    bool checkProgrammingFile(const QString& path);
    // The checked file for Program and Verify; empty when no request is to be made.
    QString fileForDeviceRequest();
    QString runOpenDialog();
    QString runReadDialog();
    void cancelConnectRequest();

    // --- upgrades (mainwindow_upgrade.cpp) ---
    bool isUpgradeAllowed() const;
    // Offers a queued upgrade from the event loop, once the caller is done.
    void requestUpgradeSoon();
    void closeUpgradePopup();

    State m_state = State::NoProbesDetected;
    Model::StatusType m_status_type = Model::StatusType::Normal;
    QString m_status_message;
    std::function<void()> m_rollback_action;
    Front m_rollback_front = Front::Backend;
    quint64 m_rollback_serial = 0;
    QSharedPointer<VxpModel::IVxpModelApi> m_model_api_p;
    QSharedPointer<Bridge> m_bridge_model_p;
    Model::VxController& m_controller;
    Ui_MainWindow* m_ui_p;
    ProbeListModel m_probe_list_model;
    TargetListModel m_target_list_model;
    Model::ProgrammerOptionsModel& m_options_model;
    VxStatusLabel* m_status_label_p = nullptr;
    VxPowerStatusLabel* m_power_status_label_p = nullptr;
    VxConnectedStatusLabel* m_connected_status_label_p = nullptr;
    QComboBox* m_probe_combo_p = nullptr;
    QComboBox* m_platform_combo_p = nullptr;
    QProgressBar* m_progress_bar_p = nullptr;
    ProgrammerOptionsDialog* m_options_dialog_p = nullptr;
    HookList m_hook_connection;
    QMetaObject::Connection m_state_connection;
    QMap<State, std::function<void()>> m_state_handlers;
    QMap<State, QString> m_state_messages;
    QSharedPointer<Model::ProbeItem> m_current_probe_p;
    QPointer<QMessageBox> m_upgrade_popup_p;
    QStringList m_recent_files;
    std::array<QAction*, MaxRecentFileActions> m_recent_file_actions{};
    QString m_working_dir;
    QString m_backend_version;
    UpgradeQueue m_upgrade_queue;
    bool m_connect_requested = false;
    QString m_last_activated_probe;
    QToolButton* m_connect_button_p = nullptr;
    int m_widest_toolbar_width = 0;

    // Beyond the form's own state:
    // a connect was asked for and has not been answered yet
    bool m_connect_pending = false;
    // the wait of a pending connect for the bridge's power-monitor stop
    QPointer<QObject> m_connect_hook_p;
    // the probe library has reported its placeholder probe and not failed since
    bool m_bridge_ready = false;
    // the probe whose row the selector showed last
    QWeakPointer<Model::ProbeItem> m_selected_probe_p;
    // unique names of the probes whose JTAG chain scan is under way
    QSet<QString> m_jtag_scans;
    // operations the back end disabled for the running session
    QSet<QString> m_backend_disabled;
    // one over-voltage question at a time
    bool m_voltage_question_pending = false;
    // the About box waits for the versions
    bool m_about_pending = false;
    // the last failure has not been followed by a new request yet
    bool m_failure_shown = false;
    // the application is the active one, as its state changes report it
    bool m_application_active = false;
    // a close waits for the running firmware upgrade to end
    bool m_close_after_upgrade = false;
    QMetaObject::Connection m_exit_connection;
    quint64 m_jtag_scan_serial = 0;
    DialogRunner m_dialog_runner;
};

} // namespace VxpGui
} // namespace Vexmor
