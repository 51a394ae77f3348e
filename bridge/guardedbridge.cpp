/*
 * Routes each call into the probe library through one template, guarded(), which runs a lambda
 * inside a try block and hands back either the library's own result or a fallback value. The
 * public methods are thin forwarders: arguments and results pass through unchanged, and no state
 * is kept beyond the bridge pointer. A thrown exception and a returned VxBridgeErrFailed therefore
 * look alike to the caller, except in openDevice(), and only the log tells them apart.
 */
#include "bridge/guardedbridge.h"

#include "bridge/vxbridgeworker.h"

#include <QDebug>

#include <exception>
#include <type_traits>

namespace Vexmor {
namespace VxBridgeModel {

namespace {

// A null description stands for an exception not derived from std::exception, which has no text to
// print.
void logThrown(const char* operation, const char* description) noexcept
{
    // Building the message can itself throw, for instance when memory runs out. This runs inside a
    // handler of a noexcept function, so an escaping exception would end the program.
    try {
        if (description)
            qCritical().nospace() << VxBridgeWorker::Tag << " VxBridge::" << operation << "() threw: " << description;
        else
            qCritical().nospace() << VxBridgeWorker::Tag << " VxBridge::" << operation
                                  << "() threw an exception of unknown type";
    } catch (...) {
        // Nothing more can be said.
    }
}

// Runs one call into the library; a throw counts as the call's failure and
// gives `failure` (a call without a result just ends).
template<typename Call, typename Failure = int>
auto guarded(const char* operation, Call&& call, Failure failure = VxBridgeErrFailed) noexcept -> decltype(call())
{
    // The return type is that of the lambda, so `failure` must convert to it: an int for most
    // calls, std::nullopt for openDevice().
    try {
        return call();
    } catch (const std::exception& e) {
        logThrown(operation, e.what());
    } catch (...) {
        logThrown(operation, nullptr);
    }
    // Reached only after a throw. For a void lambda the return is discarded at compile time, as a
    // void function cannot return the default int.
    if constexpr (!std::is_void_v<decltype(call())>)
        return failure;
}

} // namespace

std::optional<int> GuardedBridge::openDevice(const char* name) noexcept
{
    // The lambda's explicit return type lets std::nullopt serve as the failure value. A library
    // result of -1 arrives as an optional holding -1, a throw as an empty one, so has_value()
    // alone does not mean the device opened.
    return guarded(
        "openDevice", [&]() -> std::optional<int> { return m_bridge->openDevice(name); }, std::nullopt);
}

void GuardedBridge::release() noexcept
{
    // Without a return the lambda is void, so a throw here leaves only the log line.
    guarded("release", [&] { m_bridge->release(); });
}

int GuardedBridge::getVersion(unsigned int* major, unsigned int* minor, unsigned int* patch,
                              unsigned int* build) noexcept
{
    return guarded("getVersion", [&] { return m_bridge->getVersion(major, minor, patch, build); });
}

int GuardedBridge::getDeviceList(::VxBridgeDevice*** list) noexcept
{
    // The guard never touches *list: after a throw it holds whatever was last stored there, so go
    // by the result before using it.
    return guarded("getDeviceList", [&] { return m_bridge->getDeviceList(list); });
}

void GuardedBridge::freeDeviceList(::VxBridgeDevice** list) noexcept
{
    guarded("freeDeviceList", [&] { m_bridge->freeDeviceList(list); });
}

int GuardedBridge::closeDevice() noexcept
{
    return guarded("closeDevice", [&] { return m_bridge->closeDevice(); });
}

int GuardedBridge::getDeviceProps(VxBridgeDeviceProps** props) noexcept
{
    return guarded("getDeviceProps", [&] { return m_bridge->getDeviceProps(props); });
}

void GuardedBridge::freeDeviceProps(VxBridgeDeviceProps* props) noexcept
{
    guarded("freeDeviceProps", [&] { m_bridge->freeDeviceProps(props); });
}

int GuardedBridge::setMode(int kind, bool on) noexcept
{
    return guarded("setMode", [&] { return m_bridge->setMode(kind, on); });
}

int GuardedBridge::getPowerMonitorParam(VxBridgePowerMonitorGetParams id, char* buffer, unsigned int size,
                                        int reserved) noexcept
{
    // After a failure the buffer is not cleared here, and the same holds for the other parameter
    // getters.
    return guarded("getPowerMonitorParam", [&] { return m_bridge->getPowerMonitorParam(id, buffer, size, reserved); });
}

int GuardedBridge::getPowerControlParam(VxBridgePowerControlGetParams id, char* buffer, unsigned int size,
                                        int reserved) noexcept
{
    return guarded("getPowerControlParam", [&] { return m_bridge->getPowerControlParam(id, buffer, size, reserved); });
}

int GuardedBridge::getSwdParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) noexcept
{
    return guarded("getSwdParam", [&] { return m_bridge->getSwdParam(id, buffer, size, reserved); });
}

int GuardedBridge::getJtagParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) noexcept
{
    return guarded("getJtagParam", [&] { return m_bridge->getJtagParam(id, buffer, size, reserved); });
}

int GuardedBridge::getVoltage(unsigned int* millivolts, int reserved) noexcept
{
    return guarded("getVoltage", [&] { return m_bridge->getVoltage(millivolts, reserved); });
}

int GuardedBridge::setVoltage(unsigned int millivolts, int reserved) noexcept
{
    return guarded("setVoltage", [&] { return m_bridge->setVoltage(millivolts, reserved); });
}

int GuardedBridge::setPower(bool on, int reserved) noexcept
{
    return guarded("setPower", [&] { return m_bridge->setPower(on, reserved); });
}

int GuardedBridge::upgradeFirmware(const char* imagePath) noexcept
{
    return guarded("upgradeFirmware", [&] { return m_bridge->upgradeFirmware(imagePath); });
}

} // namespace VxBridgeModel
} // namespace Vexmor
