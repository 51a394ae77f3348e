#pragma once

// Enumerations shared by every subsystem: what a status report says, why a
// piece of work failed, the kind of a status-bar message and the target power
// state. Their numbers travel through signals and settings and stay fixed.

#include <QMetaType>
#include <QObject>

namespace Vexmor {
namespace Model {
Q_NAMESPACE

enum class OperationStatus {
    Started = 0,
    Succeeded = 1,
    Aborted = 2,
    Failed = 3,
    UpgradeStarted = 4,
    UpgradeFinished = 5,
    PowerToggled = 6,
    PowerMonitorStartFinished = 8,
    PowerMonitorStopped = 9,
    PowerMonitorStartPostponed = 10,
};
Q_ENUM_NS(OperationStatus)

enum class ErrorCode {
    NoError = 0,
    InvalidInput = 1,
    UnsupportedFormat = 2,
    UnsupportedEndianness = 3,
    NotFound = 4,
    BufferOverflow = 5,
    OpenOcdStartFailed = 6,
    ConfigParseError = 8,
    AlreadyConnected = 10,
    NotConnected = 11,
    ConnectionFailed = 12,
    CommunicationError = 13,
    OperationFailed = 14,
    BridgeAlreadyInitialized = 200,
    BridgeNotInitialized = 201,
    BridgeCreateFailed = 202,
    DeviceOpenFailed = 203,
    BridgeOperationFailed = 205,
};
Q_ENUM_NS(ErrorCode)

enum class StatusType {
    Error = 0,
    Normal = 1,
    Warning = 2,
    Success = 3,
};
Q_ENUM_NS(StatusType)

enum class PowerStatus {
    Powered = 0,
    NotPowered = 1,
    Unknown = 2,
};
Q_ENUM_NS(PowerStatus)

// The system-flash restriction level of a target (the texts live in the
// device configuration, which offers them to the settings views).
enum SFlashRestrictionLevel : unsigned {
    SflashProhibited = 0,
    UserTocKeyAllowed = 1,
    UserTocKeyNarAllowed = 2,
    EntireSflashAllowed = 3,
};

} // namespace Model
} // namespace Vexmor

Q_DECLARE_METATYPE(Vexmor::Model::SFlashRestrictionLevel)
