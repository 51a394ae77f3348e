/*
 * Holds a flat list of names for Qt views and announces its changes to them. addTarget() goes
 * through insertRows() and setData(), so views first see an empty row and then its name. Reading
 * answers the display role alone, writing takes the edit role alone.
 */
#include "gui/targetlistmodel.h"

namespace Vexmor {
namespace VxpGui {

TargetListModel::TargetListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

TargetListModel::~TargetListModel() = default;

int TargetListModel::rowCount(const QModelIndex& parent) const
{
    // Rows exist under the invalid root index only, as a flat list needs.
    return parent.isValid() ? 0 : m_targets.size();
}

bool TargetListModel::indexInList(const QModelIndex& index) const
{
    // An index kept across a removal can still be valid but point past the end, so its row is
    // compared with the list.
    return index.isValid() && index.model() == this && index.row() < m_targets.size();
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !indexInList(index))
        return QVariant();
    return m_targets.at(index.row());
}

bool TargetListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !indexInList(index))
        return false;
    m_targets[index.row()] = value.toString();
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TargetListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool TargetListModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row > m_targets.size() || count < 0)
        return false;
    if (count == 0)
        return true;
    // Qt wants the last row inclusive: two rows at 3 are announced as 3 to 4.
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        m_targets.insert(row, QString());
    endInsertRows();
    return true;
}

bool TargetListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (m_targets.isEmpty() || parent.isValid() || row < 0 || count < 0 || row + count > m_targets.size())
        return false;
    if (count == 0)
        return true;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_targets.erase(m_targets.begin() + row, m_targets.begin() + row + count);
    endRemoveRows();
    return true;
}

void TargetListModel::addTarget(const QString& name)
{
    const int row = m_targets.size();
    insertRows(row, 1);
    // index() yields a valid index only once the row exists, so the insertion comes first.
    setData(index(row), name, Qt::EditRole);
}

} // namespace VxpGui
} // namespace Vexmor
