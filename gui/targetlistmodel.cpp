// Placeholder until the list models are built.
#include "gui/targetlistmodel.h"

namespace Vexmor {
namespace VxpGui {

TargetListModel::TargetListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

TargetListModel::~TargetListModel() = default;

int TargetListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_targets.size(); }

QVariant TargetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_targets.size() || role != Qt::DisplayRole)
        return QVariant();
    return m_targets.at(index.row());
}

bool TargetListModel::setData(const QModelIndex&, const QVariant&, int) { return false; }
Qt::ItemFlags TargetListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool TargetListModel::insertRows(int, int, const QModelIndex&) { return false; }

bool TargetListModel::removeRows(int row, int count, const QModelIndex&)
{
    if (m_targets.isEmpty())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        m_targets.removeAt(row);
    endRemoveRows();
    return true;
}

void TargetListModel::addTarget(const QString& name)
{
    beginInsertRows(QModelIndex(), m_targets.size(), m_targets.size());
    m_targets.append(name);
    endInsertRows();
}

} // namespace VxpGui
} // namespace Vexmor
