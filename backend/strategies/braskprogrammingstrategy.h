#pragma once

#include "backend/strategies/baseprogrammingstrategy.h"
#include "model/flashbank.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/target.h"

#include <QList>
#include <QMetaObject>
#include <QRegularExpressionMatch>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <type_traits>

namespace Vexmor {
namespace VxpModel {

class OocdCommandLine;
class OocdOneShotRun;

// The common base of the families on the Brask platform (Tolva 61/62/63,
// Tolva 64, the Dorvik line). Before OpenOCD starts, a one-shot run reads
// the device's die, series and removed cores unless a kit names the die; the
// die picks the target configuration. While connecting, OpenOCD's bank
// report becomes the target's flash banks, published on the connect's status
// line together with a part-number request; the scripts' warnings that the
// device does not match the configuration reach the user as errors.
//
// Abstract: the factory creates only the families derived from it.
class BraskProgrammingStrategy : public BaseProgrammingStrategy
{
    Q_OBJECT

public:
    BraskProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                             QString const& data_file);
    ~BraskProgrammingStrategy() override = 0;

    // May throw Exception from the die detection: the connect then fails
    // before OpenOCD starts.
    QStringList getOpenOCDConnectionParams(QString const& data_file) override;
    void handleOpenOCD_Output(QString const& line) override;

    // On a JTAG connection with a scanned chain: TARGET_POSITION (when a
    // device of the chain is selected) and JTAG_CHAIN. Throws Exception
    // (InvalidInput) for a selected device whose name cannot stand between
    // TCL braces.
    void configureJtagChain(QSharedPointer<Model::ProbeItem> probe, QStringList& list);
    // The die read from the device by a one-shot OpenOCD run; the series and
    // the removed cores go into the current target. Throws Exception on
    // every failure, with the log lines already written.
    QString detectTargetDie(QSharedPointer<Model::ProbeItem> probe);

    static const QString Tag;

protected:
    // The die of this connection: the kit's own, else detected and stored.
    QString connectionDie(const QString& arch);
    // Writes a detected value into the target of the architecture, in the
    // worker's probe at once and in the window's before the next signal.
    void publishTargetParam(const QString& arch, Model::Target::Param param, const QVariant& value);

    // The arguments every one-shot run starts with: scripts directory,
    // installation directories, probe identity, transport, soft reset and
    // no eFuse programming.
    static OocdCommandLine oneShotHead(const Model::ProbeItem& probe, const Model::InterfaceDesc& interface);
    // The probe script of the platform; throws (ConnectionFailed), after
    // its log lines, when the configuration has none.
    QString oneShotProbeConfig(const QString& platform, const QString& tag);
    // Starts the run; throws (OpenOcdStartFailed) when OpenOCD does not start.
    void startOneShot(OocdOneShotRun& run, const QStringList& args, const QString& platform);

    // True once the worker has dropped this strategy: the worker cuts every
    // connection from itself to a strategy it releases, this one included.
    // A queued step of a chain that finds it set does nothing.
    bool isDropped() const { return !m_worker_link; }

    // Connects the reaction to the signal for its first emission only; a
    // reaction that returns bool stays until it returns true (it has found
    // the emission it waits for). The connection belongs to this strategy:
    // a reaction to the worker that has not fired is cut off once the worker
    // drops the strategy, and every reaction goes with the strategy. Returns
    // the connection, for a caller that drops the reaction itself.
    template <typename Sender, typename SignalOwner, typename... Args, typename Reaction>
    QMetaObject::Connection connectOnce(Sender* sender, void (SignalOwner::*signal)(Args...), Reaction reaction)
    {
        auto handle = std::make_shared<QMetaObject::Connection>();
        *handle = connect(
            sender, signal, this,
            [handle, reaction](Args... args) {
                if constexpr (std::is_same<decltype(reaction(args...)), bool>::value) {
                    if (reaction(args...))
                        QObject::disconnect(*handle);
                } else {
                    QObject::disconnect(*handle);
                    reaction(args...);
                }
            },
            Qt::DirectConnection);
        return *handle;
    }

    QList<Model::FlashBank> m_detected_banks;
    QString m_target_tcl_config;

private:
    void collectBankLine(const QRegularExpressionMatch& bank, QString const& line);

    QMetaObject::Connection m_worker_link;
};

} // namespace VxpModel
} // namespace Vexmor
