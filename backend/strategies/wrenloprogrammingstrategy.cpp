/*
 * Builds OpenOCD's command line for a Wrenlo target and reads the output that comes back while a
 * connection is being made. getOpenOCDConnectionParams clears the banks, the part number and any
 * open question; handleConnectingLine then fills them from the output, and eraseDevice uses the
 * life cycle found there to decide whether an erase runs at once or waits. A waiting erase is a
 * stored closure, which confirmOperation takes out and either runs or drops. Results leave as
 * signals of the worker, whose m_state decides how a line or an answer is treated.
 */
#include "backend/strategies/wrenloprogrammingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "backend/strategies/onceconnection.h"
#include "model/probeitem.h"
#include "model/target.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QFileInfo>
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
using State = OocdProxyWorker::State;

const QString WrenloProgrammingStrategy::Tag = QStringLiteral("[WrenloProgrammingStrategy]");
// Die and Series are fixed; together with the probe's architecture they form the key of the target
// configuration lookup.
const QString WrenloProgrammingStrategy::Die = QStringLiteral("Wrenlo");
const QString WrenloProgrammingStrategy::Series = QStringLiteral("41736");

namespace {

// Calling an empty std::function throws std::bad_function_call; storing this one instead lets
// confirmOperation call whatever is there without a test.
const std::function<void()> NoOperation = [] {};

bool isStatusOk(QString const& line)
{
    // Only the start of the line counts, so text after OK does not matter, but leading text before
    // "vxp" makes the test fail.
    return line.startsWith(QLatin1String("vxp status: OK"));
}

} // namespace

WrenloProgrammingStrategy::WrenloProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<ProbeItem> probe,
                                                     QString const& data_file)
    : BaseProgrammingStrategy(worker, std::move(probe), data_file)
    , m_pending_operation(NoOperation)
{
}

QStringList WrenloProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    m_detected_banks.clear();
    m_mpn.clear();
    // A confirmation asked for in an earlier session is not this one's.
    m_pending_operation = NoOperation;
    m_confirmation_pending = false;
    QStringList params = BaseProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    const QString arch = m_probe_p->getCurrentTargetArch();
    qDebug() << Tag << "Target Architecture:" << arch;
    const QSharedPointer<Target> target = m_probe_p->getCurrentTarget();

    // A kit gets neither a target configuration nor a flash loader from here, only the base
    // parameters and the certificate.
    if (!m_probe_p->isKit()) {
        const auto config = VxpDeviceConfig::instance();
        // An architecture without an entry gives an empty string, which is logged as critical but
        // does not stop the parameter list from being built.
        const QString tcl_config =
            config->hasTargetTclConfig(arch, Die, Series) ? config->getTargetTclConfig(arch, Die, Series) : QString();
        emit m_worker_p->oocdLogMessage(QStringLiteral("** Target-config: ") + tcl_config);
        if (tcl_config.isEmpty()) {
            qCritical() << Tag << "Target configuration was not found";
            qCritical() << Tag
                        << "Please, check if JSON file 'vxpconfig.cfg' is updated with the new "
                           "target architecture name under the entry 'TargetArchs'";
        }
        params << DashC << QStringLiteral("set TARGET_CONFIG ") + Tcl::quoted(tcl_config);

        // The default loader needs no setting and has no bank file.
        if (!Target::isDefaultChoice(target->getParam(Target::Param::SelectedFlashloaderIdx).toInt())) {
            QString loader_path;
            // The call also fills loader_path, whose directory is searched for the bank file
            // below.
            const QString loader = getQSPIFlashloaderParam(loader_path);
            if (!loader.isEmpty())
                params << DashC << loader;
            const QFileInfo loader_file(loader_path);
            if (!loader_path.isEmpty() && loader_file.exists()) {
                const QString banks = parseQSPIConfigFileAndGetXQIFBanksParam(loader_file.absoluteDir());
                if (!banks.isEmpty())
                    params << DashC << banks;
            }
        }
    }

    // No certificate ("None") and an index outside the list give none.
    const QString certificate = target->selectedDebugCertificate();
    if (!certificate.isEmpty())
        params << DashC << QStringLiteral("set DEBUG_CERTIFICATE ") + Tcl::quoted(certificate);
    return params;
}

// Connect lines are parsed before the base handler sees them, so the banks and the part number are
// already stored when the base acts on the same line.
void WrenloProgrammingStrategy::handleOpenOCD_Output(QString const& line)
{
    OocdProxyWorker* const worker = m_worker_p;
    // Read before the base handler can change it. A status line that ends the connect still counts
    // as a connect line and emits nothing here; an OK line of a later operation sends the known
    // part number again.
    const State before = worker->m_state;
    const bool status_ok = isStatusOk(line);
    if (before == State::Connecting)
        handleConnectingLine(line);

    const QString mpn = m_mpn;
    BaseProgrammingStrategy::handleOpenOCD_Output(line);
    // A failed connect has released this strategy inside the base handler:
    // from here on only the worker and local values. The connect's own
    // part number goes out with its `connected`.
    if (status_ok && before != State::Connecting && worker->m_state != State::Connecting && !mpn.isEmpty())
        emit worker->detectedMpn(mpn);
}

// Sorts one output line of the connect phase. The branches exclude each other and the first match
// wins; a line that matches none is left to the base handler.
void WrenloProgrammingStrategy::handleConnectingLine(QString const& line)
{
    static const QRegularExpression TestModeFailedExpr(QStringLiteral("^\\*\\*\\sAcquisition in Test Mode FAILED!"));
    static const QRegularExpression DeviceExpr(QStringLiteral("^\\*\\*\\sDetected Device:\\s(.+)"));
    static const QRegularExpression LifeCycleExpr(QStringLiteral("^\\*\\*\\sLife Cycle\\s+:\\s(.+)"));
    // Takes index, name, address and size. "#1 : main (abc) at 0x10000000, size 0x00040000,
    // buswidth 0" gives 1, main, 0x10000000 and 0x00040000. The lookahead drops banks whose driver
    // name begins with "virtual".
    static const QRegularExpression BankLineExpr(QStringLiteral(
        "^#(\\d+)\\s:\\s([\\w\\W]+)\\s\\((?!virtual)\\w+\\)\\sat\\s(0x[\\d\\w]+),\\ssize\\s(0x[\\d\\w]+),\\s.+"));

    OocdProxyWorker* const worker = m_worker_p;
    if (TestModeFailedExpr.match(line).hasMatch()) {
        worker->logErrorMessage(QStringLiteral("Error: Failed to connect to the target device"));
        emit worker->status(OperationStatus::Failed, tr("Error: Failed to connect to the target device"),
                            ErrorCode::ConnectionFailed);
    } else if (const QRegularExpressionMatch device = DeviceExpr.match(line); device.hasMatch()) {
        m_mpn = device.captured(1);
        qDebug() << Tag << "Detected MPN:" << m_mpn;
        const QString mpn = m_mpn;
        // Dropping the earlier reaction means that a second device line before `connected`
        // replaces the first, instead of announcing two part numbers.
        QObject::disconnect(m_mpn_reaction);
        m_mpn_reaction = connectOnce(worker, &OocdProxyWorker::connected, this,
                                     [worker, mpn] { emit worker->detectedMpn(mpn); });
    } else if (const QRegularExpressionMatch life = LifeCycleExpr.match(line); life.hasMatch()) {
        const QString text = life.captured(1);
        qDebug() << Tag << "Detected Life Cycle:" << text;
        // The comparison is exact; text other than these two words counts as Normal.
        m_life_cycle = text == QLatin1String("NORMAL_NO_SECURE") ? LifeCycle::NormalNoSecure
                       : text == QLatin1String("SECURE")         ? LifeCycle::Secure
                                                                 : LifeCycle::Normal;
    } else if (const QRegularExpressionMatch bank = BankLineExpr.match(line); bank.hasMatch()) {
        qDebug() << Tag << "bank_index:" << bank.captured(1) << "bank_name:" << bank.captured(2)
                 << "bank_addr:" << bank.captured(3) << "bank_size:" << bank.captured(4);
        // The FlashBank constructor can throw on these strings. Catching it here costs only this
        // bank, and the rest of the connect goes on.
        try {
            m_detected_banks.append(FlashBank(bank.captured(1), bank.captured(2), bank.captured(3), bank.captured(4)));
        } catch (const Exception& e) {
            qWarning().noquote() << Tag << "Skipped flash bank line:" << line << "-" << e.message;
            emit worker->oocdLogMessage(tr("Warn : Skipped a flash bank that could not be read: %1").arg(line));
        }
    } else if (isStatusOk(line)) {
        // The banks are handed over in one step once the status line arrives. The list replaces
        // the target's previous one, so a connect that found no banks stores an empty list.
        const QList<FlashBank> banks = m_detected_banks;
        worker->updateSharedProbe([banks](ProbeItem& probe) {
            probe.getCurrentTarget()->setParam(Target::Param::FlashBanks, QVariant::fromValue(banks));
        });
    }
}

void WrenloProgrammingStrategy::eraseDevice()
{
    if (m_life_cycle != LifeCycle::Secure) {
        BaseProgrammingStrategy::eraseDevice();
        return;
    }
    // Stored before the signal goes out, so that an answer finds it in place. The closure calls
    // the base version directly; calling this method again would only ask the question again.
    m_pending_operation = [this] { BaseProgrammingStrategy::eraseDevice(); };
    m_confirmation_pending = true;
    emit m_worker_p->showWarningAndConfirm(
        tr("Erasing flash of Wrenlo in SECURE lifecycle may damage your device.\nPlease confirm this operation."));
}

void WrenloProgrammingStrategy::confirmOperation(bool allow)
{
    // Taken out before it runs, so one question allows at most one run. A moved-from std::function
    // has no specified content, hence the new assignment on the next line.
    const std::function<void()> operation = std::move(m_pending_operation);
    m_pending_operation = NoOperation;
    // Tells a real answer from a stray one: with no question open, a confirmation skips the state
    // check and runs NoOperation, without a failed status.
    const bool pending = m_confirmation_pending;
    m_confirmation_pending = false;
    if (!allow) {
        qDebug() << Tag << "Pending Operation rejected!";
        return;
    }
    qDebug() << Tag << "Pending Operation Confirmed";
    // The answer may come after the session has moved on: an operation
    // runs only on an idle session.
    if (pending && m_worker_p->m_state != State::Connected) {
        emit m_worker_p->status(OperationStatus::Failed, tr("Another operation is in progress"),
                                ErrorCode::OperationFailed);
        return;
    }
    operation();
}

} // namespace VxpModel
} // namespace Vexmor
