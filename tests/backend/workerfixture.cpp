/*
 * Gives the backend tests a worker in a thread of its own, a probe to connect to and readers for
 * what the simulated OpenOCD was told. Front sends requests to the worker as queued signals and
 * appends what the worker emits to one event list in the test's thread. The waiting methods run
 * the event loop until a matching entry turns up behind a given position. The journal readers work
 * the same way on a file that the simulation writes. initEnvironment has to run before a Front is
 * built, and positions in either record are taken before the action they are meant to observe.
 */
#include "workerfixture.h"

#include "model/interfacedesc.h"
#include "model/vxmodelmetatypes.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QMetaObject>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace WorkerTest {

using Vexmor::Model::InterfaceDesc;
using Vexmor::Model::StatusType;

void initEnvironment()
{
    // Queued signals copy their arguments through the meta type system, so the types must be known
    // before the first signal crosses threads.
    Vexmor::Model::registerModelMetaTypes();
    qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");
    // Short pacing; the start-up lines still reach the worker apart from
    // the "Listening" line.
    qputenv("VXP_SIM_STEP_MS", "5");
    // These values are set in the test's own environment, which child processes inherit, so they
    // must be in place before OpenOCD is started.
    qputenv("VXP_SIM_INIT_MS", "20");
    qunsetenv("VXP_SIM_SCENARIO");
    Vexmor::Model::VxpDeviceConfig::instance()->initialize();
}

// Looks for a port whose successor is free as well and returns the lower one, or 0 after 50 failed
// attempts. Both sockets close on return, which leaves the ports open for OpenOCD to bind.
quint16 freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress::LocalHost, 0))
            continue;
        const quint16 port = first.serverPort();
        // The successor of 65535 would be 65536, which wraps to 0 in 16 bits, and listening on 0
        // means any port.
        if (port >= 65535)
            continue;
        // The first socket is still listening here, so both ports are shown to be free at the same
        // time.
        QTcpServer second;
        if (second.listen(QHostAddress::LocalHost, port + 1))
            return port;
    }
    return 0;
}

// The caller owns the returned object. Without a free pair the result is null, and a port pointer
// that was passed in has then been set to 0.
Vexmor::Model::ProgrammerOptionsModel* optionsOnFreePort(quint16* port)
{
    const quint16 found = freePortPair();
    if (port)
        *port = found;
    if (found == 0)
        return nullptr;
    auto* options = new Vexmor::Model::ProgrammerOptionsModel;
    options->options[Vexmor::Model::ProgrammerOptionsModel::TelnetPortOption] = uint(found);
    options->writeSettings();
    return options;
}

// The serial number is part of the name, so the serial A1 gives Tarrik3-A1 and probes with
// different serials can be told apart.
QSharedPointer<ProbeItem> makeProbe(const QString& arch, const QString& serial)
{
    ProbeItem::Builder b;
    b.name = QStringLiteral("Tarrik3-") + serial;
    b.displayName = b.name;
    b.serialNumber = serial;
    b.vid = 0x1234;
    b.pid = 0x5678;
    b.usbLocation = QStringLiteral("1-4.2");
    b.productName = QStringLiteral("Tarrik3");
    b.baudRate = 115200;
    auto probe = QSharedPointer<ProbeItem>::create(b);
    InterfaceDesc swd;
    swd.name = QStringLiteral("SWD");
    swd.type = InterfaceDesc::SWD;
    probe->addInterface(swd);
    probe->setParam(ProbeItem::Param::CurrentInterface, QStringLiteral("SWD"));
    probe->setCurrentTargetArch(arch);
    // Frequencies are stored per interface, so both calls name SWD, the interface made current
    // above. The current value has to be one of the supported ones.
    probe->setParam(ProbeItem::Param::SupportedFrequencies, QVariantList{1000u, 2000u}, InterfaceDesc::SWD);
    probe->setParam(ProbeItem::Param::CurrentFrequency, 2000u, InterfaceDesc::SWD);
    return probe;
}

QString simDir()
{
    return QDir::tempPath() + QStringLiteral("/vxp-sim");
}

namespace {

// Undoes the journal's backslash escapes: \t, \r and \n become the control characters, and any
// other escaped character stands for itself. A single backslash at the very end is kept.
QString unescape(const QString& field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c == QLatin1Char('\\') && i + 1 < field.size()) {
            // The increment consumes the escaped character. In \\t the first pair therefore gives
            // one backslash and the t stays a letter instead of becoming a tab.
            const QChar n = field.at(++i);
            out += n == QLatin1Char('t') ? QChar('\t') : n == QLatin1Char('r') ? QChar('\r')
                 : n == QLatin1Char('n') ? QChar('\n') : n;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the whole file anew on each call, so polling callers see new entries. A line is one entry
// of tab-separated fields, the first of which is its kind, such as cmd, var or run. A missing file
// counts as an empty journal, as it does after the directory was removed.
QList<QStringList> journal()
{
    QList<QStringList> entries;
    QFile f(simDir() + QStringLiteral("/journal.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        // The newline at the end of the file leaves an empty piece after the split, which must not
        // count as an entry or journalSize would be one too high.
        if (raw.isEmpty())
            continue;
        QStringList e;
        // Splitting comes before unescaping; the other way round, a tab inside a value would cut
        // the field in two.
        for (const QString& field : QString::fromUtf8(raw).split(QLatin1Char('\t')))
            e << unescape(field);
        entries << e;
    }
    return entries;
}

} // namespace

// Counts entries of every kind, so the result serves as the from position of the readers below.
int journalSize()
{
    return journal().size();
}

// Each result holds the command's fields without the leading kind.
QList<QStringList> journalCommands(int from)
{
    QList<QStringList> cmds;
    const QList<QStringList> all = journal();
    for (int i = from; i < all.size(); ++i)
        if (all[i].value(0) == QLatin1String("cmd"))
            cmds << all[i].mid(1);
    return cmds;
}

// The last setting since the position wins. A variable that was not set gives a null string, which
// compares equal to an empty value.
QString journalVar(const QString& name, int from)
{
    QString value;
    const QList<QStringList> all = journal();
    for (int i = from; i < all.size(); ++i)
        if (all[i].size() == 3 && all[i][0] == QLatin1String("var") && all[i][1] == name)
            value = all[i][2];
    return value;
}

// The result is 0 if the journal has no run entry.
qint64 lastOpenOcdPid()
{
    qint64 pid = 0;
    for (const QStringList& e : journal())
        if (e.value(0) == QLatin1String("run"))
            pid = e.value(1).toLongLong();
    return pid;
}

bool processExists(qint64 pid)
{
    // A killed process that nobody has reaped yet is gone too.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads like 812 (name) S 1, and the name may itself contain parentheses, so the last
    // closing one is searched for. Two characters further on is the state letter, where Z marks a
    // process that has ended but was not reaped.
    const int close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

// Byte i is seed + 7 * i cut to eight bits: seed 1 gives 1, 8, 15, and at i = 40 the sum 281
// becomes 25. The pattern repeats after 256 bytes, and different seeds give different images. An
// empty string reports that the file could not be opened or written in full.
QString makeImage(const QString& path, int size, char seed)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != size)
        return {};
    return path;
}

Front::Front(Vexmor::Model::ProgrammerOptionsModel& options)
    : m_worker_p(new OocdProxyWorker(options))
{
    // The worker has no parent, since Qt does not move objects that have one. It is deleted
    // through deleteLater when the thread finishes.
    m_worker_p->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker_p, &QObject::deleteLater);

    OocdProxyWorker* w = m_worker_p;
    // The sender's side runs in the test's thread and the worker lives in the other, so these
    // connections are queued: emit returns at once, and the worker handles the requests in the
    // order they were sent.
    connect(this, &Front::initializeMsg, w, &OocdProxyWorker::initialize);
    connect(this, &Front::connectToOpenOCDMsg, w, &OocdProxyWorker::connectToOpenOcd);
    connect(this, &Front::disconnectMsg, w, &OocdProxyWorker::disconnectFromOpenOcd);
    connect(this, &Front::programDeviceMsg, w, &OocdProxyWorker::programDevice);
    connect(this, &Front::eraseDeviceMsg, w, &OocdProxyWorker::eraseDevice);
    connect(this, &Front::verifyDeviceMsg, w, &OocdProxyWorker::verifyDevice);
    connect(this, &Front::readDeviceMsg, w, &OocdProxyWorker::readDevice);
    connect(this, &Front::abortMsg, w, &OocdProxyWorker::abort);
    connect(this, &Front::resetDeviceMsg, w, &OocdProxyWorker::resetDevice);
    connect(this, &Front::getVersionMsg, w, &OocdProxyWorker::getVersion);
    connect(this, &Front::confirmOperationMsg, w, &OocdProxyWorker::confirmOperation);

    // The worker's signals reach this thread queued, as they reach the front.
    connect(w, &OocdProxyWorker::initialized, this, [this] { record("initialized", {}); });
    connect(w, &OocdProxyWorker::status, this, [this](OperationStatus s, const QString& m, ErrorCode c) {
        // The order of status, message and code matters, because statuses and waitForStatus pick
        // the values out by position.
        record("status", {QVariant::fromValue(s), m, QVariant::fromValue(c)});
    });
    connect(w, &OocdProxyWorker::oocdLogMessage, this, [this](const QString& l) { record("log", {l}); });
    connect(w, &OocdProxyWorker::statusMessage, this, [this](StatusType t, const QString& m, int d) {
        record("statusMessage", {QVariant::fromValue(t), m, d});
    });
    connect(w, &OocdProxyWorker::connected, this, [this] { record("connected", {}); });
    connect(w, &OocdProxyWorker::disconnected, this, [this] { record("disconnected", {}); });
    connect(w, &OocdProxyWorker::progress, this, [this](uint p, const QString& op) { record("progress", {p, op}); });
    connect(w, &OocdProxyWorker::startProgress, this, [this](const QString& op, uint from, uint to) {
        record("startProgress", {op, from, to});
    });
    connect(w, &OocdProxyWorker::stopProgress, this, [this](const QString& op) { record("stopProgress", {op}); });
    connect(w, &OocdProxyWorker::devicePowered, this, [this](const QString& d, PowerStatus s, uint mv) {
        record("devicePowered", {d, QVariant::fromValue(s), mv});
    });
    connect(w, &OocdProxyWorker::detectedMpn, this, [this](const QString& m) { record("detectedMpn", {m}); });
    connect(w, &OocdProxyWorker::version, this, [this](const QString& v) { record("version", {v}); });
    connect(w, &OocdProxyWorker::disableButtons, this, [this](const QStringList& b) { record("disableButtons", {b}); });
    connect(w, &OocdProxyWorker::showWarningAndConfirm, this,
            [this](const QString& m) { record("showWarningAndConfirm", {m}); });

    // The thread starts last, when all connections exist, so no signal of the worker can be
    // missed.
    m_thread.start();
}

Front::~Front()
{
    // Destroying a QThread that still runs is fatal, so the loop is told to end and the destructor
    // then waits for it. The worker is deleted as part of that ending.
    m_thread.quit();
    m_thread.wait();
}

void Front::onWorker(const std::function<void(OocdProxyWorker&)>& f)
{
    OocdProxyWorker* w = m_worker_p;
    // The call blocks until f has run in the worker's thread, which is why capturing f by
    // reference is sound. Called from the worker's own thread it would deadlock.
    QMetaObject::invokeMethod(w, [w, &f] { f(*w); }, Qt::BlockingQueuedConnection);
}

// Runs in the test's thread through the queued connections, so the list needs no lock. Entries are
// appended at the end, so earlier positions keep their meaning.
void Front::record(const QString& kind, const QVariantList& args)
{
    events.append({kind, args});
}

// Returns the position of the first matching event at or after from, or -1 when the time runs out.
// An event already in the list is found at once; otherwise the wait delivers the queued signals
// that fill it.
int Front::waitFor(const QString& kind, int from, int ms)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            for (int i = from; i < events.size(); ++i) {
                if (events[i].kind == kind) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// Works like waitFor, but passes over status events that carry another status.
int Front::waitForStatus(OperationStatus status, int from, int ms)
{
    int found = -1;
    (void)QTest::qWaitFor(
        [&] {
            for (int i = from; i < events.size(); ++i) {
                if (events[i].kind == QLatin1String("status") &&
                    events[i].args.value(0).value<OperationStatus>() == status) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        ms);
    return found;
}

// The range excludes to, so 2 and 5 cover the events 2, 3 and 4. A negative to means the end of
// the list, and one that is too large is cut to it.
int Front::count(const QString& kind, int from, int to) const
{
    int n = 0;
    const int end = to < 0 ? events.size() : qMin(to, events.size());
    for (int i = from; i < end; ++i)
        n += events[i].kind == kind;
    return n;
}

QString Front::statusText(OperationStatus status, const QString& message, ErrorCode code)
{
    // The three values go in with one call, so a message that itself contains %1 or %3 is not
    // substituted again.
    return QStringLiteral("%1: %2 (%3)")
        .arg(QString::fromLatin1(QMetaEnum::fromType<OperationStatus>().valueToKey(int(status))), message,
             QString::fromLatin1(QMetaEnum::fromType<ErrorCode>().valueToKey(int(code))));
}

QStringList Front::statuses(int from) const
{
    QStringList out;
    for (int i = from; i < events.size(); ++i) {
        if (events[i].kind != QLatin1String("status"))
            continue;
        const QVariantList& a = events[i].args;
        out << statusText(a[0].value<OperationStatus>(), a[1].toString(), a[2].value<ErrorCode>());
    }
    return out;
}

QStringList Front::logLines(int from) const
{
    QStringList out;
    for (int i = from; i < events.size(); ++i)
        if (events[i].kind == QLatin1String("log"))
            out << events[i].args.value(0).toString();
    return out;
}

bool Front::initializeAndWait()
{
    // The position is taken before the request, so an event left from an earlier call cannot
    // satisfy the wait. The other waiting methods do the same.
    const int from = mark();
    emit initializeMsg();
    return waitFor(QStringLiteral("initialized"), from) >= 0;
}

bool Front::abortAndWait()
{
    const int from = mark();
    emit abortMsg();
    return waitFor(QStringLiteral("disconnected"), from) >= 0;
}

// Returns true once connected arrives, and false on a Failed status or when the time runs out. It
// stops at the first of these, so what follows, such as a part number or a second status, has to
// be waited for separately.
bool Front::connectAndWait(const QSharedPointer<ProbeItem>& probe, const QString& data_file)
{
    const int from = mark();
    emit connectToOpenOCDMsg(probe, data_file);
    bool done = false;
    bool ok = false;
    (void)QTest::qWaitFor(
        [&] {
            // The scan goes on to the end of the list, so if both events are already there,
            // connected decides the result whatever their order.
            for (int i = from; i < events.size(); ++i) {
                if (events[i].kind == QLatin1String("connected")) {
                    done = ok = true;
                } else if (events[i].kind == QLatin1String("status") &&
                           events[i].args.value(0).value<OperationStatus>() == OperationStatus::Failed) {
                    done = true;
                }
            }
            return done;
        },
        WaitMs);
    return ok;
}

bool Front::disconnectAndWait()
{
    const int from = mark();
    emit disconnectMsg();
    return waitFor(QStringLiteral("disconnected"), from) >= 0;
}

} // namespace WorkerTest
