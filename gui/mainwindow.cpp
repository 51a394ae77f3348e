// Construction and destruction of the main window, the completion of its
// form, its accessors, About, View Help, Programmer Options, the settings
// toggle, the context menu and the progress display.
#include "gui/mainwindow.h"

#include "backend/vxpcommanddefs.h"
#include "bridge/vxbridgecommands.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programmeroptionsdialog.h"
#include "gui/settings/programsettingsview.h"
#include "gui/ui_mainwindow.h"
#include "gui/vxconnectedstatuslabel.h"
#include "gui/vxlogtextedit.h"
#include "gui/vxpowerstatuslabel.h"
#include "gui/vxstatuslabel.h"
#include "model/vxmodelexception.h"
#include "model/vxmodelmetatypes.h"
#include "model/vxpdeviceconfig.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace Vexmor {
namespace VxpGui {

using Model::Exception;
using Model::ProbeItem;
using Model::StatusType;
using Model::VxpDeviceConfig;

const QString MainWindow::Tag = QStringLiteral("[Gui]");
// QT_TR_NOOP only marks the text for the translation tools; the constant keeps the source text.
// Code that shows it has to pass it through tr, as setupUi does with ProbeLabel.
const QString MainWindow::FileOpenDialogCaption = QStringLiteral(QT_TR_NOOP("Open Programming File"));
const QString MainWindow::ReadDeviceDialogCaption = QStringLiteral(QT_TR_NOOP("Read Device to File"));
const QString MainWindow::ReadDeviceFilesFilter =
    QStringLiteral(QT_TR_NOOP("Programming File (*.hex);;Programming File (*.srec)"));
const QString MainWindow::ConnectTooltip = QStringLiteral(QT_TR_NOOP("Connect to device"));
const QString MainWindow::DisconnectTooltip = QStringLiteral(QT_TR_NOOP("Disconnect from device"));
const QString MainWindow::ProbeLabel = QStringLiteral(QT_TR_NOOP("Probe/Kit: "));
const QString MainWindow::PlatformsLabel = QStringLiteral(QT_TR_NOOP("Platform: "));
const QString MainWindow::ProgrammerOutOfDateMessage = QStringLiteral(
    "<p>The firmware of the programming device '%1' is out of date.<p>To update the firmware, press 'Upgrade "
    "Firmware' button or navigate to the Options menu and choose the 'Upgrade Firmware' option");
const QString MainWindow::UpgradeFwWarnMessage = QStringLiteral(QT_TR_NOOP("Recommended to upgrade Firmware of '%1'"));
const QString MainWindow::ConnectedMessage = QStringLiteral(QT_TR_NOOP("Connected to the target device"));
const QString MainWindow::DeviceInDAPLinkModeWarning = QStringLiteral(
    QT_TR_NOOP("Please switch device to CMSIS BULK mode by pressing 'MODE SELECT' button to proceed"));
const QString MainWindow::UserGuideFilename = QStringLiteral("Vexmor Programmer User Guide.pdf");
const QString MainWindow::FsSeparator = QStringLiteral("/");
const QString MainWindow::FileFormatNotSupportedMsg =
    QStringLiteral(QT_TR_NOOP("'%1' files not supported by device: %2"));
const char* const MainWindow::ConnectIconResource = ":/icons3/Connect-to-programming-device.png";
const char* const MainWindow::DisconnectIconResource = ":/icons3/Disconnect-from-programming-device.png";

const QString MainWindow::SettingsGroup = QStringLiteral("MainWindow");
const QString MainWindow::GeometryKey = QStringLiteral("geometry");
const QString MainWindow::WindowStateKey = QStringLiteral("window_state");
const QString MainWindow::SettingsViewCheckedKey = QStringLiteral("settings_view_checked");
const QString MainWindow::RecentFilesKey = QStringLiteral("recent_files");
const QString MainWindow::WorkingDirKey = QStringLiteral("working_dir");
const QString MainWindow::CurrentProbeKey = QStringLiteral("current_probe");
const QString MainWindow::ConnectOrigin = QStringLiteral("action_connect");
const QString MainWindow::JtagScanOrigin = QStringLiteral("jtag_scan_chain");

// Builds the window in a fixed order: the form, the widgets added in code, the signal connections,
// the device configuration, the stored settings, the state tables and the first state. The two
// fronts are initialised last, so that what they report meets connected signals and filled tables.
MainWindow::MainWindow(QSharedPointer<VxpModel::IVxpModelApi> model_api_p, QSharedPointer<Bridge> bridge_model_p,
                       Model::ProgrammerOptionsModel& options_model, Model::VxController& controller,
                       QWidget* parent)
    : QMainWindow(parent)
    , m_model_api_p(std::move(model_api_p))
    , m_bridge_model_p(std::move(bridge_model_p))
    , m_controller(controller)
    , m_ui_p(new Ui_MainWindow)
    , m_target_list_model(this)
    , m_options_model(options_model)
    , m_current_probe_p(QSharedPointer<ProbeItem>::create())
    , m_application_active(QGuiApplication::applicationState() == Qt::ApplicationActive)
    , m_dialog_runner([](QFileDialog& dialog) { return dialog.exec(); })
{
    // The views hand probes to the window through queued connections.
    Model::registerModelMetaTypes();
    qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");

    m_ui_p->setupUi(this);
    setupUi();
    connectSignals();
    // Before the settings: a first start sizes the window for the names the
    // configuration lists.
    try {
        // A failure here does not stop the start: it is logged and the window is built all the
        // same. It has to follow connectSignals, or the logMessage of the handler could not reach
        // a receiver connected there.
        VxpDeviceConfig::instance()->initialize();
    } catch (const Exception& e) {
        qCritical().noquote() << Tag << "Could not initialize the device configuration:" << e.message;
        emit logMessage(e.message);
    }
    m_widest_toolbar_width = widestToolbarWidth();
    readSettings();

    m_state_handlers.insert(State::NoProbesDetected, [this] { goToNoProbesDetectedState(); });
    m_state_handlers.insert(State::Connected, [this] { goToConnectedState(); });
    m_state_handlers.insert(State::NotConnected, [this] { goToNotConnectedState(); });
    m_state_handlers.insert(State::OperationInProgress, [this] { goToOpertionInProgrState(); });
    m_state_handlers.insert(State::UpgradeInProgress, [this] { goToUpgradeFwInProgrState(); });

    m_state_messages.insert(State::NoProbesDetected, tr("Please attach USB probe device to proceed"));
    // tr finds a translation by its source text, so the string passed at run time has to equal the
    // literal marked at the definition of the constant.
    m_state_messages.insert(State::Connected, tr(qPrintable(ConnectedMessage)));
    m_state_messages.insert(State::NotConnected, tr("Press F1 for help"));
    m_state_messages.insert(State::OperationInProgress, QString());
    m_state_messages.insert(State::UpgradeInProgress, QString());

    // Until a real probe is selected the settings view works on the placeholder from the
    // initialiser list, the same object getCurrentProbe falls back to.
    m_ui_p->m_probe_settings_tree_view_p->setProbe(m_current_probe_p);
    m_probe_combo_p->setModel(&m_probe_list_model);
    m_platform_combo_p->setModel(&m_target_list_model);

    changeUIState(State::NoProbesDetected);

    // Both commands live on the stack and are gone when the constructor returns, so the controller
    // must not use their pointers after that.
    VxpModel::InitializeCmd initialize(m_model_api_p);
    m_controller.execute(&initialize);
    VxBridgeModel::InitLibraryCmd<Bridge> init_library(m_bridge_model_p);
    m_controller.execute(&init_library);
}

MainWindow::~MainWindow()
{
    // Removing the rows below moves the selectors; nothing of the window
    // may react to that while it goes.
    disconnect(m_ui_p->settingsDockWidget, &QDockWidget::visibilityChanged, nullptr, nullptr);
    // The dock's signal was cut from every receiver, but the selectors are cut from this window
    // alone. Their links to the list models stay, so they still follow the rows being removed.
    disconnect(m_probe_combo_p, nullptr, this, nullptr);
    disconnect(m_platform_combo_p, nullptr, this, nullptr);

    // Every probe's settings are stored, even when another's cannot be.
    const auto probes = m_probe_list_model.probes();
    // The loop walks its own copy of the list, so removeProbe can change the model without
    // upsetting the iteration.
    for (const auto& probe : probes) {
        // An exception that left a destructor would terminate the program, so these two kinds end
        // here as a debug line and the loop goes on.
        try {
            m_probe_list_model.removeProbe(*probe);
        } catch (const Exception& e) {
            qDebug().noquote() << Tag << "failed to deallocate probe objects," << probe->uniqueName() << e.message;
        } catch (const std::exception& e) {
            qDebug().noquote() << Tag << "failed to deallocate probe objects," << probe->uniqueName() << e.what();
        }
    }
    // Frees the object that holds the form's pointers; widgets parented to the window go
    // afterwards, with the QMainWindow base. From here on nothing may call the accessors that read
    // through m_ui_p.
    delete m_ui_p;
    m_ui_p = nullptr;
    qDebug() << Tag << "MainWindow object destroyed";
}

MainWindow::State MainWindow::getUIState() const
{
    return m_state;
}

// The accessors below lend out pointers of the form. They can be used from the form's setupUi in
// the constructor until the destructor deletes the form, and the caller must not delete what it
// gets.
QAction* MainWindow::actionOpen() const { return m_ui_p->m_action_open_p; }
QAction* MainWindow::actionConnect() const { return m_ui_p->m_action_connect_p; }
QAction* MainWindow::actionProgram() const { return m_ui_p->m_action_program_p; }
QAction* MainWindow::actionErase() const { return m_ui_p->m_action_erase_p; }
QAction* MainWindow::actionVerify() const { return m_ui_p->m_action_verify_p; }
QAction* MainWindow::actionRead() const { return m_ui_p->m_action_read_p; }
QAction* MainWindow::actionTogglePower() const { return m_ui_p->m_action_power_p; }
QAction* MainWindow::actionAbort() const { return m_ui_p->m_action_abort_p; }
QAction* MainWindow::actionUpgradeFirmware() const { return m_ui_p->m_action_upgrade_firmware_p; }
QAction* MainWindow::actionSettings() const { return m_ui_p->m_action_settings; }
QAction* MainWindow::actionExit() const { return m_ui_p->m_action_exit_p; }
QAction* MainWindow::actionAbout() const { return m_ui_p->m_action_about_p; }
QAction* MainWindow::actionShowHelp() const { return m_ui_p->m_action_user_guide_p; }
QAction* MainWindow::actionProgrammerOptions() const { return m_ui_p->m_action_programmer_options_p; }
QToolBar* MainWindow::getToolbar() const { return m_ui_p->mainToolBar; }
ProbeSettingsView* MainWindow::probeSettingsView() const { return m_ui_p->m_probe_settings_tree_view_p; }
ProgramSettingsView* MainWindow::programSettingsView() const { return m_ui_p->m_program_settings_treeview_p; }
VxLogTextEdit* MainWindow::logTextView() const { return m_ui_p->m_log_textedit_p; }

// The row is -1 when the selector does not exist yet or has no selection. It is also checked
// against the model, since getProbe needs a real row: with two probes, row 1 gives the second one,
// while -1 or 2 gives the placeholder.
QSharedPointer<ProbeItem> MainWindow::getCurrentProbe() const
{
    const int row = m_probe_combo_p ? m_probe_combo_p->currentIndex() : -1;
    if (m_probe_list_model.rowCount() > 0 && row >= 0 && row < m_probe_list_model.rowCount())
        return m_probe_list_model.getProbe(m_probe_list_model.index(row));
    return m_current_probe_p;
}

// The runner must hold a callable, because calling an empty std::function throws
// std::bad_function_call.
void MainWindow::setFileDialogRunner(DialogRunner runner)
{
    m_dialog_runner = std::move(runner);
}

// Adds in code what the form lacks. It runs once, after the form's own setupUi, because it places
// new items relative to actions that must already sit in the menu and the toolbar.
void MainWindow::setupUi()
{
    Ui_MainWindow& ui = *m_ui_p;

    ui.statusBar->setStyleSheet(QStringLiteral("QStatusBar { border: 1px solid gray; border-radius: 1px; } "));
    // The label and the progress bar take turns in the left part of the status bar: the bar starts
    // hidden, onStartProgress swaps the two and onStopProgress swaps them back. The permanent
    // widgets on the right stay visible meanwhile.
    m_status_label_p = new VxStatusLabel(ui.statusBar, this);
    ui.statusBar->addWidget(m_status_label_p, 0);
    m_power_status_label_p = new VxPowerStatusLabel(this);
    m_connected_status_label_p = new VxConnectedStatusLabel(this);
    ui.statusBar->addPermanentWidget(m_power_status_label_p);
    ui.statusBar->addPermanentWidget(m_connected_status_label_p);
    m_progress_bar_p = new QProgressBar(this);
    m_progress_bar_p->setObjectName(QStringLiteral("m_progress_bar_p"));
    m_progress_bar_p->setRange(0, 100);
    m_progress_bar_p->setStyleSheet(
        QStringLiteral("QProgressBar {  text-align: center; } ::chunk { background-color: #00a8e1; }"));
    m_progress_bar_p->hide();
    ui.statusBar->addWidget(m_progress_bar_p, 1);

    ui.menuBar->setNativeMenuBar(true);

    // Everything is inserted before Exit, so the File menu ends with a separator, the recent-file
    // actions 1 to 5, a second separator and Exit. While the five actions are hidden the
    // separators are neighbours, which QMenu by default shows as one.
    ui.menuFile->insertSeparator(ui.m_action_exit_p);
    for (int i = 0; i < MaxRecentFileActions; ++i) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("m_recent_file_action_%1").arg(i + 1));
        action->setVisible(false);
        connect(action, &QAction::triggered, this, &MainWindow::onActionOpenRecentFileTriggered);
        ui.menuFile->insertAction(ui.m_action_exit_p, action);
        m_recent_file_actions[i] = action;
    }
    ui.menuFile->insertSeparator(ui.m_action_exit_p);

    auto* probe_label = new QLabel(tr(qPrintable(ProbeLabel)), this);
    probe_label->setObjectName(QStringLiteral("m_probe_label_p"));
    m_probe_combo_p = new QComboBox(this);
    m_probe_combo_p->setObjectName(QStringLiteral("m_probe_combo_p"));
    auto* probe_gap = new QLabel(this);
    probe_gap->setObjectName(QStringLiteral("m_probe_gap_p"));
    auto* platform_label = new QLabel(tr(qPrintable(PlatformsLabel)), this);
    platform_label->setObjectName(QStringLiteral("m_platform_label_p"));
    m_platform_combo_p = new QComboBox(this);
    m_platform_combo_p->setObjectName(QStringLiteral("m_platform_combo_p"));
    auto* platform_gap = new QLabel(this);
    platform_gap->setObjectName(QStringLiteral("m_platform_gap_p"));
    // Each widget goes directly before the power action, so the order of this list is the order on
    // the toolbar from left to right. The casts give the braced list the single element type it
    // needs.
    for (QWidget* w : {static_cast<QWidget*>(probe_label), static_cast<QWidget*>(m_probe_combo_p),
                       static_cast<QWidget*>(probe_gap), static_cast<QWidget*>(platform_label),
                       static_cast<QWidget*>(m_platform_combo_p), static_cast<QWidget*>(platform_gap)})
        ui.mainToolBar->insertWidget(ui.m_action_power_p, w);
    // The minimum of 200 pixels keeps the selector from shrinking when it is empty or holds short
    // names; above that its width follows the contents.
    m_probe_combo_p->setMinimumWidth(200);
    m_probe_combo_p->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_probe_combo_p->view()->setTextElideMode(Qt::ElideRight);
    m_platform_combo_p->setEnabled(false);
    m_platform_combo_p->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // The cast hands over the window as a UiStateSource, through which the view can ask for
    // getUIState. It keeps the call apart from QWidget::setParent, which would make the view a
    // direct child of the window.
    ui.m_program_settings_treeview_p->setParent(static_cast<UiStateSource*>(this));
    ui.m_probe_settings_tree_view_p->setSibling(ui.m_program_settings_treeview_p);
    ui.m_program_settings_treeview_p->setSibling(ui.m_probe_settings_tree_view_p);

    ui.m_action_abort_p->setVisible(false);

    const QString display = QGuiApplication::applicationDisplayName();
    ui.m_action_open_p->setStatusTip(tr("Open programming file"));
    ui.m_action_program_p->setStatusTip(tr("Program device"));
    ui.m_action_power_p->setStatusTip(tr("Toggle power of the programming device"));
    ui.m_action_erase_p->setStatusTip(tr("Erase device"));
    ui.m_action_read_p->setStatusTip(tr("Read device"));
    ui.m_action_verify_p->setStatusTip(tr("Verify device"));
    ui.m_action_exit_p->setStatusTip(tr("Exit the application"));
    ui.m_action_user_guide_p->setStatusTip(tr("Show the help documentation"));
    ui.m_action_programmer_options_p->setStatusTip(tr("Show the programmer options dialog"));
    ui.m_action_upgrade_firmware_p->setStatusTip(tr("Upgrade Firmware of the programming device"));
    ui.m_action_settings->setStatusTip(tr("Show/hide the programmer settings"));
    ui.m_action_about_p->setText(tr("&About %1").arg(display));
    ui.m_action_about_p->setStatusTip(tr("Show the %1 About box").arg(display));
    ui.m_action_exit_p->setShortcut(QKeySequence(tr("Alt+F4")));

    ui.m_action_connect_p->setText(tr("&Connect"));
    // The toolbar button shows the icon text, the menu shows the text. Without this call Qt would
    // derive the icon text from the text, and the padding spaces that widen the button would be
    // lost.
    ui.m_action_connect_p->setIconText(tr("  Connect  "));

    // The toolbar creates the button for an action itself, so the button has to be found among the
    // widgets the action is associated with; a menu in that list fails the cast. If there is no
    // tool button, m_connect_button_p stays null.
    for (QWidget* w : ui.m_action_connect_p->associatedWidgets()) {
        if (auto* button = qobject_cast<QToolButton*>(w)) {
            m_connect_button_p = button;
            m_connect_button_p->setObjectName(QStringLiteral("m_connect_button_p"));
            break;
        }
    }
}

// Only remembers the type and the text; this method itself puts nothing on the status bar.
void MainWindow::setStatusMessage(StatusType type, const QString& text)
{
    m_status_type = type;
    m_status_message = text;
}

// Collects the versions one after the other: the back end's answer is stored and triggers the
// question to the bridge, whose answer queues showAboutBox. Until that runs, m_about_pending makes
// further requests return at once.
void MainWindow::onActionAboutTriggered()
{
    // One About box per request; the box waits for both versions, which
    // always come: a failure of either front does not cut the wait short.
    if (m_about_pending)
        return;
    m_about_pending = true;
    // The handler has to disconnect itself, but its connection exists only after connect has
    // returned. The shared pointer is captured first and filled afterwards, so the handler finds
    // the finished connection when it runs.
    auto backend_hook = std::make_shared<QMetaObject::Connection>();
    *backend_hook = connect(m_model_api_p.data(), &VxpModel::IVxpModelApi::version, this,
                            [this, backend_hook](const QString& version) {
                                // Without this, a later version signal would run the handler again
                                // and start another question to the bridge. Qt keeps the running
                                // lambda alive until it returns, so its captures can still be used
                                // below.
                                disconnect(*backend_hook);
                                m_backend_version = version;
                                auto bridge_hook = std::make_shared<QMetaObject::Connection>();
                                *bridge_hook = connect(m_bridge_model_p.data(), &Bridge::version, this,
                                                       [this, bridge_hook](const QStringList& lines) {
                                                           // The lines are captured by value for the queued
                                                           // call, because the signal's argument may be gone by
                                                           // the time the event loop gets to it.
                                                           disconnect(*bridge_hook);
                                                           // Shown from the event loop, not inside the
                                                           // front's signal.
                                                           QMetaObject::invokeMethod(
                                                               this, [this, lines] { showAboutBox(lines); },
                                                               Qt::QueuedConnection);
                                                       });
                                Model::GetVersionCmd<Bridge> bridge_version(m_bridge_model_p);
                                m_controller.execute(&bridge_version);
                            });
    // The question follows the connect, so that an answer given while execute is still running is
    // not missed.
    Model::GetVersionCmd<VxpModel::IVxpModelApi> backend_version(m_model_api_p);
    m_controller.execute(&backend_version);
}

void MainWindow::showAboutBox(const QStringList& bridge_version)
{
    // Cleared before the box opens, because exec returns only when the user closes it and the wait
    // for the versions is already over.
    m_about_pending = false;
    const QString display = QGuiApplication::applicationDisplayName();
    // A single arg call fills all six markers in one pass, so a percent sign inside a version text
    // is not taken for a marker. value gives an empty string for a missing line: if the bridge
    // sends one line, the sixth marker becomes empty and nothing reads past the list.
    const QString text =
        QApplication::translate("QApplication",
                                "<h2>%1 %2</h2>"
                                "<p>Copyright &copy; %3 Vexmor. Programs the flash of Vexmor microcontrollers "
                                "through Vexmor debug probes.</p>"
                                "<p>%4</p><p>%5</p><p>%6</p>"
                                "<p><a href=\"https://vexmor.example\">vexmor.example</a></p>")
            .arg(display, QCoreApplication::applicationVersion(), QStringLiteral("2022"), m_backend_version,
                 bridge_version.value(0), bridge_version.value(1));
    // As QMessageBox::about builds it, with a name to find it by.
    QMessageBox box(QMessageBox::NoIcon, tr("About %1").arg(display), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("m_about_box_p"));
    const QIcon icon = windowIcon();
    if (!icon.isNull())
        box.setIconPixmap(icon.pixmap(box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box)));
    box.exec();
}

// Looks for the guide in the docs folder beside the executable. The test short-circuits, so
// openUrl is called only for an existing file, and a missing guide and a refused one end in the
// same message.
void MainWindow::onActionShowHelpTriggered()
{
    const QString path = QCoreApplication::applicationDirPath() + FsSeparator + QStringLiteral("docs") +
                         FsSeparator + UserGuideFilename;
    // A missing guide is not handed to the desktop, whose viewer would
    // only show an error of its own.
    if (!QFileInfo(path).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        qDebug().noquote() << Tag << "Could not show help file" << path;
        emit statusMessage(StatusType::Error, tr("Could not show help file"), 0);
    }
}

void MainWindow::onActionProgrammerOptionsTriggered()
{
    // The dialog is created on first use and shown again on later requests. It must not delete
    // itself when closed, because this plain pointer would not be reset and the next request would
    // use a dead object.
    if (!m_options_dialog_p)
        m_options_dialog_p = new ProgrammerOptionsDialog(m_options_model, this);
    m_options_dialog_p->show();
}

void MainWindow::onActionSettingsViewTriggered(bool checked)
{
    m_ui_p->settingsDockWidget->setVisible(checked);
}

// Takes the place of the popup with which QMainWindow lets the user toggle docks and toolbars. The
// menu offers the same action object as the rest of the window, so its check mark and enabled
// state agree everywhere.
void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("m_context_menu_p"));
    menu.addAction(m_ui_p->m_action_settings);
    menu.exec(event->globalPos());
}

void MainWindow::onStartProgress(const QString&, uint from, uint to)
{
    // The range comes from the operation and replaces the 0 to 100 of setupUi. If both ends are 0,
    // QProgressBar shows a busy indicator in place of a fraction.
    m_progress_bar_p->setRange(int(from), int(to));
    m_status_label_p->hide();
    m_progress_bar_p->show();
}

// The label is built from the reported percent, not from the bar's range: 40 with the operation
// Erase reads "Erase: 40%" and, in the range 0 to 100, fills the bar to 40. QProgressBar ignores a
// value outside its range, so the fill then stays where it was while the text changes.
void MainWindow::onProgressEvent(uint percent, const QString& operation)
{
    m_progress_bar_p->setFormat(operation + QStringLiteral(": ") + QString::number(percent) + QLatin1Char('%'));
    m_progress_bar_p->setValue(int(percent));
}

void MainWindow::onStopProgress(const QString&)
{
    // Rewinds the bar before it is hidden, so that the next operation does not open with the fill
    // of this one.
    m_progress_bar_p->reset();
    m_progress_bar_p->hide();
    m_status_label_p->show();
}

} // namespace VxpGui
} // namespace Vexmor
