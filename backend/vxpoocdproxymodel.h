#pragma once

#include "backend/ivxpmodelapi.h"
#include "model/programmeroptionsmodel.h"

#include <QThread>

namespace Vexmor {
namespace VxpModel {

// The back end's front object, on the GUI thread. It owns the worker's
// thread and, on it, the worker (OocdProxyWorker): each request only emits
// its "Msg" signal, which reaches the worker queued, and each signal of the
// worker is relayed, queued, to the front's signal of the same meaning: all of
// them through one queue to the GUI thread (GuiThreadQueue), so they arrive in
// the order the worker emitted them, one front signal per worker signal,
// however many a burst of OpenOCD's output holds. The front keeps no pointer
// to the worker and never blocks, except in its destructor, which waits for
// the worker's thread to end.
class VxpOocdProxyModel : public IVxpModelApi
{
    Q_OBJECT

public:
    // The options go on to the worker and must outlive the front. Registers
    // the meta-types the back end's signals carry and those the settings
    // keep (the per-device verify regions with their stream operators).
    explicit VxpOocdProxyModel(Model::ProgrammerOptionsModel& options);
    ~VxpOocdProxyModel() override;

    void initialize() override;
    void connectToBackend(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString const& data_file) override;
    void disconnectFromBackend() override;
    void scanJtagChain(QSharedPointer<Vexmor::Model::ProbeItem> probe_p) override;
    void programDevice(QString const& pgm_file, qint64 offset) override;
    void eraseDevice() override;
    void verifyDevice(QString const& pgm_file, qint64 offset,
                      QList<Vexmor::Model::FlashBank> const& flash_banks) override;
    void readDevice(QString const& out_file) override;
    void abort() override;
    void resetDevice() override;
    void getVersion() override;
    void confirmOperation(bool allow) override;

    // Registers the meta-types under the names the queued connections and
    // the settings use; safe to call more than once.
    static void registerMetaTypes();

signals:
    void initializeMsg();
    void connectToOpenOCDMsg(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString data_file);
    void disconnectMsg();
    void scanJtagChainMsg(QSharedPointer<Vexmor::Model::ProbeItem> probe_p);
    void programDeviceMsg(QString pgm_file, qlonglong offset);
    void eraseDeviceMsg();
    void verifyDeviceMsg(QString pgm_file, qlonglong offset, QList<Vexmor::Model::FlashBank> flash_banks);
    void readDeviceMsg(QString out_file);
    void abortMsg();
    void resetDeviceMsg();
    void getVersionMsg();
    void confirmOperationMsg(bool allow);

private:
    QThread m_worker_thread;
};

} // namespace VxpModel
} // namespace Vexmor
