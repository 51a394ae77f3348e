// The telnet session: opening it, first contact, the routing of OpenOCD's
// lines, the commands sent, the voltage poll, and the requests that end or
// use the session.

#include "backend/oocdproxyworker.h"

#include "backend/guithreadqueue.h"
#include "backend/oocdtelnetcommand.h"
#include "backend/oocdtelnetlines.h"
#include "backend/oocdtelnetsocket.h"
#include "backend/strategies/iprogrammingstrategy.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QTimer>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::OperationStatus;
using Model::PowerStatus;

namespace {

const QLatin1String StatusOkPrefix("vxp status: OK");
const QLatin1String StatusErrorPrefix("vxp status: ERROR");

// The commands that OpenOCD ends with a status line.
bool endsWithStatusLine(const QString& verb)
{
    return verb == QLatin1String("init_target") || verb == QLatin1String("program_device") ||
           verb == QLatin1String("erase_device") || verb == QLatin1String("verify_device") ||
           verb == QLatin1String("read_device");
}

QString commandVerb(const QString& cmd)
{
    int end = 0;
    while (end < cmd.size() && !cmd.at(end).isSpace())
        ++end;
    return cmd.left(end);
}

// A line that OpenOCD's telnet line could not hold comes back cut, with a
// bell for every byte it dropped.
bool isCutEcho(const QString& line, const QString& echo, const QString& verb)
{
    QString kept = line;
    kept.remove(QLatin1Char('\a'));
    return kept.size() > verb.size() && kept.size() < echo.size() && echo.startsWith(kept);
}

QString seconds(int ms)
{
    return QString::number(ms / 1000.0);
}

} // namespace

void OocdProxyWorker::openTelnetSession()
{
    qDebug() << ">> openTelnetSession()";
    m_telnet_data.clear();
    m_banner.clear();
    clearPendingOperation();
    // A session left over from an OpenOCD that has gone ends now.
    releaseTelnetSocket();

    auto* socket = new QTcpSocket(this);
    m_telnet_socket_p = socket;
    // The session's reads go to the system's socket itself
    // (OocdTelnetSocket): it is a connection straight to OpenOCD.
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    m_socket_error_conn = connect(
        socket, &QAbstractSocket::errorOccurred, this, [this, socket]() { onSocketError(socket); },
        Qt::DirectConnection);
    connect(socket, &QAbstractSocket::connected, this, [this, socket]() { onSocketConnected(socket); },
            Qt::DirectConnection);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_session_port, QIODevice::ReadWrite);

    m_state = State::Connecting;
    qDebug() << "<< openTelnetSession()";
}

void OocdProxyWorker::onSocketConnected(QTcpSocket* socket)
{
    if (socket != m_telnet_socket_p)
        return;
    qDebug() << "Socket connected to openocd port:" << m_session_port;
    // Single command lines leave at once. Qt drops options set before the
    // connection exists, so this is the first moment it takes.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_header_conn = connect(socket, &QIODevice::readyRead, this, [this, socket]() { onFirstContact(socket); },
                            Qt::DirectConnection);
}

void OocdProxyWorker::onFirstContact(QTcpSocket* socket)
{
    if (socket != m_telnet_socket_p || !socket->canReadLine())
        return;
    m_banner += socket->readAll();
    if (!QString::fromUtf8(m_banner).contains(QLatin1String("Open On-Chip Debugger"))) {
        qInfo() << "Openocd header not received, or incorrect";
        return;
    }
    emit oocdLogMessage(QStringLiteral("Open On-Chip Debugger"));
    disconnect(m_header_conn);
    // The rest of the banner and the first prompt are not OpenOCD's answer
    // to anything.
    m_banner.clear();
    m_telnet_data.clear();
    sendCommand(OocdInitTargetCmd);
    sendCommand(QString(OocdLedControlCmd).arg(0));
    qDebug() << "Connected to OpenOCD successfully";
    connect(socket, &QIODevice::readyRead, this, [this, socket]() { onTelnetReadyRead(socket); });
}

void OocdProxyWorker::releaseTelnetSocket()
{
    QTcpSocket* socket = m_telnet_socket_p;
    if (!socket)
        return;
    m_telnet_socket_p = nullptr;
    disconnect(m_header_conn);
    disconnect(m_socket_error_conn);
    if (m_read_hold_p)
        m_read_hold_p->stop();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void OocdProxyWorker::onSocketError(QTcpSocket* socket)
{
    if (socket != m_telnet_socket_p)
        return;
    const bool remote_closed = socket->error() == QAbstractSocket::RemoteHostClosedError;
    // OpenOCD closes the connection when it shuts down: after a shutdown we
    // asked for, that is the end of the session and no error.
    if (remote_closed && m_shutdown_requested) {
        qDebug() << Tag << "OpenOCD closed the telnet session after its shutdown";
        return;
    }
    const QString message = tr("Communication Error: '%1'").arg(socket->errorString());
    qCritical().noquote() << Tag << message << "sock_err:"
                          << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(socket->error());
    // An end nobody asked for is the process's to report.
    if (remote_closed)
        return;
    const bool connecting = m_state == State::Connecting;
    emit status(OperationStatus::Failed, message, ErrorCode::CommunicationError);
    m_platform_name.clear();
    m_probe_p.reset();
    if (m_strategy_p)
        releaseStrategy();
    clearPendingOperation();
    // A socket that never connected, or lost its connection, sends no
    // `disconnected` and would not delete itself.
    if (socket->state() != QAbstractSocket::ConnectedState)
        releaseTelnetSocket();
    // A connect that cannot reach OpenOCD's telnet port ends here, with its
    // OpenOCD; a session that was up keeps its state until it is ended.
    if (connecting) {
        stopOpenOcdProcess(false);
        goToDisconnectedState(true);
    }
}

void OocdProxyWorker::onTelnetReadyRead(QTcpSocket* socket)
{
    if (socket != m_telnet_socket_p || (m_read_hold_p && m_read_hold_p->isActive()))
        return;
    if (m_reading_at_once) {
        readOocdSessionData();
        return;
    }
    // What has come is handled at once; what follows gathers meanwhile
    // (holdReading).
    holdReading();
    readOocdSessionData();
}

void OocdProxyWorker::holdReading()
{
    QTcpSocket* socket = m_telnet_socket_p;
    if (!socket)
        return;
    // OpenOCD writes its output a line or less at a time. Reading each piece
    // as it comes costs a wake-up and a read on both sides per piece, which
    // is most of the cost of a burst. With room for one byte in its buffer,
    // Qt takes at most that byte and stops watching the socket; the pieces
    // gather in the system's queue, and the read at the end of the hold
    // takes them together, and takes the queue to its end, so that OpenOCD
    // is never left waiting for the read after (OocdTelnetSocket).
    socket->setReadBufferSize(1);
    if (!m_read_hold_p) {
        m_read_hold_p = new QTimer(this);
        m_read_hold_p->setSingleShot(true);
        m_read_hold_p->setTimerType(Qt::PreciseTimer);
        m_read_hold_p->setInterval(ReadHoldMs);
        connect(m_read_hold_p, &QTimer::timeout, this, [this]() { onReadHoldEnd(); }, Qt::DirectConnection);
    }
    m_read_hold_p->start();
}

void OocdProxyWorker::onReadHoldEnd()
{
    // While OpenOCD goes on writing, a read comes every hold, counted from
    // the read before and not from the end of the routing it set off.
    m_read_hold_p->start();
    // A hold that gathered nothing ends the burst.
    if (readOocdSessionData() == 0)
        endReadHold();
}

void OocdProxyWorker::endReadHold()
{
    if (m_read_hold_p)
        m_read_hold_p->stop();
    // Qt watches the socket again, and reads each piece as it comes.
    if (QTcpSocket* socket = m_telnet_socket_p)
        socket->setReadBufferSize(0);
}

int OocdProxyWorker::readOocdSessionData()
{
    QTcpSocket* socket = m_telnet_socket_p;
    if (!socket)
        return 0;
    // Everything the lines set off reaches the GUI thread in one hand-over.
    const GuiThreadQueue::Batch batch;
    const QByteArray received = OocdTelnetSocket::takeReceived(*socket);
    m_telnet_data.append(received);
    QByteArray raw;
    bool after_prompt = false;
    while (m_telnet_data.next(raw, after_prompt)) {
        if (after_prompt)
            onPromptSeen();
        routeLine(OocdLine::clean(raw));
    }
    if (m_telnet_data.atPrompt())
        onPromptSeen();
    return received.size();
}

void OocdProxyWorker::routeLine(const QString& line)
{
    uint millivolts = 0;
    switch (OocdLine::classify(line, &millivolts)) {
    case OocdLine::Kind::Empty:
    case OocdLine::Kind::OwnEcho:
    case OocdLine::Kind::Filtered:
        return;
    case OocdLine::Kind::Voltage:
        qDebug() << "Current voltage:" << millivolts;
        emit devicePowered(QString(), millivolts <= 1000 ? PowerStatus::NotPowered : PowerStatus::Powered, millivolts);
        return;
    case OocdLine::Kind::Other:
        break;
    }
    if (m_pending_active) {
        if (!m_pending.echo_seen && line == m_pending.echo) {
            m_pending.echo_seen = true;
        } else if (!m_pending.echo_seen && isCutEcho(line, m_pending.echo, m_pending.verb)) {
            m_pending.echo_seen = true;
            m_pending.echo_cut = true;
        } else if (line.startsWith(StatusOkPrefix) || line.startsWith(StatusErrorPrefix)) {
            m_pending_active = false;
        }
        if (m_pending.echo_seen && m_echo_timer_p)
            m_echo_timer_p->stop();
    }
    handToStrategy(line);
}

void OocdProxyWorker::handToStrategy(const QString& line)
{
    // The local reference keeps a strategy that drops itself alive to the
    // end of its call.
    const QSharedPointer<IProgrammingStrategy> strategy = m_strategy_p;
    if (strategy)
        strategy->handleOpenOCD_Output(line);
}

bool OocdProxyWorker::noteOperationCommand(const QString& line, const QString& failure)
{
    const QString verb = commandVerb(line);
    if (!endsWithStatusLine(verb))
        return false;
    m_pending.echo = OocdLine::clean(line);
    m_pending.verb = verb;
    m_pending.echo_seen = false;
    m_pending.echo_cut = false;
    m_pending.serial = ++m_pending_serial;
    m_pending_active = true;
    const quint64 serial = m_pending.serial;
    // The echo timer reads the pending command when it fires: one still
    // running for an earlier command must not fire for this one.
    if (m_echo_timer_p)
        m_echo_timer_p->stop();
    if (!failure.isEmpty()) {
        // Reported after the strategy's own call, so that the operation's
        // start is complete before its end.
        QMetaObject::invokeMethod(
            this, [this, serial, failure]() { failPendingOperation(serial, failure); }, Qt::QueuedConnection);
        return true;
    }
    // OpenOCD echoes a command once it takes it; one that is never taken
    // (OpenOCD stuck in an earlier command, or no longer reading) ends here.
    if (!m_echo_timer_p) {
        m_echo_timer_p = new QTimer(this);
        m_echo_timer_p->setSingleShot(true);
        // The timer runs only while the command it was started for is the
        // pending one: its echo, its end or the next command stops it.
        connect(
            m_echo_timer_p, &QTimer::timeout, this,
            [this]() {
                failPendingOperation(m_pending.serial,
                                     QStringLiteral("Error: OpenOCD did not take '%1' within %2 s")
                                         .arg(m_pending.verb, seconds(m_telnet_limits.echo_timeout_ms)));
            },
            Qt::DirectConnection);
    }
    m_echo_timer_p->start(m_telnet_limits.echo_timeout_ms);
    return true;
}

void OocdProxyWorker::onPromptSeen()
{
    // OpenOCD prompts again once a command has run; a command that should
    // have ended with a status line and did not has failed (an unknown
    // command, a script error, a line cut short).
    if (!m_pending_active || !m_pending.echo_seen)
        return;
    if (m_pending.echo_cut)
        failPendingOperation(m_pending.serial,
                             QStringLiteral("Error: OpenOCD received '%1' cut short and did not run it").arg(m_pending.verb));
    else
        failPendingOperation(m_pending.serial,
                             QStringLiteral("Error: OpenOCD ended '%1' without a result").arg(m_pending.verb));
}

void OocdProxyWorker::failPendingOperation(quint64 serial, const QString& reason)
{
    if (!m_pending_active || m_pending.serial != serial)
        return;
    clearPendingOperation();
    logErrorMessage(reason);
    handToStrategy(QStringLiteral("vxp status: ERROR"));
}

void OocdProxyWorker::clearPendingOperation()
{
    m_pending_active = false;
    if (m_echo_timer_p)
        m_echo_timer_p->stop();
}

void OocdProxyWorker::setTelnetLimits(const TelnetLimits& limits)
{
    m_telnet_limits = limits;
}

bool OocdProxyWorker::sendCommand(const QString& cmd)
{
    return writeCommand(cmd);
}

bool OocdProxyWorker::sendCommand(const QLatin1String& cmd)
{
    return writeCommand(QString(cmd));
}

bool OocdProxyWorker::writeCommand(const QString& cmd)
{
    const bool shutdown = cmd == QLatin1String(OocdShutdownCmd);
    if (shutdown)
        m_shutdown_requested = true;
    const QString verb = commandVerb(cmd);
    QTcpSocket* socket = m_telnet_socket_p;
    const QStringList lines = OocdTelnetCommand::linesFor(cmd, m_telnet_limits.line_bytes);
    QString failure;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        failure = QStringLiteral("Error: Could not send '%1' to OpenOCD: no telnet session").arg(verb);
    } else if (lines.isEmpty()) {
        failure = QStringLiteral("Error: '%1' is too long for OpenOCD's telnet line (%2 bytes, at most %3)")
                      .arg(verb)
                      .arg(cmd.toUtf8().size() - 1)
                      .arg(m_telnet_limits.line_bytes);
    } else {
        for (const QString& line : lines) {
            const QByteArray bytes = line.toUtf8();
            if (socket->write(bytes) != bytes.size()) {
                failure = QStringLiteral("Error: Could not send '%1' to OpenOCD: %2").arg(verb, socket->errorString());
                break;
            }
        }
        socket->flush();
    }
    if (!noteOperationCommand(lines.isEmpty() ? cmd : lines.last(), failure) && !failure.isEmpty())
        logErrorMessage(failure);
    // OpenOCD cannot be asked to end, so it is ended.
    if (!failure.isEmpty() && shutdown)
        stopOpenOcdProcess(false);
    return failure.isEmpty();
}

void OocdProxyWorker::startPowerMonitor()
{
    qDebug() << ">> startPowerMonitoring()";
    stopPowerMonitor();
    sendCommand(OocdGetVoltageCmd);
    m_power_timer_p = new QTimer(this);
    connect(
        m_power_timer_p, &QTimer::timeout, this,
        [this]() {
            if (m_state == State::Connected)
                sendCommand(OocdGetVoltageCmd);
        },
        Qt::DirectConnection);
    m_power_timer_p->start(PowerPollMs);
    qDebug() << "<< startPowerMonitoring()";
}

void OocdProxyWorker::stopPowerMonitor()
{
    qDebug() << ">> stopPowerMonitor()";
    if (m_power_timer_p) {
        m_power_timer_p->stop();
        m_power_timer_p->disconnect();
        delete m_power_timer_p;
        m_power_timer_p = nullptr;
    }
    qDebug() << "<< stopPowerMonitor()";
}

void OocdProxyWorker::disconnectFromOpenOcd()
{
    qDebug() << ">> disconnectFromOpenOcd(), state:" << stateName(m_state);
    if (m_state == State::NotConnected) {
        emit status(OperationStatus::Failed, tr("Calling disconnect being not connected to device"),
                    ErrorCode::NotConnected);
        return;
    }
    bool unanswered = isOperationState(m_state);
    QPointer<QProcess> process = m_oocd_process_p;
    if (process && process->state() == QProcess::Running) {
        const QDeadlineTimer deadline(OocdWaitMs);
        sendCommand(OocdShutdownCmd);
        // OpenOCD finishes the command it runs, then closes the session; what
        // it says until then, an operation's status line among it, is still
        // handled, each piece as it comes.
        m_reading_at_once = true;
        const auto read_held = qScopeGuard([this]() { m_reading_at_once = false; });
        endReadHold();
        readOocdSessionData();
        QPointer<QTcpSocket> socket = m_telnet_socket_p;
        while (socket && socket->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            if (!socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
        }
        unanswered = unanswered && isOperationState(m_state);
        if (process && process == m_oocd_process_p &&
            !process->waitForFinished(int(qMax<qint64>(1, deadline.remainingTime()))))
            stopOpenOcdProcess(true);
    }
    // An operation that OpenOCD did not finish still gets its answer.
    if (unanswered)
        emit status(OperationStatus::Aborted, tr("Operation aborted"), ErrorCode::NoError);
    goToDisconnectedState(true);
    emit disconnected();
    qDebug() << "<< disconnectFromOpenOcd()";
}

void OocdProxyWorker::abort()
{
    qDebug() << ">> abort()";
    qDebug() << "m_oocd_process_p->state()"
             << (m_oocd_process_p ? QMetaEnum::fromType<QProcess::ProcessState>().valueToKey(m_oocd_process_p->state())
                                  : "none");
    if (m_oocd_process_p && m_oocd_process_p->state() == QProcess::Running) {
        sendCommand(QString(OocdLedControlCmd).arg(0));
        if (QTcpSocket* socket = m_telnet_socket_p) {
            socket->disconnect(this);
            socket->disconnectFromHost();
            socket->close();
        }
        stopOpenOcdProcess(true);
    }
    releaseTelnetSocket();
    goToDisconnectedState(true);
    emit status(OperationStatus::Aborted, tr("Operation aborted"), ErrorCode::NoError);
    emit disconnected();
    qDebug() << "<< abort()";
}

bool OocdProxyWorker::isOperationState(State state)
{
    return state == State::ProgramInProgress || state == State::EraseInProgress || state == State::ReadInProgress ||
           state == State::VerifyInProgress || state == State::OperationInProgress;
}

bool OocdProxyWorker::acceptOperationRequest()
{
    if (m_strategy_p && m_state == State::Connected)
        return true;
    // A request always gets an answer; one that the session cannot run now
    // would otherwise be lost, or take another operation's result.
    if (!m_strategy_p || m_state == State::NotConnected)
        emit status(OperationStatus::Failed, tr("Not connected to a device"), ErrorCode::NotConnected);
    else if (m_state == State::Connecting)
        emit status(OperationStatus::Failed, tr("The device is still connecting"), ErrorCode::NotConnected);
    else
        emit status(OperationStatus::Failed, tr("Another operation is in progress"), ErrorCode::OperationFailed);
    return false;
}

void OocdProxyWorker::programDevice(QString pgm_file, qlonglong offset)
{
    if (!acceptOperationRequest())
        return;
    const auto strategy = m_strategy_p;
    strategy->programDevice(pgm_file, offset);
}

void OocdProxyWorker::eraseDevice()
{
    if (!acceptOperationRequest())
        return;
    const auto strategy = m_strategy_p;
    strategy->eraseDevice();
}

void OocdProxyWorker::verifyDevice(QString pgm_file, qlonglong offset, QList<Model::FlashBank> flash_banks)
{
    if (!acceptOperationRequest())
        return;
    const auto strategy = m_strategy_p;
    strategy->verifyDevice(pgm_file, offset, flash_banks);
}

void OocdProxyWorker::readDevice(QString out_file)
{
    if (!acceptOperationRequest())
        return;
    const auto strategy = m_strategy_p;
    strategy->readDevice(out_file);
}

void OocdProxyWorker::resetDevice()
{
    const auto strategy = m_strategy_p;
    if (!strategy || m_state == State::NotConnected) {
        emit status(OperationStatus::Failed, tr("Not connected to a device"), ErrorCode::NotConnected);
        return;
    }
    strategy->resetDevice();
}

void OocdProxyWorker::confirmOperation(bool allow)
{
    qDebug().noquote() << Tag + QStringLiteral("confirmOperation(") + (allow ? "true" : "false") + ")";
    const auto strategy = m_strategy_p;
    if (strategy)
        strategy->confirmOperation(allow);
}

} // namespace VxpModel
} // namespace Vexmor
