#pragma once

#include "bridge/vxbridgetimings.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

namespace Vexmor {
namespace VxBridgeModel {

// The probe bridge as the main window sees it. It lives on the GUI thread and
// does no work of its own: every request only emits its "Msg" signal, which
// runs, queued and in the order made, on the worker thread the front owns;
// every answer of the worker comes back as the front's signal of the same name.
class VxBridgeModel : public QObject
{
    Q_OBJECT

public:
    explicit VxBridgeModel(const VxBridgeTimings& timings = VxBridgeTimings());
    // Quits the worker thread and waits for it, however long the running request takes.
    ~VxBridgeModel() override;

    VxBridgeModel(const VxBridgeModel&) = delete;
    VxBridgeModel& operator=(const VxBridgeModel&) = delete;

    void initVxBridgeLibrary();
    void upgradeFirmware(const QString& device_name);
    void togglePower(const QString& device_name, uint voltage_mv);
    void setVoltage(const QString& device_name, uint voltage_mv);
    void startPowerMonitor(const QString& device_name);
    // An empty device name stops whichever monitor runs.
    void stopPowerMonitor(const QString& device_name = QString(), const QString& origin = QString());
    void getVersion();

signals:
    void initVxBridgeLibraryMsg();
    void upgradeFirmwareMsg(QString device_name);
    void togglePowerMsg(QString device_name, uint voltage_mv);
    void setVoltageMsg(QString device_name, uint voltage_mv);
    void startPowerMonitorMsg(QString device_name);
    void stopPowerMonitorMsg(QString device_name, QString origin);
    void getVersionMsg();

    void status(Vexmor::Model::OperationStatus status, QString message, Vexmor::Model::ErrorCode error_code);
    void logMessage(QString logmsg);
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration);
    void deviceConnected(Vexmor::Model::ProbeItem device);
    void deviceDisconnected(Vexmor::Model::ProbeItem device);
    void devicePowered(QString device_name, Vexmor::Model::PowerStatus status, uint voltage_mv);
    void startProgress(QString operation, uint range_from, uint range_to);
    void stopProgress(QString operation);
    void version(QStringList version);

private:
    QThread m_worker_thread;
};

} // namespace VxBridgeModel
} // namespace Vexmor
