// The user's work with programming files (Open, drag and drop, recent
// files) and with the target (Connect and Disconnect, Program with the reset
// after it, Erase, Verify, Read, Abort).
#include "gui/mainwindow.h"

#include "backend/vxpcommanddefs.h"
#include "bridge/vxbridgecommands.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "gui/ui_mainwindow.h"
#include "gui/vxexception.h"
#include "images/imagefilecheck.h"
#include "model/interfacedesc.h"

#include <QComboBox>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace Vexmor {
namespace VxpGui {

using Model::InterfaceDesc;
using Model::OperationStatus;
using Model::ProbeItem;
using Model::StatusType;
using VxpModel::IVxpModelApi;
using Param = Model::ProbeItem::Param;
using VxpModel::ImageParser::ImageFileCheck;
using VxpModel::ImageParser::ImageFormat;

namespace {

// The local file a drag carries first, or an empty text.
QString draggedFile(const QMimeData* data)
{
    // An empty text stands for every drag without a usable file, so callers test one value only.
    // The list is tested before first() is called, because first() needs at least one entry.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return QString();
    // Only the first URL counts, even when several files are dragged together.
    const QUrl url = data->urls().first();
    // A link that is not a local file gives the empty text as well. FullyDecoded turns percent
    // escapes back into characters: "my%20app.hex" becomes "my app.hex".
    return url.isLocalFile() ? url.path(QUrl::FullyDecoded) : QString();
}

} // namespace

// Shows the text in the status line and writes it to the log. The log copy gets the "Error: "
// prefix here, so callers pass the text without it.
void MainWindow::reportError(const QString& text)
{
    emit statusMessage(StatusType::Error, text, 0);
    emit logMessage(QStringLiteral("Error: ") + text);
}

// True means the format was refused and the user has been told. That lets dropEvent chain this
// check with reportProgrammingFileFault.
bool MainWindow::reportUnsupportedFormat(const QString& path)
{
    const QSharedPointer<ProbeItem> probe = getCurrentProbe();
    if (isFileFormatSupportedByDevice(path, probe.data()))
        return false;
    reportError(tr(qPrintable(FileFormatNotSupportedMsg)).arg(QFileInfo(path).suffix(), probe->platformName()));
    return true;
}

// Turns the result of the file check into a text for the user; an empty text means the file can be
// used. It reports nothing itself, so onActionOpenRecentFileTriggered can look at the fault first
// and choose its own wording.
QString MainWindow::programmingFileFault(const QString& path) const
{
    switch (VxpModel::ImageParser::checkImageFile(path)) {
    case ImageFileCheck::Usable:
        return QString();
    case ImageFileCheck::Missing:
        return tr("The programming file '%1' does not exist").arg(path);
    case ImageFileCheck::NotRegular:
        return tr("The file '%1' is not a regular file").arg(path);
    case ImageFileCheck::Unreadable:
        return tr("The file '%1' cannot be read").arg(path);
    // The one result that goes on to the second switch, where the expected format picks the
    // wording.
    case ImageFileCheck::WrongContent:
        break;
    }
    switch (VxpModel::ImageParser::imageFormatOf(path)) {
    case ImageFormat::SRecord:
        return tr("The file '%1' is not an S-record file").arg(path);
    case ImageFormat::Elf:
        return tr("The file '%1' is not an ELF file").arg(path);
    // These formats share the Intel HEX text at the end of the method.
    case ImageFormat::IntelHex:
    case ImageFormat::Raw:
    case ImageFormat::Unknown:
        break;
    }
    return tr("The file '%1' is not an Intel HEX file").arg(path);
}

// True means there was a fault, it has been reported and the caller must stop; false means nothing
// was shown.
bool MainWindow::reportProgrammingFileFault(const QString& path)
{
    const QString fault = programmingFileFault(path);
    if (fault.isEmpty())
        return false;
    reportError(fault);
    return true;
}

void MainWindow::onActionOpenTriggered()
{
    // Open needs a real probe, for the formats it offers, and a window that
    // is not busy with the target or the probe.
    if (m_probe_list_model.rowCount() <= 1)
        return;
    if (m_state != State::NotConnected && m_state != State::Connected)
        return;
    QAction* open = m_ui_p->m_action_open_p;
    // Open stays disabled while its dialog is up, so it cannot be triggered twice. The drag and
    // drop handlers test the same action, so drops are refused during that time too.
    const bool was_enabled = open->isEnabled();
    open->setEnabled(false);
    const QString file = runOpenDialog();
    // Probes may have gone while the dialog was open, so the rows are counted again. With one row
    // left Open stays off, even if it was on before.
    open->setEnabled(was_enabled && m_probe_list_model.rowCount() > 1);
    if (file.isEmpty())
        return;
    try {
        // A refused file leaves the one before in place.
        if (reportProgrammingFileFault(file))
            return;
        // The file is taken first and its format is checked after, so an unsupported format is
        // reported here but the file stays set. A drop with the same format is refused instead.
        useProgrammingFile(file);
        reportUnsupportedFormat(file);
    } catch (...) {
        qCritical() << Tag << "Failed to complete onActionOpenTriggered() due to low-level exception";
        emit logMessage(QStringLiteral("Error: Failed to complete onActionOpenTriggered() due to low-level exception"));
    }
}

QString MainWindow::runOpenDialog()
{
    // The loop reads formats while it appends to suffixes, so the two lists must be separate. Both
    // spellings are offered for file systems that tell case apart: "hex" and "srec" give "*.hex
    // *.srec *.HEX *.SREC ".
    const QStringList formats = getCurrentProbe()->getSupportedFormats();
    QStringList suffixes = formats;
    for (const QString& format : formats)
        suffixes << format.toUpper();
    QString patterns;
    for (const QString& suffix : suffixes)
        patterns += QStringLiteral("*.") + suffix + QLatin1Char(' ');
    QFileDialog dialog(this, tr(qPrintable(FileOpenDialogCaption)), m_working_dir,
                       tr("Programming Files (%1)").arg(patterns));
    dialog.setObjectName(QStringLiteral("m_open_file_dialog_p"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The dialog is run through m_dialog_runner, and any answer but Accepted counts as no choice.
    if (m_dialog_runner(dialog) != QDialog::Accepted)
        return QString();
    // value(0) gives an empty text for an empty list, which the caller treats like a cancelled
    // dialog.
    return dialog.selectedFiles().value(0);
}

// Takes a file as the current one without checking it; the callers have done that. A file picked
// from the recent list does not come through here, so picking it leaves the order of that list as
// it was.
void MainWindow::useProgrammingFile(const QString& path)
{
    m_working_dir = QFileInfo(path).absolutePath();
    m_ui_p->m_program_settings_treeview_p->setFile(path);
    // Removing the path before it is put in front keeps it in the list once: with a, b, c in the
    // list, opening c gives c, a, b.
    m_recent_files.removeAll(path);
    m_recent_files.prepend(path);
    // Runs after the list has changed, since the menu entries are filled from it.
    updateRecentFileActions();
    updateDeviceActions();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Only what the name tells is checked here: a file that is there but
    // cannot be taken is dropped all the same, so that the drop can say why.
    const QString path = draggedFile(event->mimeData());
    // Stricter than Open, which is also allowed in the Connected state.
    const bool allowed = m_ui_p->m_action_open_p->isEnabled() && m_state == State::NotConnected;
    if (allowed && !path.isEmpty() && QFileInfo::exists(path) &&
        isFileFormatSupportedByDevice(path, getCurrentProbe().data()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // A drop is checked on its own: it may come without the enter that
    // checked it, or after the state changed.
    const QString path = draggedFile(event->mimeData());
    const bool allowed = m_ui_p->m_action_open_p->isEnabled() && m_state == State::NotConnected;
    if (!allowed || path.isEmpty()) {
        event->ignore();
        return;
    }
    // The file is checked before its format, and the || stops at the first refusal, so the user
    // gets one message. Both checks come before useProgrammingFile, so a refused drop changes
    // neither the current file nor the recent list.
    if (reportProgrammingFileFault(path) || reportUnsupportedFormat(path)) {
        event->ignore();
        return;
    }
    try {
        useProgrammingFile(path);
    } catch (...) {
        qCritical() << Tag << "Failed to complete dropEvent() due to low-level exception";
        emit logMessage(QStringLiteral("Error: Failed to complete dropEvent() due to low-level exception"));
    }
    event->acceptProposedAction();
}

void MainWindow::updateRecentFileActions()
{
    // Goes from the back so that removing an entry does not shift those still to be visited:
    // taking out index 2 leaves 0 and 1 where they were.
    for (int i = m_recent_files.size() - 1; i >= 0; --i) {
        if (!QFile::exists(m_recent_files.at(i)))
            m_recent_files.removeAt(i);
    }
    for (int i = 0; i < MaxRecentFileActions; ++i) {
        QAction* action = m_recent_file_actions[i];
        if (i < m_recent_files.size()) {
            // The number is the menu shortcut, so the first entry reads "&1" and then the path.
            // Both values go into one arg() call, so a "%2" inside the path is not taken for a
            // placeholder.
            action->setText(tr("&%1 %2").arg(QString::number(i + 1), m_recent_files.at(i)));
            // The plain path is kept as data because the visible text also holds the number;
            // onActionOpenRecentFileTriggered reads it from here.
            action->setData(m_recent_files.at(i));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

// Changes only whether the entries can be clicked; which of them are shown is up to
// updateRecentFileActions.
void MainWindow::enableRecentFileActions(bool enable)
{
    for (QAction* action : m_recent_file_actions)
        action->setEnabled(enable);
}

void MainWindow::onActionOpenRecentFileTriggered()
{
    // The chosen entry is known only from the signal's sender. A direct call has no sender and
    // does nothing.
    const auto* action = qobject_cast<const QAction*>(sender());
    if (!action)
        return;
    const QString file = action->data().toString();
    ProgramSettingsView* program_view = m_ui_p->m_program_settings_treeview_p;
    // With an empty probe list there is no state to respect and no probe to ask about formats, so
    // the file is only set further down.
    const bool no_probes = m_probe_list_model.rowCount() == 0;
    if (!no_probes && m_state != State::NotConnected && m_state != State::Connected)
        return;
    const QString fault = programmingFileFault(file);
    // A file that has gone gets its own text, and the refresh that follows takes its entry out of
    // the menu.
    if (!fault.isEmpty() && !QFileInfo::exists(file)) {
        reportError(tr("The file '%1' does not exist any more").arg(file));
        updateRecentFileActions();
        return;
    }
    // An entry that is there but cannot be taken stays in the list: it may
    // be mended.
    if (!fault.isEmpty()) {
        reportError(fault);
        return;
    }
    if (no_probes) {
        program_view->setFile(file);
        return;
    }
    // Checked before anything is changed, so a refused file leaves the current file and the
    // working folder as they were.
    if (reportUnsupportedFormat(file))
        return;
    m_working_dir = QFileInfo(file).absolutePath();
    program_view->setFile(file);
    updateDeviceActions();
}

// One action serves both directions, chosen by the state. Connecting takes two steps: the power
// monitor is stopped first, and the connect command is sent from the callback once the probe is
// free. Both directions end in the common lines at the bottom, which lock Connect and Power while
// the answer is awaited.
void MainWindow::onActionConnectTriggered()
{
    Ui_MainWindow& ui = *m_ui_p;
    QString device;
    quint64 rollback = 0;
    if (m_state == State::NotConnected) {
        qDebug() << Tag << "> Action 'Connect' triggered";
        const QSharedPointer<ProbeItem> probe = getCurrentProbe();
        try {
            // The interface is checked before any control is locked, so this refusal has nothing
            // to roll back.
            if (InterfaceDesc::fromString(probe->getParam(Param::CurrentInterface).toString()).type ==
                InterfaceDesc::None)
                throw VxException(tr("Current probe's HW interface is invalid"));
        } catch (const VxException& e) {
            qCritical().noquote() << Tag << e.message;
            reportError(e.message);
            return;
        }
        emit statusMessage(StatusType::Normal, tr("Connecting to the target device ..."), 0);
        device = probe->name;
        m_connect_pending = true;
        m_failure_shown = false;
        // The serial marks the rollback of this very request. The failure callback compares it, so
        // a late failure cannot undo a rollback that was set by something else.
        rollback = setConnectRollback(Front::Backend);
        // Nothing that would change the probe under the connect stays open.
        m_probe_combo_p->setEnabled(false);
        m_platform_combo_p->setEnabled(false);
        ui.m_probe_settings_tree_view_p->setEnabled(false);
        ui.m_action_upgrade_firmware_p->setEnabled(false);
        // While this pointer is set, the connect still waits for the bridge; cancelConnectRequest
        // decides by it how to cancel.
        m_connect_hook_p = afterPowerMonitorStop(
            ConnectOrigin,
            [this, probe] {
                // Cleared before the command is sent, so that a cancel from here on aborts the
                // back end instead of deleting the wait.
                m_connect_hook_p = nullptr;
                VxpModel::ConnectToBackendCmd connect_cmd(m_model_api_p, probe,
                                                          m_ui_p->m_program_settings_treeview_p->getFile());
                m_controller.execute(&connect_cmd);
            },
            [this, rollback](const QString&) {
                // The bridge could not free the probe: Connect comes back.
                m_connect_hook_p = nullptr;
                if (m_rollback_action && m_rollback_serial == rollback) {
                    dropRollback();
                    rollBackConnect();
                }
            });
    } else if (m_state == State::Connected) {
        qDebug() << Tag << "> Action 'Disconnect' triggered";
        enableAllButtons(false);
        m_failure_shown = false;
        VxpModel::DisconnectFromBackendCmd disconnect_cmd(m_model_api_p);
        m_controller.execute(&disconnect_cmd);
        setConnectRollback(Front::Backend);
    } else {
        qDebug() << Tag << "Connect ignored in state" << m_state;
        return;
    }
    // Reached only when a request was really made; the refusals above return before it.
    m_connect_requested = true;
    ui.m_action_connect_p->setEnabled(false);
    // onDeviceDisconnected compares this name with the removed probe. For a disconnect the name is
    // empty, which clears the property.
    ui.m_action_connect_p->setProperty("connected_device", device);
    ui.m_action_power_p->setEnabled(false);
}

void MainWindow::cancelConnectRequest()
{
    // Deleting the wait's context also ends its connection or queued call, so neither callback can
    // run afterwards. Once the pointer is clear the command has gone out, and only an abort can
    // stop it.
    if (m_connect_hook_p) {
        // Still waiting for the bridge: nothing reached the back end yet.
        delete m_connect_hook_p.data();
        dropRollback();
        rollBackConnect();
    } else {
        onActionAbortTriggered();
    }
}

// True means the request may go on. After a fault the device actions are worked out again, as the
// file no longer fits what they were enabled for.
bool MainWindow::checkProgrammingFile(const QString& path)
{
    // The file may have changed since it was opened.
    if (!reportProgrammingFileFault(path))
        return true;
    updateDeviceActions();
    return false;
}

// The common gate for Program and Verify. An empty text means stop, and a fault of the file has
// been reported by then.
QString MainWindow::fileForDeviceRequest()
{
    if (m_state != State::Connected)
        return QString();
    const QString file = m_ui_p->m_program_settings_treeview_p->getFile();
    if (!checkProgrammingFile(file))
        return QString();
    // Cleared only when the request passes the checks, so a refused one leaves the flag alone.
    m_failure_shown = false;
    return file;
}

void MainWindow::onActionProgramTriggered()
{
    const QString file = fileForDeviceRequest();
    if (file.isEmpty())
        return;
    ProgramSettingsView* program_view = m_ui_p->m_program_settings_treeview_p;
    VxpModel::ProgramDeviceCmd program(m_model_api_p, file, program_view->getOffset());
    m_controller.execute(&program);
    if (!program_view->shouldResetChipAfterProgram())
        return;
    // The handler needs the id that add() returns only after the handler has been built. Both
    // share this value, which is filled in once add() returns.
    auto id = std::make_shared<HookList::Id>(0);
    IVxpModelApi* backend = m_model_api_p.data();
    *id = m_hook_connection.add(
        Front::Backend, connect(backend, &IVxpModelApi::status, this, [this, id](OperationStatus status) {
            // The hook is released before the reset is sent; otherwise the reset's own success
            // would start another reset.
            if (status == OperationStatus::Succeeded) {
                m_hook_connection.release(*id);
                qDebug() << Tag << "+++ Program Device finished, resetting chip ...";
                VxpModel::ResetChipCmd reset(m_model_api_p);
                m_controller.execute(&reset);
            } else if (status == OperationStatus::Aborted || status == OperationStatus::Failed) {
                // A program that did not succeed must drop the hook too, or the success of some
                // later operation would reset the chip.
                m_hook_connection.release(*id);
            }
        }));
}

void MainWindow::onActionEraseTriggered()
{
    // Erase needs no file, so it checks the state itself instead of going through
    // fileForDeviceRequest.
    if (m_state != State::Connected)
        return;
    m_failure_shown = false;
    VxpModel::EraseDeviceCmd erase(m_model_api_p);
    m_controller.execute(&erase);
}

void MainWindow::onActionVerifyTriggered()
{
    const QString file = fileForDeviceRequest();
    if (file.isEmpty())
        return;
    ProgramSettingsView* program_view = m_ui_p->m_program_settings_treeview_p;
    // The toolbar's Verify gets the same refusal as the region menu's.
    if (!program_view->validateFlashRegionsAndShowStatus())
        return;
    VxpModel::VerifyDeviceCmd verify(m_model_api_p, file, program_view->getOffset(), program_view->getFlashBanks());
    m_controller.execute(&verify);
}

QString MainWindow::runReadDialog()
{
    // The dialog adds the default suffix itself, so that its question about
    // replacing a file is asked for the name that will be written.
    QFileDialog dialog(this, tr(qPrintable(ReadDeviceDialogCaption)), m_working_dir,
                       tr(qPrintable(ReadDeviceFilesFilter)));
    dialog.setObjectName(QStringLiteral("m_read_file_dialog_p"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    if (m_dialog_runner(dialog) != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

void MainWindow::onActionReadTriggered()
{
    if (m_state != State::Connected)
        return;
    QString file = runReadDialog();
    if (file.isEmpty())
        return;
    const QFileInfo info(file);
    m_working_dir = info.absolutePath();
    // Covers a name that comes back without a suffix: "dump" becomes "dump.hex", while "dump.bin"
    // stays as it is and is refused below.
    if (info.suffix().isEmpty())
        file += QStringLiteral(".hex");
    // Compared in lower case, so "DUMP.SREC" passes; the file name itself keeps its spelling.
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix != QLatin1String("hex") && suffix != QLatin1String("srec")) {
        emit statusMessage(StatusType::Error, tr("Wrong file extension, allowed are: (hex, srec)"), 0);
        return;
    }
    const QFileInfo target(file);
    const QFileInfo folder(target.absolutePath());
    // The folder must exist and be writable. The file's own rights count only if it is already
    // there, since a new file depends on the folder alone.
    if (!folder.isDir() || !folder.isWritable() || (target.exists() && !target.isWritable())) {
        reportError(tr("Cannot write the file '%1'").arg(file));
        return;
    }
    m_failure_shown = false;
    VxpModel::ReadDeviceCmd read(m_model_api_p, file);
    m_controller.execute(&read);
}

// Sent in any state, because cancelConnectRequest and onDeviceDisconnected also call it directly.
void MainWindow::onActionAbortTriggered()
{
    qDebug() << Tag << ">> onActionAbortTriggered()";
    VxpModel::AbortOperationCmd abort(m_model_api_p);
    m_controller.execute(&abort);
    qDebug() << Tag << "<< onActionAbortTriggered()";
}

} // namespace VxpGui
} // namespace Vexmor
