#pragma once

#include "backend/strategies/braskprogrammingstrategy.h"
#include "model/flashbank.h"
#include "model/probeitem.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace Vexmor {
namespace VxpModel {

// The strategy of the Tolva 61/62/63 devices. On top of the Brask part of
// the command line: the cores the die lacks are switched off, the JTAG chain
// is described, and when the user programs the external memory its bank
// layout is passed to OpenOCD, read from the programming image or, when the
// image gives none, from the device by a one-shot run.
//
// An erase with external memory reconnects to erase with the layout the
// device reports, then reconnects with the programming file again and
// reports the erase's outcome once more.
class Tolva6ProgrammingStrategy : public BraskProgrammingStrategy
{
    Q_OBJECT

public:
    Tolva6ProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                              QString const& data_file);
    ~Tolva6ProgrammingStrategy() override;

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void eraseDevice() override;

    // The external-memory banks the device reports. Throws Exception:
    // OperationFailed when OpenOCD fails or reports none (the connect goes on
    // without them), other codes when the run cannot be made at all.
    QList<Model::FlashBank> detectXQIFRegions(QSharedPointer<Model::ProbeItem> probe, QString const& targetConfig);

    static const QString Tag;

signals:
    // Asks the worker to connect again, keeping this strategy.
    void connectToOpenOcdIntMsg(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString data_file);

private slots:
    void onDisconnectRequest();

private:
    void appendCorePair(QStringList& list) const;
    void appendExternalMemoryBanks(QString const& data_file, QStringList& list);
    QList<Model::FlashBank> banksFromImage(QString const& data_file);
    // Closes the session, connects again with the data file and runs
    // when_connected once connected.
    void reconnect(const QString& data_file, const std::function<void()>& when_connected);

    // The erase chain's reaction to the end of its session, until it fires.
    QMetaObject::Connection m_restart_step;
};

} // namespace VxpModel
} // namespace Vexmor
