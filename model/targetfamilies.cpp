/*
 * Builds targets of the device families and fills in their starting parameters, partly fixed and
 * partly asked of the device configuration by architecture text. Presence matters as much as
 * value: a feature looked up there but not reported gets no parameter, and the settings record in
 * turn skips it. Base constructors run first, so a derived family adds to or overwrites what its
 * base has set. The factory maps the architecture text to a class, and features that depend on the
 * die come later, through initDieFeatures().
 */
#include "model/targetfamilies.h"

#include "model/vxcommontypes.h"
#include "model/vxpdeviceconfig.h"

namespace Vexmor {
namespace Model {

namespace {

using Param = Target::Param;

QSharedPointer<VxpDeviceConfig> config()
{
    return VxpDeviceConfig::instance();
}

// Offers `values` as the choices of `param` and selects the first; with no
// values the parameter gets neither.
void offerChoices(Target& target, Param param, const QList<QVariant>& values)
{
    // Leaving before getSupportedValues() matters, because that call would create an empty choice
    // list.
    if (values.isEmpty())
        return;
    target.getSupportedValues(param) = values;
    target.setParam(param, values.first());
}

QList<QVariant> asVariants(const QStringList& texts)
{
    QList<QVariant> values;
    for (const QString& text : texts)
        values.append(text);
    return values;
}

void offerOnOff(Target& target, Param param)
{
    // Starts switched off although true is listed first, unlike offerChoices(), which would select
    // the first entry.
    target.setParam(param, false);
    target.getSupportedValues(param) = {true, false};
}

void addProgrammingModes(Target& target)
{
    const QStringList modes = config()->targetGetProgrammingModes(target.archName);
    if (modes.isEmpty())
        return;
    // Adds each mode as its own entry behind those present; on a freshly built target the list is
    // empty, but a second call would list the modes twice.
    target.getSupportedValues(Param::ProgrammingMode).append(asVariants(modes));
    target.setParam(Param::ProgrammingMode, modes.first());
}

void addEccConfigs(Target& target)
{
    offerChoices(target, Param::EccConfig, asVariants(config()->targetGetEccConfig(target.archName)));
}

void addExternalMemory(Target& target)
{
    if (config()->hasTargetExtMemConfig(target.archName))
        offerOnOff(target, Param::ExternalMemory);
}

void addSecurityData(Target& target)
{
    if (config()->isSecurityDataSupported(target.archName))
        offerOnOff(target, Param::SecurityData);
}

void addSflashRestrictions(Target& target)
{
    QList<QVariant> levels;
    for (uint level : config()->getSFlashRestrictions(target.archName))
        levels.append(level);
    offerChoices(target, Param::SFlashRestriction, levels);
}

} // namespace

Tolva4_Target::Tolva4_Target(const QString& archName_, QObject* parent)
    : Target(archName_, parent)
{
    setParam(Param::Die, QStringLiteral("Tolva4Mxx"));
    setParam(Param::DeviceSeries, QStringLiteral("Tolva 4380Q"));
    // archName already holds the final family's text here, so a Selka target asks about "Selka",
    // not about its base class's architecture.
    addSecurityData(*this);
}

Selka_Target::Selka_Target(const QString& archName_, QObject* parent)
    : Tolva4_Target(archName_, parent)
{
    // Overwrites the Die and DeviceSeries that the Tolva4_Target constructor has just set; the
    // security data choice from there stays.
    setParam(Param::Die, QStringLiteral("Selka"));
    setParam(Param::DeviceSeries, QStringLiteral("Selka"));
    addProgrammingModes(*this);
}

Fenwa_Target::Fenwa_Target(const QString& archName_, QObject* parent)
    : Tolva4_Target(archName_, parent)
{
    setParam(Param::Die, QStringLiteral("Fenwa"));
    setParam(Param::DeviceSeries, QStringLiteral("Fenwa"));
    addProgrammingModes(*this);
}

Jorun_Target::Jorun_Target(const QString& archName_, QObject* parent)
    : Tolva4_Target(archName_, parent)
{
    setParam(Param::Die, QStringLiteral("Jorun"));
    setParam(Param::DeviceSeries, QStringLiteral("Jorun1"));
}

Rudix_Target::Rudix_Target(const QString& archName_, QObject* parent)
    : Tolva4_Target(archName_, parent)
{
    setParam(Param::Die, QStringLiteral("Rudix"));
    setParam(Param::DeviceSeries, QStringLiteral("Rudix"));
    addEccConfigs(*this);
    addProgrammingModes(*this);
}

Tolva6_Target::Tolva6_Target(const QString& archName_, QObject* parent)
    : Target(archName_, parent)
{
    addExternalMemory(*this);
    addSflashRestrictions(*this);
    addSecurityData(*this);
    setParam(Param::CoresRemoved, QStringLiteral("NA"));
    setParam(Param::DeviceSeries, QStringLiteral("NA"));
}

Tolva64_Target::Tolva64_Target(const QString& archName_, QObject* parent)
    : Target(archName_, parent)
{
    addExternalMemory(*this);
    // With no access ports listed, TargetAP stays absent even when the configuration reports
    // support.
    if (config()->hasTargetAccessPort(archName))
        offerChoices(*this, Param::TargetAP, asVariants(config()->getSuppAccessPorts(archName)));
}

// Runs from initDieFeatures(), not from the constructor. A size of 65536 becomes "0x10000".
void Tolva64_Target::initDieFeaturesImpl(const QString& die)
{
    const auto cfg = config();
    if (cfg->hasFlashRestrictionSize(archName, die))
        setParam(Param::FlashRestrictionSize,
                 QStringLiteral("0x") + QString::number(cfg->getFlashRestrictionSize(archName, die), 16));
}

Wrenlo_Target::Wrenlo_Target(const QString& archName_, QObject* parent)
    : Target(archName_, parent)
{
    setParam(Param::Die, QStringLiteral("Wrenlo"));
    setParam(Param::DeviceSeries, QStringLiteral("NA"));
    // A single text stands for a one-element list here: toStringList() turns it into one entry,
    // which index 0 selects. The text is translated at construction, so the index, not the text,
    // identifies the default.
    setParam(Param::CustomFlashloaderList, defaultFlashloaderText());
    setParam(Param::SelectedFlashloaderIdx, 0);
    setParam(Param::DebugCertificate, noDebugCertificateText());
    setParam(Param::DebugCertificateIdx, 0);
    // Wrenlo always programs its external memory (through the flash loader);
    // the program settings do not offer the choice.
    setParam(Param::ExternalMemory, true);
    setParam(Param::ShowExternalMemoryOpt, false);
}

// Gets a flash loader list but no debug certificate, so selectedDebugCertificate() gives an empty
// text.
Dorvik_Target::Dorvik_Target(const QString& archName_, QObject* parent)
    : Target(archName_, parent)
{
    addExternalMemory(*this);
    addSflashRestrictions(*this);
    addSecurityData(*this);
    addEccConfigs(*this);
    setParam(Param::CoresRemoved, QStringLiteral("NA"));
    setParam(Param::DeviceSeries, QStringLiteral("NA"));
    setParam(Param::CustomFlashloaderList, defaultFlashloaderText());
    setParam(Param::SelectedFlashloaderIdx, 0);
}

// The text is passed on because it becomes archName, the key for configuration lookups and for
// clone(); Pindor and Ostrel share a class but differ in it.
QSharedPointer<Target> TargetFactory::createTarget(const QString& architecture)
{
    if (architecture == QLatin1String("Tolva 61/62/63"))
        return QSharedPointer<Tolva6_Target>::create(architecture);
    if (architecture == QLatin1String("Tolva 64"))
        return QSharedPointer<Tolva64_Target>::create(architecture);
    if (architecture == QLatin1String("Tolva 4"))
        return QSharedPointer<Tolva4_Target>::create(architecture);
    if (architecture == QLatin1String("Selka"))
        return QSharedPointer<Selka_Target>::create(architecture);
    if (architecture == QLatin1String("Jorun"))
        return QSharedPointer<Jorun_Target>::create(architecture);
    if (architecture == QLatin1String("Fenwa"))
        return QSharedPointer<Fenwa_Target>::create(architecture);
    if (architecture == QLatin1String("Rudix"))
        return QSharedPointer<Rudix_Target>::create(architecture);
    if (architecture == QLatin1String("Wrenlo"))
        return QSharedPointer<Wrenlo_Target>::create(architecture);
    if (architecture == QLatin1String("Pindor") || architecture == QLatin1String("Ostrel"))
        return QSharedPointer<Dorvik_Target>::create(architecture);
    // A plain Target holds no storable parameter, so its settings part is empty, and reading at a
    // non-negative index succeeds without taking an element.
    return QSharedPointer<Target>::create(architecture);
}

} // namespace Model
} // namespace Vexmor
