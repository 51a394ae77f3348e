/*
 * Works out the output voltages a probe offers, converts millivolts to and from text, and decides
 * which voltages may be used. offeredVoltages() feeds highestSafeVoltage(), which filters it by
 * maximumFor(). The accepted voltages are the sole state kept between calls.
 */
#include "gui/settings/voltageguard.h"

#include "gui/settings/settingsvalues.h"
#include "model/vxpdeviceconfig.h"

#include <QRegularExpression>

namespace Vexmor {
namespace VxpGui {

using Model::ProbeItem;
using Param = Model::ProbeItem::Param;

namespace {

constexpr uint ContinuousSteps = 10;

void appendOnce(QList<uint>& list, uint value)
{
    if (!list.contains(value))
        list.append(value);
}

} // namespace

QList<uint> VoltageGuard::offeredVoltages(const ProbeItem& probe)
{
    QList<uint> offered;
    if (!probe.getParam(Param::ContinuousVoltageRange).toBool()) {
        for (uint mv : unsignedList(probe.getParam(Param::DiscreteVoltages)))
            appendOnce(offered, mv);
        return offered;
    }
    const uint min = probe.getParam(Param::MinVoltage).toUInt();
    const uint max = probe.getParam(Param::MaxVoltage).toUInt();
    // Checked before the subtraction, which is unsigned and would wrap to a huge step.
    if (max < min)
        return offered;
    const uint step = (max - min) / ContinuousSteps;
    // For 1200 to 3600 the step is 240: 1200, 1440 and so on, with k = 10 giving 3600. When both
    // ends are equal, appendOnce() leaves one entry.
    for (uint k = 0; k <= ContinuousSteps; ++k)
        appendOnce(offered, min + k * step);
    return offered;
}

uint VoltageGuard::maximumFor(const ProbeItem& probe)
{
    return Model::VxpDeviceConfig::instance()->getMaxSupportedVoltage(probe.getCurrentTargetArch());
}

uint VoltageGuard::highestSafeVoltage(const ProbeItem& probe)
{
    const uint max = maximumFor(probe);
    uint best = 0;
    for (uint mv : offeredVoltages(probe)) {
        if (mv <= max && mv > best)
            best = mv;
    }
    return best;
}

QString VoltageGuard::voltageText(uint mv)
{
    // Padding keeps the place value: 3050 gives "050", trimmed to "05" and so "3.05", not "3.5".
    QString decimals = QStringLiteral("%1").arg(mv % 1000, 3, 10, QLatin1Char('0'));
    while (decimals.size() > 1 && decimals.endsWith(QLatin1Char('0')))
        decimals.chop(1);
    return QString::number(mv / 1000) + QLatin1Char('.') + decimals;
}

bool VoltageGuard::parseVoltageText(const QString& text, uint* mv)
{
    static const QRegularExpression VoltsExp(QStringLiteral("^(\\d{1,3})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = VoltsExp.match(text);
    if (!match.hasMatch())
        return false;
    // Padded on the right: "3.3" gives "300" and so 3300, while "5" has an empty capture, "000"
    // and 5000. On a mismatch *mv stays untouched.
    const QString decimals = match.captured(2).leftJustified(3, QLatin1Char('0'));
    *mv = match.captured(1).toUInt() * 1000 + decimals.toUInt();
    return true;
}

bool VoltageGuard::isVoltageAllowed(const ProbeItem& probe, uint mv) const
{
    return mv <= maximumFor(probe) || m_accepted.contains(Acceptance{probe.uniqueName(), probe.getCurrentTargetArch(), mv});
}

void VoltageGuard::accept(const QString& probeName, const QString& architecture, uint mv)
{
    m_accepted.insert(Acceptance{probeName, architecture, mv});
}

} // namespace VxpGui
} // namespace Vexmor
