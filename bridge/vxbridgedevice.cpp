/*
 * Converts the library's device record into Qt strings and integers that can still be read once
 * the record itself is gone.
 */
#include "bridge/vxbridgedevice.h"

#include "ivxbridge.h"

namespace Vexmor {
namespace VxBridgeModel {

VxBridgeDevice::VxBridgeDevice(const ::VxBridgeDevice* record)
{
    if (!record)
        return;
    // A null text pointer becomes a null QString, so the texts need no test of their own.
    name = QString::fromUtf8(record->name);
    displayName = QString::fromUtf8(record->displayName);
    pid = record->pid;
    vid = record->vid;
    serialNumber = QString::fromUtf8(record->serialNumber);
    extraText1 = QString::fromUtf8(record->extraText1);
    extraText2 = QString::fromUtf8(record->extraText2);
    usbLocation = QString::fromUtf8(record->usbLocation);
    productName = QString::fromUtf8(record->productName);
    baudRate = record->baudRate;
}

} // namespace VxBridgeModel
} // namespace Vexmor
