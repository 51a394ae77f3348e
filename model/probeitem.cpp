/*
 * Keeps a probe's parameters in three maps, general, SWD and JTAG, and one Target object per
 * supported architecture. An interface type selects the map, and the current interface's map names
 * the architecture whose target is current. The constructors store the supported architectures
 * first and create the targets from them; addInterface() then picks the current architecture for
 * each interface. Copying shares the targets, while clone() separates them. Kits are derived from
 * the stored kit names on request and are not kept.
 */
#include "model/probeitem.h"

#include "model/kititem.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QDebug>
#include <QHash>

namespace Vexmor {
namespace Model {

const QString ProbeItem::Tag = QStringLiteral("[ProbeItem]");

namespace {
const QString NoneName = QStringLiteral("None");
}

ProbeItem::ProbeItem()
    : productName(NoneName)
{
    swdParams.insert(Param::CurrentTargetArch, NoneName);
    jtagParams.insert(Param::CurrentTargetArch, NoneName);
    params.insert(Param::SupportedTargets, QStringList{NoneName});
    // Reads SupportedTargets, so it must come after that insert.
    createTargets();
    params.insert(Param::CanMeasureVoltage, false);
}

ProbeItem::ProbeItem(const Builder& builder)
    : name(builder.name)
    , displayName(builder.displayName)
    , productName(builder.productName)
{
    params.insert(Param::Vid, static_cast<uint>(builder.vid));
    params.insert(Param::Pid, static_cast<uint>(builder.pid));
    params.insert(Param::SerialNumber, builder.serialNumber);
    params.insert(Param::UsbLocation, builder.usbLocation);
    params.insert(Param::BaudRate, static_cast<uint>(builder.baudRate));
    params.insert(Param::FwUpgradeRecommended, builder.fwUpgradeRecommended);
    params.insert(Param::CanMeasureVoltage, false);
    params.insert(Param::KitNames, builder.kitNames);

    QStringList archs = VxpDeviceConfig::instance()->getSupportedArchs(productName);
    if (archs.isEmpty())
        archs.append(NoneName);
    params.insert(Param::SupportedTargets, archs);
    createTargets();

    // Stays "None" until addInterface() sets the first supported architecture. Before that, a
    // probe with configured architectures may keep no target named "None", and getCurrentTarget()
    // then returns a temporary one.
    swdParams.insert(Param::CurrentTargetArch, NoneName);
    jtagParams.insert(Param::CurrentTargetArch, NoneName);
}

ProbeItem::~ProbeItem() = default;

QSharedPointer<ProbeItem> ProbeItem::clone() const
{
    QSharedPointer<ProbeItem> copy = QSharedPointer<ProbeItem>::create(*this);
    copy->cloneTargets();
    return copy;
}

// Works on an object that was just copied. The non-const begin() detaches the map from the
// source's, so replacing pointers here leaves the source with its own targets.
void ProbeItem::cloneTargets()
{
    // Maps each original to its clone. If "A" and "B" point to one Target, "A" creates the clone
    // and "B" finds it, so setting a value through either still shows in both.
    QHash<const Target*, QSharedPointer<Target>> clones;
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        if (it.value().isNull())
            continue;
        // operator[] inserts a null pointer on the first lookup; the reference lets the next lines
        // fill that same entry.
        QSharedPointer<Target>& copy = clones[it.value().data()];
        if (copy.isNull())
            copy = it.value()->clone();
        it.value() = copy;
    }
}

QString ProbeItem::platformName() const
{
    return productName.isEmpty() ? name : productName;
}

QString ProbeItem::uniqueName() const
{
    return name;
}

bool ProbeItem::hasExternalMemorySupport(const QString& architecture) const
{
    if (name.isEmpty())
        return false;
    // An architecture without a kept target counts as having no external memory, so getTarget()'s
    // exception does not reach the caller.
    try {
        return getTarget(architecture)->hasParam(Target::Param::ExternalMemory);
    } catch (const Exception& e) {
        qDebug() << Tag << e.message;
    }
    return false;
}

QStringList ProbeItem::getSupportedFormats() const
{
    return VxpDeviceConfig::instance()->getSupportedFormats(platformName());
}

// uniqueName() is virtual, so a kit is compared by kit name and serial and a plain probe by its
// name.
bool ProbeItem::operator==(const ProbeItem& other) const
{
    return uniqueName() == other.uniqueName();
}

ProbeItem::ParamMap& ProbeItem::mapFor(InterfaceDesc::Type type)
{
    switch (type) {
    case InterfaceDesc::None:
        return params;
    case InterfaceDesc::JTAG:
        return jtagParams;
    default:
        return swdParams;
    }
}

const ProbeItem::ParamMap& ProbeItem::mapFor(InterfaceDesc::Type type) const
{
    // The cast is sound because the non-const overload only picks a member and changes nothing.
    return const_cast<ProbeItem*>(this)->mapFor(type);
}

QVariant ProbeItem::getParam(Param param, InterfaceDesc::Type type) const
{
    return mapFor(type).value(param);
}

bool ProbeItem::hasParam(Param param, InterfaceDesc::Type type) const
{
    return mapFor(type).contains(param);
}

void ProbeItem::setParam(Param param, const QVariant& value, InterfaceDesc::Type type)
{
    mapFor(type).insert(param, value);
}

// Differs from mapFor() for type None: mapFor() answers with the general map, this method with the
// current interface's map. With CurrentInterface unset, that is the SWD map.
ProbeItem::ParamMap& ProbeItem::getParams(const InterfaceDesc& interface)
{
    if (interface.type != InterfaceDesc::None)
        return mapFor(interface.type);
    const auto current = InterfaceDesc::getType(params.value(Param::CurrentInterface).toString());
    return current == InterfaceDesc::JTAG ? jtagParams : swdParams;
}

const ProbeItem::ParamMap& ProbeItem::getParams(const InterfaceDesc& interface) const
{
    return const_cast<ProbeItem*>(this)->getParams(interface);
}

QStringList ProbeItem::supportedTargets() const
{
    return params.value(Param::SupportedTargets).toStringList();
}

QString ProbeItem::getCurrentTargetArch() const
{
    return getParams(InterfaceDesc()).value(Param::CurrentTargetArch).toString();
}

void ProbeItem::setCurrentTargetArch(const QString& architecture)
{
    // Writing both maps keeps the current target the same when the user switches between SWD and
    // JTAG.
    swdParams.insert(Param::CurrentTargetArch, architecture);
    jtagParams.insert(Param::CurrentTargetArch, architecture);
}

QSharedPointer<Target> ProbeItem::getTarget(const QString& architecture) const
{
    const auto it = targets.constFind(architecture);
    if (it == targets.constEnd() || it.value().isNull())
        throw Exception(QObject::tr("Target Arch. '%1' is not supported").arg(architecture), ErrorCode::InvalidInput);
    return it.value();
}

QSharedPointer<Target> ProbeItem::getCurrentTarget() const
{
    const QString arch = getCurrentTargetArch();
    if (!arch.isEmpty()) {
        const auto target = targets.value(arch);
        if (!target.isNull())
            return target;
    }
    // Reached when the architecture is empty or has no kept target. With "X" current and "A", "B"
    // supported, each call returns another new target for "A", so two calls do not share values.
    const QStringList archs = supportedTargets();
    return TargetFactory::createTarget(archs.isEmpty() ? NoneName : archs.first());
}

void ProbeItem::createTargets()
{
    QStringList archs = supportedTargets();
    if (archs.isEmpty())
        archs.append(NoneName);
    // Replaces the pointer under each supported name and leaves other names alone. Copies of this
    // probe go on using the old objects.
    for (const QString& arch : archs)
        targets.insert(arch, TargetFactory::createTarget(arch));
}

void ProbeItem::addInterface(const InterfaceDesc& interface)
{
    interfaces.append(interface);
    const QStringList archs = supportedTargets();
    // Only this interface's map is set, so after adding SWD alone the JTAG map still has its
    // earlier architecture.
    if (!archs.isEmpty())
        mapFor(interface.type).insert(Param::CurrentTargetArch, archs.first());
}

bool ProbeItem::isKit() const
{
    return !params.value(Param::KitNames).toStringList().isEmpty();
}

// Each kit starts as a copy of this probe, kit names included, so isKit() holds for the results
// too. Every call builds new items, and changes to their own fresh targets do not show in a later
// call.
QList<KitItem> ProbeItem::getKitItems() const
{
    QList<KitItem> kits;
    for (const QString& kitName : params.value(Param::KitNames).toStringList())
        kits.append(KitItem(*this, kitName));
    return kits;
}

QList<JtagTarget> ProbeItem::getJtagChain() const
{
    const QVariant chain = jtagParams.value(Param::JtagChain);
    // A missing chain or a value of another type reads as an empty chain.
    if (chain.userType() != qMetaTypeId<QList<JtagTarget>>())
        return {};
    return chain.value<QList<JtagTarget>>();
}

void ProbeItem::setJtagChain(const QList<JtagTarget>& chain)
{
    jtagParams.insert(Param::JtagChain, QVariant::fromValue(chain));
}

int ProbeItem::getCurrJtagTargetIndex() const
{
    return jtagParams.value(Param::CurrJtagTargetIndex, -1).toInt();
}

void ProbeItem::setCurrJtagTargetIndex(int index)
{
    jtagParams.insert(Param::CurrJtagTargetIndex, index);
}

// The index is cleared because it referred to the old chain and could point past the end of the
// new one.
void ProbeItem::resetJtagChain(const QList<JtagTarget>& chain, const QString& architecture)
{
    setCurrJtagTargetIndex(-1);
    setJtagChain(chain);
    setCurrentTargetArch(architecture);
}

bool ProbeItem::isFrequencyModifiable(const InterfaceDesc& interface) const
{
    // Type None checks the general map here, not the current interface's, so callers pass a
    // concrete interface to ask about its clock.
    const ParamMap& map = mapFor(interface.type);
    if (!map.contains(Param::CurrentFrequency))
        return false;
    // A QVariantList of numbers or any registered list type such as QList<uint>.
    const QVariant frequencies = map.value(Param::SupportedFrequencies);
    // (value<QVariantList>() walks any registered list; toList() does not).
    return frequencies.canConvert<QVariantList>() && !frequencies.value<QVariantList>().isEmpty();
}

const ProbeItem* ProbeItem::getDummyDevice()
{
    static const ProbeItem dummy = [] {
        Builder builder;
        builder.name = NoneName;
        builder.displayName = NoneName;
        builder.productName = NoneName;
        ProbeItem probe(builder);
        // Lasts only if the probe keeps a target "None", which it does when the configuration
        // lists no architectures for that product. Copies share the target, so the value also
        // survives the return by value.
        probe.getCurrentTarget()->setParam(Target::Param::Die, NoneName);
        return probe;
    }();
    return &dummy;
}

} // namespace Model
} // namespace Vexmor
