#pragma once

#include <QMetaType>
#include <QString>

struct VxBridgeDevice;

namespace Vexmor {
namespace VxBridgeModel {

// The worker's own copy of a library device record. The library's record is
// valid only while its callback runs, so the copy owns every text and never
// refers back to it. It crosses the worker's queue by value and never leaves
// the bridge.
struct VxBridgeDevice
{
    VxBridgeDevice() = default;
    // Converts every text from UTF-8; a null record gives an empty copy.
    explicit VxBridgeDevice(const ::VxBridgeDevice* record);

    QString name;
    QString displayName;
    quint16 pid = 0;
    quint16 vid = 0;
    QString serialNumber;
    QString extraText1;
    QString extraText2;
    QString usbLocation;
    QString productName;
    quint32 baudRate = 0;
};

} // namespace VxBridgeModel
} // namespace Vexmor

Q_DECLARE_METATYPE(Vexmor::VxBridgeModel::VxBridgeDevice)
