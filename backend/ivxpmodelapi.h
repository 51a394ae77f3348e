#pragma once

#include "model/flashbank.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace Vexmor {
namespace VxpModel {

// The OpenOCD back end as the main window sees it: requests that return at
// once, and results that come back later as signals, on the window's
// thread. The window holds it through a shared pointer and calls it from
// the GUI thread only.
class IVxpModelApi : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~IVxpModelApi() override = default;

public slots:
    // Starts the back end; answered by initialized().
    virtual void initialize() = 0;
    // Starts OpenOCD for the probe and its current target and opens the
    // session; data_file is the programming file then open (may be empty).
    // The probe stays the window's: the back end writes what it detects into
    // it on the window's thread, before the signal that announces it.
    virtual void connectToBackend(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString const& data_file) = 0;
    virtual void disconnectFromBackend() = 0;
    // The one-shot JTAG chain scan; answered by jtagChainDetected().
    virtual void scanJtagChain(QSharedPointer<Vexmor::Model::ProbeItem> probe_p) = 0;
    virtual void programDevice(QString const& pgm_file, qint64 offset) = 0;
    virtual void eraseDevice() = 0;
    virtual void verifyDevice(QString const& pgm_file, qint64 offset,
                              QList<Vexmor::Model::FlashBank> const& flash_banks) = 0;
    // Reads the device into an Intel HEX ("hex" suffix, any case) or
    // S-record file.
    virtual void readDevice(QString const& out_file) = 0;
    // Aborts the running operation and ends the session.
    virtual void abort() = 0;
    virtual void resetDevice() = 0;
    // Answered by version().
    virtual void getVersion() = 0;
    // The user's answer to showWarningAndConfirm().
    virtual void confirmOperation(bool allow) = 0;

signals:
    void initialized();
    void status(Vexmor::Model::OperationStatus status, QString const& message,
                Vexmor::Model::ErrorCode error_code);
    void backendConnected();
    void backendDisconnected();
    void logMessage(QString const& logmsg);
    // 0 ms keeps the message until the next one.
    void statusMessage(Vexmor::Model::StatusType type, QString const& msg, int duration = 0);
    void progress(uint percent, QString const& operation);
    // A range of 0 to 0 asks for a busy indicator.
    void startProgress(QString const& operation, uint range_from, uint range_to);
    void stopProgress(QString const& operation);
    void devicePowered(QString const& device_name, Vexmor::Model::PowerStatus status, uint voltage_mv);
    void detectedMpn(QString const& target_mpn);
    void version(QString const& version);
    void jtagChainDetected(QString const& device, Vexmor::Model::OperationStatus status);
    // By the names "erase", "program", "read" and "verify"; an empty list
    // asks for every action button to be disabled.
    void disableButtons(QStringList const& btn_names);
    void showWarningAndConfirm(QString const& message);
};

} // namespace VxpModel
} // namespace Vexmor
