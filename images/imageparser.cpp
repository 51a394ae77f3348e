/*
 * Gives the image readers their common address handling and finds the flash banks an image
 * describes. The number and byte-array forms of readDword convert their argument to hexadecimal
 * text and pass it to the QString form, which a reader such as ElfFile overrides. parseXQIFConfig
 * relies on those reads alone, following pointers from a fixed address to each bank's base and
 * size, so it does not depend on the file format.
 */
#include "images/imageparser.h"

#include "model/vxmodelexception.h"

#include <QDebug>
#include <QObject>

#include <utility>

namespace Vexmor {
namespace VxpModel {
namespace ImageParser {

using Model::ErrorCode;
using Model::Exception;

const QString ImageParser::Tag = QStringLiteral("[ImageParser]");

namespace {

// The first offset applies to the block configuration, whose dword at offset 0 is the chip count;
// the other two apply to each memory configuration.
constexpr unsigned MemConfigArrayOffset = 4;
constexpr unsigned RegionBaseOffset = 12;
constexpr unsigned RegionSizeOffset = 16;

// A dword text as a number: the text up to the first NUL, base 16; text that
// does not parse counts as 0.
unsigned dwordValue(const QByteArray& text)
{
    const int end = text.indexOf('\0');
    bool ok = false;
    const unsigned value = QString::fromLatin1(text.constData(), end < 0 ? text.size() : end).toUInt(&ok, 16);
    return ok ? value : 0;
}

} // namespace

ImageParser::ImageParser(const QString& path_, bool littleEndian_)
    : littleEndian(littleEndian_)
    , path(path_)
{
}

ImageParser::~ImageParser() = default;

QString ImageParser::getTag() const
{
    return Tag;
}

QByteArray ImageParser::readDword(unsigned address)
{
    // The text carries no prefix and must be base 16, as the address checks here parse it that
    // way.
    return readDword(QString::number(address, 16));
}

QByteArray ImageParser::readDword(const QByteArray& address)
{
    const int end = address.indexOf('\0');
    return readDword(QString::fromUtf8(address.constData(), end < 0 ? address.size() : end));
}

bool ImageParser::isAddressInSflash(const QString& address)
{
    bool ok = false;
    unsigned value = address.toUInt(&ok, 16);
    if (!ok)
        value = 0;
    // An address below SflashStart wraps round to a huge unsigned value, so one comparison tests
    // both ends of the window.
    return value - SflashStart <= SflashSize - 1;
}

void ImageParser::validateAddress(const QString& address)
{
    bool ok = false;
    unsigned value = address.toUInt(&ok, 16);
    if (!ok)
        value = 0;
    // Text that does not parse was turned into 0 above and is refused here too.
    if (value == 0 || value == 0xFFFFFFFFu)
        throw Exception(QObject::tr("Bad address value: 0x%1").arg(address), ErrorCode::InvalidInput);
}

QByteArray ImageParser::rotateDwordValue(QByteArray& value)
{
    if (value.isEmpty())
        return value;
    const int size = value.size();
    // Two digits make a byte, so this demands an even number of bytes, at least four.
    if (size % 4 != 0 || size < 8)
        throw Exception(QObject::tr("Bad address format"), ErrorCode::InvalidInput);
    char* data = value.data();
    // Swaps digit pairs from both ends inwards, reversing the bytes but not the digits within
    // them: "12345678" becomes "78563412". The caller's array itself is changed.
    for (int lo = 0, hi = size - 2; lo < hi; lo += 2, hi -= 2) {
        std::swap(data[lo], data[hi]);
        std::swap(data[lo + 1], data[hi + 1]);
    }
    return value;
}

QList<Model::FlashBank> ImageParser::parseXQIFConfig()
{
    const QString tag = getTag();
    qDebug().noquote() << tag << ">> parseXQIFConfig()";
    try {
        const QByteArray blocksArray = readDword(XqifConfigPointer);
        qDebug().noquote() << tag << "&xqifIpBlocksArr address:" << blocksArray;

        // The pointer read first leads to an array of block configurations; only its first entry
        // is used.
        const QByteArray blockConfig = readDword(blocksArray);
        qDebug().noquote() << tag << "&xqifBlockConfig address:" << blockConfig;
        const unsigned blockConfigAddress = dwordValue(blockConfig);

        const unsigned chipCount = dwordValue(readDword(blockConfig));
        qDebug().noquote() << tag << "XQIF chip count:" << chipCount;

        const QByteArray memConfigs = readDword(blockConfigAddress + MemConfigArrayOffset);
        qDebug().noquote() << tag << "memConfigs array address:" << memConfigs;

        // Each slot of the array takes four bytes of the image: a count the
        // image cannot hold is as invalid as the erased-flash values.
        if (chipCount == 0 || chipCount == 0xFFFFFFFFu || chipCount > dataCapacity() / 4)
            throw Exception(QObject::tr("Invalid XQIF chips count: %1").arg(chipCount), ErrorCode::NotFound);

        const unsigned memConfigsAddress = dwordValue(memConfigs);
        QList<QByteArray> memConfigSlots;
        // The count was checked against the image's capacity, which bounds this loop: 256 bytes of
        // data allow at most 64 chips. Slot 2 lies 8 bytes after the array's start.
        for (unsigned i = 0; i < chipCount; ++i) {
            memConfigSlots.append(readDword(memConfigsAddress + 4 * i));
            qDebug().noquote() << tag << QStringLiteral("* slot memConfig[%1]").arg(i) << memConfigSlots.last();
        }

        QList<Model::FlashBank> banks;
        // A read that throws here discards the banks gathered so far, so the caller gets a full
        // list or an exception.
        for (const QByteArray& slot : qAsConst(memConfigSlots)) {
            const unsigned memConfig = dwordValue(slot);
            const QByteArray base = readDword(memConfig + RegionBaseOffset);
            qDebug().noquote() << tag << "xqif_region_base:" << base;
            const QByteArray size = readDword(memConfig + RegionSizeOffset);
            qDebug().noquote() << tag << "xqif_region_size:" << size;
            // Base and size stay hexadecimal text, and banks follow slot order.
            banks.append(Model::FlashBank(QStringLiteral("0"), QStringLiteral("QSPI bank"), QString::fromLatin1(base),
                                          QString::fromLatin1(size)));
        }
        qDebug().noquote() << tag << "Image parsed successfully";
        qDebug().noquote() << tag << "<< parseXQIFConfig()";
        return banks;
    } catch (const Exception& e) {
        qCritical().noquote() << Tag << "Error: " << e.message;
        qDebug().noquote() << tag << "<< parseXQIFConfig()";
        // Callers see OperationFailed whatever the first error code was, such as NotFound for a
        // bad chip count; the original message is kept inside the new one.
        throw Exception(QObject::tr("Failed to parse XQIF configuration: %2").arg(e.message),
                        ErrorCode::OperationFailed);
    }
}

} // namespace ImageParser
} // namespace VxpModel
} // namespace Vexmor
