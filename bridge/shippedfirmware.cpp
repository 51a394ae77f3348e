/*
 * Finds the firmware files beside the executable, reads the version text and turns it into three
 * numbers that can be compared. The text goes from versionText() through parse() to isOlder(). An
 * unreadable file needs no special case: "N/A" parses to 0.0.0, and no probe is older than that.
 */
#include "bridge/shippedfirmware.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <limits>
#include <tuple>

namespace Vexmor {
namespace VxBridgeModel {
namespace ShippedFirmware {

namespace {

const QString FirmwareDir = QStringLiteral("/firmware/");
const QString ImageFileName = QStringLiteral("tarrik3.vxacd");
const QString VersionFileName = QStringLiteral("tarrik3.version");
const QString NotAvailable = QStringLiteral("N/A");

// The number at the start of the part. A version component is never
// negative, so a minus sign reads 0; a number too large for 32 bits stops at
// the largest one.
quint32 leadingNumber(const QStringRef& part)
{
    int i = 0;
    while (i < part.size() && part.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < part.size() && (part.at(i) == QLatin1Char('+') || part.at(i) == QLatin1Char('-'))) {
        negative = part.at(i) == QLatin1Char('-');
        ++i;
    }
    const quint64 max = std::numeric_limits<quint32>::max();
    quint64 value = 0;
    for (; i < part.size() && part.at(i) >= QLatin1Char('0') && part.at(i) <= QLatin1Char('9'); ++i) {
        // Stops accumulating once past the limit, so 64 bits cannot overflow: 99999999999 stays at
        // 9999999999 after ten digits and ends as 4294967295.
        if (value <= max)
            value = value * 10 + quint64(part.at(i).unicode() - '0');
    }
    if (negative)
        return 0;
    return quint32(qMin(value, max));
}

} // namespace

QString imagePath()
{
    // Needs the QCoreApplication object to exist already, as does versionFilePath().
    return QCoreApplication::applicationDirPath() + FirmwareDir + ImageFileName;
}

QString versionFilePath()
{
    return QCoreApplication::applicationDirPath() + FirmwareDir + VersionFileName;
}

QString versionText()
{
    QFile file(versionFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return NotAvailable;
    return QTextStream(&file).readAll();
}

Version parse(const QString& text)
{
    Version v;
    const int first = text.indexOf(QLatin1Char('.'));
    if (first < 0) {
        v.major = v.minor = v.build = leadingNumber(QStringRef(&text));
        return v;
    }
    const int last = text.lastIndexOf(QLatin1Char('.'));
    v.major = leadingNumber(text.leftRef(first));
    // The rest may still hold a dot, where leadingNumber() stops: "2.7.918" gives "7.918", hence
    // 7. With a single dot, "2.7" gives 7 for build too.
    v.minor = leadingNumber(text.midRef(first + 1));
    v.build = leadingNumber(text.midRef(last + 1));
    return v;
}

bool isOlder(const Version& probe, const Version& shipped)
{
    // Tuples compare left to right, so 2.7.918 is older than 2.10.0, and equal versions give
    // false.
    return std::tie(probe.major, probe.minor, probe.build) < std::tie(shipped.major, shipped.minor, shipped.build);
}

} // namespace ShippedFirmware
} // namespace VxBridgeModel
} // namespace Vexmor
