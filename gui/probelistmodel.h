#pragma once

#include "model/probeitem.h"

#include <QAbstractListModel>
#include <QList>
#include <QModelIndex>
#include <QSharedPointer>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The model of the toolbar's probe selector: one row per plain probe, one
// row per kit of a kit probe. It owns the probes through shared pointers and
// hands out the very objects it holds, so that every edit lands in the probe
// whose settings it writes back when the rows go.
class ProbeListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ProbeListModel(QObject* parent = nullptr);
    ~ProbeListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Adds the probe's rows at the end, with their saved settings applied.
    QList<QModelIndex> addProbe(const Vexmor::Model::ProbeItem& probe);
    // Writes the settings of the probe's rows back and removes them.
    bool removeProbe(const Vexmor::Model::ProbeItem& probe);
    QSharedPointer<Vexmor::Model::ProbeItem> getProbe(const QModelIndex& index) const;
    // By uniqueName(); null when no row has it.
    QSharedPointer<Vexmor::Model::ProbeItem> getProbe(const QString& unique_name) const;
    bool hasProbe(const Vexmor::Model::ProbeItem& probe) const;
    // Every row's object, in row order.
    QList<QSharedPointer<Vexmor::Model::ProbeItem>> probes() const;

private:
    QList<QSharedPointer<Vexmor::Model::ProbeItem>> m_probes;
};

} // namespace VxpGui
} // namespace Vexmor
