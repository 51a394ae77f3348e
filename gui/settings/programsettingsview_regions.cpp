// The verify regions: the region rows under Verify Regions, the "Verify
// &Regions" menu with its shared actions, and the region operations with
// their one-level undo.
#include "gui/settings/programsettingsview.h"

#include "gui/settings/bankaddresslineedit.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>

namespace Vexmor {
namespace VxpGui {

using Model::FlashBank;
using Model::Target;
using Param = Target::Param;

namespace {

QList<FlashBank> banksOf(const Target& target)
{
    return target.getParam(Param::FlashBanks).value<QList<FlashBank>>();
}

} // namespace

FlashBank* ProgramSettingsView::regionAt(const QString& key, int position)
{
    auto it = m_flash_banks.find(key);
    if (it == m_flash_banks.end() || position < 0 || position >= it->size())
        return nullptr;
    // Non-const access: a list shared with a copy (a Verify's command) is
    // detached here, so the copy keeps what it had.
    return &(*it)[position];
}

ProgramSettingsView::FlashBankList ProgramSettingsView::deviceBanks() const
{
    return banksOf(*currentTarget());
}

void ProgramSettingsView::noteRegionEdited()
{
    m_regions_edited = true;
}

bool ProgramSettingsView::hasEnabledRegion() const
{
    const FlashBankList list = m_flash_banks.value(getDeviceKey());
    return std::any_of(list.cbegin(), list.cend(), [](const FlashBank& bank) { return bank.enabled; });
}

// --- the region rows ---

void ProgramSettingsView::buildRegionList(QTreeWidgetItem* row, const QSharedPointer<Target>& target,
                                          const QString& focusedAddress)
{
    row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    const FlashBankList device = banksOf(*target);
    if (!isConnected() || device.isEmpty() || target->isProtected())
        return;

    row->setFlags(row->flags() | Qt::ItemIsEnabled);
    row->setFlags(row->flags() | Qt::ItemIsSelectable);
    m_regions_row_p = row;
    m_regions_active = true;

    const QString key = deviceKeyOf(*target);
    if (!m_flash_banks.contains(key))
        m_flash_banks.insert(key, device);
    FlashBankList& list = m_flash_banks[key];
    const bool external = target->getParam(Param::ExternalMemory).toBool();

    // A new flash loader may lay out the external memory differently: take
    // the device's banks afresh, once, before the external banks are merged,
    // so that they are never added a second time.
    if (external && m_reload_regions) {
        list = device;
        m_reload_regions = false;
    }

    FlashBankList collected;
    for (const FlashBank& bank : device) {
        if (bank.isXqifBank()) {
            FlashBank copy = bank;
            copy.enabled = external;
            collected.append(copy);
        }
    }
    bool listHasExternal = false;
    for (FlashBank& bank : list) {
        if (bank.isXqifBank()) {
            bank.enabled = external;
            listHasExternal = true;
        }
    }
    if (listHasExternal)
        collected.clear();

    // Once the user removed an external region, the device's ones stay out.
    const FlashBankList& removed = m_removed_banks[key];
    const bool removedExternal =
        std::any_of(removed.cbegin(), removed.cend(), [](const FlashBank& bank) { return bank.isXqifBank(); });
    if (!removedExternal) {
        for (const FlashBank& bank : qAsConst(collected)) {
            if (!list.contains(bank))
                list.append(bank);
        }
    }

    new QTreeWidgetItem(row, QStringList{tr("From"), tr("To")});
    const int count = m_flash_banks.value(key).size();
    for (int position = 0; position < count; ++position) {
        const FlashBank bank = m_flash_banks.value(key).at(position);
        if (!bank.enabled)
            continue;
        auto* child = new QTreeWidgetItem(row, QStringList{QString(), QString()});
        const QString tip = bank.kind.isEmpty() ? bank.name : bank.kind;
        child->setData(0, Qt::ToolTipRole, tip);
        child->setData(1, Qt::ToolTipRole, tip);
        const int n = m_region_items.size();
        auto* start = new BankAddressLineEdit(key, position, true, child);
        start->setObjectName(QStringLiteral("regionStart_%1").arg(n));
        auto* end = new BankAddressLineEdit(key, position, false, child);
        end->setObjectName(QStringLiteral("regionEnd_%1").arg(n));
        setItemWidget(child, 0, start);
        setItemWidget(child, 1, end);
        m_editors.append(start);
        m_editors.append(end);
        m_region_items.append(child);
        if (!focusedAddress.isEmpty() &&
            (focusedAddress == bank.startAddressStr() || focusedAddress == bank.endAddressStr()))
            child->setSelected(true);
        start->recheck();
    }

    if (m_regions_expanded)
        row->setExpanded(true);
    if (!areFlashBanksValid()) {
        row->setExpanded(true);
        row->setSelected(true);
    }
}

// --- the menu and its shared actions ---

QMenu* ProgramSettingsView::getVerifyRegionsMenu()
{
    if (!m_regions_menu_p) {
        m_regions_menu_p = new QMenu(VerfiyRegionsMenu, this);
        m_regions_menu_p->setObjectName(QStringLiteral("verifyRegionsMenu"));
        addAddRegionAction(m_regions_menu_p);
        addReloadRegionsAction(m_regions_menu_p);
        addUndoAction(m_regions_menu_p);
        addRedoAction(m_regions_menu_p);
        addVerifyAction(m_regions_menu_p);
    }
    return m_regions_menu_p;
}

void ProgramSettingsView::addAddRegionAction(QMenu* menu)
{
    auto* action = new QAction(tr("&Add Region"), menu);
    action->setStatusTip(tr("Add new flash region"));
    connect(action, &QAction::triggered, this, &ProgramSettingsView::onAddRegion);
    menu->addAction(action);
}

void ProgramSettingsView::addReloadRegionsAction(QMenu* menu)
{
    auto* action = new QAction(tr("&Reload Regions"), menu);
    action->setStatusTip(tr("Reset custom checksum regions for current device"));
    connect(action, &QAction::triggered, this, &ProgramSettingsView::onReloadRegions);
    menu->addAction(action);
}

// The shared actions belong to the view, never to the menu that asked first:
// a short-lived context menu must not take them along.
QAction* ProgramSettingsView::sharedAction(QAction*& action, const QString& text, const QString& shortcut,
                                           bool enabled, void (ProgramSettingsView::*slot)())
{
    if (!action) {
        action = new QAction(text, this);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    }
    return action;
}

QAction* ProgramSettingsView::sharedUndoAction()
{
    return sharedAction(m_undo_action_p, tr("&Undo"), QStringLiteral("CTRL+Z"), false,
                        &ProgramSettingsView::onUndoRegions);
}

QAction* ProgramSettingsView::sharedRedoAction()
{
    return sharedAction(m_redo_action_p, tr("&Redo"), QStringLiteral("CTRL+Y"), false,
                        &ProgramSettingsView::onRedoRegions);
}

QAction* ProgramSettingsView::sharedVerifyAction()
{
    return sharedAction(m_verify_action_p, tr("&Verify"), QString(), true, &ProgramSettingsView::onVerifyRegions);
}

void ProgramSettingsView::addUndoAction(QMenu* menu)
{
    menu->addAction(sharedUndoAction());
}

void ProgramSettingsView::addRedoAction(QMenu* menu)
{
    menu->addAction(sharedRedoAction());
}

void ProgramSettingsView::addVerifyAction(QMenu* menu)
{
    menu->addAction(sharedVerifyAction());
}

void ProgramSettingsView::onContextMenuRequested(const QPoint& pos)
{
    if (!isConnected() || currentTarget()->isProtected())
        return;
    QTreeWidgetItem* row = itemAt(pos);
    if (!row)
        return;
    const QString text = row->text(0);
    if (text != VerfiyRangesSetting && text != tr("From"))
        return;
    getVerifyRegionsMenu()->exec(viewport()->mapToGlobal(pos));
}

// --- the operations ---

void ProgramSettingsView::snapshotForUndo(const QString& key)
{
    m_undo_banks[key] = m_flash_banks[key];
    sharedUndoAction()->setEnabled(true);
    m_regions_edited = true;
}

void ProgramSettingsView::onAddRegion()
{
    const QString key = getDeviceKey();
    qDebug() << Tag << "onAddRegion()" << key;
    snapshotForUndo(key);
    FlashBankList& list = m_flash_banks[key];
    // The new region repeats the index of the one before it (0 on an empty list).
    list.append(FlashBank(QString::number(qMax(0, list.size() - 1)),
                          QCoreApplication::translate("QCoreApplication", "User defined"), QStringLiteral("0x0"),
                          QStringLiteral("0x1")));
    m_regions_expanded = true;
    rebuildTree();
}

void ProgramSettingsView::onReloadRegions()
{
    const QString key = getDeviceKey();
    qDebug() << Tag << "onReloadRegions()" << key;
    snapshotForUndo(key);
    m_flash_banks[key] = deviceBanks();
    m_removed_banks[key].clear();
    m_regions_expanded = true;
    rebuildTree();
}

void ProgramSettingsView::removeRegion(const QString& key, int position)
{
    if (key != getDeviceKey())
        return;
    const FlashBank* region = regionAt(key, position);
    if (!region)
        return;
    const FlashBank removed = *region;
    qDebug() << Tag << "removeRegion()" << key << removed.startAddressStr() << removed.endAddressStr();
    snapshotForUndo(key);
    FlashBankList& list = m_flash_banks[key];
    list.removeAt(list.indexOf(removed));
    m_removed_banks[key].append(removed);
    rebuildTree();
}

// Undo and Redo are single actions, while their snapshots are per device: on
// a device without a snapshot of its own they do nothing.
void ProgramSettingsView::onUndoRegions()
{
    const QString key = getDeviceKey();
    if (!m_undo_banks.contains(key)) {
        qDebug() << Tag << "onUndoRegions(): nothing to undo for" << key;
        return;
    }
    m_redo_banks[key] = m_flash_banks[key];
    m_flash_banks[key] = m_undo_banks.value(key);
    sharedUndoAction()->setEnabled(false);
    sharedRedoAction()->setEnabled(true);
    m_regions_edited = true;
    rebuildTree();
}

void ProgramSettingsView::onRedoRegions()
{
    const QString key = getDeviceKey();
    if (!m_redo_banks.contains(key)) {
        qDebug() << Tag << "onRedoRegions(): nothing to redo for" << key;
        return;
    }
    m_flash_banks[key] = m_redo_banks.value(key);
    sharedRedoAction()->setEnabled(false);
    sharedUndoAction()->setEnabled(true);
    m_regions_edited = true;
    rebuildTree();
}

void ProgramSettingsView::onVerifyRegions()
{
    // A Verify with a bad region, or with every region switched off, would
    // check the wrong memory or none at all and still report success.
    if (!validateFlashRegionsAndShowStatus())
        return;
    emit verifyChecksum();
}

} // namespace VxpGui
} // namespace Vexmor
