// The program settings rows: which appear for the current target, what they
// show, when they are locked and what their edits write into the target.
#include "gui/settings/programsettingsview.h"

#include "gui/settings/filesettinglabel.h"
#include "gui/settings/selectfilewithcombosetting.h"
#include "gui/settings/settingscheckbox.h"
#include "gui/settings/settingscombobox.h"
#include "gui/settings/vxiconcache.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QFileInfo>
#include <QIcon>

namespace Vexmor {
namespace VxpGui {

using Model::Target;
using Model::VxpDeviceConfig;
using Param = Target::Param;

namespace {

// Compared with the stored TargetAP value, which is the port's identifier and not the name shown
// in the combo box.
const QString SysAccessPort = QStringLiteral("sys_ap");
const QString BorderlessEdit = QStringLiteral("QLineEdit { border: none }");

// A target without a TargetAP parameter counts as not using this port, so its external memory row
// keeps its ordinary behaviour.
bool isSysAccessPort(const Target& target)
{
    return target.hasParam(Param::TargetAP) && target.getParam(Param::TargetAP).toString() == SysAccessPort;
}

} // namespace

// Returns false when nothing was stored, so that callers can skip the steps that rely on the new
// value. A successful write marks the target modified even if the value is the one it already had.
bool ProgramSettingsView::writeTargetParam(const QSharedPointer<Target>& target, Param param, const QVariant& value)
{
    if (!target->hasParam(param)) {
        qWarning() << Tag << "Target" << target->archName << "has no parameter" << param << "; the edit is not kept";
        return false;
    }
    target->setParam(param, value);
    target->modified = true;
    return true;
}

// The external memory row must exist before showExternalMemoryFor adjusts it, so the order of
// these calls matters. Verify Regions, the flash loader and the certificate also depend on what
// the device configuration supports for the architecture, while the other rows look mainly at the
// target's parameters.
void ProgramSettingsView::buildRows(const QSharedPointer<Target>& target, const QString& focusedAddress)
{
    const auto config = VxpDeviceConfig::instance();
    if (config->isCustomChecksumSupported(target->archName)) {
        QTreeWidgetItem* row = addRow(VerfiyRangesSetting, nullptr);
        buildRegionList(row, target, focusedAddress);
    }
    addExternalMemoryRow(target);
    addSecurityDataRow(target);
    addTargetApRow(target);
    // addExternalMemoryRow has just shown the stored choice; with the system access port selected
    // that choice must not appear as active, so the box is cleared and locked afterwards.
    if (isSysAccessPort(*target))
        showExternalMemoryFor(target);
    addFlashSizeLimitRow(target);
    if (target->hasParam(Param::ProgrammingMode))
        addChoiceRow(target, TargetProgrammingMode, Param::ProgrammingMode, QStringLiteral("programmingModeComboBox"));
    // ECC Config stays editable while connected: the back end reads it when a read starts.
    if (target->hasParam(Param::EccConfig))
        addChoiceRow(target, TargetECC_Config, Param::EccConfig, QStringLiteral("eccConfigComboBox"));
    if (config->isCustomFlashloaderSupported(target->archName))
        addFlashloaderRow(target);
    if (config->isDebugCertificateSupported(target->archName))
        addDebugCertificateRow(target);
}

void ProgramSettingsView::addFileRow()
{
    auto* label = new FileSettingLabel(this);
    label->setObjectName(QStringLiteral("fileLabel"));
    label->setText(m_file_path);
    // The file can be changed only in the NotConnected state; a rebuild is what brings this up to
    // date, since nothing here follows later state changes.
    label->setEnabled(uiState() == UiState::State::NotConnected);
    connect(label, &FileSettingLabel::openFileDialog, this, &ProgramSettingsView::openFile);
    m_file_label_p = label;
    addRow(FileSetting, label);
}

// The text outlives the editor in m_offset_text: each rebuild makes a new editor from it. A file
// that is not a binary image gets no row, but the remembered offset stays for the next one that
// is.
void ProgramSettingsView::addOffsetRow()
{
    if (!isBinaryFile(m_file_path))
        return;
    auto* edit = new QLineEdit(m_offset_text, this);
    edit->setObjectName(QStringLiteral("offsetEdit"));
    edit->setStyleSheet(BorderlessEdit);
    edit->setFocusPolicy(Qt::ClickFocus);
    // textEdited fires for typing and not for setText. Text that fails the check is not
    // remembered, so the next rebuild shows the last accepted offset; validateUserInput goes out
    // in both cases, because a change to invalid matters to listeners as much as one to valid.
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (validateOffsetAndShowStatus())
            m_offset_text = text;
        emit validateUserInput();
    });
    m_offset_edit_p = edit;
    addRow(OffsetSetting, edit);
}

// The caller passes the state in because the check box itself holds it between rebuilds. It is no
// target parameter, so no handler writes it anywhere.
void ProgramSettingsView::addResetChipRow(bool checked)
{
    auto* box = new QCheckBox(this);
    box->setObjectName(QStringLiteral("resetChipCheckBox"));
    box->setChecked(checked);
    m_reset_chip_check_box_p = box;
    addRow(ResetAfterProgramSetting, box);
}

void ProgramSettingsView::addExternalMemoryRow(const QSharedPointer<Target>& target)
{
    // The row edits ExternalMemory, so a family without it gets no row, even
    // where the configuration offers external memory for the probe.
    if (!m_probe_p->hasExternalMemorySupport(m_probe_p->getCurrentTargetArch()) ||
        !target->getParam(Param::ShowExternalMemoryOpt).toBool() || !target->hasParam(Param::ExternalMemory))
        return;
    auto* box = new SettingsCheckBox(this);
    box->setObjectName(QStringLiteral("externalMemoryCheckBox"));
    box->setChecked(target->getParam(Param::ExternalMemory).toBool());
    // Connected after the initial setChecked, so that filling the row does not mark the target
    // modified. The lambda holds the shared pointer, so a late edit goes to the target the row was
    // built for and not to a newer current one.
    connect(box, &QCheckBox::stateChanged, this, [this, target](int state) {
        // stateChanged also fires for setChecked from code. When showExternalMemoryFor clears the
        // box for the system access port, this return keeps the stored choice from being
        // overwritten with false.
        if (isSysAccessPort(*target))
            return;
        writeTargetParam(target, Param::ExternalMemory, state == Qt::Checked);
    });
    m_external_memory_check_box_p = box;
    m_external_memory_row_p = addRow(ExternalMemorySetting, box);
    lockRow(m_external_memory_row_p, isConnected());
}

void ProgramSettingsView::addSecurityDataRow(const QSharedPointer<Target>& target)
{
    if (!target->hasParam(Param::SecurityData))
        return;
    auto* box = new SettingsCheckBox(this);
    box->setObjectName(QStringLiteral("securityDataCheckBox"));
    box->setChecked(target->getParam(Param::SecurityData).toBool());
    connect(box, &QCheckBox::stateChanged, this,
            [this, target](int state) { writeTargetParam(target, Param::SecurityData, state == Qt::Checked); });
    lockRow(addRow(ProgramSecurityDataSetting, box), isConnected());
}

// Each entry shows the port's configured name and carries its identifier as item data; the
// identifier is what gets stored.
void ProgramSettingsView::addTargetApRow(const QSharedPointer<Target>& target)
{
    if (!target->hasParam(Param::TargetAP))
        return;
    const auto config = VxpDeviceConfig::instance();
    auto* combo = new SettingsComboBox(this);
    combo->setObjectName(QStringLiteral("targetApComboBox"));
    for (const QVariant& choice : target->getSupportedValues(Param::TargetAP))
        combo->addItem(config->getAccessPortName(choice.toString()), choice.toString());
    // A stored port that is not among the supported values gives index -1, which leaves the combo
    // box without a selection.
    combo->setCurrentIndex(combo->findText(config->getAccessPortName(target->getParam(Param::TargetAP).toString())));
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, target, combo](int index) {
        if (!writeTargetParam(target, Param::TargetAP, combo->itemData(index).toString()))
            return;
        // Must follow the write, as showExternalMemoryFor reads the port back from the target.
        // Example: with ExternalMemory true, choosing sys_ap clears and locks the box; choosing
        // another port ticks it again from the stored true.
        showExternalMemoryFor(target);
    });
    lockRow(addRow(Tolva64TargetAPSetting, combo), isConnected());
}

// Through the system access port the external memory cannot be programmed:
// the box is then cleared and locked, while the stored choice stays as it is.
void ProgramSettingsView::showExternalMemoryFor(const QSharedPointer<Target>& target)
{
    // Targets without an external memory row reach this too, through the access port's handler.
    if (!m_external_memory_row_p || !m_external_memory_check_box_p)
        return;
    if (isSysAccessPort(*target)) {
        m_external_memory_check_box_p->setChecked(false);
        lockRow(m_external_memory_row_p, true);
    } else {
        // If this changes the box, its handler writes the same stored value back, so the choice is
        // unchanged.
        m_external_memory_check_box_p->setChecked(target->getParam(Param::ExternalMemory).toBool());
        lockRow(m_external_memory_row_p, isConnected());
    }
}

void ProgramSettingsView::addFlashSizeLimitRow(const QSharedPointer<Target>& target)
{
    if (!target->hasParam(Param::FlashRestrictionSize))
        return;
    auto* edit = new QLineEdit(target->getParam(Param::FlashRestrictionSize).toString(), this);
    edit->setObjectName(QStringLiteral("flashSizeLimitEdit"));
    edit->setStyleSheet(BorderlessEdit);
    edit->setFocusPolicy(Qt::ClickFocus);
    // The target receives a limit only once it passes validation; until then it keeps the previous
    // one, which a rebuild would show again.
    connect(edit, &QLineEdit::textEdited, this, [this, target](const QString& text) {
        if (validateFlashSizeLimitAndShowStatus())
            writeTargetParam(target, Param::FlashRestrictionSize, text);
        emit validateUserInput();
    });
    m_flash_size_edit_p = edit;
    lockRow(addRow(FlashRestrictionSizeSetting, edit), isConnected());
}

// For parameters whose stored value is also the text shown. The choices come from the target's
// supported values, and a stored value not among them leaves nothing selected.
void ProgramSettingsView::addChoiceRow(const QSharedPointer<Target>& target, const QString& label, Param param,
                                       const QString& objectName)
{
    auto* combo = new SettingsComboBox(this);
    combo->setObjectName(objectName);
    for (const QVariant& choice : target->getSupportedValues(param))
        combo->addItem(choice.toString());
    combo->setCurrentIndex(combo->findText(target->getParam(param).toString()));
    connect(combo, &QComboBox::textActivated, this,
            [this, target, param](const QString& text) { writeTargetParam(target, param, text); });
    QTreeWidgetItem* row = addRow(label, combo);
    if (param != Param::EccConfig)
        lockRow(row, isConnected());
}

// The Flashloader and Debug Certificate rows: a list whose entry 0 is the
// default and a "..." that puts one file beside it.
struct ProgramSettingsView::FileChoice
{
    QString label;
    // A prefix: "flashloader" yields "flashloaderComboBox" and "flashloaderSetting".
    QString objectName;
    QString filter;
    // Holds a string list: the default text first, then at most one file as written by this row.
    Param list;
    // Holds the chosen entry, written as 0 for the default or 1 for the file.
    Param index;
    // Shown when the stored list is empty, and stored as entry 0 whenever a file is picked.
    QString defaultText;
    // The message for a stored file that is gone, with %1 for its path.
    QString missingText;
    // A flash loader lays out the external memory: the regions are taken afresh.
    bool reloadsRegions;
};

// The last field is true here, so a change of loader sets m_reload_regions; the next
// buildRegionList with external memory enabled then replaces the region list with the device's
// banks.
void ProgramSettingsView::addFlashloaderRow(const QSharedPointer<Target>& target)
{
    const FileChoice choice{FlashloaderSetting,
                            QStringLiteral("flashloader"),
                            tr("Flashloader Files (*.flm *.FLM)"),
                            Param::CustomFlashloaderList,
                            Param::SelectedFlashloaderIdx,
                            Target::defaultFlashloaderText(),
                            tr("Flash loader file not found: '%1'."),
                            true};
    // A kit programs with the loader of its board; the row only shows it.
    addFileChoiceRow(target, choice, m_probe_p->isKit());
}

void ProgramSettingsView::addDebugCertificateRow(const QSharedPointer<Target>& target)
{
    const FileChoice choice{DebugCertificateSetting,
                            QStringLiteral("debugCertificate"),
                            tr("Debug Certificate Files (*.bin *.BIN)"),
                            Param::DebugCertificate,
                            Param::DebugCertificateIdx,
                            Target::noDebugCertificateText(),
                            tr("Debug certificate file not found: '%1'."),
                            false};
    addFileChoiceRow(target, choice, false);
}

// The list and the index describe one choice together, so a target lacking either gets no row. A
// fixed row shows entry 0 whatever index is stored, and stays locked even when not connected.
void ProgramSettingsView::addFileChoiceRow(const QSharedPointer<Target>& target, const FileChoice& choice,
                                           bool fixed)
{
    if (!target->hasParam(choice.list) || !target->hasParam(choice.index))
        return;
    auto* combo = new SettingsComboBox(this);
    combo->setObjectName(choice.objectName + QStringLiteral("ComboBox"));
    combo->addItems(target->getParam(choice.list).toStringList());
    if (combo->count() == 0)
        combo->addItem(choice.defaultText);
    auto* setting = new SelectFileWithComboSetting(this, combo, choice.filter, QString());
    setting->setObjectName(choice.objectName + QStringLiteral("Setting"));
    combo->setCurrentIndex(fixed ? 0 : target->getParam(choice.index).toInt());
    // Comes after the current index is set, because only the current entry's missing file is
    // reported to the user.
    markMissingFiles(combo, choice.missingText);

    // Entry 0 is the default whatever language its text was stored in.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, target, combo, choice](int index) {
        writeTargetParam(target, choice.index, Target::isDefaultChoice(index) ? 0 : 1);
        // With the default as the sole entry, picking it cannot change the loader, so the regions
        // are left alone.
        if (choice.reloadsRegions && combo->count() > 1)
            m_reload_regions = true;
        markMissingFiles(combo, choice.missingText);
    });
    connect(setting, &SelectFileWithComboSetting::fileSelected, this,
            [this, target, combo, choice](const QString& name) {
                if (name.isEmpty())
                    return;
                // Replaces the list whole, so a new file takes the place of the old one: default
                // and a.flm become default and b.flm, with index 1.
                if (!writeTargetParam(target, choice.list, QStringList{choice.defaultText, name}))
                    return;
                writeTargetParam(target, choice.index, 1);
                if (combo->count() == 1)
                    combo->addItem(name);
                else
                    combo->setItemText(1, name);
                // The previous file in this entry may have been marked as missing; its icon and
                // tooltip must not carry over to the new one.
                combo->setItemIcon(1, QIcon());
                combo->setItemData(1, QVariant(), Qt::ToolTipRole);
                // Setting the index from code does not emit activated, so the handler above does
                // not run and the reload flag has to be set here as well.
                combo->setCurrentIndex(1);
                if (choice.reloadsRegions)
                    m_reload_regions = true;
            });
    lockRow(addRow(choice.label, setting), fixed || isConnected());
}

// A stored loader or certificate whose file has gone since it was chosen gets
// the error icon; when it is the chosen one, the user is told as well.
void ProgramSettingsView::markMissingFiles(QComboBox* combo, const QString& missingText)
{
    // Starts at 1 because entry 0 is the default's text and not a path.
    for (int i = 1; i < combo->count(); ++i) {
        const QString path = combo->itemText(i);
        // Clears an earlier mark, so a file that has come back loses its error icon at the next
        // check.
        if (QFileInfo::exists(path)) {
            combo->setItemIcon(i, QIcon());
            combo->setItemData(i, QVariant(), Qt::ToolTipRole);
            continue;
        }
        const QString message = missingText.arg(path);
        combo->setItemIcon(i, VxIconCache::icon(ErrorIconResource));
        combo->setItemData(i, message, Qt::ToolTipRole);
        // Runs on each build of the row and each pick, so the message is repeated as long as the
        // chosen file is missing.
        if (i == combo->currentIndex())
            reportError(message);
    }
}

} // namespace VxpGui
} // namespace Vexmor
