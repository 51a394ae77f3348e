#pragma once

#include "backend/oocdproxyworker.h"
#include "backend/strategies/baseprogrammingstrategy.h"
#include "model/flashbank.h"
#include "model/probeitem.h"
#include "model/target.h"

#include <QList>
#include <QMetaObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace Vexmor {
namespace VxpModel {

// The strategy of the Tolva 4 line and the base of its variants: the target
// script and acquire mode on OpenOCD's command line, the chip-protection
// model (a protected chip connects with program, read and verify locked, an
// erase un-protects it and reconnects, a program that turns protection on
// reconnects before it reports), the bank report of "detect_banks", the check
// that the reported series belongs to the chosen platform, and the part number.
//
// A connect of an open chip completes only once the bank report is in, so
// the window gets one `connected` with the banks already in the probe.
// Multi-step flows are one-shot reactions owned by this object: a step not
// yet run dies with it. The restart between two steps runs as one event
// (disconnect and reconnect together), and only while the worker is still in
// the state the flow left it in; meanwhile requests get the worker's answer
// for a busy or connecting session.
class Tolva4ProgrammingStrategy : public BaseProgrammingStrategy
{
    Q_OBJECT

public:
    Tolva4ProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                              QString const& data_file);
    ~Tolva4ProgrammingStrategy() override;

    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void eraseDevice() override;
    void handleOpenOCD_Output(QString const& line) override;

    // The die under which the device configuration keeps the family's
    // target script and device series.
    virtual QString getDefaultDie();

    bool isChipProtected();
    // "-c", "set VOLTAGE <mV>" when the probe controls the target voltage.
    void configureVoltageParam(QStringList& params);
    // "-c", "set TOLVA4_USE_ACQUIRE 2" when the target is programmed in
    // power-cycle mode.
    void configureAcquireInPowerCycleParam(QStringList& params);

    static const QString Tag;

signals:
    void connectToOpenOcdIntMsg(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString data_file);

private slots:
    void onRestartRequested();

private:
    using State = OocdProxyWorker::State;

    bool handleConnectingLine(QString const& line, bool status_ok);
    void handleProtectedLine(QString const& line);
    // True when the bank report has completed the connect.
    bool handleBankLine(QString const& line);
    void checkPlatform(QString const& family);
    void completeProtectedConnect(QString const& line);
    void completeConnectWithBanks(QString const& line);
    // Ends the session and, once it is down, runs `then`; only while the
    // worker's state still passes `still_wanted` when the restart's turn comes.
    void restartSession(const std::function<bool(State)>& still_wanted, const std::function<void()>& then);
    // Connects again with this strategy's probe and data file; `then` runs
    // on the connection's `connected`. Nothing of this object is touched
    // after the reconnect has started: a failed connect releases it.
    void reconnect(const std::function<void()>& then);
    void setTargetParam(Model::Target::Param param, const QVariant& value);

    QList<Model::FlashBank> m_detected_banks;
    std::function<void()> m_after_program_hook;
    QString m_mpn;
    // The rest of an un-protect, told whether the chip reported success.
    std::function<void(bool)> m_unprotect_step;
    // An open chip's connect waits for the bank report of "detect_banks".
    bool m_awaiting_banks = false;
    std::function<bool(State)> m_restart_wanted;
    QMetaObject::Connection m_restart_reaction;
    QMetaObject::Connection m_mpn_reaction;
    QMetaObject::Connection m_platform_reaction;
};

} // namespace VxpModel
} // namespace Vexmor
