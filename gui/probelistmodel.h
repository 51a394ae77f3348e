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
    // Edit role only: the row gets a new object copied from the value (a
    // KitItem when the value holds one, else a ProbeItem).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Rows sharing one new default probe; false for a row outside 0..rowCount().
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // False on an empty list and for a range that does not lie inside it.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Adds the probe's rows at the end, with their saved settings applied.
    QList<QModelIndex> addProbe(const Vexmor::Model::ProbeItem& probe);
    // Writes the settings of the probe's rows back and removes them; false
    // when no row matches (a kit probe by name, a plain probe by name, serial
    // number and USB location). The rows go even when storing the settings of
    // one of them throws: every other row is still stored, and then the first
    // failure is thrown again, so the caller learns of it and can go on with
    // the next probe.
    bool removeProbe(const Vexmor::Model::ProbeItem& probe);
    QSharedPointer<Vexmor::Model::ProbeItem> getProbe(const QModelIndex& index) const;
    // By uniqueName(); null when no row has it.
    QSharedPointer<Vexmor::Model::ProbeItem> getProbe(const QString& unique_name) const;
    bool hasProbe(const Vexmor::Model::ProbeItem& probe) const;
    // Every row's object, in row order.
    QList<QSharedPointer<Vexmor::Model::ProbeItem>> probes() const;

protected:
    // Stores one row's settings record; the seam through which a failing
    // settings store is shown.
    virtual void storeSettings(const Vexmor::Model::ProbeItem& probe) const;

private:
    bool indexInList(const QModelIndex& index) const;
    // Stores the settings of rows first..last and removes them in one go.
    bool storeAndRemove(int first, int last);

    QList<QSharedPointer<Vexmor::Model::ProbeItem>> m_probes;
};

} // namespace VxpGui
} // namespace Vexmor
