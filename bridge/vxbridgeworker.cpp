// The bridge worker's library lifecycle: creation, release and restart of the
// library object, its two callbacks, the library's log lines and the version
// report.

#include "bridge/vxbridgeworker.h"

#include "bridge/shippedfirmware.h"
#include "model/vxmodelexception.h"

#include <QDebug>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <vector>

namespace Vexmor {
namespace VxBridgeModel {

using Model::ErrorCode;
using Model::Exception;
using Model::OperationStatus;
using Model::ProbeItem;
using Model::VxpDeviceConfig;

const QString VxBridgeWorker::Tag = QStringLiteral("[VxBridgeWorker]");

namespace {

// Number of further restarts after the first one for a device. The first request stores 9 and
// restarts, the next nine count down to 0 and restart too, and the eleventh is refused.
const int RestartBudget = 9;
const QString InitFailedUnexpected = QStringLiteral("Error: Cannot initialize VxBridge library!");

// The library's own reports of arrivals and removals; the worker reports those itself.
const QRegularExpression& connectionLinePattern()
{
    static const QRegularExpression re(QStringLiteral("^Info:\\s(Connected|Disconnected)\\s.+"));
    return re;
}

// A library line: level word, optional blank, colon, blank, text, CR LF.
const QRegularExpression& libraryLinePattern()
{
    // For "Info : ready" with CR LF, group 1 is "Info :" and group 3 is "ready". A line without
    // the CR LF ending does not match and is passed on unchanged.
    static const QRegularExpression re(QStringLiteral("^((Debug|Info|Warn|Error)\\s?:)\\s(.+)\\r\\n$"));
    return re;
}

// The library asking to be restarted, which the worker does by itself.
const QRegularExpression& restartRequestPattern()
{
    // Applied to the line after logEvent() has put the "[VxBridge]" mark in, not to the library's
    // raw text.
    static const QRegularExpression re(QStringLiteral(
        "^Error: \\[VxBridge\\] Error =\\s+(The VxBridge must be restarted to get '.+' device operable)"));
    return re;
}

} // namespace

VxBridgeWorker::VxBridgeWorker(const VxBridgeTimings& timings, QObject* parent)
    : QObject(parent)
    , m_timings(timings)
{
    // Queued although sender and receiver are the same object: the handlers then run from the
    // event loop, not inside the library's callback, and a demanded upgrade starts only after the
    // slot that found the need has unwound.
    connect(this, &VxBridgeWorker::deviceConnectedMsg, this, &VxBridgeWorker::onDeviceConnected,
            Qt::QueuedConnection);
    connect(this, &VxBridgeWorker::deviceDisconnectedMsg, this, &VxBridgeWorker::onDeviceDisconnected,
            Qt::QueuedConnection);
    connect(this, &VxBridgeWorker::upgradeFirmwareMsg, this, &VxBridgeWorker::upgradeFirmware,
            Qt::QueuedConnection);
}

// Goes by the pointer and not by m_state, so an existing library object is released whichever
// state the worker ends in.
VxBridgeWorker::~VxBridgeWorker()
{
    if (m_bridge_p) {
        lib().release();
        m_bridge_p = nullptr;
    }
    qDebug() << "VxBridgeWorker object destroyed";
}

VxBridgeLogLevel VxBridgeWorker::convertLogLevel(VxpDeviceConfig::LogLevel level)
{
    switch (level) {
    case VxpDeviceConfig::Debug:
        return VxBridgeLogDebug;
    case VxpDeviceConfig::Info:
        return VxBridgeLogInfo;
    case VxpDeviceConfig::Warn:
        return VxBridgeLogWarn;
    default:
        return VxBridgeLogError;
    }
}

// A running firmware upgrade (state 2) counts as ready here, so the presence test and the version
// query go on working. Opening and closing a device are stricter and demand state 1.
bool VxBridgeWorker::isLibraryReady() const
{
    return m_state != 0 && m_bridge_p;
}

void VxBridgeWorker::initVxBridgeLibrary()
{
    qDebug() << Tag << ">> initVxBridgeLibrary()";
    try {
        if (m_bridge_p)
            throw Exception(tr("VxBridge is already initialized!"), ErrorCode::BridgeAlreadyInitialized);
        // Both callbacks are set before init(), so that nothing it reports finds them missing.
        // m_state becomes 1 only when init() has returned zero or more.
        m_bridge_p = createVxBridge();
        if (!m_bridge_p)
            throw Exception(tr("Cannot create VxBridge!"), ErrorCode::BridgeCreateFailed);
        qDebug() << "VxBridge object created successfully";

        // What these three calls may throw is caught by the catch-all below,
        // which reports the initialisation as failed.
        m_bridge_p->setConnectCallback(&VxBridgeWorker::connectCallback, this);
        m_bridge_p->setLogCallback(&VxBridgeWorker::logEvent, this,
                                   convertLogLevel(VxpDeviceConfig::instance()->getVxpLogLevel()));
        uint8_t options = 0;
        if (m_bridge_p->init(VxBridgeInterfaceVersion, &options) < 0)
            throw Exception(tr("Cannot initialize VxBridge library!"), ErrorCode::BridgeOperationFailed);

        m_state = 1;
        // Arrivals the library reports meanwhile are queued behind this slot,
        // so the placeholder always reaches the window first.
        emit deviceConnected(*ProbeItem::getDummyDevice());
    } catch (const Exception& e) {
        releaseLibrary();
        qCritical() << Tag << "Error:" << e.message;
        emit status(OperationStatus::Failed, e.message, e.code);
    } catch (...) {
        qCritical() << Tag << InitFailedUnexpected;
        emit status(OperationStatus::Failed, InitFailedUnexpected, ErrorCode::NoError);
    }
    qDebug() << Tag << "<< initVxBridgeLibrary()";
}

void VxBridgeWorker::deinitVxBridgeLibrary()
{
    qDebug() << Tag << ">> deinitVxBridgeLibrary()";
    // State 2 is refused as well, so the library is not taken away from here while an upgrade
    // runs.
    if (m_state != 1) {
        qCritical() << Tag << "Error: VxBridge not initialized!";
        emit status(OperationStatus::Failed, tr("VxBridge not initialized!"), ErrorCode::BridgeNotInitialized);
        return;
    }
    releaseLibrary();
    qDebug() << Tag << "<< deinitVxBridgeLibrary()";
}

// Copes with a null library pointer and with a timer that was never made. m_restart_budget is
// deliberately left alone: clearing it here would renew the budget at each restart, and a device
// that keeps asking could restart the library without end.
void VxBridgeWorker::releaseLibrary()
{
    // Neither the poll nor the retry may reach a library that is gone.
    dropPollTimer();
    if (m_retry_timer_p)
        m_retry_timer_p->stop();
    if (m_bridge_p) {
        lib().release();
        m_bridge_p = nullptr;
    }
    m_opened_device.clear();
    m_state = 0;
}

// Always leaves by an exception, even when the restart works: the device was not opened, and the
// caller must give up. The next try comes with the new library object, whose arrival report leads
// through onDeviceConnected() to getDeviceCapabilities() again. The budget, kept per device name,
// ends that circle.
void VxBridgeWorker::restartVxBridgeLib(const QString& device_name)
{
    const auto budget = m_restart_budget.find(device_name);
    if (budget == m_restart_budget.end()) {
        m_restart_budget.insert(device_name, RestartBudget);
    } else if (budget.value() > 0) {
        --budget.value();
    } else {
        qDebug() << Tag << "Could not open device after VxBridgeNeedRestart: " << device_name;
        emit logMessage(tr("Failed to open device {%1} after trying to reinitialize vxbridge").arg(device_name));
        throw Exception(tr("Cannot open device: %1. Err = %2").arg(device_name, QString::number(VxBridgeNeedRestart)),
                        ErrorCode::DeviceOpenFailed);
    }
    qInfo() << Tag << "VxBridgeNeedRestart Error received, trying to reinitialize vxbridge'";

    // Every probe the old library object knew leaves with it; the new one
    // reports the attached probes again through its connect callback.
    std::vector<VxBridgeDevice> listed;
    ::VxBridgeDevice** list = nullptr;
    // The records are copied before the list is freed, because the removals below still need the
    // names and ids.
    const int count = lib().getDeviceList(&list);
    for (int i = 0; list && i < count; ++i)
        listed.emplace_back(list[i]);
    if (list)
        lib().freeDeviceList(list);
    // Called directly, not queued, and before the release: closing a device that is still open
    // needs state 1, and the window must see the removals before the new arrivals.
    for (const VxBridgeDevice& device : listed)
        onDeviceDisconnected(device);

    deinitVxBridgeLibrary();
    QThread::msleep(m_timings.restartPauseMs);
    initVxBridgeLibrary();

    throw Exception(tr("Cannot open device: %1. Err = %2").arg(device_name, QString::number(VxBridgeNeedRestart)),
                    ErrorCode::DeviceOpenFailed);
}

void VxBridgeWorker::connectCallback(::VxBridgeDevice* device, bool connected, void* user)
{
    // The record is valid only during this call: copy it before anything else.
    const VxBridgeDevice copy(device);
    qDebug() << Tag << ">> connectCallback(), " << copy.name << ", connected:" << (connected ? "true" : "false");
    // The pointer is the one that initVxBridgeLibrary() registered along with the callback.
    auto* worker = static_cast<VxBridgeWorker*>(user);
    if (connected)
        emit worker->deviceConnectedMsg(copy);
    else
        emit worker->deviceDisconnectedMsg(copy);
    qDebug() << Tag << "<< connectCallback()";
}

// Traces "Error: Error = The VxBridge must be restarted to get 'X' device operable" as follows:
// the mark is inserted after "Error:", the restart pattern then matches, and the window gets "Warn
// : [VxBridge] The VxBridge must be restarted to get 'X' device operable".
void VxBridgeWorker::logEvent(const char* text, VxBridgeLogLevel, void* user)
{
    QString line = QString::fromUtf8(text);
    qDebug().noquote() << "Log: " + line;
    // Held back from the window only; the debug output above has the line already.
    if (connectionLinePattern().match(line).hasMatch())
        return;
    const QRegularExpressionMatch parts = libraryLinePattern().match(line);
    if (parts.hasMatch()) {
        line = parts.captured(1) + QStringLiteral(" [VxBridge] ") + parts.captured(3);
        const QRegularExpressionMatch restart = restartRequestPattern().match(line);
        if (restart.hasMatch())
            line = QStringLiteral("Warn : [VxBridge] ") + restart.captured(1);
    }
    emit static_cast<VxBridgeWorker*>(user)->logMessage(line);
}

void VxBridgeWorker::getVersion()
{
    qDebug() << Tag << ">> getVersion()";
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned int patch = 0;
    unsigned int build = 0;
    if (isLibraryReady())
        lib().getVersion(&major, &minor, &patch, &build);
    const QString library = QStringLiteral("vxbridge version: %1.%2.%3.%4")
                                .arg(QString::number(major), QString::number(minor), QString::number(patch),
                                     QString::number(build));
    const QString firmware = QStringLiteral("Tarrik3 FW version: %1").arg(ShippedFirmware::versionText());
    emit version(QStringList{library, firmware});
    qDebug() << Tag << "<< getVersion()";
}

} // namespace VxBridgeModel
} // namespace Vexmor
