// Writing the shipped probe firmware into one probe.

#include "bridge/vxbridgeworker.h"

#include "bridge/shippedfirmware.h"
#include "model/vxmodelexception.h"

#include <QDebug>
#include <QRegularExpression>

namespace Vexmor {
namespace VxBridgeModel {

using Model::ErrorCode;
using Model::Exception;
using Model::OperationStatus;
using Model::StatusType;

namespace {

// In milliseconds, so the success message is given three seconds.
const int SuccessMessageMs = 3000;

// A probe in its bootloader is upgraded without the window's upgrade states.
bool isBootloader(const QString& device_name)
{
    // Needs at least one character after the prefix: "Tarrik Bootloader 1" matches, "Tarrik
    // Bootloader" alone does not. Being static, the pattern is built once.
    static const QRegularExpression re(QStringLiteral("^Tarrik Bootloader(.+)$"));
    return re.match(device_name).hasMatch();
}

} // namespace

// Closes the current probe, opens the named one directly through the library, writes the image and
// closes it again. m_state is 2 during the write and returns to 1 on success and on failure.
void VxBridgeWorker::upgradeFirmware(const QString& device_name)
{
    qDebug() << Tag << ">> upgradeFirmware() of device: " << device_name;
    const QString progressText = tr("Upgrading Firmware");
    bool opened = false;
    try {
        if (m_state != 1)
            throw Exception(tr("VxBridge not initialized!"), ErrorCode::BridgeNotInitialized);
        if (device_name.isEmpty())
            throw Exception(tr("Incorrect device name provided: %1").arg(device_name), ErrorCode::InvalidInput);

        // Releases the probe held so far, so that the library's single open device is the one to
        // be upgraded.
        closeDeviceInternal();
        // Opened with the library itself: a probe that must be upgraded (-23)
        // opens for the upgrade alone, which is what is wanted here.
        const int openResult = openLibraryDevice(device_name);
        if (openResult < 0 && openResult != VxBridgeNeedUpgrade) {
            const QString message =
                tr("Error: Cannot open device '%1' Err = %2").arg(device_name, QString::number(openResult));
            qCritical() << Tag << message;
            throw Exception(message, ErrorCode::BridgeOperationFailed);
        }
        // From here on the catch block has to close the device and end the progress display;
        // earlier failures have neither to undo.
        opened = true;

        const bool bootloader = isBootloader(device_name);
        // For a bootloader only the started and finished states are left out; log, progress and a
        // Failed status are sent as for other probes.
        if (!bootloader)
            emit status(OperationStatus::UpgradeStarted, tr("Upgrading Firmware of '%1'").arg(device_name),
                        ErrorCode::NoError);
        emit logMessage(QStringLiteral("Info : Upgrading Firmware of '%1'").arg(device_name));
        emit startProgress(progressText, 0, 0);
        // Set just before the blocking call; the catch block recognises an interrupted upgrade by
        // this value.
        m_state = 2;

        // Blocks the worker until the library has written the image.
        const int result = lib().upgradeFirmware(ShippedFirmware::imagePath().toUtf8().constData());
        if (result < 0) {
            qCritical() << Tag
                        << QStringLiteral("Cannot upgrade firmware of device '%1'. Error code = %2")
                               .arg(device_name, QString::number(result));
            throw Exception(tr("Cannot upgrade firmware of device '%1'").arg(device_name),
                            ErrorCode::BridgeOperationFailed);
        }

        qDebug() << Tag << "<< upgradeFirmware() finished with code: " << result;
        if (!bootloader)
            emit status(OperationStatus::UpgradeFinished, QString(), ErrorCode::NoError);
        emit statusMessage(StatusType::Success, tr("Firmware of '%1' upgraded successfully").arg(device_name),
                           SuccessMessageMs);
        emit logMessage(QStringLiteral("Info : Firmware of '%1' upgraded successfully").arg(device_name));
        m_state = 1;
        lib().closeDevice();
        // Passes the same text as startProgress(), as the failure path does too.
        emit stopProgress(progressText);
    } catch (const Exception& e) {
        emit logMessage(e.message);
        emit status(OperationStatus::Failed, e.message, e.code);
        // Back to plain running, never to running without a library.
        if (m_state == 2)
            m_state = 1;
        // Skipped when the state, the name or the open was refused, since no progress had been
        // started by then.
        if (opened) {
            lib().closeDevice();
            emit stopProgress(progressText);
        }
    }
    qDebug() << Tag << "<< upgradeFirmware() of device: " << device_name;
}

} // namespace VxBridgeModel
} // namespace Vexmor
