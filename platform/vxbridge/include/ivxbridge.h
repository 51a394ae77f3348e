#pragma once

// The probe-bridge library: lists, opens, queries, powers and upgrades the
// debug probes attached over USB. Its one entry point createVxBridge() hands
// out an IVxBridge object; everything else goes through that object.
//
// The layout of the two records and the order of the virtual operations are
// binary contracts: a library built from another source can stand in for this
// one only while they stay exactly as they are. Add nothing in between.

#include <cstddef>
#include <cstdint>

#define VXBRIDGE_API __attribute__((visibility("default")))

// A probe on the bus as the library reports it. All texts are UTF-8 and
// NUL-ended; the record and its texts belong to the library.
struct VxBridgeDevice
{
    char* name;          // unique device name, what openDevice() takes
    char* displayName;
    uint16_t pid;
    uint16_t vid;
    char* serialNumber;
    char* extraText1;
    char* extraText2;
    char* usbLocation;
    char* productName;
    uint8_t reserved[8];
    uint32_t baudRate;
};

// What the open device offers and runs. Filled by getDeviceProps(), released
// by freeDeviceProps().
struct VxBridgeDeviceProps
{
    uint8_t reserved[80];
    uint8_t interfaceCount;
    char* interfaces;    // comma-separated: "swd", "jtag", "power_control", "power_monitor"
    uint32_t fwMajor;
    uint32_t fwMinor;
    uint32_t fwBuild;
    uint32_t hwId;
};

static_assert(sizeof(void*) == 8, "the probe-bridge records are laid out for 64-bit targets");
static_assert(offsetof(VxBridgeDevice, displayName) == 8, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, pid) == 16, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, vid) == 18, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, serialNumber) == 24, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, extraText1) == 32, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, extraText2) == 40, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, usbLocation) == 48, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, productName) == 56, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, reserved) == 64, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDevice, baudRate) == 72, "VxBridgeDevice layout");
static_assert(offsetof(VxBridgeDeviceProps, interfaceCount) == 80, "VxBridgeDeviceProps layout");
static_assert(offsetof(VxBridgeDeviceProps, interfaces) == 88, "VxBridgeDeviceProps layout");
static_assert(offsetof(VxBridgeDeviceProps, fwMajor) == 96, "VxBridgeDeviceProps layout");
static_assert(offsetof(VxBridgeDeviceProps, fwMinor) == 100, "VxBridgeDeviceProps layout");
static_assert(offsetof(VxBridgeDeviceProps, fwBuild) == 104, "VxBridgeDeviceProps layout");
static_assert(offsetof(VxBridgeDeviceProps, hwId) == 108, "VxBridgeDeviceProps layout");

// Results of the operations that return an int: 0 or more is success.
enum VxBridgeResult : int {
    VxBridgeOk = 0,
    VxBridgeErrFailed = -1,             // failed without a closer cause
    VxBridgeErrInvalidArgument = -2,    // null pointer, unknown id or kind
    VxBridgeErrNotInitialized = -3,     // init() has not succeeded on this object
    VxBridgeErrDeviceNotFound = -4,     // no such device on the bus (or it left)
    VxBridgeErrNoDeviceOpen = -5,       // the call needs an open device
    VxBridgeErrBufferTooSmall = -6,     // the answer and its NUL do not fit
    VxBridgeErrNotSupported = -7,       // the device lacks the interface or feature
    VxBridgeErrBadImage = -8,           // firmware image malformed or corrupt
    VxBridgeErrAlreadyInitialized = -9,
    VxBridgeErrFileAccess = -10,        // firmware image cannot be read
    VxBridgeNeedUpgrade = -23,          // the firmware must be upgraded before use
    VxBridgeNeedRestart = -24,          // the library must be restarted to reach the device
    VxBridgeVoltageNotSupported = -25,  // the output voltage asked for is out of range
};

// Severity of a library log line; setLogCallback() takes the lowest one wanted.
enum VxBridgeLogLevel : int {
    VxBridgeLogDebug = 1,
    VxBridgeLogInfo = 2,
    VxBridgeLogWarn = 5,
    VxBridgeLogError = 6,
};

// Ids of getPowerMonitorParam().
enum class VxBridgePowerMonitorGetParams : int {
    CanMeasureVoltage = 0,        // "true" or "false"
};

// Ids of getPowerControlParam().
enum class VxBridgePowerControlGetParams : int {
    IsVoltCtrlSupported = 1,      // "true" or "false"
    IsContinuous = 2,             // "true": any voltage from MinVoltMv to MaxVoltMv
    MinVoltMv = 3,
    MaxVoltMv = 4,
    LastSetVoltMv = 5,            // "0" when no voltage was set
    DiscreetVoltListMv = 6,       // comma-separated voltages of a discrete supply
    IsPoweredByThisInterface = 7, // "true" while the probe powers the target
};

// Ids of getSwdParam() and getJtagParam().
enum class VxBridgeSWDJtagGetParams : int {
    SWDJtagFreqListHz = 0,        // comma-separated clocks, empty when fixed
    ResetType = 1,                // comma-separated reset kinds, empty when fixed
};

// Called for every arrival (connected true) and removal of a device, on a
// thread of the library's own. The record is valid only during the call.
using VxBridgeConnectCallback = void (*)(VxBridgeDevice* device, bool connected, void* user);

// Called for every log line at or above the level given with the callback, on
// a thread of the library's own. A line reads: level word, optional blank,
// colon, blank, text, CR LF. The text is valid only during the call.
using VxBridgeLogCallback = void (*)(const char* text, VxBridgeLogLevel level, void* user);

// The library object. Text answers go into the caller's buffer of the given
// size, NUL-ended; the trailing int argument of the queries is reserved and
// always 0. Every operation but the callbacks' runs on the caller's thread.
class IVxBridge
{
public:
    virtual int init(int interfaceVersion, uint8_t* options) = 0;
    // Stops the library's thread and destroys the object.
    virtual void release() = 0;
    virtual int getVersion(unsigned int* major, unsigned int* minor, unsigned int* patch,
                           unsigned int* build) = 0;
    virtual int setConnectCallback(VxBridgeConnectCallback callback, void* user) = 0;
    virtual int setLogCallback(VxBridgeLogCallback callback, void* user, VxBridgeLogLevel level) = 0;
    // Returns the number of devices; *list gets an array of that many records
    // (and a null one after them), to be given back to freeDeviceList().
    virtual int getDeviceList(VxBridgeDevice*** list) = 0;
    virtual void freeDeviceList(VxBridgeDevice** list) = 0;
    // One device is open at a time; opening another closes the one before.
    virtual int openDevice(const char* name) = 0;
    virtual int closeDevice() = 0;
    virtual int getDeviceProps(VxBridgeDeviceProps** props) = 0;
    virtual void freeDeviceProps(VxBridgeDeviceProps* props) = 0;
    virtual int setMode(int kind, bool on) = 0;
    virtual int getPowerMonitorParam(VxBridgePowerMonitorGetParams id, char* buffer, unsigned int size,
                                     int reserved) = 0;
    virtual int getPowerControlParam(VxBridgePowerControlGetParams id, char* buffer, unsigned int size,
                                     int reserved) = 0;
    virtual int getSwdParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) = 0;
    virtual int getJtagParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved) = 0;
    virtual int getVoltage(unsigned int* millivolts, int reserved) = 0;
    virtual int setVoltage(unsigned int millivolts, int reserved) = 0;
    virtual int setPower(bool on, int reserved) = 0;
    // Writes the image at the UTF-8 path into the open device; returns when done.
    virtual int upgradeFirmware(const char* imagePath) = 0;

protected:
    // Only release() ends the object's life.
    ~IVxBridge() = default;
};

// The interface version init() expects from its callers.
constexpr int VxBridgeInterfaceVersion = 229;

// Returns a new library object, or null when none can be made.
extern "C" VXBRIDGE_API IVxBridge* createVxBridge();
