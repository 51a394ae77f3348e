/*
 * Describes a memory region by its index, its name and an inclusive address range. The constructor
 * parses the range and derives a kind from the name; description and isXqifBank go by that kind
 * and fall back to the name when it is empty. The address tests rely on isEmpty to tell a bank of
 * size 0 from a real range. The stream operators must agree on field order and widths.
 */
#include "model/flashbank.h"

#include "model/vxmodelexception.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace Vexmor {
namespace Model {

const QList<QPair<QString, QString>> FlashBank::KnownFlashRegions = {
    {QStringLiteral("efuse"), QStringLiteral("eFuse")},
    {QStringLiteral("main"), QStringLiteral("application")},
    {QStringLiteral("mflash"), QStringLiteral("application")},
    {QStringLiteral("sflash"), QStringLiteral("Sflash")},
    {QStringLiteral("xqif"), QStringLiteral("QSPI")},
    {QStringLiteral("super"), QStringLiteral("Sflash")},
    {QStringLiteral("work"), QStringLiteral("AUXflash")},
};

const QMap<QString, QString> FlashBank::FlashRegionsDescription = {
    {QStringLiteral("application"), QT_TRANSLATE_NOOP("QCoreApplication", "Application flash region")},
    {QStringLiteral("AUXflash"), QT_TRANSLATE_NOOP("QCoreApplication", "Auxiliary flash region")},
    {QStringLiteral("Sflash"), QT_TRANSLATE_NOOP("QCoreApplication", "Supervisory flash region")},
    {QStringLiteral("eFuse"), QT_TRANSLATE_NOOP("QCoreApplication", "efuse flash region")},
    {QStringLiteral("QSPI"),
     QT_TRANSLATE_NOOP("QCoreApplication", "QSPI flash is external serial flash accessed using the XQIF driver")},
};

namespace {

// The whole text must be a hexadecimal number that fits 64 bits; an empty string fails too. The
// failure text arrives untranslated and is translated only when thrown.
quint64 parseHex(const QString& text, const char* failure)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    if (!ok)
        throw Exception(QObject::tr(failure), ErrorCode::InvalidInput);
    return value;
}

} // namespace

FlashBank::FlashBank(const QString& index_, const QString& name_, const QString& start, const QString& size)
    : index(index_.toUInt())
    , name(name_)
{
    startAddress = parseHex(start, QT_TR_NOOP("Bad address format"));
    const quint64 length = parseHex(size, QT_TR_NOOP("Bad size format"));
    // The end is inclusive: start 0x10000000 with size 0x40000 ends at 0x1003FFFF.
    endAddress = startAddress + length - 1;

    for (const auto& region : KnownFlashRegions) {
        // The pattern may stand anywhere in the name, but case counts: "main" is found in
        // "flash_main", not in "MAIN". List order decides when several match, so "work_main"
        // becomes "application". With no match the kind stays empty.
        if (QRegularExpression(region.first).match(name).hasMatch()) {
            kind = region.second;
            break;
        }
    }
}

QString FlashBank::description() const
{
    const QString key = kind.isEmpty() ? name : kind;
    const auto it = FlashRegionsDescription.constFind(key);
    if (it != FlashRegionsDescription.constEnd())
        return QCoreApplication::translate("QCoreApplication", it.value().toUtf8().constData());

    // Escaped because a translation may contain characters that are special in a pattern.
    static const QRegularExpression userDefined(
        QRegularExpression::escape(QCoreApplication::translate("QCoreApplication", "User defined")));
    if (userDefined.match(key).hasMatch())
        return key + QCoreApplication::translate("QCoreApplication", " region");
    return QCoreApplication::translate("QCoreApplication", "Unknown flash region");
}

bool FlashBank::isXqifBank() const
{
    static const QRegularExpression xqif(QStringLiteral("xqif"));
    static const QRegularExpression qspi(QStringLiteral("qspi"));
    // Lower case lets the kind "QSPI" match the pattern "qspi".
    const QString key = (kind.isEmpty() ? name : kind).toLower();
    return xqif.match(key).hasMatch() || qspi.match(key).hasMatch();
}

void FlashBank::setBankIsXqif()
{
    if (!isXqifBank())
        name += QStringLiteral(" QSPI");
}

bool FlashBank::isEmpty() const
{
    // end = start + size - 1, so a size of 0 leaves end just below start
    // (for a start of 0 it wraps to the top of the address space).
    return endAddress + 1 == startAddress;
}

bool FlashBank::addressBelongsTo(quint64 address) const
{
    // The isEmpty test has to stay: with start 0 and size 0 the end wraps to the highest 64-bit
    // value, and the two comparisons alone would accept every address.
    return !isEmpty() && startAddress <= address && address <= endAddress;
}

bool FlashBank::isAddressXqif(quint64 address, const QList<FlashBank>& banks)
{
    for (const FlashBank& bank : banks) {
        if (bank.addressBelongsTo(address) && bank.isXqifBank())
            return true;
    }
    return false;
}

QString FlashBank::startAddressStr() const
{
    // Pads to at least eight digits, so 0x1000 gives "0x00001000"; longer addresses are not cut.
    return QStringLiteral("0x%1").arg(startAddress, 8, 16, QLatin1Char('0'));
}

QString FlashBank::endAddressStr() const
{
    return QStringLiteral("0x%1").arg(endAddress, 8, 16, QLatin1Char('0'));
}

bool FlashBank::operator==(const FlashBank& other) const
{
    // Name, kind and enabled don't count, so renaming a bank leaves it equal to its former self.
    return index == other.index && startAddress == other.startAddress && endAddress == other.endAddress;
}

QDataStream& operator<<(QDataStream& out, const FlashBank& bank)
{
    // The reader takes the fields in this same order and with these types. enabled is not stored.
    out << static_cast<qint32>(bank.index) << bank.name << bank.kind << static_cast<qint64>(bank.startAddress)
        << static_cast<qint64>(bank.endAddress);
    return out;
}

QDataStream& operator>>(QDataStream& in, FlashBank& bank)
{
    qint32 index = 0;
    qint64 start = 0;
    qint64 end = 0;
    QString name;
    QString kind;
    in >> index >> name >> kind >> start >> end;
    // Reading into locals first leaves the bank unchanged when the stream fails. On success
    // enabled keeps the value it had.
    if (in.status() != QDataStream::Ok)
        return in;
    bank.index = static_cast<quint32>(index);
    bank.name = name;
    bank.kind = kind;
    bank.startAddress = static_cast<quint64>(start);
    bank.endAddress = static_cast<quint64>(end);
    return in;
}

} // namespace Model
} // namespace Vexmor
