/*
 * Prepares a connect for one fixed die and then follows the connect output line by line. Bank
 * lines collect in m_detected_banks until a success status copies the list to the shared probe and
 * asks for the part number. Each line is passed on to the base handler as well, after the handling
 * here. Building the arguments empties the list, so it has to happen before the output of a new
 * connect arrives.
 */
#include "backend/strategies/tamselprogrammingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "model/probeitem.h"
#include "model/target.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::Exception;
using Model::FlashBank;
using Model::ProbeItem;
using Model::Target;
using Model::VxpDeviceConfig;
using State = OocdProxyWorker::State;

const QString TamselProgrammingStrategy::Tag = QStringLiteral("[TamselProgrammingStrategy]");
const QString TamselProgrammingStrategy::Die = QStringLiteral("TAMSEL");

QStringList TamselProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    // Without this, a second connect would append its banks to those of the first.
    m_detected_banks.clear();
    QStringList params = BaseProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    const QString arch = m_probe_p->getCurrentTargetArch();
    const QString die = Die;
    m_worker_p->updateSharedProbe([die](ProbeItem& probe) { probe.getCurrentTarget()->initDieFeatures(die); });
    qDebug() << Tag << "Target Architecture:" << arch;
    qDebug() << Tag << "Target DIE:" << die;

    // The fixed die names the series as well.
    const QString tcl_config = VxpDeviceConfig::instance()->getTargetTclConfig(arch, die, die);
    emit m_worker_p->oocdLogMessage(QStringLiteral("** Target-config: ") + tcl_config);
    // With no configuration found, TARGET_CONFIG is left unset and the connect goes on; the log
    // line above then shows an empty name.
    if (!tcl_config.isEmpty())
        params << DashC << QStringLiteral("set TARGET_CONFIG ") + Tcl::quoted(tcl_config);
    return params;
}

void TamselProgrammingStrategy::handleOpenOCD_Output(QString const& line)
{
    static const QRegularExpression PartNumberExpr(QStringLiteral("^\\*\\* Detected device PN: (.+)\\sSiliconID"));
    // For example "#0 : main_flash (tamsel) at 0x10000000, size 0x00040000, buswidth 4" yields 0,
    // main_flash, 0x10000000 and 0x00040000. A driver name that begins with "virtual" is refused,
    // and some text must follow the size.
    static const QRegularExpression BankLineExpr(QStringLiteral(
        "^#(\\d+)\\s:\\s([\\w\\W]+)\\s\\((?!virtual)\\w+\\)\\sat\\s(0x[\\d\\w]+),\\ssize\\s(0x[\\d\\w]+),\\s.+"));

    OocdProxyWorker* const worker = m_worker_p;
    if (line.startsWith(QLatin1String("** Detected device PN: "))) {
        if (const QRegularExpressionMatch pn = PartNumberExpr.match(line); pn.hasMatch())
            emit worker->detectedMpn(pn.captured(1));
    }

    const bool status_ok = line.startsWith(QLatin1String("vxp status: OK"));
    const bool status_line = status_ok || line.startsWith(QLatin1String("vxp status: ERROR"));
    if (worker->m_state == State::Connecting) {
        if (const QRegularExpressionMatch bank = BankLineExpr.match(line); bank.hasMatch()) {
            qDebug() << Tag << "bank_index:" << bank.captured(1) << "bank_name:" << bank.captured(2)
                     << "bank_addr:" << bank.captured(3) << "bank_size:" << bank.captured(4);
            // A line whose values FlashBank rejects costs that one bank only; the connect and the
            // remaining banks go on.
            try {
                m_detected_banks.append(FlashBank(bank.captured(1), bank.captured(2), bank.captured(3), bank.captured(4)));
            } catch (const Exception& e) {
                qWarning().noquote() << Tag << "Skipped flash bank line:" << line << "-" << e.message;
                emit worker->oocdLogMessage(tr("Warn : Skipped a flash bank that could not be read: %1").arg(line));
            }
        } else if (status_ok) {
            const QList<FlashBank> banks = m_detected_banks;
            worker->updateSharedProbe([banks](ProbeItem& probe) {
                probe.getCurrentTarget()->setParam(Target::Param::FlashBanks, QVariant::fromValue(banks));
            });
            worker->sendCommand(OocdProxyWorker::OocdGetMpnCmd);
        }
    }

    // The state is read again after this call, so a status line that completes the connect also
    // disables the button.
    BaseProgrammingStrategy::handleOpenOCD_Output(line);
    // A failed connect has released this strategy inside the base handler:
    // from here on only the worker and the line.
    if (status_line && worker->m_state == State::Connected)
        emit worker->disableButtons({QStringLiteral("erase")});
}

} // namespace VxpModel
} // namespace Vexmor
