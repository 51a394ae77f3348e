// The telnet session: opening it, first contact, the routing of OpenOCD's
// lines, the commands sent, the voltage poll, and the requests that end or
// use the session.

#include "backend/oocdproxyworker.h"

#include "backend/oocdtelnetlines.h"
#include "backend/strategies/iprogrammingstrategy.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMetaEnum>
#include <QTcpSocket>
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

} // namespace

void OocdProxyWorker::openTelnetSession()
{
    qDebug() << ">> openTelnetSession()";
    m_telnet_data.clear();
    m_banner.clear();
    clearPendingOperation();
    disconnect(m_header_conn);
    disconnect(m_socket_error_conn);
    // A session left over from an OpenOCD that has gone ends now; it
    // deletes itself once closed.
    if (QTcpSocket* old = m_telnet_socket_p) {
        old->disconnect(this);
        old->abort();
    }

    auto* socket = new QTcpSocket(this);
    m_telnet_socket_p = socket;
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    connect(socket, &QIODevice::readyRead, this, [this, socket]() {
        if (socket == m_telnet_socket_p)
            readOocdSessionData();
    });
}

void OocdProxyWorker::onSocketError(QTcpSocket* socket)
{
    if (socket != m_telnet_socket_p)
        return;
    const QString message = tr("Communication Error: '%1'").arg(socket->errorString());
    qCritical().noquote() << Tag << message << "sock_err:"
                          << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(socket->error());
    // OpenOCD closes the connection when it shuts down; its end is the
    // process's to report.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    const bool connecting = m_state == State::Connecting;
    emit status(OperationStatus::Failed, message, ErrorCode::CommunicationError);
    m_platform_name.clear();
    m_probe_p.reset();
    if (m_strategy_p)
        releaseStrategy();
    clearPendingOperation();
    // A connect that cannot reach OpenOCD's telnet port ends here, with its
    // OpenOCD; a session that was up keeps its state until it is ended.
    if (connecting) {
        stopOpenOcdProcess(false);
        goToDisconnectedState(true);
    }
}

void OocdProxyWorker::readOocdSessionData()
{
    QTcpSocket* socket = m_telnet_socket_p;
    if (!socket)
        return;
    m_telnet_data.append(socket->readAll());
    QByteArray raw;
    bool after_prompt = false;
    while (m_telnet_data.next(raw, after_prompt)) {
        if (after_prompt)
            onPromptSeen();
        routeLine(OocdLine::clean(raw));
    }
    if (m_telnet_data.atPrompt())
        onPromptSeen();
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
        if (!m_pending.echo_seen && line == m_pending.echo)
            m_pending.echo_seen = true;
        else if (line.startsWith(StatusOkPrefix) || line.startsWith(StatusErrorPrefix))
            m_pending_active = false;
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

void OocdProxyWorker::noteOperationCommand(const QString& cmd, bool sent)
{
    const QString verb = commandVerb(cmd);
    if (!endsWithStatusLine(verb))
        return;
    m_pending.echo = OocdLine::clean(cmd);
    m_pending.echo_seen = false;
    m_pending.serial = ++m_pending_serial;
    m_pending_active = true;
    if (!sent) {
        // Reported after the strategy's own call, so that the operation's
        // start is complete before its end.
        const quint64 serial = m_pending.serial;
        QMetaObject::invokeMethod(
            this,
            [this, serial, verb]() {
                failPendingOperation(serial, QStringLiteral("Error: '%1' could not be sent to OpenOCD").arg(verb));
            },
            Qt::QueuedConnection);
    }
}

void OocdProxyWorker::onPromptSeen()
{
    // OpenOCD prompts again once a command has run; a command that should
    // have ended with a status line and did not has failed (an unknown
    // command, a script error).
    if (m_pending_active && m_pending.echo_seen)
        failPendingOperation(m_pending.serial, QStringLiteral("Error: OpenOCD ended '%1' without a result")
                                                   .arg(commandVerb(m_pending.echo)));
}

void OocdProxyWorker::failPendingOperation(quint64 serial, const QString& reason)
{
    if (!m_pending_active || m_pending.serial != serial)
        return;
    m_pending_active = false;
    logErrorMessage(reason);
    handToStrategy(QStringLiteral("vxp status: ERROR"));
}

void OocdProxyWorker::clearPendingOperation()
{
    m_pending_active = false;
}

bool OocdProxyWorker::sendCommand(const QString& cmd)
{
    return writeCommand(cmd.toUtf8(), cmd);
}

bool OocdProxyWorker::sendCommand(const QLatin1String& cmd)
{
    return writeCommand(QByteArray(cmd.data(), cmd.size()), QString(cmd));
}

bool OocdProxyWorker::writeCommand(const QByteArray& bytes, const QString& cmd)
{
    const bool shutdown = cmd == QLatin1String(OocdShutdownCmd);
    if (shutdown)
        m_shutdown_requested = true;
    QTcpSocket* socket = m_telnet_socket_p;
    const bool sent =
        socket && socket->state() == QAbstractSocket::ConnectedState && socket->write(bytes) == bytes.size();
    if (sent)
        socket->flush();
    noteOperationCommand(cmd, sent);
    if (!sent) {
        logErrorMessage(QStringLiteral("Error: Could not send '%1' to OpenOCD: no telnet session").arg(commandVerb(cmd)));
        // OpenOCD cannot be asked to end, so it is ended.
        if (shutdown)
            stopOpenOcdProcess(false);
    }
    return sent;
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
        // handled.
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
