// Discovery of an arriving probe: what it offers (interfaces, clocks, reset
// types, power control and monitoring), the kits it stands for, and whether
// its firmware is older than the firmware shipped with the program.

#include "bridge/vxbridgeworker.h"

#include "bridge/shippedfirmware.h"
#include "bridge/vxbridgeguards.h"
#include "model/vxmodelexception.h"

#include <QDebug>
#include <QList>
#include <QRegularExpression>

#include <optional>

namespace Vexmor {
namespace VxBridgeModel {

using Model::ErrorCode;
using Model::Exception;
using Model::InterfaceDesc;
using Model::ProbeItem;
using Model::ResetType;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;

namespace {

// Size of the text buffers given to the library, and the bound up to which textOf() reads them.
const unsigned ParamBufferSize = 4096;
// In kHz, the unit in which the item keeps all clocks.
const uint DefaultClock = 2000;

// Products whose firmware the program ships.
bool isTarrikOrStelvo(const QString& product)
{
    // Anchored at the start only, so a product name with more text after the model still counts.
    static const QRegularExpression DevNameExp(QStringLiteral("^(Tarrik(3|2)|Stelvo4)"));
    return DevNameExp.match(product).hasMatch();
}

// A Tarrik2 always takes the shipped firmware, whatever it runs.
bool isTarrik2(const QString& product)
{
    static const QRegularExpression DevNameExp(QStringLiteral("Tarrik2"));
    return DevNameExp.match(product).hasMatch();
}

// Products whose library reports clocks in kHz already; the others report Hz.
bool reportsKiloHertz(const QString& product)
{
    // Compares the whole name, unlike the patterns above. A Tarrik2 therefore falls under Hz.
    return product == QLatin1String("Tarrik3") || product == QLatin1String("Stelvo4");
}

// Pads on the left with blanks, not zeros: 0x1a2 at width 4 gives " 1a2".
QString hex(uint value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char(' '));
}

// The third number is the build. The form matters beyond the log, since the "0.0.0" tests at
// connecting and disconnecting compare this text.
QString versionOf(const VxBridgeDeviceProps& props)
{
    return QStringLiteral("%1.%2.%3")
        .arg(QString::number(props.fwMajor), QString::number(props.fwMinor), QString::number(props.fwBuild));
}

// A library answer as text; the buffer is NUL-ended by the library, but never read past its end.
QString textOf(const char* buffer, unsigned size)
{
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, size)));
}

// An entry that is not a number becomes 0. The list is never empty, because splitting an empty
// text still gives one empty entry; the caller relies on this when it picks the middle element.
QList<uint> unsignedList(const QString& text)
{
    QList<uint> values;
    for (const QString& entry : text.split(QLatin1Char(',')))
        values << entry.toUInt();
    return values;
}

} // namespace

// Opens the probe for the length of this call, asks for its properties and fills the item from
// them. A probe that is absent, needs a restart or an upgrade, or cannot be opened ends in an
// exception; one that opens but gives no properties still yields an item with its identity. The
// guards undo on each of these ways whatever had been done by then.
ProbeItem VxBridgeWorker::getDeviceCapabilities(const VxBridgeDevice& device)
{
    qDebug() << Tag << ">> getDeviceCapabilities():" << device.name;
    // The arrival was queued, so the probe may have gone in the meantime. Testing first avoids
    // pausing a monitor on another device for nothing.
    if (!isDevicePresent(device.name)) {
        qDebug() << Tag << "<< getDeviceCapabilities():" << device.name;
        throw Exception(tr("Cannot open device: %1").arg(device.name), ErrorCode::DeviceOpenFailed);
    }

    // Destroyed in reverse order: the record is freed, then the device
    // closed, then a paused monitor started again.
    PowerMonRaiiHelper monitor(*this, m_opened_device);
    // Both stay empty until there is something to undo, so an early exception neither closes a
    // device that was not opened nor frees a record that was not read.
    std::optional<VxbRaiiHelper> closeGuard;
    std::optional<VxbRaiiHelper> propsGuard;

    // The guard took its own copy of the name when it was made, so it can restart the right
    // monitor even if m_opened_device changes below.
    if (isPowerMonitorActive(m_opened_device)) {
        monitor.restart = true;
        stopPowerMonitor(monitor.device, QString());
    }

    // The raw result is needed because two of its values get their own treatment. They must be
    // tested before the general test for negative results, which would hide the reason.
    const int opened = openLibraryDevice(device.name);
    // Does not return. As the exception unwinds, the monitor guard asks the renewed library
    // whether its device is present before it restarts anything.
    if (opened == VxBridgeNeedRestart)
        restartVxBridgeLib(device.name);
    if (opened == VxBridgeNeedUpgrade) {
        qInfo() << Tag << QStringLiteral("The firmware of '%1' must be upgraded").arg(device.name);
        VxBridgeDeviceProps* props = nullptr;
        // Read here only to log the arrival and remember the version. The guards are not set on
        // this path, so the record is freed by hand.
        if (lib().getDeviceProps(&props) >= 0 && props) {
            logConnected(device, *props);
            lib().freeDeviceProps(props);
        }
        // Queued, so the upgrade begins after this call has unwound and not in the middle of it.
        emit upgradeFirmwareMsg(device.name);
        throw Exception(tr("Cannot open device: %1").arg(device.name), ErrorCode::DeviceOpenFailed);
    }
    if (opened < 0)
        throw Exception(tr("Cannot open device: %1. Err = %2").arg(device.name, QString::number(opened)),
                        ErrorCode::DeviceOpenFailed);

    qInfo() << Tag << "Firmware of '" << device.name << "' is up-to-date";
    qDebug() << Tag << "Device" << device.name << ", usb_loc:" << device.usbLocation << "opened - OK";
    // The device is open already, so the enter action does nothing; it must still be callable,
    // because the guard runs it. Capturing the device by reference is fine here, as the guard ends
    // before this call returns.
    closeGuard.emplace([] {},
                       [this, &device] {
                           lib().closeDevice();
                           qDebug() << Tag << "<< getDeviceCapabilities():" << device.name;
                       });

    ProbeItem::Builder builder;
    builder.name = device.name;
    builder.displayName = device.displayName;
    builder.serialNumber = device.serialNumber;
    builder.vid = device.vid;
    builder.pid = device.pid;
    builder.usbLocation = device.usbLocation;
    builder.productName = device.productName;
    builder.baudRate = device.baudRate;

    VxBridgeDeviceProps* props = nullptr;
    const int propsResult = lib().getDeviceProps(&props);
    // The probe is still reported, with the identity taken from its arrival record but without
    // kits, interfaces or clocks. The close guard shuts it on return.
    if (propsResult < 0 || !props) {
        qCritical() << Tag << "Cannot get device '" << device.name << "' props. Err =" << propsResult;
        return ProbeItem(builder);
    }
    // Set after the close guard, and therefore destroyed before it: the record is given back while
    // the device is still open.
    propsGuard.emplace([] {}, [this, props] { lib().freeDeviceProps(props); });

    builder.kitNames = *VxpDeviceConfig::instance()->getSuppKitNames(device.vid, device.pid, props->hwId);
    const QString kitKey = QStringLiteral("[%1/%2, hwid: %3]: ")
                               .arg(hex(device.vid, 4), hex(device.pid, 4), hex(props->hwId, 2));
    if (builder.kitNames.isEmpty())
        qDebug().noquote() << Tag << "No kit names found for " + kitKey;
    else
        qDebug().noquote() << Tag << "Found Supported kits list for " + kitKey + QLatin1Char('(')
                                         + builder.kitNames.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Kept for onDeviceDisconnected(), which needs the id to name the same kits once the probe is
    // gone.
    m_hw_ids.insert(device.name, props->hwId);

    if (isTarrikOrStelvo(device.productName)) {
        const ShippedFirmware::Version shipped = ShippedFirmware::parse(ShippedFirmware::versionText());
        const ShippedFirmware::Version running{props->fwMajor, props->fwMinor, props->fwBuild};
        // Only sets a recommendation; nothing is upgraded here. For products other than a Tarrik2
        // the running version has to be older than the shipped one.
        const bool outOfDate = isTarrik2(device.productName) || ShippedFirmware::isOlder(running, shipped);
        qInfo() << Tag << QStringLiteral("FW Version of '%1' is: %2").arg(device.name, versionOf(*props));
        if (outOfDate) {
            qInfo() << Tag << QStringLiteral("Recommended to upgrade firmware of '%1'").arg(device.name);
            builder.fwUpgradeRecommended = true;
        }
    }

    // Made only now, so that the kit names and the upgrade advice are already in the builder.
    ProbeItem item(builder);
    logConnected(device, *props);

    // The library gives the interfaces as one text, which is searched for lower-case words below.
    const QString interfaces = QString::fromUtf8(props->interfaces);
    qDebug() << Tag << "Device props: Num of interfaces =" << props->interfaceCount << ", Interfaces =" << interfaces;
    if (props->interfaceCount == 0) {
        qDebug() << Tag << "No hardware interfaces found!";
        return item;
    }

    const InterfaceDesc swd{QString(), InterfaceDesc::SWD};
    const InterfaceDesc jtag{QString(), InterfaceDesc::JTAG};
    if (interfaces.contains(QLatin1String("swd"))) {
        item.addInterface(swd);
        initProbeSWDParams(item);
    } else {
        qDebug() << Tag << "No SWD interface found";
    }
    if (interfaces.contains(QLatin1String("jtag"))) {
        item.addInterface(jtag);
        initProbeJTAGParams(item);
    } else {
        qDebug() << Tag << "No JTAG interface found";
    }
    // initProbeJTAGParams() has left JTAG as the current interface. With both present, this makes
    // SWD the current one again; a probe with JTAG alone keeps JTAG.
    if (item.interfaces.contains(swd))
        item.setParam(Param::CurrentInterface, swd.toString());
    if (interfaces.contains(QLatin1String("power_monitor")))
        initProbePowerMonitorParams(item);
    else
        qDebug() << Tag << "No Power Monitor interface found";
    if (interfaces.contains(QLatin1String("power_control")))
        initProbePowerControlParams(item);
    else
        qDebug() << Tag << "No Power Control interface found";
    return item;
}

// Other products are logged without a version and get no entry in m_fw_versions, so their
// disconnect line has no version either.
void VxBridgeWorker::logConnected(const VxBridgeDevice& device, const VxBridgeDeviceProps& props)
{
    if (!device.name.startsWith(QLatin1String("Tarrik")) && !device.name.startsWith(QLatin1String("Stelvo4"))) {
        emit logMessage(QStringLiteral("Info: Connected - %1").arg(device.name));
        return;
    }
    const QString version = versionOf(props);
    QString shown = device.name;
    // With version 1.2.3, "Tarrik Bootloader-AB12" is shown as "Tarrik3 Bootloader-AB12"; with
    // 0.0.0 it stays as it is.
    if (shown.startsWith(QLatin1String("Tarrik Bootloader")) && version != QLatin1String("0.0.0"))
        shown.replace(0, int(qstrlen("Tarrik ")), QStringLiteral("Tarrik3 "));
    emit logMessage(QStringLiteral("Info: Connected - %1  FW Version  %2").arg(shown, version));
    // Stored under the real name, not the shown one, because the removal is looked up by the real
    // name.
    m_fw_versions.insert(device.name, version);
}

// A failed query is logged and the next one is still made, so a probe without a clock list can
// still get its reset types.
void VxBridgeWorker::initProbeSWDParams(ProbeItem& item)
{
    item.setParam(Param::CurrentInterface, InterfaceDesc{QString(), InterfaceDesc::SWD}.toString());
    char buffer[ParamBufferSize] = {};

    int result = lib().getSwdParam(VxBridgeSWDJtagGetParams::SWDJtagFreqListHz, buffer, ParamBufferSize, 0);
    if (result < 0) {
        qCritical() << Tag << "Error retrieving 'VxBridgeSWDJtagGetParams::SWDJtagFreqListHz' parameter. Err = "
                    << result;
    } else if (buffer[0] != '\0') {
        initProbeFrequencies(item, buffer, InterfaceDesc{QString(), InterfaceDesc::SWD});
    } else {
        qInfo() << Tag << "SWD Interface does not support configurable frequencies " << textOf(buffer, ParamBufferSize);
    }

    result = lib().getSwdParam(VxBridgeSWDJtagGetParams::ResetType, buffer, ParamBufferSize, 0);
    if (result < 0) {
        qCritical() << Tag << "Error retrieving 'VxBridgeSWDGetParams::ResetType' parameter. Err = " << result;
    } else if (buffer[0] != '\0') {
        initProbeResetTypes(item, buffer);
    } else {
        qDebug() << Tag << "SWD/JTAG Interface does not support configurable ResetType ";
    }
}

// Runs after the SWD part when the probe has both. Clocks are stored per interface, so these do
// not replace SWD's, whereas the reset types are shared by the whole probe.
void VxBridgeWorker::initProbeJTAGParams(ProbeItem& item)
{
    item.setParam(Param::CurrentInterface, InterfaceDesc{QString(), InterfaceDesc::JTAG}.toString());
    char buffer[ParamBufferSize] = {};

    int result = lib().getJtagParam(VxBridgeSWDJtagGetParams::SWDJtagFreqListHz, buffer, ParamBufferSize, 0);
    if (result < 0) {
        qCritical() << Tag << "Error retrieving 'VxBridgeSWDGetParams::SWDJtagFreqListHz' parameter. Err = " << result;
    } else if (buffer[0] != '\0') {
        initProbeFrequencies(item, buffer, InterfaceDesc{QString(), InterfaceDesc::JTAG});
    } else {
        qDebug() << Tag << "JTAG Interface does not support configurable frequencies ";
    }

    // SWD's reset types, when it had any, stand for the probe.
    if (!item.getParam(Param::SupportedResetTypes).toStringList().isEmpty())
        return;
    result = lib().getJtagParam(VxBridgeSWDJtagGetParams::ResetType, buffer, ParamBufferSize, 0);
    if (result < 0) {
        qCritical() << Tag << "Error retrieving 'VxBridgeSWDJtagGetParams::ResetType' parameter. Err = " << result;
    } else if (buffer[0] != '\0') {
        initProbeResetTypes(item, buffer);
    } else {
        qDebug() << Tag << "SWD/JTAG Interface does not support configurable ResetType ";
    }
}

// A Tarrik2 answering "4000000,2000000" gives the clocks 4000 and 2000 and starts at 2000, because
// "2000000" is in the list. A Tarrik3 answering "4000,1000" has no "2000" and starts at its first
// entry, 4000.
void VxBridgeWorker::initProbeFrequencies(ProbeItem& item, const char* text, const InterfaceDesc& iface)
{
    const QString list = textOf(text, ParamBufferSize);
    qDebug() << Tag << item.getParam(Param::CurrentInterface).toString() << "Supported frequencies, Hz = " << list;

    const bool kiloHertz = reportsKiloHertz(item.productName);
    const QStringList entries = list.split(QLatin1Char(','));
    QList<uint> clocks;
    for (const QString& entry : entries)
        clocks << (kiloHertz ? entry.toUInt() : entry.toUInt() / 1000);
    item.setParam(Param::SupportedFrequencies, QVariant::fromValue(clocks), iface.type);

    const QString defaultEntry = kiloHertz ? QStringLiteral("2000") : QStringLiteral("2000000");
    // Looked up in the text entries, before the division. first() always has an element, since
    // splitting gives at least one entry.
    const uint current = entries.contains(defaultEntry) ? DefaultClock : clocks.first();
    item.setParam(Param::CurrentFrequency, current, iface.type);
}

void VxBridgeWorker::initProbeResetTypes(ProbeItem& item, const char* text)
{
    const QString list = textOf(text, ParamBufferSize);
    qDebug() << Tag << "Supported Reset Types: " << list;
    QStringList types;
    // Converting to ResetType and back gives the program's own spelling, which the comparison with
    // the soft type below depends on.
    for (const QString& entry : list.split(QLatin1Char(',')))
        types << ResetType::fromString(entry).toString();
    item.setParam(Param::SupportedResetTypes, types);
    const QString soft = ResetType{ResetType::Soft}.toString();
    // Without a soft reset in the list, no current type is chosen here.
    if (types.contains(soft))
        item.setParam(Param::CurrentResetType, soft);
}

void VxBridgeWorker::initProbePowerMonitorParams(ProbeItem& item)
{
    char buffer[ParamBufferSize] = {};
    const int result =
        lib().getPowerMonitorParam(VxBridgePowerMonitorGetParams::CanMeasureVoltage, buffer, ParamBufferSize, 0);
    if (result < 0) {
        qDebug() << Tag << "Error retrieving 'getPowerMonitorParam::CanMeasureVoltage' parameter. Err = " << result;
        return;
    }
    const QString canMeasure = textOf(buffer, ParamBufferSize);
    qDebug() << Tag << "Power Monitor: Can measure voltage =" << canMeasure;
    // The library answers in words, and only exactly "true" counts; otherwise the parameter is not
    // set.
    if (canMeasure != QLatin1String("true"))
        return;
    item.setParam(Param::CanMeasureVoltage, true);
    unsigned int millivolts = 0;
    // The reading goes to the log alone; the item gets no voltage from it.
    lib().getVoltage(&millivolts, 0);
    qDebug() << Tag << "Measured voltage =" << millivolts << "mV";
}

// Each query decides whether the next one makes sense, and the first failure ends the method with
// what has been set so far. A probe whose voltage cannot be controlled thus still has its power
// switch enabled.
void VxBridgeWorker::initProbePowerControlParams(ProbeItem& item)
{
    char buffer[ParamBufferSize] = {};
    // All queries share one buffer, so an answer must be turned into a value before the next query
    // overwrites it.
    const auto query = [this, &buffer](VxBridgePowerControlGetParams id, const char* what) {
        const int result = lib().getPowerControlParam(id, buffer, ParamBufferSize, 0);
        if (result < 0)
            qDebug() << Tag << (QStringLiteral("Error retrieving 'VxBridgePowerControlGetParams::%1' parameter. Err = ")
                                    .arg(QLatin1String(what)))
                     << result;
        return result >= 0;
    };

    item.setParam(Param::PowerControlEnabled, true);

    if (!query(VxBridgePowerControlGetParams::IsVoltCtrlSupported, "IsVoltCtrlSupported"))
        return;
    const bool voltageControl = textOf(buffer, ParamBufferSize) == QLatin1String("true");
    item.setParam(Param::VoltageControlSupported, voltageControl);
    item.setParam(Param::VoltageControlEnabled, voltageControl);
    qDebug() << Tag << "IsVoltCtrlSupported:" << textOf(buffer, ParamBufferSize);
    if (!voltageControl)
        return;

    if (!query(VxBridgePowerControlGetParams::IsContinuous, "IsContinuous"))
        return;
    qDebug() << Tag << "Power Control: Is continuous = " << textOf(buffer, ParamBufferSize);
    const bool continuous = textOf(buffer, ParamBufferSize) == QLatin1String("true");
    item.setParam(Param::ContinuousVoltageRange, continuous);

    if (!query(VxBridgePowerControlGetParams::MinVoltMv, "MinVoltMv"))
        return;
    qDebug() << Tag << "Min voltage = " << textOf(buffer, ParamBufferSize);
    const uint minimum = textOf(buffer, ParamBufferSize).toUInt();
    item.setParam(Param::MinVoltage, minimum);

    if (!query(VxBridgePowerControlGetParams::MaxVoltMv, "MaxVoltMv"))
        return;
    qDebug() << Tag << "Max voltage = " << textOf(buffer, ParamBufferSize);
    const uint maximum = textOf(buffer, ParamBufferSize).toUInt();
    item.setParam(Param::MaxVoltage, maximum);

    if (continuous) {
        qDebug() << Tag << "Power control is 'Continuous'";
        // A range of 1200 to 5500 mV gives 1200 + 4300 / 2 = 3350. Adding half the distance avoids
        // the sum of both limits, which could overflow.
        const quint32 middle = minimum + (maximum - minimum) / 2;
        item.setParam(Param::CurrentVoltage, uint(middle));
        qDebug() << Tag << "Set default current voltage to min+(max-min)/2:" << middle;
    } else {
        qDebug() << Tag << "Power control is 'Discrete'";
        if (!query(VxBridgePowerControlGetParams::DiscreetVoltListMv, "DiscreetVoltListMv"))
            return;
        qDebug() << Tag << "Supported discrete voltages = " << textOf(buffer, ParamBufferSize);
        const QList<uint> voltages = unsignedList(textOf(buffer, ParamBufferSize));
        item.setParam(Param::DiscreteVoltages, QVariant::fromValue(voltages));
        // Takes the middle entry: of 1800, 3300 and 5000 the index is 3 / 2 = 1, so 3300. With an
        // even count it is the later of the two middle ones.
        item.setParam(Param::CurrentVoltage, voltages.at(voltages.size() / 2));
    }

    // Comes last so that a voltage set earlier on the probe replaces the default chosen above.
    if (lib().getPowerControlParam(VxBridgePowerControlGetParams::LastSetVoltMv, buffer, ParamBufferSize, 0) < 0) {
        qDebug() << Tag << "Could not get 'LastSetVoltMv' parameter";
        return;
    }
    const uint lastSet = textOf(buffer, ParamBufferSize).toUInt();
    // Zero, which is also what an unreadable number gives, leaves the default in place.
    if (lastSet != 0) {
        qDebug() << Tag << "Set current voltage:" << lastSet;
        item.setParam(Param::CurrentVoltage, lastSet);
    }
}

} // namespace VxBridgeModel
} // namespace Vexmor
