#pragma once

#include "backend/oocdtelnetlines.h"
#include "backend/sharedprobelink.h"
#include "model/interfacedesc.h"
#include "model/flashbank.h"
#include "model/jtagtarget.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcommontypes.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSharedMemory>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpSocket;
class QTimer;

namespace Vexmor {
namespace VxpModel {

class IProgrammingStrategy;

// The back end's worker: owns the OpenOCD process of the current connection,
// its telnet session and the current programming strategy, and does every
// request of the front object on the front's thread, one at a time.
//
// The front (GUI thread) constructs it without a parent and moves it to its
// thread; from then on every slot, reaction and strategy call runs on that
// thread. The members below that the strategies use directly (m_state,
// m_oocd_process_p, m_oocd_output, m_platform_name, m_probe_p) are theirs to
// read and write on that thread only.
//
// The probe a connect request names belongs to the GUI thread, and the
// worker's thread never reads or writes it: the worker and its strategy work
// on a deep copy made on the GUI thread (m_probe_p), and what they detect
// reaches the window's object through updateSharedProbe(); see
// SharedProbeLink.
class OocdProxyWorker : public QObject
{
    Q_OBJECT

public:
    enum class State {
        NotConnected = 0,
        Connecting = 4,
        Connected = 16,
        OperationInProgress = 256,
        ProgramInProgress = 257,
        EraseInProgress = 258,
        ReadInProgress = 259,
        VerifyInProgress = 260,
    };
    Q_ENUM(State)

    // The named shared-memory segment from which every program instance on
    // the machine draws its own telnet-port offset.
    class VxpSharedData
    {
    public:
        VxpSharedData();
        VxpSharedData(const VxpSharedData&) = delete;
        VxpSharedData& operator=(const VxpSharedData&) = delete;
        // Draws the next offset: 0 for the first instance of the segment,
        // then 1, 2, ...; 0 when the segment cannot be reached.
        int getTelnetPortOffset();

        static const QString SegmentKey;
        static constexpr int SegmentSize = 128;

    private:
        QSharedMemory m_segment;
    };

    explicit OocdProxyWorker(Model::ProgrammerOptionsModel& options, QObject* parent = nullptr);
    ~OocdProxyWorker() override;

    // --- services of the strategies (worker thread only) ---

    // Writes the command (its caller supplies the final "\n") and flushes.
    // Returns false, after reporting it, when there is no telnet session to
    // send it on; an operation whose command could not be sent then fails.
    bool sendCommand(const QString& cmd);
    bool sendCommand(const QLatin1String& cmd);
    // Back to NotConnected (power monitor stopped, progress hidden, session
    // data cleared). With destroy_strategy the strategy is released once the
    // strategy call in progress, if any, has returned. A connect that ends
    // here stops the OpenOCD it started.
    void goToDisconnectedState(bool destroy_strategy);
    void startPowerMonitor();
    void stopPowerMonitor();
    void logErrorMessage(const QString& msg);
    // Logs every line of the buffer, empties it, and returns its last
    // "Error: " line (empty when there is none).
    QString readOocdProcessOutputAndParseForErrors(QByteArray& output);
    void readOocdProcessOutput();
    // Applies a detected value to the connection's probe: to the worker's
    // copy at once, and to the window's probe on the GUI thread, posted
    // before any signal emitted after this call, so a window that reads the
    // probe on that signal sees the value.
    void updateSharedProbe(const std::function<void(Model::ProbeItem&)>& change);
    // Called by the start-up watch once OpenOCD listens for telnet.
    void openTelnetSession();

    // The telnet port of this instance: the options' port plus its offset.
    quint16 telnetPort() const;

    // Session data shared with the strategies.
    State m_state = State::NotConnected;
    QPointer<QProcess> m_oocd_process_p;
    QString m_platform_name;
    QByteArray m_oocd_output;
    QSharedPointer<Model::ProbeItem> m_probe_p;

    static const QString Tag;
    static const QString OocdBinaryName;
    static const QString OocdVxpScriptsDir;
    static const QString FsSeparator;
    static const QString DashF;
    static const QString DashC;

    static const QLatin1String OocdReadDeviceCmd;
    static const QLatin1String OocdVerifyDeviceCmd;
    static const QLatin1String OocdProgramDeviceCmd;
    static const QLatin1String OocdEraseDeviceCmd;
    static const QLatin1String OocdShutdownCmd;
    static const QLatin1String OocdGetMpnCmd;
    static const QLatin1String OocdLedControlCmd;
    static const QLatin1String OocdGetVoltageCmd;
    static const QLatin1String OocdResetCmd;
    static const QLatin1String OocdInitTargetCmd;

    // How long the worker waits for OpenOCD to start, to print, to finish.
    static constexpr int OocdWaitMs = 30000;
    static constexpr int PowerPollMs = 2000;
    // The most bytes a telnet line carries: OpenOCD 0.12 runs at most 2559
    // of a line and drops the rest; longer commands go out in pieces.
    static constexpr int TelnetLineBytes = 2048;
    // How long OpenOCD's output gathers between two reads while it comes.
    static constexpr int ReadHoldMs = 1;

    struct TelnetLimits
    {
        // How long OpenOCD may take to echo a command that ends with a
        // status line before that command ends as failed.
        int echo_timeout_ms = OocdWaitMs;
        int line_bytes = TelnetLineBytes;
    };
    // Worker thread only. The defaults are the program's; a test shortens
    // the wait or lets a command go out whole.
    void setTelnetLimits(const TelnetLimits& limits);

public slots:
    void initialize();
    void connectToOpenOcd(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString data_file);
    void disconnectFromOpenOcd();
    // The one-shot JTAG reset and scan runs; answers with jtagChainDetected.
    void scanJtagChain(QSharedPointer<Vexmor::Model::ProbeItem> probe_p);
    void programDevice(QString pgm_file, qlonglong offset);
    void eraseDevice();
    void verifyDevice(QString pgm_file, qlonglong offset, QList<Vexmor::Model::FlashBank> flash_banks);
    void readDevice(QString out_file);
    void abort();
    void resetDevice();
    void getVersion();
    void confirmOperation(bool allow);

signals:
    void initialized();
    void status(Vexmor::Model::OperationStatus status, QString message,
                Vexmor::Model::ErrorCode error_code = Vexmor::Model::ErrorCode::NoError);
    void oocdLogMessage(QString logmsg);
    void statusMessage(Vexmor::Model::StatusType type, QString msg, int duration = 0);
    void connected();
    void disconnected();
    void progress(uint percent, QString operation);
    void startProgress(QString operation, uint range_from, uint range_to);
    void stopProgress(QString operation);
    void devicePowered(QString device_name, Vexmor::Model::PowerStatus status, uint voltage_mv);
    void detectedMpn(QString target_mpn);
    void version(QString version);
    void jtagChainDetected(QString device, Vexmor::Model::OperationStatus status);
    void disableButtons(QStringList btn_names);
    void showWarningAndConfirm(QString message);

private:
    static QString stateName(State state);
    static bool isOperationState(State state);

    // connection (oocdproxyworker_connect.cpp)
    void connectToOocd(const QSharedPointer<Model::ProbeItem>& request_p, const QString& data_file);
    QStringList buildConnectArguments(const Model::ProbeItem& probe, const Model::InterfaceDesc& interface,
                                      const QString& data_file);
    void onStartupOutput(const QSharedPointer<Model::ProbeItem>& probe_p, const QString& platform_name);
    void onProcessError(QProcess* process, QProcess::ProcessError error);
    void onProcessFinished(QProcess* process, int exit_code);
    // Ends the current OpenOCD process without any of its reactions running.
    void stopOpenOcdProcess(bool wait);
    void untrackOpenOcd();
    void recoverOrphans();
    QString oocdDirectory() const;
    void handOutputToStrategy();
    void releaseStrategy();

    // JTAG chain scan (oocdproxyworker_jtag.cpp). The probe is the worker's
    // own copy of the window's probe.
    void resetTargetToJtagState(QSharedPointer<Model::ProbeItem> probe_p);
    QList<Model::JtagTarget> runJtagScan(const Model::ProbeItem& probe);
    QString probeTclConfig(const QString& platform);
    QStringList oneShotArguments(const Model::ProbeItem& probe, const QString& target_config,
                                 const QString& probe_config, const QStringList& commands) const;
    void startOneShot(QProcess& process, const QStringList& args, const QString& platform);

    // telnet session and routing (oocdproxyworker_session.cpp)
    void onSocketConnected(QTcpSocket* socket);
    void onFirstContact(QTcpSocket* socket);
    void onSocketError(QTcpSocket* socket);
    // Deletes the session's socket, whatever its state: one that never
    // connected sends no `disconnected` and would stay.
    void releaseTelnetSocket();
    void onTelnetReadyRead(QTcpSocket* socket);
    // Routes the complete lines of all the session has received; the bytes
    // it took.
    int readOocdSessionData();
    void holdReading();
    void onReadHoldEnd();
    void endReadHold();
    void routeLine(const QString& line);
    void handToStrategy(const QString& line);
    bool writeCommand(const QString& cmd);
    // Starts waiting for the status line of a command that ends with one
    // (`line` as sent); a failure to send it ends it at once. False for
    // other commands.
    bool noteOperationCommand(const QString& line, const QString& failure);
    void onPromptSeen();
    void failPendingOperation(quint64 serial, const QString& reason);
    void clearPendingOperation();
    bool acceptOperationRequest();

    QSharedPointer<IProgrammingStrategy> m_strategy_p;
    QPointer<QTcpSocket> m_telnet_socket_p;
    TelnetLineCutter m_telnet_data;
    QByteArray m_banner;
    QMetaObject::Connection m_header_conn;
    QMetaObject::Connection m_startup_conn;
    QMetaObject::Connection m_socket_error_conn;
    QTimer* m_power_timer_p = nullptr;
    // While it runs, the socket's data is left to gather (holdReading).
    QTimer* m_read_hold_p = nullptr;
    // Each piece of data is read as it comes (a blocking wait on the socket).
    bool m_reading_at_once = false;
    QTimer* m_echo_timer_p = nullptr;
    TelnetLimits m_telnet_limits;
    VxpSharedData m_shared_data;
    quint16 m_telnet_port_offset = 0;
    qint64 m_oocd_pid = 0;
    Model::ProgrammerOptionsModel& m_options;

    // The window's probe and the worker's copy of it.
    SharedProbeLink m_probe_link;
    // The telnet port of the latest connect (command line and socket agree).
    quint16 m_session_port = 0;
    // Set when the worker or a strategy asked OpenOCD to shut down, so its
    // exit is expected and not reported as a loss of the session.
    bool m_shutdown_requested = false;
    // The tracking file holds an entry for m_oocd_pid.
    bool m_oocd_tracked = false;
    bool m_tracking_reactions = false;

    // The command that must end with a status line ("init_target" or an
    // operation), until that line, or OpenOCD's prompt after it, arrives.
    struct PendingOperation
    {
        QString echo;
        QString verb;
        bool echo_seen = false;
        bool echo_cut = false;
        quint64 serial = 0;
    };
    PendingOperation m_pending;
    quint64 m_pending_serial = 0;
    bool m_pending_active = false;
};

} // namespace VxpModel
} // namespace Vexmor
