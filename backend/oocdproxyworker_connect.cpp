// The connect: OpenOCD's command line, its start, the watch on its standard
// output until it listens for telnet, and the reactions to its errors and end.

#include "backend/oocdproxyworker.h"

#include "backend/oocdcommandline.h"
#include "backend/strategies/iprogrammingstrategy.h"
#include "backend/strategies/programmingstrategyfactory.h"
#include "backend/vxpidtracker.h"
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
using Model::OperationStatus;
using Model::ProbeItem;
using Model::Target;
using Model::VxpDeviceConfig;
using Param = Model::ProbeItem::Param;

// Runs one long-lived OpenOCD process and takes the worker from NotConnected through Connecting to
// an open telnet session. The public slot turns exceptions into status signals; connectToOocd
// prepares the process, starts it and waits for its first output. The process signals are
// connected directly, so onStartupOutput, onProcessError and onProcessFinished can run inside
// those waits and end the connect before they return. All of them share m_oocd_process_p and
// m_state: a handler that finds another process there does nothing, and connectToOocd checks both
// after waiting so that a failure is not reported twice.
void OocdProxyWorker::connectToOpenOcd(QSharedPointer<Model::ProbeItem> probe_p, QString data_file)
{
    qDebug() << ">> connectToOocd() state:" << stateName(m_state);
    if (m_state != State::NotConnected) {
        // The session that runs stays as it is: dropping it here would leave
        // its OpenOCD holding the telnet port with nobody to stop it.
        qCritical() << "Calling connect when vxpgui is already connected!";
        emit status(OperationStatus::Failed, tr("Trying to connect when VxpGUI is already connected!"),
                    ErrorCode::AlreadyConnected);
        qDebug() << "<< connectToOocd()";
        return;
    }
    try {
        // No exception may leave this slot, because Qt does not support exceptions that pass
        // through its event loop.
        connectToOocd(probe_p, data_file);
    } catch (const Exception& e) {
        goToDisconnectedState(true);
        emit status(OperationStatus::Failed, e.message, e.code);
    } catch (...) {
        goToDisconnectedState(true);
        emit status(OperationStatus::Failed, tr("Unknown error while connecting to device"), ErrorCode::ConnectionFailed);
    }
    qDebug() << "<< connectToOocd()";
}

void OocdProxyWorker::connectToOocd(const QSharedPointer<Model::ProbeItem>& request_p, const QString& data_file)
{
    // onStartupOutput matches its patterns against all the text collected so far, so leftovers of
    // an earlier run could be taken for this one's messages.
    m_oocd_output.clear();
    const QSharedPointer<ProbeItem> probe = m_probe_link.take(request_p, OocdWaitMs);

    // A process left from an earlier connect is killed and waited for, so that it can give up the
    // telnet port before the new one tries to bind it.
    if (m_oocd_process_p)
        stopOpenOcdProcess(true);
    auto* process = new QProcess(this);
    // The process deletes itself when it ends. The deletion is deferred, so the finished handler
    // connected below can still use the pointer.
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    // Error output is merged into standard output, the one channel that the handlers here read.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The lambda carries its own process pointer, which lets the handler recognise a signal from a
    // process that has since been replaced.
    connect(
        process, &QProcess::errorOccurred, this,
        [this, process](QProcess::ProcessError error) { onProcessError(process, error); }, Qt::DirectConnection);
    connect(
        process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this, process](int exit_code, QProcess::ExitStatus) { onProcessFinished(process, exit_code); },
        Qt::DirectConnection);
    m_oocd_process_p = process;
    // Until this flag is set again, onProcessFinished treats an end with exit code 0 during the
    // connect or a session as unexpected.
    m_shutdown_requested = false;
    m_oocd_tracked = false;

    const QString arch = probe->getCurrentTargetArch();
    qDebug() << "target_arch:" << arch;
    const InterfaceDesc interface = InterfaceDesc::fromString(probe->getParam(Param::CurrentInterface).toString());

    const QSharedPointer<Target> target = probe->targets.value(arch);
    // An architecture without an entry yields a null pointer. The connect then fails before
    // anything is started and while the state is not yet Connecting.
    if (target.isNull()) {
        logErrorMessage(tr("Error: Unsupported target: %1").arg(arch));
        throw Exception(tr("Error: Failed to connect to the target device"), ErrorCode::OperationFailed);
    }

    // Set before the start because the handlers judge by it: an end in this state is a failed
    // connect, not a lost session.
    m_state = State::Connecting;
    // buildConnectArguments asks the strategy for its parameters, so one must exist by then. A
    // strategy that is already there is kept.
    if (!m_strategy_p)
        m_strategy_p = ProgrammingStrategyFactory::createProgrammingStrategy(arch, this, probe, data_file);

    // Stored before the arguments are built, since buildConnectArguments passes this member to
    // OpenOCD as its telnet port.
    m_session_port = telnetPort();
    const QString platform = probe->platformName();
    const QStringList args = buildConnectArguments(*probe, interface, data_file);

    const ProbeItem::ParamMap& interface_params = probe->getParams(interface);
    qDebug().noquote() << "Connecting to Probe/Target: " + probe->uniqueName() +
                              QStringLiteral(", Vid/Pid: %1/%2")
                                  .arg(probe->getParam(Param::Vid).toUInt())
                                  .arg(probe->getParam(Param::Pid).toUInt()) +
                              ", Interface:" + interface.toString() +
                              ", Voltage: " + QString::number(probe->getParam(Param::CurrentVoltage).toUInt()) +
                              ", USB location:" + probe->getParam(Param::UsbLocation).toString() +
                              ", Current Target:" + arch + ", platform name:" + platform + ", External mem:" +
                              (target->getParam(Target::Param::ExternalMemory).toBool() ? "true" : "false");
    if (probe->isFrequencyModifiable(interface))
        qDebug() << ", Clock:" << interface_params.value(Param::CurrentFrequency).toUInt();

    // The joined string is for the logs only. The process gets the argument list itself, so no
    // shell splits or unquotes it.
    OocdCommandLine shown;
    shown.append(args);
    qDebug().noquote() << "OpenOCD connection string: " + shown.toString();
    if (VxpDeviceConfig::instance()->getVxpLogLevel() == VxpDeviceConfig::Debug)
        emit oocdLogMessage(QStringLiteral("Debug: [OpenocdModel] args: ") + shown.toString());

    // Connected before the start so that no early output is missed. The handle is kept because
    // several paths must cut this watch, and the lambda's shared pointer keeps the probe alive as
    // long as the connection exists.
    m_startup_conn = connect(
        process, &QProcess::readyReadStandardOutput, this,
        [this, probe, platform]() { onStartupOutput(probe, platform); }, Qt::DirectConnection);

    const QString program = QCoreApplication::applicationDirPath() + FsSeparator + oocdDirectory() +
                            QStringLiteral("/bin/") + OocdBinaryName;
    process->start(program, args, QIODevice::ReadWrite);

    // False after a failed start as well as after a timeout. onProcessError leaves both to this
    // function.
    const bool started = process->waitForStarted(OocdWaitMs);
    if (started) {
        qDebug() << "OpenOCD process state:" << process->state();
        qDebug() << "OpenOCD PID:" << process->processId();
        qDebug() << "VxpGUI PID:" << QCoreApplication::applicationPid();
    }
    // Skipped when the start failed, so the two waits add up to at most twice OocdWaitMs. Output
    // here does not yet mean connected: if the listening line comes later, this function returns
    // in state Connecting and onStartupOutput goes on from the event loop.
    const bool printed = started && process->waitForReadyRead(OocdWaitMs);
    // The watch or the process reactions may have ended the connect already,
    // inside the waits; it is then reported.
    if (m_oocd_process_p != process || m_state != State::Connecting)
        return;
    // Covers a process that did not start and one that started but stayed silent. The caller
    // catches the exception and reports it.
    if (!printed) {
        logErrorMessage(tr("Error: Could not start OpenOCD. %1").arg(process->errorString()));
        throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::OpenOcdStartFailed);
    }
}

// The order of the arguments matters: OpenOCD handles its -c and -f options from left to right, so
// variables must be set before the scripts that read them. Needs m_strategy_p and m_session_port,
// and throws when the platform has no probe configuration.
QStringList OocdProxyWorker::buildConnectArguments(const ProbeItem& probe, const InterfaceDesc& interface,
                                                    const QString& data_file)
{
    const QString app_dir = QCoreApplication::applicationDirPath();
    const auto config = VxpDeviceConfig::instance();

    OocdCommandLine line;
    line.flag(QStringLiteral("-g"))
        .option(QStringLiteral("-s"), app_dir + FsSeparator + OocdVxpScriptsDir)
        .setQuoted(QStringLiteral("APP_PATH"), app_dir)
        .setQuoted(QStringLiteral("OOCD_REL_PATH"), oocdDirectory())
        .option(DashF, QStringLiteral("vxp_dirs.cfg"))
        .setQuoted(QStringLiteral("SERIAL_NUM"), probe.getParam(Param::SerialNumber).toString())
        .setQuoted(QStringLiteral("LOCATION"), probe.getParam(Param::UsbLocation).toString())
        .setQuoted(QStringLiteral("BAUDRATE"), QString::number(probe.getParam(Param::BaudRate).toUInt()))
        .setWord(QStringLiteral("TRANSPORT"), interface.toString().toLower());

    const auto strategy = m_strategy_p;
    line.append(strategy->getOpenOCDConnectionParams(data_file));

    // Telnet is the only server left on, so the other two cannot fail on a port that is taken.
    line.command(QStringLiteral("telnet_port %1").arg(m_session_port))
        .command(QStringLiteral("tcl_port disabled"))
        .command(QStringLiteral("gdb_port disabled"));

    const QString platform = probe.platformName();
    const QString probe_config = config->getProbeTclConfig(platform);
    if (probe_config.isEmpty()) {
        const QString text = QStringLiteral("Error: TCL configuration file not found for device: %1").arg(platform);
        qCritical().noquote() << text;
        emit oocdLogMessage(text);
        throw Exception(tr("Could not connect to device: %1").arg(platform), ErrorCode::ConnectionFailed);
    }
    qDebug().noquote() << QStringLiteral("Found TCL configuration (%1) for device %2").arg(probe_config, platform);
    emit oocdLogMessage(QStringLiteral("** Probe-config: %1").arg(probe_config));

    line.option(DashF, probe_config);
    // Placed after the probe configuration so that the user's clock replaces a speed set there. A
    // current frequency of 2000 becomes "adapter speed 2000".
    if (probe.isFrequencyModifiable(interface)) {
        const uint khz = probe.getParams(interface).value(Param::CurrentFrequency).toUInt();
        line.command(QStringLiteral("adapter speed %1").arg(khz));
    }
    // Level 2 is OpenOCD's info level, at which it prints the listening and accepting lines that
    // onStartupOutput waits for.
    line.flag(QStringLiteral("-d2"));
    return line.arguments();
}

// Called each time output arrives during startup. It adds the new bytes to m_oocd_output, searches
// the whole text again and takes at most one branch. The accepting line is therefore acted on only
// when the text does not hold both the banner and the listening line.
void OocdProxyWorker::onStartupOutput(const QSharedPointer<Model::ProbeItem>& probe_p, const QString& platform_name)
{
    // Without the multiline option the caret matches only at the very start of the text, so the
    // banner must be the first thing in m_oocd_output.
    static const QRegularExpression OocdStartMsgExpr(QStringLiteral("^Open On-Chip Debugger"));
    // Accepts ports of four or five digits: "port 4444" matches, "port 999" does not.
    static const QRegularExpression TelnetStartedExpr(QStringLiteral("Listening on port \\d{4,5} for telnet connections"));
    static const QRegularExpression ErrorBadProbeExpr(QStringLiteral("Please use Tarrik3 probe for reliable operation"));
    static const QRegularExpression ErrorInvalidAPExpr(QStringLiteral("Error: Invalid TARGET_AP: "));
    static const QRegularExpression AcceptConnExpr(QStringLiteral("accepting 'telnet' connection on tcp\\/\\d+"));
    static const QRegularExpression InvalidConfigExpr(
        QStringLiteral("\\* The detected device does not match the configuration file in use"));
    static const QRegularExpression InvalidConfigExpr2(
        QStringLiteral("\\* configuration file, or attach a kit that matches the configuration file"));
    static const QRegularExpression TelnetPortBusyExpr(
        QStringLiteral("couldn't bind telnet to socket on port (\\d+): Address already in use"));

    // The pointer is null once the process has been dropped. Without a complete line the bytes
    // stay in QProcess until a later call.
    QProcess* process = m_oocd_process_p;
    if (!process || !process->canReadLine())
        return;
    m_oocd_output += process->readAllStandardOutput();
    // The whole buffer is decoded each time, so a multi-byte character or a message split between
    // two reads comes out whole once the rest arrives.
    const QString text = QString::fromUtf8(m_oocd_output);

    const QRegularExpressionMatch busy_port = TelnetPortBusyExpr.match(text);
    if (busy_port.hasMatch()) {
        // Without its telnet port OpenOCD is of no use: it is ended now, and
        // the user learns which port to free or to change in the options.
        readOocdProcessOutput();
        // Stopping cuts the signal connections first, so the kill does not lead to a second report
        // from onProcessFinished. There is no wait, as this may run inside connectToOocd's own
        // wait.
        stopOpenOcdProcess(false);
        goToDisconnectedState(true);
        emit status(OperationStatus::Failed,
                    tr("Could not connect to device: %1. The telnet port %2 is in use by another program")
                        .arg(platform_name, busy_port.captured(1)),
                    ErrorCode::OpenOcdStartFailed);
        return;
    }
    if (OocdStartMsgExpr.match(text).hasMatch() && TelnetStartedExpr.match(text).hasMatch()) {
        qDebug() << "OpenOCD is now listening for telnet connections, try to open telnet session";
        handOutputToStrategy();
        m_probe_p = probe_p;
        openTelnetSession();
        m_platform_name = platform_name;
        m_oocd_pid = process->processId();
        // A failure of the tracker is only logged. The session goes on, and m_oocd_tracked stays
        // false as connectToOocd left it.
        try {
            Util::VxPidTracker::addEntry(m_oocd_pid, QCoreApplication::applicationPid());
            m_oocd_tracked = Model::VxpDeviceConfig::instance()->recoverMode;
        } catch (const Exception& e) {
            logErrorMessage(e.message);
        }
    } else if (ErrorBadProbeExpr.match(text).hasMatch() || ErrorInvalidAPExpr.match(text).hasMatch()) {
        // OpenOCD ends by itself; its end finishes the connect.
        readOocdProcessOutput();
        // Keeps the same error text from matching again on the next output. The state remains
        // Connecting, which makes onProcessFinished report the failed connect.
        disconnect(m_startup_conn);
    } else if (AcceptConnExpr.match(text).hasMatch()) {
        handOutputToStrategy();
        disconnect(m_startup_conn);
        m_oocd_output.clear();
        // From here OpenOCD says everything over telnet as well; what it
        // prints on its standard output is not kept.
        connect(
            process, &QProcess::readyReadStandardOutput, this, [process]() { process->readAllStandardOutput(); },
            Qt::DirectConnection);
    } else if (InvalidConfigExpr.match(text).hasMatch() && InvalidConfigExpr2.match(text).hasMatch()) {
        handOutputToStrategy();
        disconnect(m_startup_conn);
        goToDisconnectedState(true);
        emit status(OperationStatus::Failed, tr("Could not connect to device: %1").arg(platform_name),
                    ErrorCode::OpenOcdStartFailed);
    }
}

// Handles read, write and unknown errors by dropping the process and ending the session.
void OocdProxyWorker::onProcessError(QProcess* process, QProcess::ProcessError error)
{
    if (process != m_oocd_process_p)
        return;
    // A start that fails is the connect's to report, and a crash is
    // reported by the end of the process that follows it.
    if (error == QProcess::FailedToStart || error == QProcess::Crashed || error == QProcess::Timedout)
        return;
    // The number is Qt's enum value, for example 3 for a read error and 4 for a write error.
    const QString text = QStringLiteral("Error: OpenOCD process error occured: %1").arg(int(error));
    qCritical().noquote() << text;
    stopOpenOcdProcess(false);
    goToDisconnectedState(true);
    emit disconnected();
    emit oocdLogMessage(text);
    emit status(OperationStatus::Failed, tr("Error: Failed to connect to the target device"),
                ErrorCode::ConnectionFailed);
}

// Decides what the end of the process means from the exit code, the state at that moment and
// whether a shutdown was requested.
void OocdProxyWorker::onProcessFinished(QProcess* process, int exit_code)
{
    if (process != m_oocd_process_p)
        return;
    qDebug() << "OpenOCD process finished with exit code:" << exit_code;
    disconnect(m_startup_conn);
    untrackOpenOcd();

    // Copied first because goToDisconnectedState may change what the later decisions depend on.
    const State state = m_state;
    const bool expected = m_shutdown_requested;
    const bool in_session = state != State::NotConnected && state != State::Connecting;
    // While Connecting, only awaited is true; while Connected, only in_session is. In any other
    // state except NotConnected both are true, as an operation is running within a session.
    const bool awaited = state != State::NotConnected && state != State::Connected;

    // A non-zero code is reported as a failure even after a requested shutdown; the request only
    // holds back the disconnected signal.
    if (exit_code != 0) {
        // The startup watch may have been cut before the last lines came, so what is still unread
        // is collected for the log.
        m_oocd_output += process->readAllStandardOutput();
        qDebug() << "state:" << stateName(state);
        qDebug() << "OpenOCD process out on error:" << m_oocd_output;
        readOocdProcessOutput();
        goToDisconnectedState(true);
        logErrorMessage(QStringLiteral("Error: Failed to connect to the target device"));
        emit status(OperationStatus::Failed, tr("Error: Failed to connect to the target device"),
                    ErrorCode::ConnectionFailed);
        if (in_session && !expected)
            emit disconnected();
        return;
    }

    handOutputToStrategy();
    if (expected || state == State::NotConnected) {
        goToDisconnectedState(false);
        return;
    }
    // Nobody asked OpenOCD to end: whoever waits for the connect or an
    // operation is told, and a session reports that it is gone.
    logErrorMessage(QStringLiteral("Error: OpenOCD ended unexpectedly"));
    goToDisconnectedState(state == State::Connecting);
    // An idle session that ends gets only the disconnected signal, a pending connect only the
    // status, and a running operation both.
    if (awaited)
        emit status(OperationStatus::Failed, tr("Error: Failed to connect to the target device"),
                    ErrorCode::ConnectionFailed);
    if (in_session)
        emit disconnected();
}

// Drops the current process without its end being reported. Does nothing when there is none;
// otherwise m_oocd_process_p is null afterwards, even if the process is still ending.
void OocdProxyWorker::stopOpenOcdProcess(bool wait)
{
    QProcess* process = m_oocd_process_p;
    if (!process)
        return;
    disconnect(m_startup_conn);
    process->disconnect(this);
    // Removes the process's connections to itself, including the deletion set up in connectToOocd.
    // The deletion is arranged anew below.
    disconnect(process, nullptr, process, nullptr);
    if (process->state() != QProcess::NotRunning) {
        // A kill gives OpenOCD no chance to run shutdown commands of its own.
        process->kill();
        if (wait)
            process->waitForFinished(OocdWaitMs);
    }
    // A process that has ended sends no further finished signal, so its deletion is scheduled
    // here; one still running is deleted when it ends. Deleting directly would be wrong, because
    // this can be called from a handler of the process's own signal.
    if (process->state() == QProcess::NotRunning)
        process->deleteLater();
    else
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                &QObject::deleteLater);
    m_oocd_process_p = nullptr;
    untrackOpenOcd();
}

} // namespace VxpModel
} // namespace Vexmor
