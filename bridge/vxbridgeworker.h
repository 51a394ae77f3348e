#pragma once

#include "bridge/guardedbridge.h"
#include "bridge/vxbridgedevice.h"
#include "bridge/vxbridgetimings.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"
#include "model/vxpdeviceconfig.h"

#include "ivxbridge.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

namespace Vexmor {
namespace VxBridgeModel {

class PowerMonRaiiHelper;

// The only user of the probe library. It lives on the bridge thread, where
// every slot runs, one at a time: it discovers the probes the library reports,
// keeps at most one of them open, switches and measures target power, runs
// the power monitor, upgrades firmware and restarts the library when the
// library asks for it. Failures are reported as status(Failed, message, code).
class VxBridgeWorker : public QObject
{
    Q_OBJECT

public:
    explicit VxBridgeWorker(const VxBridgeTimings& timings = VxBridgeTimings(), QObject* parent = nullptr);
    // Releases the library object; its callbacks have ended when this returns.
    ~VxBridgeWorker() override;

    VxBridgeWorker(const VxBridgeWorker&) = delete;
    VxBridgeWorker& operator=(const VxBridgeWorker&) = delete;

    static const QString Tag;

    static VxBridgeLogLevel convertLogLevel(Model::VxpDeviceConfig::LogLevel level);

public slots:
    void initVxBridgeLibrary();
    void upgradeFirmware(const QString& device_name);
    void togglePower(const QString& device_name, uint voltage_mv);
    void setVoltage(const QString& device_name, uint voltage_mv);
    void startPowerMonitor(const QString& device_name);
    void stopPowerMonitor(const QString& device_name = QString(), const QString& origin = QString());
    void getVersion();

signals:
    void status(Vexmor::Model::OperationStatus status, QString message, Vexmor::Model::ErrorCode error_code);
    void logMessage(QString logmsg);
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration);
    void deviceConnected(Vexmor::Model::ProbeItem device);
    void deviceDisconnected(Vexmor::Model::ProbeItem device);
    void devicePowered(QString device_name, Vexmor::Model::PowerStatus status, uint voltage_mv);
    void startProgress(QString operation, uint range_from, uint range_to);
    void stopProgress(QString operation);
    void version(QStringList version);

    // To itself, queued: arrivals and removals the library reported, and the
    // upgrade a probe demanded when it was opened.
    void deviceConnectedMsg(Vexmor::VxBridgeModel::VxBridgeDevice device);
    void deviceDisconnectedMsg(Vexmor::VxBridgeModel::VxBridgeDevice device);
    void upgradeFirmwareMsg(QString device);

private slots:
    void onDeviceConnected(const Vexmor::VxBridgeModel::VxBridgeDevice& device);
    void onDeviceDisconnected(const Vexmor::VxBridgeModel::VxBridgeDevice& device);

private:
    friend class PowerMonRaiiHelper;

    // Library lifecycle (vxbridgeworker.cpp).
    void deinitVxBridgeLibrary();
    // Stops the monitor's timers, then releases the library object.
    void releaseLibrary();
    [[noreturn]] void restartVxBridgeLib(const QString& device_name);
    bool isLibraryReady() const;
    // Every call into the library after its initialisation goes through
    // here; m_bridge_p must not be null.
    GuardedBridge lib() const { return GuardedBridge(m_bridge_p); }
    static void connectCallback(::VxBridgeDevice* device, bool connected, void* user);
    static void logEvent(const char* text, VxBridgeLogLevel level, void* user);

    // Devices (vxbridgeworker_devices.cpp).
    bool isDevicePresent(const QString& device_name);
    bool openDeviceInternal(const QString& device_name);
    // The library's openDevice: its result, or Exception(DeviceOpenFailed)
    // when the library threw.
    int openLibraryDevice(const QString& device_name);
    void closeDeviceInternal();

    // Discovery (vxbridgeworker_discovery.cpp).
    Model::ProbeItem getDeviceCapabilities(const VxBridgeDevice& device);
    void initProbeSWDParams(Model::ProbeItem& item);
    void initProbeJTAGParams(Model::ProbeItem& item);
    void initProbeFrequencies(Model::ProbeItem& item, const char* text, const Model::InterfaceDesc& iface);
    void initProbeResetTypes(Model::ProbeItem& item, const char* text);
    void initProbePowerMonitorParams(Model::ProbeItem& item);
    void initProbePowerControlParams(Model::ProbeItem& item);
    void logConnected(const VxBridgeDevice& device, const VxBridgeDeviceProps& props);

    // Power (vxbridgeworker_power.cpp).
    void stopPowerMonitorImpl(const QString& device_name);
    // Deletes the poll timer, if any.
    void dropPollTimer();
    // The open device is about to be closed: a monitor on it ends, and its
    // last reading no longer holds.
    void endMonitorOfOpenDevice();
    bool isPowerMonitorActive(const QString& device_name) const;
    void checkPowerStatusInternal(const QString& device_name);
    void pollPowerStatus(const QString& device_name, Model::VxpDeviceConfig::LogLevel level);
    void postponePowerMonitor(const QString& device_name);

    int m_state = 0; // 0 not initialised, 1 initialised, 2 firmware upgrade running
    IVxBridge* m_bridge_p = nullptr;
    QMap<QString, int> m_restart_budget;
    QString m_opened_device;
    QTimer* m_power_timer_p = nullptr;
    QMap<QString, QString> m_fw_versions;
    QTimer* m_retry_timer_p = nullptr;
    QMap<QString, uint> m_hw_ids;
    // The device whose power-monitor start failed last; the retry timer starts it again.
    QString m_retry_device;
    const VxBridgeTimings m_timings;
};

} // namespace VxBridgeModel
} // namespace Vexmor
