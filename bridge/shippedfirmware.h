#pragma once

// The probe firmware installed with the program: the image the upgrade
// writes and the version file the firmware check compares probes against.

#include <QString>
#include <QtGlobal>

namespace Vexmor {
namespace VxBridgeModel {
namespace ShippedFirmware {

struct Version
{
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
};

// "<application dir>/firmware/tarrik3.vxacd" and ".../tarrik3.version".
QString imagePath();
QString versionFilePath();

// The version file's whole text, untouched; "N/A" when it cannot be opened.
QString versionText();

// Reads "major.minor.build": each part is the decimal number at its start
// (blanks skipped, an optional sign, the digits up to the first other
// character; 0 when it starts with none). Major is the part before the first
// '.', minor the part after it, build the part after the last '.'; a text
// without '.' gives its leading number for all three.
Version parse(const QString& text);

// Whether a probe at `probe` runs older firmware than `shipped`: major, then
// minor, then build decide, as for any version number.
bool isOlder(const Version& probe, const Version& shipped);

} // namespace ShippedFirmware
} // namespace VxBridgeModel
} // namespace Vexmor
