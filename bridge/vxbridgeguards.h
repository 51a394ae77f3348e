#pragma once

// Scope guards of the bridge worker: whatever way a piece of work ends, the
// device it opened is closed, the record it read is freed and a power monitor
// it paused runs again.

#include <QString>

#include <functional>

namespace Vexmor {
namespace VxBridgeModel {

class VxBridgeWorker;

// Runs `enter` at once and `exit` when the scope ends. Both must be set.
class VxbRaiiHelper
{
public:
    VxbRaiiHelper(std::function<void()> enter, std::function<void()> exit);
    ~VxbRaiiHelper();

    VxbRaiiHelper(const VxbRaiiHelper&) = delete;
    VxbRaiiHelper& operator=(const VxbRaiiHelper&) = delete;

private:
    std::function<void()> m_exit;
};

// Restarts the power monitor of `device` when the scope ends, if `restart` was
// set after the monitor was stopped and the device is still attached. Nothing
// escapes its destructor.
class PowerMonRaiiHelper
{
public:
    PowerMonRaiiHelper(VxBridgeWorker& worker_ref, const QString& device_name);
    ~PowerMonRaiiHelper();

    PowerMonRaiiHelper(const PowerMonRaiiHelper&) = delete;
    PowerMonRaiiHelper& operator=(const PowerMonRaiiHelper&) = delete;

    QString device;
    VxBridgeWorker& worker;
    bool restart = false;
};

} // namespace VxBridgeModel
} // namespace Vexmor
