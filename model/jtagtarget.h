#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Vexmor {
namespace Model {

// One TAP of a scanned JTAG chain.
class JtagTap
{
public:
    bool operator==(const JtagTap& other) const;
    bool operator!=(const JtagTap& other) const { return !(*this == other); }

    // Settings-list form: name and IDCODE as UTF-8 bytes, IR length unsigned.
    QList<QVariant> toSettingsList() const;
    // Reads the three entries at `index` and moves it past them. Returns false,
    // leaving the tap and `index` untouched, when the list ends early or an
    // entry has the wrong type.
    bool readFromAppSettings(const QList<QVariant>& list, int& index);

    QString name;
    QString idCode;
    quint32 irLen = 0;
};

// One device of a scanned JTAG chain with its TAPs in chain order.
class JtagTarget
{
public:
    bool operator==(const JtagTarget& other) const;
    bool operator!=(const JtagTarget& other) const { return !(*this == other); }

    // Settings-list form: name as UTF-8 bytes, tap count, then each tap's entries.
    QList<QVariant> toSettingsList() const;
    // Reads one target at `index`, appending its taps to `taps`. The tap count
    // is bounded by what the list still holds; on a short or malformed list it
    // returns false and leaves the target and `index` untouched.
    bool readFromAppSettings(const QList<QVariant>& list, int& index);

    QString name;
    QList<JtagTap> taps;
};

using JtagTargetList = QList<JtagTarget>;

} // namespace Model
} // namespace Vexmor

Q_DECLARE_METATYPE(Vexmor::Model::JtagTap)
Q_DECLARE_METATYPE(Vexmor::Model::JtagTarget)
