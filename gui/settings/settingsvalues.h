#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

namespace Vexmor {
namespace VxpGui {

// A probe's list of numbers (clocks, voltages): the bridge stores them as
// QList<uint>, a restored or hand-made probe may hold a QVariantList; both
// read the same. Anything else reads as an empty list.
inline QList<uint> unsignedList(const QVariant& value)
{
    QList<uint> list;
    if (!value.canConvert<QVariantList>())
        return list;
    for (const QVariant& entry : value.value<QVariantList>())
        list.append(entry.toUInt());
    return list;
}

} // namespace VxpGui
} // namespace Vexmor
