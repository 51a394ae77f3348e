/*
 * Surrounds the inherited connect arguments and the inherited read with settings of its own,
 * leaving the work between them to the Tolva 4 class.
 */
#include "backend/strategies/rudixprogrammingstrategy.h"

#include "model/target.h"

namespace Vexmor {
namespace VxpModel {

namespace {

const QLatin1String EccReportingOnCmd("tolva4 ecc_error_reporting on\n");
const QLatin1String EccReportingOffCmd("tolva4 ecc_error_reporting off\n");

} // namespace

QStringList RudixProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    QStringList params;
    configureVoltageParam(params);
    params << Tolva4ProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    // Has to come last: the inherited list sets TOLVA4_USE_ACQUIRE to 1, and the 2 added here for
    // power-cycle mode must follow it to win.
    configureAcquireInPowerCycleParam(params);
    return params;
}

void RudixProgrammingStrategy::readDevice(QString const& out_file)
{
    const bool ecc_on =
        m_probe_p->getCurrentTarget()->getParam(Model::Target::Param::EccConfig).toString() == QLatin1String("ECC On");
    OocdProxyWorker* const worker = m_worker_p;
    worker->sendCommand(ecc_on ? EccReportingOnCmd : EccReportingOffCmd);
    Tolva4ProgrammingStrategy::readDevice(out_file);
    worker->sendCommand(EccReportingOffCmd);
}

} // namespace VxpModel
} // namespace Vexmor
