#pragma once

// The library object over the simulated bus. Calls run on the caller's thread;
// callbacks run on the object's own thread, which init() starts and release()
// stops, so no callback comes after release() has returned.

#include "ivxbridge.h"
#include "simbus.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <thread>

namespace Vexmor {
namespace VxBridgeSim {

class SimBridge final : public IVxBridge
{
public:
    explicit SimBridge(Bus& bus);
    ~SimBridge();

    int init(int interfaceVersion, uint8_t* options) override;
    void release() override;
    int getVersion(unsigned int* major, unsigned int* minor, unsigned int* patch, unsigned int* build) override;
    int setConnectCallback(VxBridgeConnectCallback callback, void* user) override;
    int setLogCallback(VxBridgeLogCallback callback, void* user, VxBridgeLogLevel level) override;
    int getDeviceList(VxBridgeDevice*** list) override;
    void freeDeviceList(VxBridgeDevice** list) override;
    int openDevice(const char* name) override;
    int closeDevice() override;
    int getDeviceProps(VxBridgeDeviceProps** props) override;
    void freeDeviceProps(VxBridgeDeviceProps* props) override;
    int setMode(int kind, bool on) override;
    int getPowerMonitorParam(VxBridgePowerMonitorGetParams id, char* buffer, unsigned int size,
                             int reserved) override;
    int getPowerControlParam(VxBridgePowerControlGetParams id, char* buffer, unsigned int size,
                             int reserved) override;
    int getSwdParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) override;
    int getJtagParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) override;
    int getVoltage(unsigned int* millivolts, int reserved) override;
    int setVoltage(unsigned int millivolts, int reserved) override;
    int setPower(bool on, int reserved) override;
    int upgradeFirmware(const char* imagePath) override;

    // For the bus, with its mutex held.
    void post(Notification notification);
    void deviceLeft(const QString& name);
    void wake() { m_wake.notify_all(); }
    bool idle() const { return m_queue.empty() && !m_delivering; }

private:
    struct DeviceList;
    struct OwnedProps;

    void run();
    void log(VxBridgeLogLevel level, const std::string& text);
    // The open probe's index for a call that needs one, or a negative result.
    int openProbe(bool allowedForUpgrade) const;
    int switchParam(const char* function, const char* section, int id, char* buffer, unsigned int size);

    Bus& m_bus;
    std::thread m_thread;

    // Guarded by the bus mutex.
    bool m_initialised = false;
    bool m_stop = false;
    bool m_delivering = false;
    std::deque<Notification> m_queue;
    std::condition_variable m_wake;
    // Wakes a firmware write whose probe has left the bus.
    std::condition_variable m_device_left;
    VxBridgeConnectCallback m_connect_cb = nullptr;
    void* m_connect_user = nullptr;
    VxBridgeLogCallback m_log_cb = nullptr;
    void* m_log_user = nullptr;
    VxBridgeLogLevel m_log_level = VxBridgeLogInfo;
    QString m_open_name;
    bool m_open_for_upgrade = false;
    std::map<VxBridgeDevice**, std::unique_ptr<DeviceList>> m_lists;
    std::map<VxBridgeDeviceProps*, std::unique_ptr<OwnedProps>> m_props;
};

} // namespace VxBridgeSim
} // namespace Vexmor
