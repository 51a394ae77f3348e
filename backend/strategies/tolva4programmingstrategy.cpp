/*
 * Drives OpenOCD through requests that take several steps: a connect finished by a bank report, an
 * un-protect in place of an erase, and a program followed by a new session. Output lines enter at
 * handleOpenOCD_Output, which picks the handling by the worker's m_state. What must follow a later
 * line is kept in a stored function, and what must follow a session change in a one-shot signal
 * connection. A restart runs through restartSession, the queued onRestartRequested, the disconnect
 * and, where wanted, reconnect. Target data is written through the worker's updateSharedProbe.
 */
#include "backend/strategies/tolva4programmingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/strategies/onceconnection.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QMetaType>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::FlashBank;
using Model::OperationStatus;
using Model::ProbeItem;
using Model::Target;
using Model::VxpDeviceConfig;

const QString Tolva4ProgrammingStrategy::Tag = QStringLiteral("[Tolva4ProgrammingStrategy]");

namespace {

const QString ProtectionOpen = QStringLiteral("Open");
const QString ProtectionProtected = QStringLiteral("Protected");
const QLatin1String DetectBanksCmd("detect_banks\n");
const QLatin1String UnprotectTargetCmd("unprotect_target\n");
constexpr int LedOperationSucceeded = 2;

// The fixed patterns are plain texts: a text search is what their regular
// expressions would do, at a fraction of the cost on every progress line.
bool isStatusOk(QString const& line)
{
    return line.startsWith(QLatin1String("vxp status: OK"));
}

bool isStatusError(QString const& line)
{
    return line.startsWith(QLatin1String("vxp status: ERROR"));
}

// "A", "A or B", "A or B, C": the platforms a series belongs to, for the user.
QString platformsText(QStringList platforms)
{
    platforms.removeDuplicates();
    // value() yields an empty string for an empty list, where at() would read out of range.
    QString text = platforms.value(0);
    if (platforms.size() > 1) {
        text += Tolva4ProgrammingStrategy::tr(" or ");
        for (int i = 1; i < platforms.size(); ++i)
            text += platforms.at(i) + QStringLiteral(", ");
        // Every name after the first adds ", ", so A, B and C give "A or B, C, " here, and the
        // last two characters are cut off.
        text.chop(2);
    }
    return text;
}

} // namespace

Tolva4ProgrammingStrategy::Tolva4ProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<ProbeItem> probe,
                                                     QString const& data_file)
    : BaseProgrammingStrategy(worker, std::move(probe), data_file)
{
    // Qt needs the type registered under this spelled-out name to copy it as an argument of a
    // queued signal.
    qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");
    // Queued, so that the handling of the current output line returns before the session is taken
    // down. The state can change in between, which is why the slot checks it again.
    connect(this, &BaseProgrammingStrategy::disconnectFromOpenOcdIntMsg, this,
            &Tolva4ProgrammingStrategy::onRestartRequested, Qt::QueuedConnection);
    // Emitted only once the session is down, from the restart's own event:
    // connecting at once leaves no moment in which a request could find the
    // session gone but this strategy still waiting to reconnect.
    connect(this, &Tolva4ProgrammingStrategy::connectToOpenOcdIntMsg, worker, &OocdProxyWorker::connectToOpenOcd,
            Qt::DirectConnection);
    // Counts as open until the connect output warns of protection; a successful un-protect sets it
    // back to open.
    setTargetParam(Target::Param::ProtectionState, ProtectionOpen);
}

Tolva4ProgrammingStrategy::~Tolva4ProgrammingStrategy() = default;

// Subclasses override this to reach their own configuration: the name is a key both for the target
// configuration and for the list of series that checkPlatform accepts.
QString Tolva4ProgrammingStrategy::getDefaultDie()
{
    return QStringLiteral("Tolva4Mxx");
}

bool Tolva4ProgrammingStrategy::isChipProtected()
{
    return m_probe_p->getCurrentTarget()->isProtected();
}

void Tolva4ProgrammingStrategy::configureVoltageParam(QStringList& params)
{
    // Without voltage control the list stays as it is. Otherwise a CurrentVoltage of 3300 adds
    // "set VOLTAGE 3300".
    if (!m_probe_p->getParam(ProbeItem::Param::VoltageControlSupported).toBool())
        return;
    const uint millivolts = m_probe_p->getParam(ProbeItem::Param::CurrentVoltage).toUInt();
    params << DashC << QStringLiteral("set VOLTAGE %1").arg(millivolts);
}

// Must be called after the list from getOpenOCDConnectionParams has been added, because that list
// sets the same variable to 1 and the later 2 has to replace it.
void Tolva4ProgrammingStrategy::configureAcquireInPowerCycleParam(QStringList& params)
{
    if (m_probe_p->getCurrentTarget()->getParam(Target::Param::ProgrammingMode).toString() != QLatin1String("PowerCycle"))
        return;
    params << DashC << QStringLiteral("set TOLVA4_USE_ACQUIRE 2");
    emit m_worker_p->oocdLogMessage(tr("Info : ** Connecting to target device in Power Cycle mode..."));
}

QStringList Tolva4ProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    qDebug() << Tag << ">> getOpenOCDConnectionParams()";
    QStringList params = BaseProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    const QString arch = m_probe_p->getCurrentTargetArch();
    qDebug() << Tag << "Target Architecture:" << arch;

    // A kit gets no TARGET_CONFIG from here. For other probes a target without a series is looked
    // up under "NA".
    if (!m_probe_p->isKit()) {
        const QSharedPointer<Target> target = m_probe_p->getCurrentTarget();
        const QString series = target->hasParam(Target::Param::DeviceSeries)
                                   ? target->getParam(Target::Param::DeviceSeries).toString()
                                   : QStringLiteral("NA");
        const QString die = getDefaultDie();
        const auto config = VxpDeviceConfig::instance();
        const QString tcl_config =
            config->hasTargetTclConfig(arch, die, series) ? config->getTargetTclConfig(arch, die, series) : QString();
        emit m_worker_p->oocdLogMessage(QStringLiteral("** Target-config: ") + tcl_config);
        // A missing configuration is only logged. The method does not stop: the argument below is
        // still added, with an empty value.
        if (tcl_config.isEmpty()) {
            qCritical() << Tag << "Target configuration was not found";
            qDebug() << Tag
                     << "Please, check if JSON file 'vxpconfig.cfg' is updated with the new "
                        "target architecture name under the entry 'TargetArchs'";
        }
        params << DashC << QStringLiteral("set TARGET_CONFIG ") + Tcl::quoted(tcl_config);
    }
    params << DashC << QStringLiteral("set TOLVA4_USE_ACQUIRE 1");

    // Whatever an earlier session left armed belongs to it.
    m_mpn.clear();
    // These fields do not survive the building of new connect arguments, so work that has to
    // follow a reconnect hangs on the worker's connected signal instead.
    m_awaiting_banks = false;
    m_after_program_hook = nullptr;
    m_unprotect_step = nullptr;
    qDebug() << Tag << "<< getOpenOCDConnectionParams()";
    return params;
}

void Tolva4ProgrammingStrategy::eraseDevice()
{
    if (!isChipProtected()) {
        BaseProgrammingStrategy::eraseDevice();
        return;
    }
    OocdProxyWorker* const worker = m_worker_p;
    // The un-protect runs as an erase: requests meanwhile are told that an
    // operation is in progress, and a disconnect or abort answers it.
    worker->m_state = State::EraseInProgress;
    // Stored before the command is sent, so that it is in place when the answer arrives.
    // handleProtectedLine calls it with the outcome. Success is reported only after the session
    // has been restarted and is connected again, while failure returns to Connected at once.
    m_unprotect_step = [this, worker](bool unprotected) {
        if (!unprotected) {
            worker->m_state = State::Connected;
            emit worker->status(OperationStatus::Failed, tr("Could not un-protect Tolva 4 target"),
                                ErrorCode::OperationFailed);
            return;
        }
        emit worker->status(OperationStatus::Started, tr("Unprotecting Tolva 4 device"), ErrorCode::NoError);
        restartSession([](State state) { return state == State::EraseInProgress; }, [this, worker] {
            reconnect([worker] {
                const QString done = tr("Tolva 4 target was unprotected successfully");
                emit worker->status(OperationStatus::Succeeded, done, ErrorCode::NoError);
                emit worker->oocdLogMessage(done);
            });
        });
    };
    // If the command cannot be sent, no answer line will come to run the step, so it is run here
    // as failed. The member is cleared by hand because a moved-from std::function is in an
    // unspecified state.
    if (!worker->sendCommand(UnprotectTargetCmd)) {
        auto step = std::move(m_unprotect_step);
        m_unprotect_step = nullptr;
        step(false);
    }
}

void Tolva4ProgrammingStrategy::handleOpenOCD_Output(QString const& line)
{
    OocdProxyWorker* const worker = m_worker_p;
    // Keeps the state from before the line, because the handlers below may change it and the later
    // checks are about the state in which the line arrived.
    const State before = worker->m_state;
    const bool status_ok = isStatusOk(line);

    if (before == State::Connecting && handleConnectingLine(line, status_ok))
        return;
    // The cheap prefix test keeps the regular expressions away from ordinary lines. A handled line
    // still goes on to the base handler.
    if ((line.startsWith(QLatin1String("** Chip un-protected")) || line.startsWith(QLatin1String("Error: Chip un-protect"))) &&
        isChipProtected())
        handleProtectedLine(line);
    if (handleBankLine(line))
        return;

    if (before == State::ProgramInProgress) {
        if (line.contains(QLatin1String("Chip protection will take effect after Reset"))) {
            // OpenOCD prints this notice ahead of the final status, so the restart is only
            // prepared here and starts with the success line. The restart is dropped if the
            // program state has been left by then.
            m_after_program_hook = [this, worker] {
                restartSession([](State state) { return state == State::ProgramInProgress; }, [this, worker] {
                    reconnect([worker] {
                        worker->m_state = State::Connected;
                        emit worker->status(OperationStatus::Succeeded, tr("Device programmed successfully"),
                                            ErrorCode::NoError);
                        worker->sendCommand(
                            QString(OocdProxyWorker::OocdLedControlCmd).arg(LedOperationSucceeded));
                    });
                });
            };
        } else if (status_ok && m_after_program_hook) {
            // The program is reported once the device has been reconnected.
            const std::function<void()> hook = std::move(m_after_program_hook);
            m_after_program_hook = nullptr;
            hook();
            return;
        } else if (isStatusError(line)) {
            // A failed program has nothing to reconnect for.
            m_after_program_hook = nullptr;
        }
    }

    // Copied now because the member may be gone after the next call. The part number is announced
    // again after a success outside connecting; during a connect the reaction to the connected
    // signal does that.
    const QString mpn = m_mpn;
    BaseProgrammingStrategy::handleOpenOCD_Output(line);
    // A failed connect has released this strategy inside the base handler:
    // from here on only the worker and local values.
    if (status_ok && before != State::Connecting && worker->m_state != State::Connecting && !mpn.isEmpty())
        emit worker->detectedMpn(mpn);
}

// Returns true when the line needs no further handling by the caller, either because it has
// already gone to the base handler or because it is held back. The order of the tests matters: a
// success on a protected chip must be caught before the general success case, which asks for the
// banks.
bool Tolva4ProgrammingStrategy::handleConnectingLine(QString const& line, bool status_ok)
{
    static const QRegularExpression AcquiredExpr(QStringLiteral("^\\*\\*\\sDevice acquired successfully"));
    static const QRegularExpression ProtectedExpr(QStringLiteral("Warn:\\sChip protection state is PROTECTED"));
    static const QRegularExpression FamilyExpr(QStringLiteral("^\\*\\*\\sDetected Family:\\s(.+)\\/?.*"));
    static const QRegularExpression DeviceExpr(QStringLiteral("^\\*\\*\\sDetected Device:\\s(.+)"));

    OocdProxyWorker* const worker = m_worker_p;
    if (AcquiredExpr.match(line).hasMatch()) {
        // The acquire line opens a new device report, so banks from an earlier session are dropped
        // here.
        m_detected_banks.clear();
    } else if (ProtectedExpr.match(line).hasMatch()) {
        qDebug() << Tag << "Detected chip in protected state";
        setTargetParam(Target::Param::ProtectionState, ProtectionProtected);
    } else if (status_ok && isChipProtected()) {
        completeProtectedConnect(line);
        return true;
    } else if (status_ok) {
        // The connect completes with the bank report that this asks for.
        if (worker->sendCommand(DetectBanksCmd)) {
            // The success line is logged but kept from the base handler, so the connect stays open
            // until the bank report arrives. If the command could not be sent, the line goes to
            // the base handler like any other.
            m_awaiting_banks = true;
            emit worker->oocdLogMessage(line);
            return true;
        }
    } else if (const QRegularExpressionMatch family = FamilyExpr.match(line); family.hasMatch()) {
        checkPlatform(family.captured(1));
    } else if (const QRegularExpressionMatch device = DeviceExpr.match(line); device.hasMatch()) {
        m_mpn = device.captured(1);
        qDebug() << Tag << "Detected MPN:" << m_mpn;
        const QString mpn = m_mpn;
        // A repeated device line replaces the waiting reaction, so the connected signal announces
        // the part number once, with the latest value.
        QObject::disconnect(m_mpn_reaction);
        m_mpn_reaction = connectOnce(worker, &OocdProxyWorker::connected, this,
                                     [worker, mpn] { emit worker->detectedMpn(mpn); });
    }
    return false;
}

void Tolva4ProgrammingStrategy::handleProtectedLine(QString const& line)
{
    static const QRegularExpression UnprotectedExpr(QStringLiteral("^\\*\\* Chip un-protected successfully \\*\\*"));
    static const QRegularExpression UnprotectFailedExpr(QStringLiteral("^Error: Chip un-protect failed"));

    bool unprotected = false;
    if (UnprotectedExpr.match(line).hasMatch()) {
        // Set before the stored step runs, so that the reconnect it starts treats the chip as open
        // and asks for its banks, unless the output warns of protection again.
        setTargetParam(Target::Param::ProtectionState, ProtectionOpen);
        emit m_worker_p->status(OperationStatus::Succeeded, tr("Chip un-protected successfully"), ErrorCode::NoError);
        unprotected = true;
    } else if (UnprotectFailedExpr.match(line).hasMatch()) {
        emit m_worker_p->status(OperationStatus::Failed, tr("Chip un-protect failed"), ErrorCode::OperationFailed);
    } else {
        // A line with the right beginning but neither full text leaves the stored step waiting for
        // the real answer.
        return;
    }
    // The step exists only when eraseDevice asked for the un-protect; otherwise the new state and
    // the message are all that happens.
    if (m_unprotect_step) {
        const std::function<void(bool)> step = std::move(m_unprotect_step);
        m_unprotect_step = nullptr;
        step(unprotected);
    }
}

bool Tolva4ProgrammingStrategy::handleBankLine(QString const& line)
{
    static const QRegularExpression BankLineExpr(QStringLiteral(
        "^#(\\d+)\\s:\\s([\\w\\W]+)\\s\\((?!virtual)\\w+\\)\\sat\\s(0x[\\d\\w]+),\\ssize\\s(0x[\\d\\w]+),\\s.+"));

    if (line.startsWith(QLatin1Char('#'))) {
        const QRegularExpressionMatch bank = BankLineExpr.match(line);
        if (bank.hasMatch()) {
            qDebug() << Tag << "bank_index:" << bank.captured(1) << "bank_name:" << bank.captured(2)
                     << "bank_addr:" << bank.captured(3) << "bank_size:" << bank.captured(4);
            try {
                m_detected_banks.append(FlashBank(bank.captured(1), bank.captured(2), bank.captured(3), bank.captured(4)));
            } catch (const Exception& e) {
                qWarning().noquote() << Tag << "Skipped flash bank line:" << line << "-" << e.message;
                emit m_worker_p->oocdLogMessage(tr("Warn : Skipped a flash bank that could not be read: %1").arg(line));
            }
        }
        // Bank lines, readable or not, still go to the base handler; only the summary line below
        // can end the handling early.
        return false;
    }
    if (!line.contains(QLatin1String("Flash banks detected")))
        return false;
    setTargetParam(Target::Param::FlashBanks, QVariant::fromValue(m_detected_banks));
    // The banks are stored whenever a summary line comes, but it completes a connect only if that
    // connect asked for it. Clearing the flag afterwards keeps a second summary from completing it
    // twice.
    if (!m_awaiting_banks || m_worker_p->m_state != State::Connecting)
        return false;
    m_awaiting_banks = false;
    completeConnectWithBanks(line);
    return true;
}

void Tolva4ProgrammingStrategy::checkPlatform(QString const& family)
{
    m_worker_p->updateSharedProbe([family](ProbeItem& probe) { probe.getCurrentTarget()->initDieFeatures(family); });
    qDebug() << Tag << "Detected series:" << family;
    const QString arch = m_probe_p->getCurrentTarget()->archName;
    const QStringList allowed = VxpDeviceConfig::instance()->getDeviceSeries(arch, getDefaultDie());
    // Dropped before the comparison, so that a family that is accepted now leaves no earlier
    // rejection waiting.
    QObject::disconnect(m_platform_reaction);
    if (allowed.contains(family))
        return;

    OocdProxyWorker* const worker = m_worker_p;
    // Acted on once the connection is up, so that OpenOCD is shut down
    // through the session.
    m_platform_reaction = connectOnce(worker, &OocdProxyWorker::connected, this, [this, worker, family] {
        // Accepts every state with a session, since an operation may have begun between the
        // connected signal and the queued restart.
        const auto session_up = [](State state) { return state != State::NotConnected && state != State::Connecting; };
        restartSession(session_up, [worker, family] {
            // No reconnect follows here: the worker is put into its disconnected state first, and
            // then the user is told which platforms would have fitted.
            worker->goToDisconnectedState(true);
            emit worker->disconnected();
            const QString expected = platformsText(VxpDeviceConfig::instance()->getAllPlatformsBySeries(family));
            emit worker->status(OperationStatus::Failed, tr("Error: Invalid platform chosen, expected: %1").arg(expected),
                                ErrorCode::InvalidInput);
        });
    });
}

void Tolva4ProgrammingStrategy::completeProtectedConnect(QString const& line)
{
    OocdProxyWorker* const worker = m_worker_p;
    BaseProgrammingStrategy::handleOpenOCD_Output(line);
    const QString stars = QStringLiteral("Warn : ***************************************************************");
    emit worker->oocdLogMessage(stars);
    emit worker->oocdLogMessage(tr("Warn : * Tolva 4 device is in PROTECTED mode."));
    emit worker->oocdLogMessage(tr("Warn : * Press Erase Device to clear protection. All data will be lost!"));
    emit worker->oocdLogMessage(stars);
    // Erase stays out of this list because on a protected chip eraseDevice runs the un-protect.
    emit worker->disableButtons({QStringLiteral("program"), QStringLiteral("read"), QStringLiteral("verify")});
}

void Tolva4ProgrammingStrategy::completeConnectWithBanks(QString const& line)
{
    BaseProgrammingStrategy::handleOpenOCD_Output(line);
    // Stands in for the success line that handleConnectingLine held back, now that the banks are
    // stored.
    handleConnectOutput(QStringLiteral("vxp status: OK"));
}

void Tolva4ProgrammingStrategy::restartSession(const std::function<bool(State)>& still_wanted,
                                               const std::function<void()>& then)
{
    // Only one restart reaction is kept, so a newer request replaces the older one. It is
    // connected before the request goes out, so that it is ready when the disconnect is reported.
    QObject::disconnect(m_restart_reaction);
    m_restart_wanted = still_wanted;
    m_restart_reaction = connectOnce(this, &BaseProgrammingStrategy::disconnectedFromOpenOCD, this, then);
    emit disconnectFromOpenOcdIntMsg();
}

void Tolva4ProgrammingStrategy::onRestartRequested()
{
    // A disconnect, an abort or the loss of OpenOCD since the restart was
    // asked for has ended the flow (and may have released this strategy).
    if (!m_restart_wanted || !m_restart_wanted(m_worker_p->m_state)) {
        qDebug() << Tag << "Session changed before its restart; the restart is dropped";
        // Left connected, the reaction would run at the next ordinary disconnect and continue a
        // flow that has ended.
        QObject::disconnect(m_restart_reaction);
        m_restart_wanted = nullptr;
        return;
    }
    // Cleared before the disconnect rather than after it, so that a condition set by a restart
    // requested during the disconnect is not wiped.
    m_restart_wanted = nullptr;
    disconnectFromOpenOcdInternal();
}

void Tolva4ProgrammingStrategy::reconnect(const std::function<void()>& then)
{
    // Connected before the request is emitted: the request is a direct call, so the connected
    // signal could otherwise fire before anyone listens.
    connectOnce(m_worker_p, &OocdProxyWorker::connected, this, then);
    emit connectToOpenOcdIntMsg(m_probe_p, m_data_file);
}

void Tolva4ProgrammingStrategy::setTargetParam(Target::Param param, const QVariant& value)
{
    // The parameter and its value are captured by copy, so the change does not depend on the
    // caller's argument staying alive.
    m_worker_p->updateSharedProbe(
        [param, value](ProbeItem& probe) { probe.getCurrentTarget()->setParam(param, value); });
}

} // namespace VxpModel
} // namespace Vexmor
