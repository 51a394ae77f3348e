// The program settings tree: construction, the rebuild of its rows, the
// selection hints and the fitting of the settings dock's height.
#include "gui/settings/programsettingsview.h"

#include "gui/settings/bankaddresslineedit.h"
#include "gui/settings/filesettinglabel.h"
#include "model/vxmodelmetatypes.h"

#include <QDebug>
#include <QFileInfo>
#include <QHeaderView>

namespace Vexmor {
namespace VxpGui {

using Model::FlashBank;
using Model::ProbeItem;
using Model::StatusType;
using Model::Target;

const QString ProgramSettingsView::Tag = QStringLiteral("[ProgramSettingsView]");
// These labels also serve as keys: onSelectionChanged compares row texts with several of them, and
// rebuildTree looks up the row to reselect by its label. A row must therefore carry exactly the
// constant's text.
const QString ProgramSettingsView::FileSetting = QStringLiteral("File");
const QString ProgramSettingsView::OffsetSetting = QStringLiteral("Offset");
const QString ProgramSettingsView::ResetAfterProgramSetting = QStringLiteral("Reset Chip");
const QString ProgramSettingsView::VerfiyRangesSetting = QStringLiteral("Verify Regions");
const QString ProgramSettingsView::VerfiyRegionsMenu = QStringLiteral("Verify &Regions");
const QString ProgramSettingsView::ExternalMemorySetting = QStringLiteral("External Memory");
const QString ProgramSettingsView::ProgramSecurityDataSetting = QStringLiteral("Program Security Data");
const QString ProgramSettingsView::FlashRestrictionSizeSetting = QStringLiteral("Flash Size Limit");
const QString ProgramSettingsView::Tolva64TargetAPSetting = QStringLiteral("Target AP");
const QString ProgramSettingsView::TargetProgrammingMode = QStringLiteral("Programming Mode");
const QString ProgramSettingsView::TargetECC_Config = QStringLiteral("ECC Config");
const QString ProgramSettingsView::FlashloaderSetting = QStringLiteral("Flashloader");
const QString ProgramSettingsView::DebugCertificateSetting = QStringLiteral("Debug Certificate");
const QString ProgramSettingsView::ErrorIconResource = QStringLiteral(":/icons3/error.png");

namespace {

constexpr int ExtraHeight = 8;

} // namespace

ProgramSettingsView::ProgramSettingsView(QWidget* parent)
    : SettingsTreeWidget(parent)
    , m_probe_p(QSharedPointer<ProbeItem>::create())
{
    // The stored verify regions are read as their registered map type; it
    // must be known before any settings object parses the group.
    Model::registerModelMetaTypes();

    // The probe pointer is already set to an empty item at this point and never becomes null,
    // which lets currentTarget use it unchecked.
    setColumnCount(2);
    connect(header(), &QHeaderView::geometriesChanged, this, &ProgramSettingsView::onHeaderGeometriesChanged);

    setAnimated(false);
    // In Fixed mode the user cannot drag the label column, while resizeSection still works from
    // code. The value column takes the remaining width.
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->resizeSection(0, LabelColumnWidth);
    header()->setStretchLastSection(true);

    // Qt emits this signal only while the widget's context menu policy is Qt::CustomContextMenu.
    connect(this, &QWidget::customContextMenuRequested, this, &ProgramSettingsView::onContextMenuRequested);
    connect(this, &QTreeWidget::itemClicked, this, &ProgramSettingsView::onItemClicked);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &ProgramSettingsView::onSelectionChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &ProgramSettingsView::onItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &ProgramSettingsView::onItemCollapsed);
}

ProgramSettingsView::~ProgramSettingsView()
{
    // The tree widget's own teardown still moves its header, selection and
    // editors; none of that may reach this already dismantled view.
    QObject::disconnect(header(), nullptr, this, nullptr);
    QObject::disconnect(this, nullptr, this, nullptr);
    // The region editors are found through their rows, which still exist here because the base
    // class is torn down only after this body.
    retireRegionEditors();
    retireEditors();
}

void ProgramSettingsView::setParent(UiStateSource* window)
{
    // Despite the method's name, no widget is reparented: this only keeps the object that the
    // connection state is read from. It may be null, and uiState then reports that no probes are
    // detected.
    m_main_window_p = window;
}

void ProgramSettingsView::setSibling(QWidget* sibling)
{
    m_sibling_p = sibling;
}

void ProgramSettingsView::setProbe(QSharedPointer<ProbeItem> probe)
{
    // A null probe is replaced by an empty item, which keeps the rule that m_probe_p always points
    // to something.
    m_probe_p = probe ? probe : QSharedPointer<ProbeItem>::create();
    rebuildTree();
}

void ProgramSettingsView::setFile(const QString& path)
{
    m_file_path = path;
    rebuildTree();
}

QString ProgramSettingsView::getFile() const
{
    // While the file row has its label, the label's text is the answer; the stored path is used
    // only without one.
    return m_file_label_p ? m_file_label_p->text() : m_file_path;
}

bool ProgramSettingsView::hasFile() const
{
    return !getFile().isEmpty();
}

bool ProgramSettingsView::isBinaryFile(const QString& path)
{
    // Only the part after the last dot counts, in any case, and the file is not opened:
    // "app.v2.BIN" is accepted and "app.bin.hex" is not. ELF files count as binary here too.
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("elf"), Qt::CaseInsensitive) == 0;
}

QString ProgramSettingsView::getCurrentDie() const
{
    return currentTarget()->getParam(Target::Param::Die).toString();
}

bool ProgramSettingsView::shouldResetChipAfterProgram() const
{
    // The check box decides while it exists; otherwise the last remembered value does.
    return m_reset_chip_check_box_p ? m_reset_chip_check_box_p->isChecked() : m_reset_chip_checked;
}

void ProgramSettingsView::enableResetChipCheckbox(bool checked)
{
    // This sets the tick and not whether the box can be used. The value is remembered first so
    // that it holds even when the row does not exist.
    m_reset_chip_checked = checked;
    if (m_reset_chip_check_box_p)
        m_reset_chip_check_box_p->setChecked(checked);
}

void ProgramSettingsView::enableVerifyAction(bool enable)
{
    if (m_verify_action_p)
        m_verify_action_p->setEnabled(enable);
}

UiState::State ProgramSettingsView::uiState() const
{
    return m_main_window_p ? m_main_window_p->getUIState() : UiState::State::NoProbesDetected;
}

bool ProgramSettingsView::isConnected() const
{
    return uiState() == UiState::State::Connected;
}

QSharedPointer<Target> ProgramSettingsView::currentTarget() const
{
    return m_probe_p->getCurrentTarget();
}

QString ProgramSettingsView::deviceKeyOf(const Target& target)
{
    // Joins architecture and die with a dash, so "A" and "B" give "A-B", and an empty die text
    // leaves "A-". Two dies of one architecture thus get different keys.
    return target.archName + QLatin1Char('-') + target.getParam(Target::Param::Die).toString();
}

QString ProgramSettingsView::getDeviceKey() const
{
    return deviceKeyOf(*currentTarget());
}

void ProgramSettingsView::reportError(const QString& text) const
{
    // The checks that report are const for their callers; the signal is not.
    emit const_cast<ProgramSettingsView*>(this)->statusMessage(StatusType::Error, text, 0);
}

// --- rebuild ---

void ProgramSettingsView::rebuildTree()
{
    qDebug() << Tag << ">> rebuildTree()";
    // Has to be read before the editors are retired and the rows cleared, because the check box
    // goes with them; addResetChipRow puts the state back.
    const bool resetChecked = shouldResetChipAfterProgram();
    // findRow searches top-level rows only. The "From" row is a child of the verify regions row,
    // so its parent is reselected in its place.
    const QString reselect =
        m_selected_setting == tr("From") ? VerfiyRangesSetting : m_selected_setting;
    // Must come before clear(), since the region editors are reached through their rows. The text
    // of the editor that had the focus is passed on to buildRows.
    const QString focusedAddress = retireRegionEditors();
    // Text typed into the offset editor is saved here, before retireEditors forgets the editor.
    if (m_offset_edit_p)
        m_offset_text = m_offset_edit_p->text();
    retireEditors();

    // Clearing and adding rows sends selection and expansion signals; while this flag is set,
    // their handlers return at once and do not act on a half-built tree.
    m_rebuilding = true;
    clear();
    // clear() has deleted the rows, so the pointers to them must not outlive it.
    m_regions_row_p = nullptr;
    m_regions_active = false;
    m_external_memory_row_p = nullptr;

    const QSharedPointer<Target> target = currentTarget();
    addFileRow();
    addOffsetRow();
    addResetChipRow(resetChecked);
    buildRows(target, focusedAddress);
    // The flag was reset above, so unless building the rows sets it again there are no active
    // regions for the checksum menu to work on.
    if (!m_regions_active)
        emit activateCustomChecksumMenu(false);

    // Expansion signals were ignored during the build, so the dock is fitted once here for the
    // finished tree.
    onExpandCollapsed();
    // The row is selected while the handlers are still silent. onSelectionChanged is then called
    // once below, after the flag is cleared, so the menu state and the hint are worked out from
    // the complete tree.
    if (QTreeWidgetItem* row = findRow(reselect))
        row->setSelected(true);
    m_rebuilding = false;
    if (!selectedItems().isEmpty())
        onSelectionChanged();
    qDebug() << Tag << "<< rebuildTree()";
}

QString ProgramSettingsView::retireRegionEditors()
{
    QString focused;
    // A region row can hold an address editor in either column. At most one widget has the
    // keyboard focus, so one text is enough to return; it is empty when no region editor has it.
    for (QTreeWidgetItem* row : qAsConst(m_region_items)) {
        for (int column = 0; column < 2; ++column) {
            auto* edit = qobject_cast<BankAddressLineEdit*>(itemWidget(row, column));
            if (!edit)
                continue;
            if (edit->hasFocus())
                focused = edit->text();
            edit->retire();
        }
    }
    // The rows themselves are not deleted here. The list is emptied because the clear() that
    // follows in rebuildTree would leave it full of dangling pointers.
    m_region_items.clear();
    return focused;
}

// The editors go with deleteLater: one of them may be the sender whose
// handler is running this rebuild. Until then they are hidden, silent and
// nameless, so that nothing finds them any more.
void ProgramSettingsView::retireEditors()
{
    for (const QPointer<QWidget>& editor : qAsConst(m_editors)) {
        // The list holds QPointers, so an editor that was already deleted elsewhere reads as null
        // and is skipped.
        if (!editor)
            continue;
        // An editor may be made of several widgets, and its inner ones can be connected to this
        // view or be found by name as well. findChildren searches all levels below the editor.
        const QList<QObject*> parts = editor->findChildren<QObject*>();
        for (QObject* part : parts) {
            QObject::disconnect(part, nullptr, this, nullptr);
            part->setObjectName(QString());
        }
        if (auto* edit = qobject_cast<BankAddressLineEdit*>(editor.data()))
            edit->retire();
        QObject::disconnect(editor, nullptr, this, nullptr);
        editor->setObjectName(QString());
        editor->hide();
        editor->deleteLater();
    }
    m_editors.clear();
    // Set to null by hand because the widgets live on until the event loop handles deleteLater;
    // until then a pointer would still lead to a retired editor.
    m_offset_edit_p = nullptr;
    m_flash_size_edit_p = nullptr;
    m_external_memory_check_box_p = nullptr;
}

QTreeWidgetItem* ProgramSettingsView::addRow(const QString& label, QWidget* editor)
{
    auto* row = new QTreeWidgetItem(this, QStringList{label, QString()});
    if (editor) {
        // The tree takes ownership of the widget. Adding it to m_editors as well is what lets
        // retireEditors silence it before the next rebuild.
        setItemWidget(row, 1, editor);
        m_editors.append(editor);
    }
    return row;
}

void ProgramSettingsView::lockRow(QTreeWidgetItem* row, bool locked)
{
    if (!row)
        return;
    // Only these two bits are changed, so the row's other flags survive locking and unlocking.
    const Qt::ItemFlags access = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    row->setFlags(locked ? row->flags() & ~access : row->flags() | access);
    // Item flags do not reach a widget placed in the row, so the editor has to be enabled or
    // disabled separately.
    if (QWidget* editor = itemWidget(row, 1))
        editor->setEnabled(!locked);
}

QTreeWidgetItem* ProgramSettingsView::findRow(const QString& label) const
{
    // An empty label means that nothing was selected before, and must not match a row whose first
    // column happens to be empty.
    if (label.isEmpty())
        return nullptr;
    const QList<QTreeWidgetItem*> rows = findItems(label, Qt::MatchExactly, 0);
    return rows.isEmpty() ? nullptr : rows.first();
}

// --- clicks and hints ---

void ProgramSettingsView::onItemClicked(QTreeWidgetItem* item, int)
{
    // Region rows are deselected first and the clicked row is selected afterwards, so a clicked
    // region row ends up as the only selected one among the regions.
    for (QTreeWidgetItem* row : qAsConst(m_region_items))
        row->setSelected(false);
    if (item)
        item->setSelected(true);
}

void ProgramSettingsView::onSelectionChanged()
{
    if (m_rebuilding)
        return;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // Losing the selection keeps the last hint and the remembered setting, so a later rebuild can
    // still reselect that row.
    if (selected.isEmpty())
        return;

    enum class Kind { None, VerifyRegions, Region, FlashSize, AccessPort };
    Kind kind = Kind::None;
    QTreeWidgetItem* regionRow = nullptr;
    const bool connected = isConnected();
    // The first selected row that matches decides. Region rows count only while connected; without
    // a connection they fall through to None.
    for (QTreeWidgetItem* row : selected) {
        const QString text = row->text(0);
        if (connected) {
            const QString parentText = row->parent() ? row->parent()->text(0) : QString();
            // The "From" row is a child of the verify regions row too, so it has to be recognised
            // before the test for child rows below, which would take it for a region.
            if (text == VerfiyRangesSetting || (text == tr("From") && parentText == VerfiyRangesSetting)) {
                kind = Kind::VerifyRegions;
                break;
            }
            if (parentText == VerfiyRangesSetting) {
                kind = Kind::Region;
                regionRow = row;
                break;
            }
        }
        if (text == FlashRestrictionSizeSetting) {
            kind = Kind::FlashSize;
            break;
        }
        if (text == Tolva64TargetAPSetting) {
            kind = Kind::AccessPort;
            break;
        }
    }

    // Sent before the checks, so the menu follows the selection even when the input is not valid.
    emit activateCustomChecksumMenu(kind == Kind::VerifyRegions || kind == Kind::Region);

    // The checks run in this order and stop at the first that fails. No hint is sent then, so it
    // cannot replace an error that was reported.
    if (areFlashBanksValid() && validateOffset() && validateFlashSizeLimit()) {
        switch (kind) {
        case Kind::Region: {
            QString hint;
            // The hint stays empty when the row has no address editor or its bank is no longer
            // found, and the empty text is still sent so that an earlier hint does not linger.
            if (auto* edit = qobject_cast<BankAddressLineEdit*>(itemWidget(regionRow, 0))) {
                if (const FlashBank* bank = regionAt(edit->deviceKey(), edit->position()))
                    hint = bank->description();
            }
            emit statusMessage(StatusType::Normal, hint, 0);
            break;
        }
        case Kind::VerifyRegions:
            emit statusMessage(StatusType::Normal,
                               tr("Right click to add or reload regions and verify checksum. Click address to edit"),
                               0);
            break;
        case Kind::FlashSize:
            emit statusMessage(StatusType::Normal,
                               tr("Limits the size of application flash available for programming operations"), 0);
            break;
        case Kind::AccessPort:
            emit statusMessage(StatusType::Normal,
                               tr("Allows to select the Target Access Port that will be used for programming"), 0);
            break;
        case Kind::None:
            // No row with a hint of its own is selected, so the status text is left to whoever
            // listens for this signal.
            emit validateUserInput();
            break;
        }
    }
    // Remembered even when a check has failed; rebuildTree uses it to select the same row again.
    m_selected_setting = selected.first()->text(0);
}

// --- expanding, collapsing and the height ---

void ProgramSettingsView::onItemExpanded(QTreeWidgetItem*)
{
    if (m_rebuilding)
        return;
    // The item is not looked at: any row the user expands counts as the regions being expanded,
    // and onItemCollapsed mirrors this.
    m_regions_expanded = true;
    onExpandCollapsed();
}

void ProgramSettingsView::onItemCollapsed(QTreeWidgetItem*)
{
    if (m_rebuilding)
        return;
    m_regions_expanded = false;
    onExpandCollapsed();
}

void ProgramSettingsView::onHeaderGeometriesChanged()
{
    // The header also reports changes that leave its height alone, and these need no new fit. The
    // height is stored before fitting, so a signal raised during the fit with the same height does
    // not start another one.
    if (header()->height() != m_header_height) {
        m_header_height = header()->height();
        onExpandCollapsed();
    }
}

int ProgramSettingsView::extraHeight() const
{
    return ExtraHeight;
}

void ProgramSettingsView::onExpandCollapsed()
{
    fitLabelColumn();
    // Tells the enclosing layout that the size hint may have changed, before the dock is fitted
    // around this tree and its sibling.
    updateGeometry();
    fitDock(m_sibling_p);
}

} // namespace VxpGui
} // namespace Vexmor
