/*
 * Builds the connection arguments and the erase for one device family. Both overrides call
 * BaseProgrammingStrategy by name, so the Brask and Tolva 6 steps in between do not run. The
 * argument list starts with the base one, then gains variables read from the probe's current
 * target, which must be set by then because it is used unchecked.
 */
#include "backend/strategies/tolva64programmingstrategy.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdproxyworker.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>

namespace Vexmor {
namespace VxpModel {

using Model::Target;
using Model::VxpDeviceConfig;
using TParam = Model::Target::Param;

const QString Tolva64ProgrammingStrategy::Tag = QStringLiteral("[Tolva64ProgrammingStrategy]");

Tolva64ProgrammingStrategy::Tolva64ProgrammingStrategy(OocdProxyWorker* worker,
                                                       QSharedPointer<Model::ProbeItem> probe,
                                                       QString const& data_file)
    : Tolva6ProgrammingStrategy(worker, std::move(probe), data_file)
{
}

Tolva64ProgrammingStrategy::~Tolva64ProgrammingStrategy() = default;

QStringList Tolva64ProgrammingStrategy::getOpenOCDConnectionParams(QString const& data_file)
{
    // Banks noted during an earlier session must not carry over into the connection being
    // prepared.
    m_detected_banks.clear();
    OocdCommandLine line;
    line.append(BaseProgrammingStrategy::getOpenOCDConnectionParams(data_file));

    const QString arch = m_probe_p->getCurrentTargetArch();
    qDebug() << Tag << "target_arch:" << arch;
    const QString die = connectionDie(arch);
    qDebug() << Tag << "Target Architecture:" << arch;
    qDebug() << Tag << "Detected Target DIE:" << die;

    const QSharedPointer<Target> target = m_probe_p->getCurrentTarget();
    // The configuration lookup needs a series in any case, so "NA" takes its place when the target
    // has none.
    const QString series = target->hasParam(TParam::DeviceSeries) ? target->getParam(TParam::DeviceSeries).toString()
                                                                   : QStringLiteral("NA");
    QString tcl_config;
    // For a kit the lookup is skipped, the text stays empty and TARGET_CONFIG is not set here.
    if (!m_probe_p->isKit()) {
        const auto config = VxpDeviceConfig::instance();
        if (config->hasTargetTclConfig(arch, die, series))
            tcl_config = config->getTargetTclConfig(arch, die, series);
        // Comes second on purpose: the external-memory configuration replaces the one found above,
        // it is not added to it.
        if (config->hasTargetExtMemConfig(arch) && target->getParam(TParam::ExternalMemory).toBool())
            tcl_config = config->getTargetExtMemConfig(arch, die, series);
        emit m_worker_p->oocdLogMessage(QStringLiteral("** Target-config: %1").arg(tcl_config));
    }
    if (!tcl_config.isEmpty())
        line.setQuoted(QStringLiteral("TARGET_CONFIG"), tcl_config);
    if (target->hasParam(TParam::FlashRestrictionSize))
        line.setWord(QStringLiteral("FLASH_RESTRICTION_SIZE"),
                     target->getParam(TParam::FlashRestrictionSize).toString());
    if (target->hasParam(TParam::TargetAP))
        line.setWord(QStringLiteral("TARGET_AP"), target->getParam(TParam::TargetAP).toString());
    return line.arguments();
}

void Tolva64ProgrammingStrategy::eraseDevice()
{
    // Naming the base class avoids the two reconnects the Tolva 6 erase makes when external memory
    // is chosen.
    BaseProgrammingStrategy::eraseDevice();
}

} // namespace VxpModel
} // namespace Vexmor
