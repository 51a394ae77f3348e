// The bridge worker's view of the attached probes: arrivals and removals, the
// presence test, and the one device it holds open at a time.

#include "bridge/vxbridgeworker.h"

#include "model/vxmodelexception.h"

#include <QDebug>
#include <QRegularExpression>

#include <optional>

namespace Vexmor {
namespace VxBridgeModel {

using Model::ErrorCode;
using Model::Exception;
using Model::ProbeItem;
using Model::VxpDeviceConfig;

namespace {

const QString BootloaderPrefix = QStringLiteral("Tarrik Bootloader");
const QString BootloaderShownPrefix = QStringLiteral("Tarrik3 ");
const QString BootloaderPlainPrefix = QStringLiteral("Tarrik ");
const QString NoFirmwareVersion = QStringLiteral("FW Version  0.0.0");

// Captures the word after the hyphen, which identifies the probe: "Tarrik Bootloader-AB12" and
// "Tarrik3 Bootloader-AB12" both give "AB12".
const QRegularExpression& bootloaderNamePattern()
{
    static const QRegularExpression re(QStringLiteral("Tarrik\\d? Bootloader-(\\w+)"));
    return re;
}

} // namespace

// When the probe cannot be opened or asks for a restart or an upgrade, getDeviceCapabilities()
// throws. The failure is then only logged, and no deviceConnected goes out for this arrival.
void VxBridgeWorker::onDeviceConnected(const VxBridgeDevice& device)
{
    qDebug() << Tag << ">> onDeviceConnected() : " << device.name;
    try {
        const ProbeItem probe = getDeviceCapabilities(device);
        emit deviceConnected(probe);
    } catch (const Exception& e) {
        qCritical() << Tag << "onDeviceConnected() ERROR:" << e.message;
    }
    qDebug() << Tag << "<< onDeviceConnected()";
}

void VxBridgeWorker::onDeviceDisconnected(const VxBridgeDevice& device)
{
    qDebug() << Tag << ">> onDeviceDisconnected() : " << device.name;

    QString shown = device.name;
    QString versionText;
    // logConnected() stored the version under the device's own name. It is copied out before the
    // erase, which ends the iterator's validity.
    const auto version = m_fw_versions.find(device.name);
    if (version != m_fw_versions.end()) {
        versionText = QStringLiteral("FW Version  ") + version.value();
        m_fw_versions.erase(version);
    }
    // Shows the same name as the connect line did: "Tarrik Bootloader-AB12" becomes "Tarrik3
    // Bootloader-AB12" by replacing the seven characters of "Tarrik ". Version 0.0.0 keeps the
    // plain name. The comparison relies on the same two blanks as the text built above.
    if (shown.startsWith(BootloaderPrefix) && versionText != NoFirmwareVersion)
        shown.replace(0, BootloaderPlainPrefix.size(), BootloaderShownPrefix);
    emit logMessage(QStringLiteral("Info: Disconnected - %1  %2").arg(shown, versionText));

    // A probe that leaves while the worker holds it open is closed with it;
    // a power monitor on it ends there.
    if (m_state == 1 && !m_opened_device.isEmpty() && m_opened_device == device.name)
        closeDeviceInternal();

    // The departed probe can no longer be asked, so the item carries its identity alone, without
    // interfaces or power data.
    ProbeItem::Builder builder;
    builder.name = device.name;
    builder.displayName = device.displayName;
    builder.serialNumber = device.serialNumber;
    builder.vid = device.vid;
    builder.pid = device.pid;
    builder.usbLocation = device.usbLocation;
    builder.productName = device.productName;
    // The kits depend on the hardware id that was remembered at discovery. A probe whose
    // properties were never read has no entry, and its kits are not looked up.
    const auto hwId = m_hw_ids.find(device.name);
    if (hwId != m_hw_ids.end()) {
        builder.kitNames = *VxpDeviceConfig::instance()->getSuppKitNames(device.vid, device.pid, hwId.value());
        m_hw_ids.erase(hwId);
    }
    emit deviceDisconnected(ProbeItem(builder));
    qDebug() << Tag << "<< onDeviceDisconnected()";
}

// Asks the library afresh each time and keeps no list of its own. Without a ready library no
// device counts as present, which also keeps lib() from being used with a null pointer.
bool VxBridgeWorker::isDevicePresent(const QString& device_name)
{
    if (!isLibraryReady())
        return false;

    ::VxBridgeDevice** list = nullptr;
    const int count = lib().getDeviceList(&list);
    QStringList names;
    for (int i = 0; list && i < count; ++i)
        names << QString::fromUtf8(list[i]->name);
    if (list)
        lib().freeDeviceList(list);

    // A bootloader counts as present whatever digit follows the product word.
    const QRegularExpressionMatch bootloader = bootloaderNamePattern().match(device_name);
    if (bootloader.hasMatch()) {
        const QRegularExpression own(QStringLiteral("Tarrik\\d? Bootloader-%1")
                                         .arg(QRegularExpression::escape(bootloader.captured(1))));
        for (const QString& name : names) {
            if (own.match(name).hasMatch())
                return true;
        }
        return false;
    }
    return names.contains(device_name);
}

// Returns true when this call opened the device and false when it was open already. Every failure
// is an exception, and m_opened_device then keeps its former value.
bool VxBridgeWorker::openDeviceInternal(const QString& device_name)
{
    qDebug() << Tag << ">> openDeviceInternal():" << device_name;
    if (m_state != 1)
        throw Exception(tr("VxBridge not initialized!"), ErrorCode::BridgeNotInitialized);
    if (device_name.isEmpty())
        throw Exception(tr("Incorrect device name provided: %1").arg(device_name), ErrorCode::InvalidInput);
    if (device_name == m_opened_device) {
        qDebug() << Tag << "<< openDeviceInternal() SKIPPED:" << device_name;
        return false;
    }

    const int result = openLibraryDevice(device_name);
    if (result < 0) {
        const QString message = tr("Cannot open device '%1' Err = %2").arg(device_name, QString::number(result));
        qCritical() << Tag << message;
        throw Exception(message, ErrorCode::DeviceOpenFailed);
    }
    // Opening one device closes the one before inside the library; a monitor
    // that held that one open cannot poll it any more.
    endMonitorOfOpenDevice();
    // Set after endMonitorOfOpenDevice(), which still has to deal with the device that was open
    // until now.
    m_opened_device = device_name;
    qDebug() << Tag << "<< openDeviceInternal():" << device_name;
    return true;
}

int VxBridgeWorker::openLibraryDevice(const QString& device_name)
{
    // The temporary UTF-8 array lives until the end of this statement, so the pointer stays valid
    // throughout the call. An empty result means that the library threw; a negative one is left to
    // the caller.
    const std::optional<int> result = lib().openDevice(device_name.toUtf8().constData());
    if (!result)
        throw Exception(tr("Cannot open device: %1").arg(device_name), ErrorCode::DeviceOpenFailed);
    return *result;
}

// The monitor ends first, so that it does not poll a closed device. The name is cleared last.
void VxBridgeWorker::closeDeviceInternal()
{
    qDebug() << Tag << ">> closeDeviceInternal()";
    if (m_state != 1)
        throw Exception(tr("VxBridge not initialized!"), ErrorCode::BridgeNotInitialized);
    endMonitorOfOpenDevice();
    lib().closeDevice();
    m_opened_device.clear();
    qDebug() << Tag << "<< closeDeviceInternal()";
}

} // namespace VxBridgeModel
} // namespace Vexmor
