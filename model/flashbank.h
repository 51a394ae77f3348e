#pragma once

#include <QDataStream>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace Vexmor {
namespace Model {

// One memory region of a target: a bank OpenOCD reported, an external-memory
// (XQIF) bank an image configures, or a verify region the user defined.
class FlashBank
{
public:
    FlashBank() = default;
    // index: decimal (not a number gives 0); start and size: hexadecimal with an
    // optional "0x". Throws Exception "Bad address format" / "Bad size format".
    FlashBank(const QString& index, const QString& name, const QString& start, const QString& size);

    QString description() const;
    bool isXqifBank() const;
    void setBankIsXqif();
    // A bank of size 0 (end one below start) holds no address at all.
    bool isEmpty() const;
    bool addressBelongsTo(quint64 address) const;
    static bool isAddressXqif(quint64 address, const QList<FlashBank>& banks);

    QString startAddressStr() const;
    QString endAddressStr() const;

    bool operator==(const FlashBank& other) const;
    bool operator!=(const FlashBank& other) const { return !(*this == other); }

    // Ordered (name pattern, kind) pairs; the first pattern found in a name wins.
    static const QList<QPair<QString, QString>> KnownFlashRegions;
    // Kind to untranslated description (context "QCoreApplication").
    static const QMap<QString, QString> FlashRegionsDescription;

    quint32 index = 0;
    QString name;
    QString kind;
    quint64 startAddress = 0;
    quint64 endAddress = 0;
    bool enabled = true;
};

QDataStream& operator<<(QDataStream& out, const FlashBank& bank);
QDataStream& operator>>(QDataStream& in, FlashBank& bank);

using FlashBankList = QList<FlashBank>;
// Verify regions of the program settings, per device key ("<arch>-<die>").
using DeviceFlashBankMap = QMap<QString, QList<FlashBank>>;

} // namespace Model
} // namespace Vexmor

Q_DECLARE_METATYPE(Vexmor::Model::FlashBank)
