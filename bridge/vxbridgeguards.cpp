/*
 * Ties closing actions to the end of a scope, among them the return of a power monitor that was
 * paused.
 */
#include "bridge/vxbridgeguards.h"

#include "bridge/vxbridgeworker.h"

#include <QDebug>

#include <utility>

namespace Vexmor {
namespace VxBridgeModel {

// If enter throws, the object was never completed, so its destructor does not run and exit is not
// called.
VxbRaiiHelper::VxbRaiiHelper(std::function<void()> enter, std::function<void()> exit)
    : m_exit(std::move(exit))
{
    Q_ASSERT(enter && m_exit);
    enter();
}

VxbRaiiHelper::~VxbRaiiHelper()
{
    m_exit();
}

PowerMonRaiiHelper::PowerMonRaiiHelper(VxBridgeWorker& worker_ref, const QString& device_name)
    : device(device_name)
    , worker(worker_ref)
{
}

PowerMonRaiiHelper::~PowerMonRaiiHelper()
{
    if (!restart)
        return;
    // Destructors are noexcept by default, so an exception leaving this one would terminate the
    // program.
    try {
        if (worker.isDevicePresent(device)) {
            qDebug() << VxBridgeWorker::Tag << "Restarting power monitor for:" << device;
            worker.startPowerMonitor(device);
        }
    } catch (...) {
        qDebug() << VxBridgeWorker::Tag << "Failed to restart power monitor for" << device;
    }
}

} // namespace VxBridgeModel
} // namespace Vexmor
