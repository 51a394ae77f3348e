/*
 * Carries requests from the front's thread to a worker on its own thread and brings the answers
 * back. The constructor registers the types, creates the worker, moves it and connects both
 * directions before it starts the thread. After that the two objects share no data and meet only
 * through signals. The destructor ends the thread, and the worker is deleted as part of that.
 */
#include "bridge/vxbridgemodel.h"

#include "bridge/vxbridgedevice.h"
#include "bridge/vxbridgeworker.h"
#include "model/vxmodelmetatypes.h"

#include <QMetaType>

namespace Vexmor {
namespace VxBridgeModel {

VxBridgeModel::VxBridgeModel(const VxBridgeTimings& timings)
{
    // Everything the bridge's queued signals carry. The model's registration
    // covers the status enumeration as well, so the bridge does not depend on
    // the OpenOCD front having been made first.
    Model::registerModelMetaTypes();
    // Queued signals copy their arguments by way of the registered type. The worker queues this
    // type to itself, so it must be known before the first arrival. The test skips the
    // registration when an earlier front has already made it.
    if (QMetaType::type("Vexmor::VxBridgeModel::VxBridgeDevice") == QMetaType::UnknownType)
        qRegisterMetaType<VxBridgeDevice>("Vexmor::VxBridgeModel::VxBridgeDevice");

    // The worker gets no parent, because Qt refuses to move an object that has one to another
    // thread.
    auto* worker = new VxBridgeWorker(timings);
    worker->moveToThread(&m_worker_thread);
    // Deferred deletions are still carried out as a thread finishes, so the worker's destructor,
    // and with it the release of the library, runs on the worker thread and not on the front's.
    connect(&m_worker_thread, &QThread::finished, worker, &QObject::deleteLater);

    connect(this, &VxBridgeModel::initVxBridgeLibraryMsg, worker, &VxBridgeWorker::initVxBridgeLibrary);
    connect(this, &VxBridgeModel::upgradeFirmwareMsg, worker, &VxBridgeWorker::upgradeFirmware);
    connect(this, &VxBridgeModel::togglePowerMsg, worker, &VxBridgeWorker::togglePower);
    connect(this, &VxBridgeModel::setVoltageMsg, worker, &VxBridgeWorker::setVoltage);
    connect(this, &VxBridgeModel::startPowerMonitorMsg, worker, &VxBridgeWorker::startPowerMonitor);
    connect(this, &VxBridgeModel::stopPowerMonitorMsg, worker, &VxBridgeWorker::stopPowerMonitor);
    connect(this, &VxBridgeModel::getVersionMsg, worker, &VxBridgeWorker::getVersion);

    connect(worker, &VxBridgeWorker::status, this, &VxBridgeModel::status);
    connect(worker, &VxBridgeWorker::logMessage, this, &VxBridgeModel::logMessage);
    connect(worker, &VxBridgeWorker::statusMessage, this, &VxBridgeModel::statusMessage);
    connect(worker, &VxBridgeWorker::deviceConnected, this, &VxBridgeModel::deviceConnected);
    connect(worker, &VxBridgeWorker::deviceDisconnected, this, &VxBridgeModel::deviceDisconnected);
    connect(worker, &VxBridgeWorker::devicePowered, this, &VxBridgeModel::devicePowered);
    connect(worker, &VxBridgeWorker::startProgress, this, &VxBridgeModel::startProgress);
    connect(worker, &VxBridgeWorker::stopProgress, this, &VxBridgeModel::stopProgress);
    connect(worker, &VxBridgeWorker::version, this, &VxBridgeModel::version);

    m_worker_thread.start();
}

VxBridgeModel::~VxBridgeModel()
{
    // A slot that is already running is finished first; requests still waiting in the queue are
    // not run. The wait is needed because a QThread must not be destroyed while it runs.
    m_worker_thread.quit();
    m_worker_thread.wait();
}

void VxBridgeModel::initVxBridgeLibrary()
{
    emit initVxBridgeLibraryMsg();
}

void VxBridgeModel::upgradeFirmware(const QString& device_name)
{
    emit upgradeFirmwareMsg(device_name);
}

void VxBridgeModel::togglePower(const QString& device_name, uint voltage_mv)
{
    emit togglePowerMsg(device_name, voltage_mv);
}

void VxBridgeModel::setVoltage(const QString& device_name, uint voltage_mv)
{
    emit setVoltageMsg(device_name, voltage_mv);
}

void VxBridgeModel::startPowerMonitor(const QString& device_name)
{
    emit startPowerMonitorMsg(device_name);
}

void VxBridgeModel::stopPowerMonitor(const QString& device_name, const QString& origin)
{
    emit stopPowerMonitorMsg(device_name, origin);
}

void VxBridgeModel::getVersion()
{
    emit getVersionMsg();
}

} // namespace VxBridgeModel
} // namespace Vexmor
