#pragma once

#include "model/probeitem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace Vexmor {
namespace VxpGui {

// What a probe offers as output voltages, how they are written, and which
// voltages above the current architecture's maximum the user has accepted.
// Every voltage is an exact number of millivolts; the texts only show them.
class VoltageGuard
{
public:
    // The entries the probe offers, in its order and without repeats: its
    // discrete list, or the eleven steps min + k * (max - min) / 10 of its
    // continuous range (a range whose maximum lies below its minimum offers
    // nothing).
    static QList<uint> offeredVoltages(const Vexmor::Model::ProbeItem& probe);
    // The maximum of the probe's current target architecture.
    static uint maximumFor(const Vexmor::Model::ProbeItem& probe);
    // The highest offered entry that does not exceed maximumFor(); 0 when none.
    static uint highestSafeVoltage(const Vexmor::Model::ProbeItem& probe);

    // Volts with as many decimals as the millivolts need, at least one:
    // 3300 "3.3", 5000 "5.0", 1850 "1.85", 1234 "1.234". Distinct voltages
    // always get distinct texts.
    static QString voltageText(uint mv);
    // The inverse of voltageText(): up to three decimals, nothing else around.
    static bool parseVoltageText(const QString& text, uint* mv);

    // At most the architecture's maximum, or accepted for this probe, its
    // current architecture and exactly this voltage.
    bool isVoltageAllowed(const Vexmor::Model::ProbeItem& probe, uint mv) const;
    // Remembers the user's Ok for the probe (its uniqueName()), the
    // architecture it had when asked, and mv.
    void accept(const QString& probeName, const QString& architecture, uint mv);

private:
    struct Acceptance
    {
        QString probe;
        QString architecture;
        uint mv = 0;
        bool operator==(const Acceptance& other) const
        {
            return mv == other.mv && probe == other.probe && architecture == other.architecture;
        }
    };
    friend uint qHash(const Acceptance& key, uint seed = 0)
    {
        return ::qHash(key.probe, seed) ^ ::qHash(key.architecture, seed) ^ ::qHash(key.mv, seed);
    }

    QSet<Acceptance> m_accepted;
};

} // namespace VxpGui
} // namespace Vexmor
