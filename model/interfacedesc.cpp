/*
 * Converts debug interface and reset types to and from text. Each type's toString gives one fixed
 * spelling that its own parser reads back to the same value, since parsing ignores case. Text that
 * isn't recognised becomes None instead of raising an error, so callers can't tell it from a
 * literal "None".
 */
#include "model/interfacedesc.h"

namespace Vexmor {
namespace Model {

QString InterfaceDesc::toString() const
{
    switch (type) {
    case SWD:
        return QStringLiteral("SWD");
    case JTAG:
        return QStringLiteral("JTAG");
    default:
        return QStringLiteral("None");
    }
}

InterfaceDesc InterfaceDesc::fromString(const QString& text)
{
    InterfaceDesc desc;
    desc.type = getType(text);
    return desc;
}

InterfaceDesc::Type InterfaceDesc::getType(const QString& text)
{
    // Only case is evened out: "Swd" gives SWD, but " swd" with a leading blank gives None.
    const QString lower = text.toLower();
    if (lower == QLatin1String("swd"))
        return SWD;
    if (lower == QLatin1String("jtag"))
        return JTAG;
    return None;
}

QString ResetType::toString() const
{
    switch (type) {
    case XRES:
        return QStringLiteral("XRES");
    case Soft:
        return QStringLiteral("Soft");
    case PowerCycle:
        return QStringLiteral("PowerCycle");
    default:
        return QStringLiteral("None");
    }
}

ResetType ResetType::fromString(const QString& text)
{
    const QString lower = text.toLower();
    // Starts as None, which stays when no branch matches. Aliases don't survive a round trip:
    // "hardware" comes back from toString as "XRES".
    ResetType reset;
    if (lower == QLatin1String("hardware") || lower == QLatin1String("xres"))
        reset.type = XRES;
    else if (lower == QLatin1String("soft") || lower == QLatin1String("software"))
        reset.type = Soft;
    else if (lower == QLatin1String("powercycle"))
        reset.type = PowerCycle;
    return reset;
}

} // namespace Model
} // namespace Vexmor
