// The worker's life, its initialisation with the recovery of orphaned OpenOCD
// processes, and the services it offers the strategies.

#include "backend/oocdproxyworker.h"

#include "backend/strategies/iprogrammingstrategy.h"
#include "backend/vxpidtracker.h"
#include "backend/vxprocesshelper_posix.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMetaEnum>
#include <QPair>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace Vexmor {
namespace VxpModel {

using Model::ErrorCode;
using Model::Exception;
using Model::OperationStatus;
using Model::VxpDeviceConfig;
using Util::VxPidTracker;
using Util::VxProcessHelper;

const QString OocdProxyWorker::Tag = QStringLiteral("[OocdProxyWorker]");
const QString OocdProxyWorker::OocdBinaryName = QStringLiteral("openocd");
const QString OocdProxyWorker::OocdVxpScriptsDir = QStringLiteral("./scripts");
const QString OocdProxyWorker::FsSeparator = QStringLiteral("/");
const QString OocdProxyWorker::DashF = QStringLiteral("-f");
const QString OocdProxyWorker::DashC = QStringLiteral("-c");

// The %1 and %2 places already stand between double quotes, so what fills them has to be escaped
// text without quotes of its own. The closing line feed is what ends the telnet command.
const QLatin1String OocdProxyWorker::OocdReadDeviceCmd("read_device \"%1\"\n");
const QLatin1String OocdProxyWorker::OocdVerifyDeviceCmd("verify_device \"%1\" \"%2\"\n");
const QLatin1String OocdProxyWorker::OocdProgramDeviceCmd("program_device \"%1\" \"%2\"\n");
const QLatin1String OocdProxyWorker::OocdEraseDeviceCmd("erase_device\n");
const QLatin1String OocdProxyWorker::OocdShutdownCmd("shutdown\n");
const QLatin1String OocdProxyWorker::OocdGetMpnCmd("vxp_get_mpn\n");
const QLatin1String OocdProxyWorker::OocdLedControlCmd("vxp_led_control %1\n");
const QLatin1String OocdProxyWorker::OocdGetVoltageCmd("vxp_get_voltage\n");
const QLatin1String OocdProxyWorker::OocdResetCmd("reset run\n");
const QLatin1String OocdProxyWorker::OocdInitTargetCmd("init_target\n");

QString OocdProxyWorker::stateName(State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
}

OocdProxyWorker::OocdProxyWorker(Model::ProgrammerOptionsModel& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    // Drawn once per worker, so this instance's port changes only when the options' port does.
    m_telnet_port_offset = quint16(m_shared_data.getTelnetPortOffset());
}

OocdProxyWorker::~OocdProxyWorker()
{
    // Nothing of this object may run from here on: the session's objects
    // are children and die with it, their signals must not reach it.
    if (m_telnet_socket_p)
        m_telnet_socket_p->disconnect(this);
    // Only a session with no operation running gets the shutdown command. The wait, at most 30 s,
    // is there because no event loop will flush this socket afterwards; in any other state the
    // ending is left to stopOpenOcdProcess() below.
    if (m_state == State::Connected) {
        QTcpSocket* socket = m_telnet_socket_p;
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(QByteArray(OocdShutdownCmd.data(), OocdShutdownCmd.size()));
            socket->waitForBytesWritten(OocdWaitMs);
        }
    }
    if (m_state == State::Connecting)
        qDebug() << "Warn: Destroying in 'Connecting' state";
    // The process object dies with the worker and takes OpenOCD with it;
    // ended here, its tracking entry goes too.
    stopOpenOcdProcess(true);
    qDebug() << "OocdProxyWorker object destroyed";
}

quint16 OocdProxyWorker::telnetPort() const
{
    // The modulo keeps the sum within 16 bits: port 65530 with offset 10 gives 65540 % 65536 = 4.
    return quint16((m_options.getTelnetPort() + m_telnet_port_offset) % 65536);
}

QString OocdProxyWorker::oocdDirectory() const
{
    const auto config = VxpDeviceConfig::instance();
    // Reading the directory after an initialisation on this thread orders it
    // after the configuration's loading on the GUI thread.
    try {
        config->initialize();
    } catch (const Exception&) {
        // Reported by initialize(); the default directory stands.
    }
    return config->oocdPath;
}

void OocdProxyWorker::initialize()
{
    qDebug() << ">> initialize()";
    qDebug() << "App dir path: " << QCoreApplication::applicationDirPath();

    // A configuration that fails to load is reported but does not end the initialisation: orphans
    // are still looked for and initialized() is still emitted.
    try {
        VxpDeviceConfig::instance()->initialize();
    } catch (const Exception& e) {
        qCritical() << Tag << e.message;
        emit oocdLogMessage(e.message);
        emit status(OperationStatus::Failed, tr("Could not initialize Vexmor Programmer"), e.code);
    }

    // The guard keeps a second initialize() from connecting the lambdas again, which Qt cannot
    // detect as duplicates. Being direct, they remove the tracking entry before the emit returns.
    if (!m_tracking_reactions) {
        m_tracking_reactions = true;
        connect(this, &OocdProxyWorker::disconnected, this, [this] { untrackOpenOcd(); }, Qt::DirectConnection);
        connect(
            this, &OocdProxyWorker::status, this,
            [this](OperationStatus status, const QString&, ErrorCode code) {
                if (status == OperationStatus::Failed && code == ErrorCode::CommunicationError)
                    untrackOpenOcd();
            },
            Qt::DirectConnection);
    }

    recoverOrphans();

    emit initialized();
    qDebug() << "<< initialize()";
}

void OocdProxyWorker::recoverOrphans()
{
    const QString own_name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    try {
        VxPidTracker tracker;
        // Entries are only collected while the tracker is being walked, and removed once the walk
        // is over.
        QList<QPair<qint64, qint64>> handled;
        while (tracker.hasNextEntry()) {
            const VxPidTracker::Entry entry = tracker.getNextEntry();
            const qint64 oocd_pid = std::get<0>(entry);
            const qint64 gui_pid = std::get<2>(entry);
            if (oocd_pid == 0)
                continue;
            qDebug() << "retrieved tracked openocd PID:" << oocd_pid;
            qDebug() << "retrieved tracked GUI PID:" << gui_pid;
            try {
                const bool oocd_runs = VxProcessHelper::isRunning(oocd_pid, std::get<1>(entry), OocdBinaryName);
                const bool gui_runs = VxProcessHelper::isRunning(gui_pid, std::get<3>(entry), own_name);
                qDebug() << "'openocd' process found?:" << oocd_runs;
                qDebug() << "'VxpGui' process found?:" << gui_runs;
                // With both alive the pair belongs to a running instance and must be left alone.
                // OpenOCD without its GUI is killed and its entry removed; with OpenOCD gone, only
                // the entry goes, whether or not the GUI still runs.
                if (oocd_runs && gui_runs)
                    continue;
                if (oocd_runs) {
                    qDebug() << "+++++ Killing not-responding openocd process, pid:" << oocd_pid;
                    VxProcessHelper::kill(oocd_pid);
                }
                // Reached only if neither the checks nor the kill threw; after an exception the
                // entry stays for a later recovery, and the walk goes on with the next one.
                handled.append(qMakePair(oocd_pid, gui_pid));
            } catch (const Exception& e) {
                qDebug() << Tag << e.message;
            }
        }
        for (const auto& pair : qAsConst(handled))
            VxPidTracker::removeEntry(pair.first, pair.second);
    } catch (const Exception& e) {
        qDebug() << Tag << e.message;
    }
}

void OocdProxyWorker::untrackOpenOcd()
{
    if (!m_oocd_tracked)
        return;
    // Cleared before the removal, so that a second trigger, such as disconnected after a failed
    // status, finds nothing to do even if removeEntry() threw.
    m_oocd_tracked = false;
    try {
        VxPidTracker::removeEntry(m_oocd_pid, QCoreApplication::applicationPid());
    } catch (const Exception& e) {
        qDebug() << Tag << e.message;
    }
}

void OocdProxyWorker::goToDisconnectedState(bool destroy_strategy)
{
    qDebug() << "OocdProxyWorker::goToDisconnectedState(destroy_strategy): " << (destroy_strategy ? "true" : "false");
    // Taken before m_state is overwritten: the clean-up at the end depends on whether a connect
    // was under way.
    const bool connect_failed = m_state == State::Connecting;
    m_state = State::NotConnected;
    stopPowerMonitor();
    emit stopProgress(QString());
    m_platform_name.clear();
    m_probe_p.reset();
    if (destroy_strategy && m_strategy_p) {
        qDebug() << "Resetting strategy object";
        releaseStrategy();
    }
    m_oocd_output.clear();
    clearPendingOperation();
    // A connect that fails leaves no OpenOCD behind to hold the telnet port,
    // and no socket: one that never connected would not delete itself.
    if (connect_failed && m_oocd_process_p && m_oocd_process_p->state() != QProcess::NotRunning)
        stopOpenOcdProcess(false);
    // After a failed connect the socket goes in any state; otherwise a socket that is still
    // connected is left alone here.
    if (connect_failed || (m_telnet_socket_p && m_telnet_socket_p->state() != QAbstractSocket::ConnectedState))
        releaseTelnetSocket();
}

void OocdProxyWorker::releaseStrategy()
{
    // The member is null from here on, while the local pointer keeps the object alive for the
    // lines below.
    QSharedPointer<IProgrammingStrategy> strategy = std::move(m_strategy_p);
    m_strategy_p.reset();
    // The strategy may be the caller: it is cut off from the worker's signals
    // now, so no reaction of it runs again, and deleted once the current call
    // has returned.
    disconnect(this, nullptr, strategy.data(), nullptr);
    strategy->disconnect(this);
    // The empty lambda matters only for its captured pointer, which keeps the strategy alive until
    // the event loop has delivered and destroyed the call.
    QMetaObject::invokeMethod(this, [strategy]() {}, Qt::QueuedConnection);
}

void OocdProxyWorker::logErrorMessage(const QString& msg)
{
    qCritical() << Tag << msg;
    emit oocdLogMessage(msg);
}

namespace {

// Each line of a buffer of OpenOCD's standard output: a line ends at a line
// feed, a carriage return before it is dropped, the last may lack its end.
template <typename Visit>
void forEachOutputLine(const QByteArray& output, Visit visit)
{
    // For "ab\r\ncd" the first pass finds the line feed at 3, sets next to 4 and visits "ab"; the
    // second finds none, takes the size 6 as its end and visits "cd". A line feed at the very end
    // adds no empty line.
    int start = 0;
    while (start < output.size()) {
        int end = output.indexOf('\n', start);
        const int next = end < 0 ? output.size() : end + 1;
        if (end < 0)
            end = output.size();
        int stop = end;
        // The test against start keeps an empty line from looking at a byte before its own
        // beginning.
        if (stop > start && output.at(stop - 1) == '\r')
            --stop;
        visit(QString::fromUtf8(output.constData() + start, stop - start));
        start = next;
    }
}

} // namespace

void OocdProxyWorker::readOocdProcessOutput()
{
    forEachOutputLine(m_oocd_output, [this](const QString& line) {
        if (line.isEmpty())
            return;
        qDebug().noquote() << line;
        emit oocdLogMessage(line);
    });
    m_oocd_output.clear();
}

QString OocdProxyWorker::readOocdProcessOutputAndParseForErrors(QByteArray& output)
{
    static const QRegularExpression ErrorLineExpr(QStringLiteral("^Error: "));
    QString last_error;
    forEachOutputLine(output, [this, &last_error](const QString& line) {
        if (line.isEmpty())
            return;
        qDebug().noquote() << line;
        emit oocdLogMessage(line);
        // A later match overwrites an earlier one, so the lines "Error: a", "Info : b", "Error: c"
        // return "Error: c". The prefix must open the line, in exactly this case.
        if (ErrorLineExpr.match(line).hasMatch())
            last_error = line;
    });
    output.clear();
    return last_error;
}

void OocdProxyWorker::handOutputToStrategy()
{
    // The buffer is emptied before the strategy sees a line, because strategies may read and write
    // m_oocd_output themselves and would otherwise change it under the loop. Empty lines are
    // passed on too, unlike in the two logging readers.
    const QByteArray output = std::move(m_oocd_output);
    m_oocd_output.clear();
    forEachOutputLine(output, [this](const QString& line) { handToStrategy(line); });
}

void OocdProxyWorker::updateSharedProbe(const std::function<void(Model::ProbeItem&)>& change)
{
    m_probe_link.apply(change);
}

void OocdProxyWorker::getVersion()
{
    static const QRegularExpression ExtractVersionExpr(QStringLiteral("(\\d+\\.\\d+\\.\\d+\\.\\d+)"));
    qDebug() << ">> getVersion()";
    QString text;
    QFile file(QCoreApplication::applicationDirPath() + FsSeparator + oocdDirectory() + FsSeparator +
               QStringLiteral("version.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        qInfo() << "Failed to read the openocd version file:" << QFileInfo(file);
    } else {
        const QRegularExpressionMatch match = ExtractVersionExpr.match(QString::fromUtf8(file.readAll()));
        if (match.hasMatch()) {
            text = QStringLiteral("openocd version: ") + match.captured(1);
            qDebug() << "extracted " << text;
        }
        file.close();
    }
    // Emitted in every case: the text is empty when the file cannot be opened or holds no such
    // number.
    emit version(text);
    qDebug() << "<< getVersion()";
}

} // namespace VxpModel
} // namespace Vexmor
