/*
 * Holds the probe selector's rows and ties each row's life to its saved settings. A probe enters
 * through addProbe(), which reads the settings, inserts blank rows and fills them by setData(); a
 * kit probe becomes a block of rows, one per kit. It leaves through removeProbe(), which finds the
 * rows and has storeAndRemove() write their settings before they go. In between, lookups hand out
 * the stored objects themselves, so what is edited there is what gets written.
 */
#include "gui/probelistmodel.h"

#include "model/kititem.h"

#include <QDebug>

#include <exception>

namespace Vexmor {
namespace VxpGui {

using Model::KitItem;
using Model::ProbeItem;

namespace {

// The row text: a plain probe shows its display name, a kit its unique name
// (kit name, "-", serial number or USB location).
QString displayText(const ProbeItem& probe)
{
    // Decided by the object's real type, so a kit has to be stored as a KitItem to show its unique
    // name.
    if (const auto* kit = dynamic_cast<const KitItem*>(&probe))
        return kit->uniqueName();
    return probe.displayName;
}

QString paramText(const ProbeItem& probe, ProbeItem::Param param)
{
    return probe.getParam(param).toString();
}

} // namespace

ProbeListModel::ProbeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ProbeListModel::~ProbeListModel() = default;

int ProbeListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_probes.size();
}

bool ProbeListModel::indexInList(const QModelIndex& index) const
{
    // An index of another model, a proxy for example, is refused even if its row number would fit.
    return index.isValid() && index.model() == this && index.row() < m_probes.size();
}

QVariant ProbeListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !indexInList(index))
        return QVariant();
    return displayText(*m_probes.at(index.row()));
}

bool ProbeListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !indexInList(index))
        return false;
    // Kits are tested first, because a copy made as a plain ProbeItem would lose the kit part. The
    // row gets a new object; pointers handed out earlier keep the old one.
    if (value.canConvert<KitItem>())
        m_probes[index.row()] = QSharedPointer<KitItem>::create(value.value<KitItem>());
    else
        m_probes[index.row()] = QSharedPointer<ProbeItem>::create(value.value<ProbeItem>());
    emit dataChanged(index, index);
    return true;
}

bool ProbeListModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row > m_probes.size() || count < 0)
        return false;
    if (count == 0)
        return true;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    // One shared blank is enough, since setData() replaces a row's pointer and does not write into
    // the object.
    const auto blank = QSharedPointer<ProbeItem>::create();
    for (int i = 0; i < count; ++i)
        m_probes.insert(row, blank);
    endInsertRows();
    return true;
}

bool ProbeListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // With 5 rows, row 3 and count 2 are accepted (3 + 2 = 5), count 3 is not.
    if (m_probes.isEmpty() || parent.isValid() || row < 0 || count < 0 || row + count > m_probes.size())
        return false;
    if (count == 0)
        return true;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_probes.erase(m_probes.begin() + row, m_probes.begin() + row + count);
    endRemoveRows();
    return true;
}

// The returned indexes are not persistent: use them before rows are inserted or removed again.
QList<QModelIndex> ProbeListModel::addProbe(const ProbeItem& probe)
{
    qDebug() << ">> ProbeListModel::addProbe():" << probe.name;
    QList<QModelIndex> added;
    int row = m_probes.size();
    if (probe.isKit()) {
        QList<KitItem> kits = probe.getKitItems();
        // The rows must exist before setData() can fill them, as it refuses an index outside the
        // list.
        insertRows(row, kits.size());
        for (KitItem& kit : kits) {
            // Each kit has a record of its own, under its own unique name.
            kit.readFromAppSettings();
            const QModelIndex at = index(row);
            setData(at, QVariant::fromValue(kit), Qt::EditRole);
            added.append(at);
            ++row;
        }
    } else {
        // A copy of its own: the row's targets are not shared with the caller's probe.
        const QSharedPointer<ProbeItem> copy = probe.clone();
        copy->readFromAppSettings();
        insertRows(row, 1);
        const QModelIndex at = index(row);
        setData(at, QVariant::fromValue(*copy), Qt::EditRole);
        added.append(at);
    }
    qDebug() << "<< ProbeListModel::addProbe():" << probe.name;
    return added;
}

void ProbeListModel::storeSettings(const ProbeItem& probe) const
{
    probe.writeToAppSettings();
}

// If rows 2 to 4 are given and 2 and 3 fail, 4 is still stored, all three are removed and the
// exception of row 2 is thrown. Throwing waits until removeRows() is done, so the views are
// already in step when the caller sees it.
bool ProbeListModel::storeAndRemove(int first, int last)
{
    std::exception_ptr failure;
    for (int i = first; i <= last; ++i) {
        try {
            storeSettings(*m_probes.at(i));
        } catch (...) {
            qCritical() << "ProbeListModel::removeProbe(): could not store the settings of"
                        << m_probes.at(i)->uniqueName();
            if (!failure)
                failure = std::current_exception();
        }
    }
    const bool removed = removeRows(first, last - first + 1);
    if (failure)
        std::rethrow_exception(failure);
    return removed;
}

bool ProbeListModel::removeProbe(const ProbeItem& probe)
{
    if (probe.isKit()) {
        int first = -1;
        int last = -1;
        for (int i = 0; i < m_probes.size(); ++i) {
            // All rows from the first to the last match are removed as one range. This relies on a
            // kit's rows lying together, as addProbe() appends them.
            if (m_probes.at(i)->name == probe.name) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first < 0)
            return false;
        return storeAndRemove(first, last);
    }

    // Compared as text, so a parameter missing on both sides counts as equal.
    const QString serial = paramText(probe, ProbeItem::Param::SerialNumber);
    const QString location = paramText(probe, ProbeItem::Param::UsbLocation);
    for (int i = 0; i < m_probes.size(); ++i) {
        const ProbeItem& row = *m_probes.at(i);
        if (row.name == probe.name && paramText(row, ProbeItem::Param::SerialNumber) == serial &&
            paramText(row, ProbeItem::Param::UsbLocation) == location)
            return storeAndRemove(i, i);
    }
    return false;
}

QSharedPointer<ProbeItem> ProbeListModel::getProbe(const QModelIndex& index) const
{
    if (indexInList(index))
        return m_probes.at(index.row());
    qCritical() << "ProbeListModel::getProbe(): QModelIndex is invalid";
    // A new default probe, not null, so callers may dereference it; it belongs to no row, and
    // changes to it are not stored.
    return QSharedPointer<ProbeItem>::create();
}

QSharedPointer<ProbeItem> ProbeListModel::getProbe(const QString& unique_name) const
{
    for (const auto& p : m_probes)
        if (p->uniqueName() == unique_name)
            return p;
    return {};
}

// Goes by name alone: a second probe with the same name but another serial number counts as
// present.
bool ProbeListModel::hasProbe(const ProbeItem& probe) const
{
    for (const auto& p : m_probes)
        if (p->name == probe.name)
            return true;
    return false;
}

QList<QSharedPointer<ProbeItem>> ProbeListModel::probes() const
{
    // The list is a copy, so it stays usable while rows are removed, but its objects are shared
    // with the model.
    return m_probes;
}

} // namespace VxpGui
} // namespace Vexmor
