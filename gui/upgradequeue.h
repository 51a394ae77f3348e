#pragma once

#include "bridge/vxbridgecommands.h"
#include "bridge/vxbridgemodel.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// The firmware upgrades waiting for the user or the upgrade mode to let them
// run, one per probe that should be upgraded, first in first out.
class UpgradeQueue
{
public:
    using Command = VxBridgeModel::UpgradeFirmwareCmd<VxBridgeModel::VxBridgeModel>;

    void enqueue(const QSharedPointer<Command>& command);
    // The oldest command, removed from the queue; null when the queue is empty.
    QSharedPointer<Command> dequeue();
    // Removes the oldest command for that device name, if any.
    void removeDevice(const QString& name);
    bool isEmpty() const;
    int size() const;
    // The device names in queue order.
    QStringList deviceNames() const;

private:
    QList<QSharedPointer<Command>> m_commands;
};

} // namespace VxpGui
} // namespace Vexmor
