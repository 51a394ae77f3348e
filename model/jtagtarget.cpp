/*
 * Turns a scanned JTAG chain's devices and TAPs into flat lists of QVariant for the settings and
 * back. Writing nests by plain concatenation: a target puts its name and tap count first and
 * appends each tap's three entries. Reading walks the same order with one index that moves on only
 * after success, so callers can read several targets in a row. Both readers check bounds and types
 * before they assign a member, which is how a failed read leaves the object as it was.
 */
#include "model/jtagtarget.h"

namespace Vexmor {
namespace Model {

namespace {

// Must match the number of entries that JtagTap::toSettingsList() writes, since both bounds checks
// below count in this unit.
constexpr int TapEntries = 3;

// Tests the stored type itself, not whether it converts, so a QString in a byte entry's place is
// refused.
bool isBytes(const QVariant& v)
{
    return v.userType() == QMetaType::QByteArray;
}

bool isNumber(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

bool JtagTap::operator==(const JtagTap& other) const
{
    return name == other.name && idCode == other.idCode && irLen == other.irLen;
}

QList<QVariant> JtagTap::toSettingsList() const
{
    return {QVariant(name.toUtf8()), QVariant(idCode.toUtf8()), QVariant(static_cast<uint>(irLen))};
}

bool JtagTap::readFromAppSettings(const QList<QVariant>& list, int& index)
{
    // With 5 entries, index 2 passes (2, 3 and 4 are read) and index 3 fails. A list shorter than
    // three gives a negative bound, which refuses every index.
    if (index < 0 || index > list.size() - TapEntries)
        return false;
    const QVariant& n = list.at(index);
    const QVariant& id = list.at(index + 1);
    const QVariant& ir = list.at(index + 2);
    if (!isBytes(n) || !isBytes(id) || !isNumber(ir))
        return false;
    name = QString::fromUtf8(n.toByteArray());
    idCode = QString::fromUtf8(id.toByteArray());
    irLen = ir.toUInt();
    index += TapEntries;
    return true;
}

bool JtagTarget::operator==(const JtagTarget& other) const
{
    return name == other.name && taps == other.taps;
}

QList<QVariant> JtagTarget::toSettingsList() const
{
    QList<QVariant> list{QVariant(name.toUtf8()), QVariant(static_cast<int>(taps.size()))};
    // Appending a list adds its elements one by one, so two taps give 2 + 2 * 3 = 8 entries on one
    // level.
    for (const JtagTap& tap : taps)
        list.append(tap.toSettingsList());
    return list;
}

bool JtagTarget::readFromAppSettings(const QList<QVariant>& list, int& index)
{
    if (index < 0 || index > list.size() - 2)
        return false;
    const QVariant& n = list.at(index);
    const QVariant& c = list.at(index + 1);
    if (!isBytes(n) || !isNumber(c))
        return false;
    const qlonglong count = c.toLongLong();
    int cursor = index + 2;
    // Dividing the remaining length avoids the overflow that multiplying a huge count could cause.
    // With 10 entries and index 0, (10 - 2) / 3 allows 2 taps, so a count of 3 is refused before
    // the loop starts.
    if (count < 0 || count > (list.size() - cursor) / TapEntries)
        return false;
    // Taps collect in a local list and the position in a local cursor, so a bad third tap does not
    // leave two taps behind in the target.
    QList<JtagTap> read;
    for (qlonglong i = 0; i < count; ++i) {
        JtagTap tap;
        if (!tap.readFromAppSettings(list, cursor))
            return false;
        read.append(tap);
    }
    name = QString::fromUtf8(n.toByteArray());
    taps.append(read);
    index = cursor;
    return true;
}

} // namespace Model
} // namespace Vexmor
