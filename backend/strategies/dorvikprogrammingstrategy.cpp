/*
 * Builds the OpenOCD connect arguments on top of the inherited list and wraps a device read in two
 * ECC commands. Both read the parameters of the probe's current target at the moment of the call,
 * so these must be set beforehand. The extra arguments go out in a fixed order: core switch, JTAG
 * chain, flash loader, banks.
 */
#include "backend/strategies/dorvikprogrammingstrategy.h"

#include "backend/oocdproxyworker.h"

#include <QDir>
#include <QFileInfo>

namespace Vexmor {
namespace VxpModel {

using TParam = Model::Target::Param;

const QString DorvikProgrammingStrategy::Tag = QStringLiteral("[DorvikProgrammingStrategy]");

namespace {

const QLatin1String EccReportingOn("dorvik ecc_error_reporting on\n");
const QLatin1String EccReportingOff("dorvik ecc_error_reporting off\n");

} // namespace

DorvikProgrammingStrategy::DorvikProgrammingStrategy(OocdProxyWorker* worker, QSharedPointer<Model::ProbeItem> probe,
                                                     QString const& data_file)
    : BraskProgrammingStrategy(worker, std::move(probe), data_file)
{
}

DorvikProgrammingStrategy::~DorvikProgrammingStrategy() = default;

QStringList DorvikProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    // The target is looked up after the inherited part has run, so the checks below see what that
    // part stored on it.
    QStringList list = BraskProgrammingStrategy::getOpenOCDConnectionParams(data_file);
    const auto target = m_probe_p->getCurrentTarget();
    if (target->hasParam(TParam::CoresRemoved) &&
        target->getParam(TParam::CoresRemoved).toString() == QLatin1String("CM7"))
        list << DashC << QStringLiteral("set ENABLE_CM71 0");
    configureJtagChain(m_probe_p, list);

    if (target->getParam(TParam::ExternalMemory).toBool()) {
        QString loader_path;
        const QString loader = getQSPIFlashloaderParam(loader_path);
        if (!loader.isEmpty())
            list << DashC << loader;
        // The default loader leaves the path empty: its banks are OpenOCD's own.
        const QFileInfo loader_info(loader_path);
        // The banks are read from the directory that holds the loader file. A path to a file that
        // does not exist adds no banks, while the loader argument added above stays.
        if (!loader_path.isEmpty() && loader_info.exists()) {
            const QString banks = parseQSPIConfigFileAndGetXQIFBanksParam(loader_info.absoluteDir());
            if (!banks.isEmpty())
                list << DashC << banks;
        }
    }
    return list;
}

void DorvikProgrammingStrategy::readDevice(QString const& out_file)
{
    // Only the exact text "ECC On" switches reporting on. Any other text sends the off command, so
    // the read does not depend on what an earlier command left set.
    const bool reporting =
        m_probe_p->getCurrentTarget()->getParam(TParam::EccConfig).toString() == QLatin1String("ECC On");
    m_worker_p->sendCommand(reporting ? EccReportingOn : EccReportingOff);
    BaseProgrammingStrategy::readDevice(out_file);
    // OpenOCD runs its commands in order, so this waits for the read's end.
    m_worker_p->sendCommand(EccReportingOff);
}

} // namespace VxpModel
} // namespace Vexmor
