/*
 * Keeps pending upgrade commands in a list, appended at the back and taken from the front.
 */
#include "gui/upgradequeue.h"

#include <QStringList>

namespace Vexmor {
namespace VxpGui {

void UpgradeQueue::enqueue(const QSharedPointer<Command>& command)
{
    // Null commands are dropped here, which lets removeDevice() and deviceNames() use the entries
    // without a check.
    if (command)
        m_commands.append(command);
}

QSharedPointer<UpgradeQueue::Command> UpgradeQueue::dequeue()
{
    return m_commands.isEmpty() ? QSharedPointer<Command>() : m_commands.takeFirst();
}

void UpgradeQueue::removeDevice(const QString& name)
{
    for (int i = 0; i < m_commands.size(); ++i) {
        if (m_commands.at(i)->getDeviceName() == name) {
            m_commands.removeAt(i);
            // Stops at the first match: a second command for the same name stays queued.
            return;
        }
    }
}

bool UpgradeQueue::isEmpty() const
{
    return m_commands.isEmpty();
}

int UpgradeQueue::size() const
{
    return m_commands.size();
}

QStringList UpgradeQueue::deviceNames() const
{
    QStringList names;
    for (const auto& c : m_commands)
        names << c->getDeviceName();
    return names;
}

} // namespace VxpGui
} // namespace Vexmor
