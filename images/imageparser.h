#pragma once

#include "model/flashbank.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

// The reader of a programming image. A concrete reader answers one question,
// which 32-bit value the image holds at an address (as hexadecimal text, the
// "dword text"); on top of that this class walks the external-memory (XQIF)
// configuration that a Tolva 61/62/63 image keeps in its supervisory flash.
// Every failure is a Model::Exception. Readers belong to the thread that made
// them and are never shared.
class ImageParser
{
public:
    ImageParser(const QString& path, bool littleEndian);
    virtual ~ImageParser() = 0;

    // The log tag of the concrete reader.
    virtual QString getTag() const = 0;
    // The dword text at the hexadecimal address (a "0x" prefix is accepted).
    virtual QByteArray readDword(const QString& address) = 0;
    // The address in lower-case hexadecimal without leading zeros.
    QByteArray readDword(unsigned address);
    // The bytes up to the first NUL, as text: a dword text read before can be
    // followed as a pointer.
    QByteArray readDword(const QByteArray& address);

    // Whether the address lies in the 64 KiB supervisory flash from 0x16000000.
    static bool isAddressInSflash(const QString& address);
    // Throws "Bad address value: 0x%1" for 0, 0xFFFFFFFF and text that is not hexadecimal.
    static void validateAddress(const QString& address);
    // Reverses the order of the two-character groups in place (DDCCBBAA becomes
    // AABBCCDD) and returns a copy. An empty value comes back unchanged; any
    // other length must be a multiple of 4 of at least 8 ("Bad address format").
    static QByteArray rotateDwordValue(QByteArray& value);

    // The XQIF banks the image configures, in the order of its memory
    // configurations. Throws "Failed to parse XQIF configuration: ..." with
    // OperationFailed around whatever went wrong; no partial list results.
    QList<Model::FlashBank> parseXQIFConfig();

    static const QString Tag;

    static constexpr unsigned SflashStart = 0x16000000u;
    static constexpr unsigned SflashSize = 0x10000u;
    static constexpr unsigned XqifConfigPointer = 0x16007C0Cu;

protected:
    // The most bytes of data the image can hold: counts read from the image
    // (chips, banks) never exceed what it could describe.
    virtual quint64 dataCapacity() const = 0;

    bool littleEndian;
    QString path;
};

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
