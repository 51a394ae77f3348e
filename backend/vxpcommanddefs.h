/*
 * Turns calls on the back end into objects that can be built at one time and run at another. A
 * constructor moves the shared receiver into the base class and stores its other arguments as
 * members, since the caller's own variables may be gone by the time execute() runs. execute()
 * passes the members on unchanged and returns nothing, so checking the arguments is left to the
 * receiver.
 */
#pragma once

// The back end's commands: one per request of the main window, each holding
// its receiver and the request's arguments, each making exactly one call on
// the receiver when the executor runs it. Results arrive later as the
// receiver's signals. The answer to a confirmation question is not a
// command: the window calls IVxpModelApi::confirmOperation directly.

#include "backend/ivxpmodelapi.h"
#include "model/flashbank.h"
#include "model/ivxcommand.h"
#include "model/probeitem.h"

#include <QList>
#include <QSharedPointer>
#include <QString>

namespace Vexmor {
namespace VxpModel {

using VxpCommand = Model::VxCommand<IVxpModelApi>;

class InitializeCmd : public VxpCommand
{
public:
    // Several commands are built from the receiver alone; explicit keeps a bare pointer from
    // silently turning into one of them.
    explicit InitializeCmd(QSharedPointer<IVxpModelApi> model_p)
        : VxpCommand(std::move(model_p))
    {
    }
    void execute() override { model->initialize(); }
};

class ConnectToBackendCmd : public VxpCommand
{
public:
    // The command shares the probe, it does not copy it.
    ConnectToBackendCmd(QSharedPointer<IVxpModelApi> model_p, QSharedPointer<Model::ProbeItem> probe_p,
                        QString const& data_file)
        : VxpCommand(std::move(model_p))
        , m_probe_p(std::move(probe_p))
        , m_data_file(data_file)
    {
    }
    void execute() override { model->connectToBackend(m_probe_p, m_data_file); }

private:
    // Because the object is shared, changes made to the probe between building and running the
    // command are seen by the receiver, and the probe lives at least as long as the command.
    QSharedPointer<Model::ProbeItem> m_probe_p;
    QString m_data_file;
};

// Needs no probe: the receiver is the only thing the call depends on.
class DisconnectFromBackendCmd : public VxpCommand
{
public:
    explicit DisconnectFromBackendCmd(QSharedPointer<IVxpModelApi> model_p)
        : VxpCommand(std::move(model_p))
    {
    }
    void execute() override { model->disconnectFromBackend(); }
};

class ScanJtagChainCmd : public VxpCommand
{
public:
    ScanJtagChainCmd(QSharedPointer<IVxpModelApi> model_p, QSharedPointer<Model::ProbeItem> probe_p)
        : VxpCommand(std::move(model_p))
        , m_probe_p(std::move(probe_p))
    {
    }
    void execute() override { model->scanJtagChain(m_probe_p); }

private:
    // Shared in the same way as in ConnectToBackendCmd; no data file goes with a scan.
    QSharedPointer<Model::ProbeItem> m_probe_p;
};

class ProgramDeviceCmd : public VxpCommand
{
public:
    ProgramDeviceCmd(QSharedPointer<IVxpModelApi> model_p, QString const& pgm_file, qint64 offset)
        : VxpCommand(std::move(model_p))
        , m_pgm_file(pgm_file)
        , m_offset(offset)
    {
    }
    void execute() override { model->programDevice(m_pgm_file, m_offset); }

private:
    QString m_pgm_file;
    // Handed on as given; no range check happens in the command.
    qint64 m_offset;
};

// Running this may lead to a question instead of an erase: WrenloProgrammingStrategy holds an
// erase in the secure life cycle until confirmOperation is called.
class EraseDeviceCmd : public VxpCommand
{
public:
    explicit EraseDeviceCmd(QSharedPointer<IVxpModelApi> model_p)
        : VxpCommand(std::move(model_p))
    {
    }
    void execute() override { model->eraseDevice(); }
};

class VerifyDeviceCmd : public VxpCommand
{
public:
    VerifyDeviceCmd(QSharedPointer<IVxpModelApi> model_p, QString const& pgm_file, qint64 offset,
                    QList<Model::FlashBank> const& flash_banks)
        : VxpCommand(std::move(model_p))
        , m_pgm_file(pgm_file)
        , m_offset(offset)
        , m_flash_banks(flash_banks)
    {
    }
    void execute() override { model->verifyDevice(m_pgm_file, m_offset, m_flash_banks); }

private:
    QString m_pgm_file;
    qint64 m_offset;
    // A copy taken when the command is built, so later edits of the caller's list do not change
    // what is verified. QList shares its data until one side writes, which keeps the copy cheap.
    QList<Model::FlashBank> m_flash_banks;
};

class ReadDeviceCmd : public VxpCommand
{
public:
    ReadDeviceCmd(QSharedPointer<IVxpModelApi> model_p, QString const& out_file)
        : VxpCommand(std::move(model_p))
        , m_out_file(out_file)
    {
    }
    void execute() override { model->readDevice(m_out_file); }

private:
    QString m_out_file;
};

// With VxpOocdProxyModel as the receiver, execute() returns once the request is queued, so its
// return does not mean that the running operation has stopped.
class AbortOperationCmd : public VxpCommand
{
public:
    explicit AbortOperationCmd(QSharedPointer<IVxpModelApi> model_p)
        : VxpCommand(std::move(model_p))
    {
    }
    void execute() override { model->abort(); }
};

// Maps to the receiver's resetDevice().
class ResetChipCmd : public VxpCommand
{
public:
    explicit ResetChipCmd(QSharedPointer<IVxpModelApi> model_p)
        : VxpCommand(std::move(model_p))
    {
    }
    void execute() override { model->resetDevice(); }
};

} // namespace VxpModel
} // namespace Vexmor
