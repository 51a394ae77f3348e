#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace Vexmor {
namespace VxpGui {

// The model of the toolbar's platform selector: the architectures the current
// probe supports, refilled by the window on every entry into NotConnected.
class TargetListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TargetListModel(QObject* parent = nullptr);
    ~TargetListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Empty names; false for a row outside 0..rowCount().
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // False on an empty list and for a range that does not lie inside it.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Appends the name as the new last row.
    void addTarget(const QString& name);

private:
    bool indexInList(const QModelIndex& index) const;

    QStringList m_targets;
};

} // namespace VxpGui
} // namespace Vexmor
