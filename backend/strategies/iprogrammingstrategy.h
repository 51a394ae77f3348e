#pragma once

#include "model/flashbank.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Vexmor {
namespace VxpModel {

// What differs between device families: the family's part of OpenOCD's
// command line, the TCL commands of each operation and the reading of
// OpenOCD's output. The worker holds one strategy at a time and calls it on
// the worker thread only.
class IProgrammingStrategy : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~IProgrammingStrategy() override = default;

public slots:
    // The arguments ("-c" and a TCL command, and the like) the family adds to
    // OpenOCD's command line at connect; data_file is the programming file of
    // the connect request (possibly empty).
    virtual QStringList getOpenOCDConnectionParams(QString const& data_file) = 0;
    virtual void programDevice(QString const& pgm_file, qint64 offset) = 0;
    virtual void eraseDevice() = 0;
    virtual void verifyDevice(QString const& pgm_file, qint64 offset,
                              QList<Vexmor::Model::FlashBank> const& flash_banks) = 0;
    virtual void readDevice(QString const& out_file) = 0;
    virtual void resetDevice() = 0;
    // One line of OpenOCD's output that the worker does not keep back itself.
    virtual void handleOpenOCD_Output(QString const& line) = 0;
    // The user's answer to showWarningAndConfirm.
    virtual void confirmOperation(bool allow) = 0;
};

} // namespace VxpModel
} // namespace Vexmor
