// Placeholder until the list models are built: rows without settings.
#include "gui/probelistmodel.h"

#include "model/kititem.h"

namespace Vexmor {
namespace VxpGui {

using Model::KitItem;
using Model::ProbeItem;

ProbeListModel::ProbeListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

ProbeListModel::~ProbeListModel() = default;

int ProbeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_probes.size(); }

QVariant ProbeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_probes.size() || role != Qt::DisplayRole)
        return QVariant();
    const auto& p = m_probes.at(index.row());
    return p->isKit() || dynamic_cast<const KitItem*>(p.data()) ? p->uniqueName() : p->displayName;
}

bool ProbeListModel::setData(const QModelIndex&, const QVariant&, int) { return false; }
bool ProbeListModel::insertRows(int, int, const QModelIndex&) { return false; }
bool ProbeListModel::removeRows(int, int, const QModelIndex&) { return false; }

QList<QModelIndex> ProbeListModel::addProbe(const ProbeItem& probe)
{
    QList<QModelIndex> added;
    QList<QSharedPointer<ProbeItem>> rows;
    if (probe.isKit()) {
        for (const KitItem& kit : probe.getKitItems())
            rows.append(QSharedPointer<KitItem>::create(kit));
    } else {
        rows.append(QSharedPointer<ProbeItem>::create(probe));
    }
    beginInsertRows(QModelIndex(), m_probes.size(), m_probes.size() + rows.size() - 1);
    for (const auto& r : rows) {
        m_probes.append(r);
        added.append(index(m_probes.size() - 1));
    }
    endInsertRows();
    return added;
}

bool ProbeListModel::removeProbe(const ProbeItem& probe)
{
    for (int i = m_probes.size() - 1; i >= 0; --i) {
        if (m_probes.at(i)->name == probe.name) {
            beginRemoveRows(QModelIndex(), i, i);
            m_probes.removeAt(i);
            endRemoveRows();
        }
    }
    return true;
}

QSharedPointer<ProbeItem> ProbeListModel::getProbe(const QModelIndex& index) const
{
    if (index.isValid() && index.row() < m_probes.size())
        return m_probes.at(index.row());
    return QSharedPointer<ProbeItem>::create();
}

QSharedPointer<ProbeItem> ProbeListModel::getProbe(const QString& unique_name) const
{
    for (const auto& p : m_probes)
        if (p->uniqueName() == unique_name)
            return p;
    return {};
}

bool ProbeListModel::hasProbe(const ProbeItem& probe) const
{
    for (const auto& p : m_probes)
        if (p->name == probe.name)
            return true;
    return false;
}

QList<QSharedPointer<ProbeItem>> ProbeListModel::probes() const { return m_probes; }

} // namespace VxpGui
} // namespace Vexmor
