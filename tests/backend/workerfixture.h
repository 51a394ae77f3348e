#pragma once

// Drives the OpenOCD worker the way the back end's front object does: the
// worker on a thread of its own, requests as queued signals, and every
// worker signal relayed, queued, to the test's thread, where it is recorded
// in order. OpenOCD is the real one, through the installation tree's
// wrapper, with the stand-in scripts; the simulated device keeps its state
// and journal under the test's private TMPDIR.

#include "backend/oocdproxyworker.h"
#include "model/flashbank.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcommontypes.h"

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>

namespace WorkerTest {

using Vexmor::Model::ErrorCode;
using Vexmor::Model::OperationStatus;
using Vexmor::Model::PowerStatus;
using Vexmor::Model::ProbeItem;
using Vexmor::VxpModel::OocdProxyWorker;

constexpr int WaitMs = 30000;

// One signal of the worker as it reached the test's thread.
struct Event
{
    QString kind;  // the signal's name
    QVariantList args;
};

// Registers what the queued connections carry, sets the simulation's pacing
// and loads the installation's device configuration.
void initEnvironment();
// A free local port with the next one free as well.
quint16 freePortPair();
// Programmer options whose telnet port is a free port pair, written to the
// test's private settings; null when no port is free. `port` receives it.
Vexmor::Model::ProgrammerOptionsModel* optionsOnFreePort(quint16* port = nullptr);
// A Tarrik 3 probe on SWD with an adjustable clock, set to the architecture.
QSharedPointer<ProbeItem> makeProbe(const QString& arch = QStringLiteral("Tolva 4"),
                                    const QString& serial = QStringLiteral("VX3-000123"));
// The simulated device's state directory and journal.
QString simDir();
// "cmd" entries of the journal from entry `from` on, fields unescaped.
QList<QStringList> journalCommands(int from = 0);
// The last value of a "var" entry from entry `from` on.
QString journalVar(const QString& name, int from = 0);
int journalSize();
// OpenOCD's process id of the latest run (the journal's last "run" line).
qint64 lastOpenOcdPid();
bool processExists(qint64 pid);
// A raw binary image of `size` bytes.
QString makeImage(const QString& path, int size, char seed);

class Front : public QObject
{
    Q_OBJECT

public:
    explicit Front(Vexmor::Model::ProgrammerOptionsModel& options);
    ~Front() override;

    // Runs f on the worker's thread and waits for it.
    void onWorker(const std::function<void(OocdProxyWorker&)>& f);

    QList<Event> events;
    int mark() const { return events.size(); }
    // Waits until an event of that kind arrives after `from`; its index, or -1.
    int waitFor(const QString& kind, int from = 0, int ms = WaitMs);
    // Waits for a status of that kind after `from`; its index, or -1.
    int waitForStatus(OperationStatus status, int from = 0, int ms = WaitMs);
    // Events of that kind in [from, to); to -1 means to the end.
    int count(const QString& kind, int from = 0, int to = -1) const;
    // The status events after `from`, as "Status: message (code)".
    QStringList statuses(int from = 0) const;
    QStringList logLines(int from = 0) const;

    // Initialise the worker and wait for `initialized`.
    bool initializeAndWait();
    // Connect and wait for `connected`; false when a status came instead.
    bool connectAndWait(const QSharedPointer<ProbeItem>& probe, const QString& data_file = QString());
    // Disconnect and wait for `disconnected`.
    bool disconnectAndWait();
    // Abort whatever runs and wait for `disconnected`: every test leaves the
    // worker disconnected this way.
    bool abortAndWait();

    static QString statusText(OperationStatus status, const QString& message, ErrorCode code);

signals:
    void initializeMsg();
    void connectToOpenOCDMsg(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString data_file);
    void disconnectMsg();
    void programDeviceMsg(QString pgm_file, qlonglong offset);
    void eraseDeviceMsg();
    void verifyDeviceMsg(QString pgm_file, qlonglong offset, QList<Vexmor::Model::FlashBank> flash_banks);
    void readDeviceMsg(QString out_file);
    void abortMsg();
    void resetDeviceMsg();
    void getVersionMsg();
    void confirmOperationMsg(bool allow);

private:
    void record(const QString& kind, const QVariantList& args);

    QThread m_thread;
    OocdProxyWorker* m_worker_p;
};

} // namespace WorkerTest
