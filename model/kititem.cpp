/*
 * Specialises a probe for one kit by looking the kit up in the device configuration and writing
 * the answers into the probe's parameters and its current target. The constructor works in a fixed
 * order: architectures, fresh targets, current architecture, then platform-dependent values,
 * because each step reads what the one before it stored. Afterwards the overrides build the
 * platform key and the identity from the kit name, the current target and the probe's parameters.
 */
#include "model/kititem.h"

#include "model/vxpdeviceconfig.h"

#include <QDebug>

namespace Vexmor {
namespace Model {

const QString KitItem::ExternalSuffix = QStringLiteral("_external");

KitItem::KitItem(const ProbeItem& probe, const QString& kitName_)
    : ProbeItem(probe)
    , kitName(kitName_)
{
    const auto config = VxpDeviceConfig::instance();
    QStringList archs = config->getSupportedArchs(kitName);
    // The "None" entry keeps the list non-empty, which the archs.first() call below relies on.
    if (archs.isEmpty()) {
        qInfo() << "Please check if" << kitName << "present in the VXP GUI JSON configuartion file";
        qCritical() << "No supported targets found for the kit:" << name << ", please update the 'vxpconfig.cfg' file";
        archs.append(QStringLiteral("None"));
    }
    // Has to precede createTargets(), which takes its architectures from this parameter and not
    // from the local list.
    setParam(Param::SupportedTargets, archs);
    // Fresh targets for the kit's own architectures; the probe's targets of
    // other architectures stay shared with the probe.
    createTargets();
    // Replaces the architecture copied from the probe, so that getCurrentTarget() looks for a
    // target of the kit's own. This sets the map of each interface the probe lists.
    for (const InterfaceDesc& interface : qAsConst(interfaces))
        setParam(Param::CurrentTargetArch, archs.first(), interface.type);

    // platformName() already follows the kit's current target, so a kit whose
    // target starts on external memory reads its "_external" entry.
    const QString platform = platformName();
    const auto target = getCurrentTarget();
    target->initDieFeatures(config->getTargetDie(platform));
    target->setParam(Target::Param::DeviceSeries, config->getDeviceSeries(platform));
    if (config->deviceHasProgrammingMode(platform)) {
        const QStringList modes = config->deviceGetProgrammingModes(platform);
        // This is a reference into the target, so clearing and appending change the target's own
        // choices. When the configuration gives an empty mode list, the choices end up empty and
        // the current mode keeps its value.
        QList<QVariant>& choices = target->getSupportedValues(Target::Param::ProgrammingMode);
        choices.clear();
        for (const QString& mode : modes)
            choices.append(mode);
        if (!modes.isEmpty())
            target->setParam(Target::Param::ProgrammingMode, modes.first());
    }
}

KitItem::KitItem(const QString& kitName_)
    : KitItem(ProbeItem(), kitName_)
{
}

// Runs the copy constructor and not the configuring one, so values changed since construction
// survive. The pointer has type KitItem because the protected cloneTargets() is reachable from
// here only through this class.
QSharedPointer<ProbeItem> KitItem::clone() const
{
    QSharedPointer<KitItem> copy = QSharedPointer<KitItem>::create(*this);
    copy->cloneTargets();
    return copy;
}

// For kitName "K1" the result is "K1", or "K1_external" once ExternalMemory is true on the current
// target. The result can therefore change during the object's life and should not be cached.
QString KitItem::platformName() const
{
    QString platform = kitName.isEmpty() ? name : kitName;
    if (getCurrentTarget()->getParam(Target::Param::ExternalMemory).toBool())
        platform += ExternalSuffix;
    return platform;
}

// Kit "K1" with serial "12" gives "K1-12"; the USB location counts only when the serial is empty.
// Kits of one probe share the serial and differ by the kit name.
QString KitItem::uniqueName() const
{
    const QString serial = getParam(Param::SerialNumber).toString();
    return kitName + QLatin1Char('-') + (serial.isEmpty() ? getParam(Param::UsbLocation).toString() : serial);
}

// The architecture is ignored because the answer belongs to the whole kit. A kit built from its
// name alone has an empty probe name and so answers false.
bool KitItem::hasExternalMemorySupport(const QString&) const
{
    if (name.isEmpty())
        return false;
    return VxpDeviceConfig::instance()->hasProbeTclConfig(kitName + ExternalSuffix);
}

} // namespace Model
} // namespace Vexmor
