#pragma once

// The probe library as the bridge worker calls it. The library is foreign
// code: whatever it throws is caught here, logged and turned into a failed
// result, so that it never leaves a worker slot or a timer (Qt ends the
// program for an exception thrown from an event handler) and never escapes a
// scope guard's destructor. The worker then reports the request like any
// other failure and stays ready for the next one.

#include "ivxbridge.h"

#include <optional>

namespace Vexmor {
namespace VxBridgeModel {

class GuardedBridge
{
public:
    // bridge must not be null.
    explicit GuardedBridge(IVxBridge* bridge)
        : m_bridge(bridge)
    {
    }

    // Returns nothing when the library threw: the caller reports that apart
    // from a refusal, which comes as a negative result.
    std::optional<int> openDevice(const char* name) noexcept;

    // A call that throws gives VxBridgeErrFailed; one without a result just ends.
    void release() noexcept;
    int getVersion(unsigned int* major, unsigned int* minor, unsigned int* patch, unsigned int* build) noexcept;
    int getDeviceList(::VxBridgeDevice*** list) noexcept;
    void freeDeviceList(::VxBridgeDevice** list) noexcept;
    int closeDevice() noexcept;
    int getDeviceProps(VxBridgeDeviceProps** props) noexcept;
    void freeDeviceProps(VxBridgeDeviceProps* props) noexcept;
    int setMode(int kind, bool on) noexcept;
    int getPowerMonitorParam(VxBridgePowerMonitorGetParams id, char* buffer, unsigned int size,
                             int reserved) noexcept;
    int getPowerControlParam(VxBridgePowerControlGetParams id, char* buffer, unsigned int size,
                             int reserved) noexcept;
    int getSwdParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) noexcept;
    int getJtagParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) noexcept;
    int getVoltage(unsigned int* millivolts, int reserved) noexcept;
    int setVoltage(unsigned int millivolts, int reserved) noexcept;
    int setPower(bool on, int reserved) noexcept;
    int upgradeFirmware(const char* imagePath) noexcept;

private:
    IVxBridge* m_bridge;
};

} // namespace VxBridgeModel
} // namespace Vexmor
