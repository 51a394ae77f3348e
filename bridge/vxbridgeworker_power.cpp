// Target power, output voltage and the power monitor: a periodic voltage
// reading of one probe, held open meanwhile, with a retry for a start whose
// probe could not be opened.

#include "bridge/vxbridgeworker.h"

#include "model/vxmodelexception.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace Vexmor {
namespace VxBridgeModel {

using Model::ErrorCode;
using Model::Exception;
using Model::OperationStatus;
using Model::PowerStatus;
using Model::ProbeItem;
using Model::VxpDeviceConfig;

namespace {

// Capacities of the zeroed text buffers the parameter getters fill. The same constant goes to the
// library as the size and to qstrnlen() as the bound, so an answer that fills its buffer without a
// terminator is not read past its end.
const unsigned ParamBufferSize = 4096;
const unsigned VoltCtrlBufferSize = 64;
const unsigned MonitorBufferSize = 128;
// A reading of 999 mV counts as NotPowered, 1000 mV as Powered.
const int PoweredThresholdMv = 1000;
// setMode kinds: 1 brackets a monitor start, 2 its library work at log levels above Debug.
const int MonitorStartMode = 1;
const int MonitorQuietMode = 2;

bool isPlaceholder(const QString& device_name)
{
    return device_name == ProbeItem::getDummyDevice()->name;
}

VxpDeviceConfig::LogLevel configuredLogLevel()
{
    return VxpDeviceConfig::instance()->getVxpLogLevel();
}

} // namespace

// Reads the voltage of the probe the library currently has open; device_name only labels the
// signal, so callers open the matching probe first. A failed reading is still reported, as Unknown
// with 0 mV.
void VxBridgeWorker::checkPowerStatusInternal(const QString& device_name)
{
    unsigned int millivolts = 0;
    const int result = lib().getVoltage(&millivolts, 0);
    if (result < 0) {
        qDebug() << Tag << "Failed to get voltage, getVoltage() error:" << result;
        emit devicePowered(device_name, PowerStatus::Unknown, 0);
        return;
    }
    qDebug() << Tag << "Current voltage:" << millivolts << "mV";
    const PowerStatus state =
        static_cast<qint32>(millivolts) < PoweredThresholdMv ? PowerStatus::NotPowered : PowerStatus::Powered;
    emit devicePowered(device_name, state, millivolts);
}

// Asks the probe whether its own interface feeds the target, then switches to the opposite state
// and reports a fresh reading. An exception ends in a Failed status rather than leaving the
// method.
void VxBridgeWorker::togglePower(const QString& device_name, uint voltage_mv)
{
    qDebug() << Tag << ">> togglePower(), dev:" << device_name << ", volt: " << voltage_mv;
    bool opened = false;
    try {
        opened = openDeviceInternal(device_name);

        char powered[ParamBufferSize] = {};
        const int poweredResult = lib().getPowerControlParam(
            VxBridgePowerControlGetParams::IsPoweredByThisInterface, powered, ParamBufferSize, 0);
        if (poweredResult < 0) {
            qCritical() << Tag
                        << QStringLiteral("Error retrieving 'VxBridgePowerControlGetParams::IsPoweredByThisInterface' "
                                          "parameter for device '%1'. Err = %2")
                               .arg(device_name, QString::number(poweredResult));
            throw Exception(tr("Cannot toggle power of '%1'").arg(device_name), ErrorCode::BridgeOperationFailed);
        }

        // The voltage is set before switching, in both directions.
        char voltCtrl[VoltCtrlBufferSize] = {};
        // A negative result from the query counts as no voltage control; the power is then
        // switched without setting a voltage first.
        if (lib().getPowerControlParam(VxBridgePowerControlGetParams::IsVoltCtrlSupported, voltCtrl,
                                             VoltCtrlBufferSize, 0)
                >= 0
            && QString::fromUtf8(voltCtrl, int(qstrnlen(voltCtrl, VoltCtrlBufferSize))) == QLatin1String("true")) {
            // A refused voltage is only logged, and the switch below still goes ahead.
            const int set = lib().setVoltage(voltage_mv, 0);
            if (set < 0)
                qInfo() << Tag
                        << tr("Could not set voltage (%1 mV) for device '%2'. Err = %3")
                               .arg(QString::number(voltage_mv), device_name, QString::number(set));
        }

        // The answer "false" gives on = true and switches the power on; "true", or whatever other
        // text comes back, switches it off.
        const bool on = QString::fromUtf8(powered, int(qstrnlen(powered, ParamBufferSize))) == QLatin1String("false");
        const int switched = lib().setPower(on, 0);
        // Blocks the worker's thread so that the reading below is taken after the switch has had
        // powerSettleMs to take effect.
        QThread::msleep(m_timings.powerSettleMs);
        // The reading shows the real state, also when the switch failed.
        checkPowerStatusInternal(device_name);
        if (switched < 0)
            qInfo() << Tag << tr("Cannot toggle power of '%1'").arg(device_name);
        emit status(OperationStatus::PowerToggled, QString(), ErrorCode::NoError);
    } catch (const Exception& e) {
        qCritical() << Tag << "Error:" << e.message;
        emit status(OperationStatus::Failed, e.message, e.code);
    }
    // Closes only what this call opened: when openDeviceInternal() throws or returns false, opened
    // stays false and the probe is left as it was. This keeps a probe held by the monitor open.
    if (opened && m_state == 1)
        closeDeviceInternal();
    qDebug() << Tag << "<< togglePower()";
}

void VxBridgeWorker::setVoltage(const QString& device_name, uint voltage_mv)
{
    qDebug() << Tag << ">> setVoltage(), dev:" << device_name << ", volt:" << voltage_mv;
    if (isPlaceholder(device_name))
        return;
    bool opened = false;
    try {
        opened = openDeviceInternal(device_name);
        char voltCtrl[VoltCtrlBufferSize] = {};
        if (lib().getPowerControlParam(VxBridgePowerControlGetParams::IsVoltCtrlSupported, voltCtrl,
                                             VoltCtrlBufferSize, 0)
                >= 0
            && QString::fromUtf8(voltCtrl, int(qstrnlen(voltCtrl, VoltCtrlBufferSize))) == QLatin1String("true")) {
            const int set = lib().setVoltage(voltage_mv, 0);
            if (set < 0)
                qInfo() << Tag
                        << tr("Could not set voltage (%1 mV) for device '%2'. Err = %3")
                               .arg(QString::number(voltage_mv), device_name, QString::number(set));
            if (set == VxBridgeVoltageNotSupported)
                qInfo() << Tag
                        << QStringLiteral("Failed to set desired voltage (%1 mV) for device '%2'")
                               .arg(QString::number(voltage_mv), device_name);
        } else {
            qInfo() << Tag << "Voltage control not supported by" << device_name;
        }
        // Runs whether or not the voltage was accepted, so receivers get the measured value, not
        // the requested one.
        checkPowerStatusInternal(device_name);
    } catch (const Exception& e) {
        emit status(OperationStatus::Failed, e.message, e.code);
    }
    if (opened && m_state == 1)
        closeDeviceInternal();
    qDebug() << Tag << "<< setVoltage()";
}

// Opens the probe, replaces the previous monitor, checks that the voltage can be measured and then
// polls it on a timer. The probe stays open for as long as the monitor runs. If it cannot be
// opened, postponePowerMonitor() schedules another attempt instead of reporting Failed.
void VxBridgeWorker::startPowerMonitor(const QString& device_name)
{
    qDebug() << Tag << ">> startPowerMonitor()," << device_name;
    if (isPlaceholder(device_name)) {
        // The placeholder has nothing to monitor: whatever monitor runs stops.
        stopPowerMonitor(QString(), QString());
        emit status(OperationStatus::PowerMonitorStartFinished, QString(), ErrorCode::NoError);
        qDebug() << Tag << "<< startPowerMonitor()," << device_name;
        return;
    }
    if (m_state != 1) {
        const QString message = tr("VxBridge not initialized!");
        qCritical() << Tag << message;
        emit status(OperationStatus::Failed, message, ErrorCode::BridgeNotInitialized);
        qDebug() << Tag << "<< startPowerMonitor()," << device_name;
        return;
    }

    // Read once and kept, so the quiet mode switched on below is switched off again at the end
    // even if the configured level changes in between.
    const VxpDeviceConfig::LogLevel level = configuredLogLevel();
    try {
        // The monitor holds one probe at a time, so a different one is closed first.
        if (!m_opened_device.isEmpty() && m_opened_device != device_name)
            closeDeviceInternal();
        lib().setMode(MonitorStartMode, true);
        if (level != VxpDeviceConfig::Debug)
            lib().setMode(MonitorQuietMode, true);

        // The result is not kept, because a successful start leaves the probe open for the timer
        // to read.
        openDeviceInternal(device_name);
        // The empty name drops the poll timer whichever device it served, before m_power_timer_p
        // is assigned anew, and it also ends pending retries. A failed open throws before this
        // point, so the retry timer is then left to postponePowerMonitor().
        stopPowerMonitorImpl(QString());

        VxBridgeDeviceProps* props = nullptr;
        const int propsResult = lib().getDeviceProps(&props);
        if (propsResult < 0 || !props) {
            qCritical() << Tag << "getDeviceProps() Failed for" << device_name << "Err = " << propsResult;
            closeDeviceInternal();
            throw Exception(tr("Cannot get device properties"), ErrorCode::BridgeOperationFailed);
        }
        // Copies the text into a QString, so it stays valid after freeDeviceProps() below.
        const QString interfaces = QString::fromUtf8(props->interfaces);
        lib().freeDeviceProps(props);

        // Having the interface is not enough: the probe must also answer "true" to
        // CanMeasureVoltage before it is polled.
        const bool hasMonitor = interfaces.contains(QLatin1String("power_monitor"));
        bool canMeasure = false;
        if (hasMonitor) {
            char buffer[MonitorBufferSize] = {};
            canMeasure = lib().getPowerMonitorParam(VxBridgePowerMonitorGetParams::CanMeasureVoltage, buffer,
                                                          MonitorBufferSize, 0)
                             >= 0
                         && QString::fromUtf8(buffer, int(qstrnlen(buffer, MonitorBufferSize))) == QLatin1String("true");
        }

        if (canMeasure) {
            m_power_timer_p = new QTimer(this);
            // Name and level are captured by value, so a running monitor keeps the log level it
            // started with until it is started again.
            connect(m_power_timer_p, &QTimer::timeout, this,
                    [this, device_name, level] { pollPowerStatus(device_name, level); });
            m_power_timer_p->start(m_timings.powerPollMs);
            // Gives receivers a first value at once instead of after the first powerPollMs.
            checkPowerStatusInternal(device_name);
            if (level == VxpDeviceConfig::Debug)
                emit logMessage(QStringLiteral("Debug: Power monitor started for %1").arg(device_name));
        } else {
            if (hasMonitor)
                qDebug() << Tag << "Power monitoring not supported, skipping";
            qDebug() << Tag << "Skipping power monitoring, - No PowerMonIface found or voltage can't be measured";
            // No timer will read this probe, so it is not held open. The start still counts as
            // finished, not failed.
            closeDeviceInternal();
        }
        emit status(OperationStatus::PowerMonitorStartFinished, QString(), ErrorCode::NoError);
    } catch (const Exception& e) {
        qCritical() << Tag << e.message;
        // Only a failed open is worth repeating; other errors are reported and not retried.
        if (e.code == ErrorCode::DeviceOpenFailed) {
            postponePowerMonitor(device_name);
        } else {
            emit status(OperationStatus::Failed, e.message, e.code);
        }
    }

    // Reached after success and after a caught exception alike, so the modes set above do not stay
    // on. The library is checked again before it is called.
    if (isLibraryReady()) {
        lib().setMode(MonitorStartMode, false);
        if (level != VxpDeviceConfig::Debug)
            lib().setMode(MonitorQuietMode, false);
    }
    qDebug() << Tag << "<< startPowerMonitor()," << device_name;
}

// Keeps one repeating timer that calls startPowerMonitor() until a start gets past opening the
// probe or the monitor is stopped. A further failure lands here again and restarts the interval.
void VxBridgeWorker::postponePowerMonitor(const QString& device_name)
{
    if (!m_retry_timer_p) {
        m_retry_timer_p = new QTimer(this);
        connect(m_retry_timer_p, &QTimer::timeout, this, [this] {
            // A copy, because startPowerMonitor() takes a reference and may assign m_retry_device
            // through postponePowerMonitor() while still using the name.
            const QString device = m_retry_device;
            startPowerMonitor(device);
        });
    }
    // Each retry starts the device whose start failed last.
    m_retry_device = device_name;
    qDebug() << Tag << ">> Start a timer trying to run power monitor";
    m_retry_timer_p->start(m_timings.powerRetryMs);
    emit status(OperationStatus::PowerMonitorStartPostponed, QString(), ErrorCode::NoError);
}

void VxBridgeWorker::pollPowerStatus(const QString& device_name, VxpDeviceConfig::LogLevel level)
{
    if (level != VxpDeviceConfig::Debug)
        lib().setMode(MonitorQuietMode, true);
    checkPowerStatusInternal(device_name);
    if (level != VxpDeviceConfig::Debug)
        lib().setMode(MonitorQuietMode, false);
}

// Stops the timers without closing the probe or emitting a signal; stopPowerMonitor() adds both.
// An empty name matches whichever device is open.
void VxBridgeWorker::stopPowerMonitorImpl(const QString& device_name)
{
    if (!m_opened_device.isEmpty()) {
        if (m_power_timer_p && (device_name.isEmpty() || device_name == m_opened_device))
            dropPollTimer();
        else
            qInfo() << Tag << "skipping stopPowerMonitor() for" << device_name;
    }
    // Not tied to device_name: pending retries end whichever device they were for.
    if (m_retry_timer_p)
        m_retry_timer_p->stop();
}

void VxBridgeWorker::dropPollTimer()
{
    if (!m_power_timer_p)
        return;
    m_power_timer_p->stop();
    m_power_timer_p->disconnect();
    delete m_power_timer_p;
    // The null pointer is what marks that no monitor runs, for isPowerMonitorActive() and for the
    // guards here.
    m_power_timer_p = nullptr;
}

// Needs m_opened_device to still hold the name, so it has to run before that is cleared. Without a
// monitor it does nothing, and no Unknown is sent.
void VxBridgeWorker::endMonitorOfOpenDevice()
{
    if (!m_power_timer_p)
        return;
    dropPollTimer();
    emit devicePowered(m_opened_device, PowerStatus::Unknown, 0);
}

// Both parts count: a probe can be open for another operation without a poll timer.
bool VxBridgeWorker::isPowerMonitorActive(const QString& device_name) const
{
    return m_opened_device == device_name && m_power_timer_p;
}

// An empty device_name stops whatever monitor runs. The origin is handed back unchanged in the
// PowerMonitorStopped status.
void VxBridgeWorker::stopPowerMonitor(const QString& device_name, const QString& origin)
{
    qDebug() << Tag << ">> stopPowerMonitor()," << device_name;
    if (m_state == 0)
        return;
    // Comes before the close below because it compares the name with m_opened_device and leaves
    // the poll timer alone when that is empty.
    stopPowerMonitorImpl(device_name);
    emit devicePowered(device_name, PowerStatus::Unknown, 0);
    if (configuredLogLevel() == VxpDeviceConfig::Debug)
        emit logMessage(QStringLiteral("Debug: Power monitor stopped for %1").arg(device_name));
    // A name other than the open device's leaves that probe open and its timer running, though the
    // signals are still sent.
    if (device_name == m_opened_device || device_name.isEmpty())
        closeDeviceInternal();
    emit status(OperationStatus::PowerMonitorStopped, origin, ErrorCode::NoError);
    qDebug() << Tag << "<< stopPowerMonitor()," << device_name;
}

} // namespace VxBridgeModel
} // namespace Vexmor
