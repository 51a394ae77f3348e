// The JTAG chain scan: two one-shot OpenOCD runs (reset to the JTAG state,
// then the scan-chain table), the devices read from the table, and the
// result in the window's probe.

#include "backend/oocdproxyworker.h"

#include "backend/oocdcommandline.h"
#include "backend/oocdjtagchain.h"
#include "backend/sharedprobelink.h"
#include "model/interfacedesc.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::InterfaceDesc;
using Model::JtagTarget;
using Model::OperationStatus;
using Model::ProbeItem;
using Model::StatusType;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;

namespace {

const QString ResetToJtagConfig = QStringLiteral("vxp_reset_to_jtag_state.cfg");
const QString ScanChainConfig = QStringLiteral("vxp_jtag_scan_chain.cfg");

// One short-lived OpenOCD that the worker waits for. However the step that
// runs it ends (an exception, a run that does not finish in time), its
// OpenOCD ends with it.
class OneShotProcess
{
public:
    explicit OneShotProcess(QObject* parent)
        : m_process_p(new QProcess(parent))
    {
        m_process_p->setProcessChannelMode(QProcess::MergedChannels);
    }
    OneShotProcess(const OneShotProcess&) = delete;
    OneShotProcess& operator=(const OneShotProcess&) = delete;
    ~OneShotProcess()
    {
        if (m_process_p->state() != QProcess::NotRunning) {
            m_process_p->kill();
            m_process_p->waitForFinished(OocdProxyWorker::OocdWaitMs);
        }
        delete m_process_p;
    }

    QProcess& operator*() { return *m_process_p; }
    QProcess* operator->() { return m_process_p; }

    // Waits for the end of the run. False when it is still running after the
    // wait; a run that crashed counts as a failure, never as exit code 0.
    bool finish(int& exit_code)
    {
        if (!m_process_p->waitForFinished(OocdProxyWorker::OocdWaitMs) &&
            m_process_p->state() != QProcess::NotRunning) {
            qDebug() << "OpenOCD process did not finish within" << OocdProxyWorker::OocdWaitMs << "ms";
            return false;
        }
        exit_code = m_process_p->exitCode();
        if (m_process_p->exitStatus() == QProcess::CrashExit && exit_code == 0)
            exit_code = -1;
        qDebug() << "OpenOCD process exited with code:" << exit_code;
        return true;
    }

private:
    QProcess* m_process_p;
};

// A failed scan leaves no chain to choose from; the probe keeps the target
// the user chose, which the platform selector shows.
void forgetJtagChain(const QSharedPointer<ProbeItem>& probe_p)
{
    SharedProbeLink::applyOnGuiThread(probe_p, [](ProbeItem& window_probe) {
        window_probe.resetJtagChain({}, window_probe.getCurrentTargetArch());
    });
}

QString scanHint()
{
    return OocdProxyWorker::tr(
        "Please check your hardware setup, then click on refresh icon next to 'JTAG Chain' setting");
}

} // namespace

QString OocdProxyWorker::probeTclConfig(const QString& platform)
{
    const QString probe_config = VxpDeviceConfig::instance()->getProbeTclConfig(platform);
    if (probe_config.isEmpty()) {
        const QString text = QStringLiteral("Error: TCL configuration file not found for device: %1").arg(platform);
        qCritical().noquote() << Tag << text;
        emit oocdLogMessage(text);
        throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::ConnectionFailed);
    }
    qDebug().noquote() << QStringLiteral("Found TCL configuration (%1) for device %2").arg(probe_config, platform);
    return probe_config;
}

QStringList OocdProxyWorker::oneShotArguments(const ProbeItem& probe, const QString& target_config,
                                              const QString& probe_config, const QStringList& commands) const
{
    const QString app_dir = QCoreApplication::applicationDirPath();
    OocdCommandLine line;
    line.option(QStringLiteral("-s"), app_dir + FsSeparator + OocdVxpScriptsDir)
        .setQuoted(QStringLiteral("APP_PATH"), app_dir)
        .setQuoted(QStringLiteral("OOCD_REL_PATH"), oocdDirectory())
        .option(DashF, QStringLiteral("vxp_dirs.cfg"))
        .setQuoted(QStringLiteral("SERIAL_NUM"), probe.getParam(Param::SerialNumber).toString())
        .command(QStringLiteral("set TRANSPORT jtag"));
    const InterfaceDesc interface = InterfaceDesc::fromString(probe.getParam(Param::CurrentInterface).toString());
    if (probe.isFrequencyModifiable(interface)) {
        const uint khz = probe.getParams(interface).value(Param::CurrentFrequency).toUInt();
        line.command(QStringLiteral("set FREQUENCY %1").arg(khz));
    }
    line.command(QStringLiteral("set TARGET_CONFIG ") + target_config).option(DashF, probe_config);
    for (const QString& command : commands)
        line.command(command);
    return line.arguments();
}

void OocdProxyWorker::startOneShot(QProcess& process, const QStringList& args, const QString& platform)
{
    const QString program = QCoreApplication::applicationDirPath() + FsSeparator + oocdDirectory() +
                            QStringLiteral("/bin/") + OocdBinaryName;
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(OocdWaitMs)) {
        logErrorMessage(tr("Error: Could not start OpenOCD. %1").arg(process.errorString()));
        throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::OpenOcdStartFailed);
    }
}

void OocdProxyWorker::resetTargetToJtagState(QSharedPointer<Model::ProbeItem> probe_p)
{
    qDebug() << ">> resetTargetToJtagState()";
    const QString platform = probe_p->platformName();
    const QString probe_config = probeTclConfig(platform);
    const QStringList args = oneShotArguments(*probe_p, ResetToJtagConfig, probe_config, {QStringLiteral("do_reset")});
    OocdCommandLine shown;
    shown.append(args);
    qDebug().noquote() << "Reset target to JTAG state cmd string:" << shown.toString();

    OneShotProcess process(this);
    startOneShot(*process, args, platform);
    int exit_code = 0;
    // A reset that has not ended in time has not been done.
    if (!process.finish(exit_code) || exit_code != 0)
        throw Exception(tr("Could not reset target to JTAG state"), ErrorCode::OperationFailed);
    qDebug() << "<< resetTargetToJtagState()";
}

QList<JtagTarget> OocdProxyWorker::runJtagScan(const ProbeItem& probe)
{
    static const QRegularExpression ErrorExpr(QStringLiteral("Error: .+"));

    const QString platform = probe.platformName();
    const QString probe_config = probeTclConfig(platform);
    const QStringList args =
        oneShotArguments(probe, ScanChainConfig, probe_config,
                         {QStringLiteral("init"), QStringLiteral("vxp_scan_chain"), QStringLiteral("shutdown")});
    OocdCommandLine shown;
    shown.append(args);
    qDebug().noquote() << "JTAG scan chain string:" << shown.toString();

    OneShotProcess process(this);
    startOneShot(*process, args, platform);
    int exit_code = 0;
    const bool finished = process.finish(exit_code);
    QByteArray output = process->readAll();

    // A run that has not ended has not printed its whole table: it fails as
    // a run that ends with an error does.
    if (!finished || exit_code != 0) {
        const QString error = readOocdProcessOutputAndParseForErrors(output);
        if (!finished)
            logErrorMessage(QStringLiteral("Error: OpenOCD did not finish the JTAG scan within %1 s")
                                .arg(OocdWaitMs / 1000));
        throw Exception(error.isEmpty() ? tr("Could not connect to device: %1").arg(platform) : error,
                        ErrorCode::ConnectionFailed);
    }

    const QString text = QString::fromUtf8(output);
    QList<Model::JtagTap> taps;
    if (!ErrorExpr.match(text).hasMatch()) {
        taps = JtagChain::parseScanOutput(text);
        if (taps.isEmpty())
            qDebug() << "No JTAG TAPs found in the chain";
    }
    if (taps.isEmpty()) {
        logErrorMessage(tr("%1 Could not detect devices in JTAG Chain").arg(QStringLiteral("Error:")));
        throw Exception(tr("Could not detect devices in JTAG Chain"), ErrorCode::ConnectionFailed);
    }
    return JtagChain::groupTaps(taps, *VxpDeviceConfig::instance());
}

void OocdProxyWorker::scanJtagChain(QSharedPointer<Model::ProbeItem> probe_p)
{
    qDebug() << ">> scanJtagChain()";
    QString device;
    try {
        if (probe_p.isNull())
            throw Exception(tr("No probe given for the JTAG scan"), ErrorCode::InvalidInput);
        // The window's probe is read and written on the GUI thread only.
        const QSharedPointer<ProbeItem> probe = SharedProbeLink::copyOnGuiThread(probe_p, OocdWaitMs);
        if (probe.isNull())
            throw Exception(tr("Could not read the probe settings"), ErrorCode::ConnectionFailed);
        device = probe->uniqueName();

        if (m_state != State::NotConnected) {
            // The session goes on as it is, and so does the probe it uses;
            // the scan is refused with its answer.
            const QString text = QStringLiteral("Trying scan JTAG chain when GUI is already connected to openocd");
            qCritical().noquote() << text;
            emit status(OperationStatus::Failed, tr("Trying scan JTAG chain when GUI is already connected to openocd"),
                        ErrorCode::AlreadyConnected);
            emit jtagChainDetected(device, OperationStatus::Failed);
            qDebug() << "<< scanJtagChain()";
            return;
        }

        try {
            resetTargetToJtagState(probe);
        } catch (const Exception& e) {
            qCritical().noquote() << e.message;
            qDebug() << "Trying to scan JTAG chain after JTAG reset failure";
        }

        const QList<JtagTarget> devices = runJtagScan(*probe);
        if (!devices.isEmpty() && devices != probe->getJtagChain()) {
            // The target Connect uses is the one the platform selector
            // shows: a device the probe cannot work with never becomes it.
            const int adopted = JtagChain::adoptedDevice(devices, probe->supportedTargets());
            SharedProbeLink::applyOnGuiThread(probe_p, [devices, adopted](ProbeItem& window_probe) {
                const QString chosen = window_probe.getCurrentTargetArch();
                window_probe.resetJtagChain(devices, adopted < 0 ? chosen : devices.at(adopted).name);
                window_probe.setCurrJtagTargetIndex(adopted);
                window_probe.modified = true;
            });
        }
        emit jtagChainDetected(device, OperationStatus::Succeeded);
    } catch (const Exception& e) {
        forgetJtagChain(probe_p);
        emit status(OperationStatus::Failed, e.message, e.code);
        emit statusMessage(StatusType::Warning, scanHint(), 0);
        emit oocdLogMessage(QStringLiteral("Warn : %1").arg(scanHint()));
        emit jtagChainDetected(device, OperationStatus::Failed);
    } catch (...) {
        forgetJtagChain(probe_p);
        emit status(OperationStatus::Failed, tr("Unknown error while connecting to device"),
                    ErrorCode::ConnectionFailed);
        emit jtagChainDetected(device, OperationStatus::Failed);
    }
    qDebug() << "<< scanJtagChain()";
}

} // namespace VxpModel
} // namespace Vexmor
