/*
 * Runs OocdProxyWorker on a thread of its own and talks to it only through signals. A request
 * method emits a signal that the constructor has connected to a worker slot; as the worker lives
 * on m_worker_thread, the call is queued and the method returns at once. Results come back through
 * relay(), which posts them to GuiThreadQueue. Construction goes in order from meta-types to
 * worker, connections and thread start, and the destructor ends the thread, whose finished signal
 * disposes of the worker.
 */
#include "backend/vxpoocdproxymodel.h"

#include "backend/guithreadqueue.h"
#include "backend/oocdproxyworker.h"
#include "model/flashbank.h"
#include "model/jtagtarget.h"
#include "model/vxmodelmetatypes.h"

#include <QDebug>
#include <QMetaType>
#include <QPointer>

namespace Vexmor {
namespace VxpModel {

using Model::DeviceFlashBankMap;
using Model::ErrorCode;
using Model::FlashBank;
using Model::JtagTarget;
using Model::OperationStatus;
using Model::ProbeItem;

namespace {

template <typename T>
void registerOnce(const char* name)
{
    // A name that is already known is left as it is, so repeated calls register nothing new.
    if (QMetaType::type(name) == QMetaType::UnknownType)
        qRegisterMetaType<T>(name);
}

// Relays a worker signal to the front's signal of the same meaning, on the
// front's thread and in the order the worker emitted them: the worker's
// thread only appends it to the GUI thread's queue, which delivers a burst of
// output lines in a few events instead of one each.
template <typename... From, typename... To>
void relay(OocdProxyWorker* worker, void (OocdProxyWorker::*from)(From...), IVxpModelApi* front,
           void (IVxpModelApi::*to)(To...))
{
    // A posted closure may run after the front has been destroyed; the QPointer is null by then
    // and the signal is dropped.
    const QPointer<IVxpModelApi> front_p(front);
    QObject::connect(
        worker, from, worker,
        [front_p, to](From... args) {
            // Runs directly on the emitting thread, before the worker's emit returns, so the order
            // in the queue is the order of emission. The arguments are copied into the closure
            // because the emitter's own may be gone when the GUI thread gets to it.
            GuiThreadQueue::post([front_p, to, args...]() {
                if (front_p)
                    (front_p.data()->*to)(args...);
            });
        },
        Qt::DirectConnection);
}

} // namespace

// Queued connections look up argument types by name, so each string has to be spelled as in the
// signal declarations, namespaces included.
void VxpOocdProxyModel::registerMetaTypes()
{
    Model::registerModelMetaTypes();
    registerOnce<ErrorCode>("Vexmor::Model::ErrorCode");
    registerOnce<OperationStatus>("Vexmor::Model::OperationStatus");
    registerOnce<JtagTarget>("Vexmor::Model::JtagTarget");
    registerOnce<QList<JtagTarget>>("QList<Vexmor::Model::JtagTarget>");
    registerOnce<FlashBank>("Vexmor::Model::FlashBank");
    registerOnce<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");
    registerOnce<QList<FlashBank>>("QList<Vexmor::Model::FlashBank>");
    // The program settings keep their per-device verify regions in the
    // application settings in this form.
    static const char* const MapName = "QMap<QString,QList<Vexmor::Model::FlashBank> >";
    registerOnce<DeviceFlashBankMap>(MapName);
    // QSettings saves such a value through QDataStream and needs these operators for it. Both
    // registrations share MapName, so the type and its operators cannot end up under different
    // names.
    qRegisterMetaTypeStreamOperators<DeviceFlashBankMap>(MapName);
}

VxpOocdProxyModel::VxpOocdProxyModel(Model::ProgrammerOptionsModel& options)
    : IVxpModelApi(nullptr)
{
    // Comes first, because a queued signal whose argument type is not registered cannot be
    // delivered.
    registerMetaTypes();

    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    auto* worker = new OocdProxyWorker(options);
    worker->moveToThread(&m_worker_thread);

    // Qt still carries out deferred deletions when a thread finishes, so the worker is destroyed
    // even though its event loop has ended.
    connect(&m_worker_thread, &QThread::finished, worker, &QObject::deleteLater);

    // These connections are of the automatic kind: emitted on the GUI thread for a receiver on
    // another one, they are queued, and the worker handles requests in the order they were made.
    connect(this, &VxpOocdProxyModel::initializeMsg, worker, &OocdProxyWorker::initialize);
    connect(this, &VxpOocdProxyModel::connectToOpenOCDMsg, worker, &OocdProxyWorker::connectToOpenOcd);
    connect(this, &VxpOocdProxyModel::disconnectMsg, worker, &OocdProxyWorker::disconnectFromOpenOcd);
    connect(this, &VxpOocdProxyModel::scanJtagChainMsg, worker, &OocdProxyWorker::scanJtagChain);
    connect(this, &VxpOocdProxyModel::programDeviceMsg, worker, &OocdProxyWorker::programDevice);
    connect(this, &VxpOocdProxyModel::eraseDeviceMsg, worker, &OocdProxyWorker::eraseDevice);
    connect(this, &VxpOocdProxyModel::verifyDeviceMsg, worker, &OocdProxyWorker::verifyDevice);
    connect(this, &VxpOocdProxyModel::readDeviceMsg, worker, &OocdProxyWorker::readDevice);
    connect(this, &VxpOocdProxyModel::abortMsg, worker, &OocdProxyWorker::abort);
    connect(this, &VxpOocdProxyModel::resetDeviceMsg, worker, &OocdProxyWorker::resetDevice);
    connect(this, &VxpOocdProxyModel::getVersionMsg, worker, &OocdProxyWorker::getVersion);
    connect(this, &VxpOocdProxyModel::confirmOperationMsg, worker, &OocdProxyWorker::confirmOperation);

    // The pairs are set by pointer, not by name: the worker's connected, for example, leaves the
    // front as backendConnected.
    relay(worker, &OocdProxyWorker::status, this, &IVxpModelApi::status);
    relay(worker, &OocdProxyWorker::oocdLogMessage, this, &IVxpModelApi::logMessage);
    relay(worker, &OocdProxyWorker::statusMessage, this, &IVxpModelApi::statusMessage);
    relay(worker, &OocdProxyWorker::initialized, this, &IVxpModelApi::initialized);
    relay(worker, &OocdProxyWorker::connected, this, &IVxpModelApi::backendConnected);
    relay(worker, &OocdProxyWorker::disconnected, this, &IVxpModelApi::backendDisconnected);
    relay(worker, &OocdProxyWorker::progress, this, &IVxpModelApi::progress);
    relay(worker, &OocdProxyWorker::startProgress, this, &IVxpModelApi::startProgress);
    relay(worker, &OocdProxyWorker::stopProgress, this, &IVxpModelApi::stopProgress);
    relay(worker, &OocdProxyWorker::devicePowered, this, &IVxpModelApi::devicePowered);
    relay(worker, &OocdProxyWorker::detectedMpn, this, &IVxpModelApi::detectedMpn);
    relay(worker, &OocdProxyWorker::jtagChainDetected, this, &IVxpModelApi::jtagChainDetected);
    relay(worker, &OocdProxyWorker::version, this, &IVxpModelApi::version);
    relay(worker, &OocdProxyWorker::disableButtons, this, &IVxpModelApi::disableButtons);
    relay(worker, &OocdProxyWorker::showWarningAndConfirm, this, &IVxpModelApi::showWarningAndConfirm);

    // Started last, so the worker can emit nothing before its relays exist.
    m_worker_thread.start(QThread::InheritPriority);
}

VxpOocdProxyModel::~VxpOocdProxyModel()
{
    // quit() takes effect only after the slot in progress has returned, and wait() blocks until
    // then. Without the wait, m_worker_thread would be destroyed while still running, which Qt
    // treats as fatal.
    m_worker_thread.quit();
    m_worker_thread.wait();
    qDebug() << "VxpOocdProxyModel object destroyed";
}

void VxpOocdProxyModel::initialize()
{
    emit initializeMsg();
}

void VxpOocdProxyModel::connectToBackend(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString const& data_file)
{
    // Only the shared pointer is copied into the queued call, so both threads then refer to the
    // same ProbeItem.
    emit connectToOpenOCDMsg(probe_p, data_file);
}

void VxpOocdProxyModel::disconnectFromBackend()
{
    emit disconnectMsg();
}

void VxpOocdProxyModel::scanJtagChain(QSharedPointer<Vexmor::Model::ProbeItem> probe_p)
{
    emit scanJtagChainMsg(probe_p);
}

void VxpOocdProxyModel::programDevice(QString const& pgm_file, qint64 offset)
{
    // qint64 and the signal's qlonglong are the same type in Qt, so the offset passes without
    // conversion.
    emit programDeviceMsg(pgm_file, offset);
}

void VxpOocdProxyModel::eraseDevice()
{
    emit eraseDeviceMsg();
}

void VxpOocdProxyModel::verifyDevice(QString const& pgm_file, qint64 offset,
                                     QList<Vexmor::Model::FlashBank> const& flash_banks)
{
    // The queued call carries its own copy of the list, independent of the caller's.
    emit verifyDeviceMsg(pgm_file, offset, flash_banks);
}

void VxpOocdProxyModel::readDevice(QString const& out_file)
{
    emit readDeviceMsg(out_file);
}

void VxpOocdProxyModel::abort()
{
    // Queued like the other requests, so the worker sees it only when its thread is back in the
    // event loop.
    emit abortMsg();
}

void VxpOocdProxyModel::resetDevice()
{
    emit resetDeviceMsg();
}

void VxpOocdProxyModel::getVersion()
{
    emit getVersionMsg();
}

void VxpOocdProxyModel::confirmOperation(bool allow)
{
    // The answer lines up behind requests already queued, so the session may have changed when it
    // arrives; WrenloProgrammingStrategy::confirmOperation checks the state for that reason.
    emit confirmOperationMsg(allow);
}

} // namespace VxpModel
} // namespace Vexmor
