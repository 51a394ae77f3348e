#pragma once

// What every bridge test sets up: an installation of its own beside the test
// executable (device configuration and firmware files), the simulated probe
// bus, a bridge front with short timings, and a recorder of everything the
// front signals, in the order it arrived on the GUI thread.

#include "bridge/vxbridgemodel.h"
#include "model/probeitem.h"
#include "model/vxcommontypes.h"
#include "model/vxpdeviceconfig.h"

#include "vxbridgesim.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QSharedPointer>
#include <QStringList>
#include <QTest>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace BridgeFixture {

using Vexmor::Model::ErrorCode;
using Vexmor::Model::OperationStatus;
using Vexmor::Model::PowerStatus;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::StatusType;
using Vexmor::VxBridgeModel::VxBridgeModel;
using Vexmor::VxBridgeModel::VxBridgeTimings;

// Bounds a wait for something that is due at once; never a measure of speed.
const int Deadline = 20000;

inline QString appFile(const QString& relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shipped device configuration with the log level given, installed beside
// the executable and loaded; the process keeps it for its whole run.
inline bool installDeviceConfig(const QString& logLevel)
{
    QJsonObject root = QJsonDocument::fromJson(readFile(QStringLiteral(VXP_SHIPPED_CONFIG))).object();
    QJsonObject vxp = root.value(QStringLiteral("VxpConfig")).toObject();
    vxp.insert(QStringLiteral("LogLevel"), logLevel);
    root.insert(QStringLiteral("VxpConfig"), vxp);
    if (!writeFile(appFile(QStringLiteral("scripts/vxpconfig.cfg")), QJsonDocument(root).toJson()))
        return false;
    Vexmor::Model::VxpDeviceConfig::instance()->initialize();
    return Vexmor::Model::VxpDeviceConfig::instance()->isInitialized();
}

inline QString versionFile()
{
    return appFile(QStringLiteral("firmware/tarrik3.version"));
}

inline QString imageFile()
{
    return appFile(QStringLiteral("firmware/tarrik3.vxacd"));
}

// The shipped firmware files, with another version text when one is given.
inline bool installFirmware(const std::optional<QByteArray>& versionText = std::nullopt)
{
    const QString shipped = QStringLiteral(VXP_SHIPPED_FIRMWARE_DIR);
    QDir(appFile(QStringLiteral("firmware"))).removeRecursively();
    return writeFile(imageFile(), readFile(shipped + QStringLiteral("/tarrik3.vxacd")))
           && writeFile(versionFile(), versionText ? *versionText : readFile(shipped + QStringLiteral("/tarrik3.version")));
}

inline VxBridgeTimings fastTimings()
{
    VxBridgeTimings t;
    t.powerPollMs = 10;
    t.powerRetryMs = 10;
    t.powerSettleMs = 0;
    t.restartPauseMs = 0;
    return t;
}

// --- the simulated bus ---

inline bool loadBus(const QByteArray& json)
{
    const bool ok = vxbsim_loadConfig(json.constData()) == VxBridgeOk;
    vxbsim_clearJournal();
    return ok;
}

inline bool updateProbe(const char* probe, const QByteArray& patch)
{
    return vxbsim_updateProbe(probe, patch.constData()) == VxBridgeOk;
}

inline QStringList journal()
{
    return QString::fromStdString(vxbsim::journal()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The journal from the last call equal to entry on.
inline QStringList journalFrom(const QStringList& all, const QString& entry)
{
    const int at = all.lastIndexOf(entry);
    return at < 0 ? QStringList() : all.mid(at);
}

inline QJsonObject probeState(const char* probe)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(vxbsim::readProbe(probe))).object();
}

template <typename E>
QString enumName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// --- what the front reports ---

struct Status
{
    OperationStatus status;
    QString message;
    ErrorCode code;
};

// Everything the front signals, in arrival order. Each entry of trace() is one
// signal in a compact text form, for instance "status PowerMonitorStopped ''",
// "connected Tarrik3-A", "powered Tarrik3-A Powered 3300" or "log <text>".
class Recorder : public QObject
{
public:
    explicit Recorder(VxBridgeModel* front)
    {
        connect(front, &VxBridgeModel::status, this, [this](OperationStatus s, const QString& m, ErrorCode c) {
            m_statuses.push_back({s, m, c});
            add(QStringLiteral("status %1 '%2'").arg(enumName(s), m));
        });
        connect(front, &VxBridgeModel::logMessage, this, [this](const QString& text) {
            m_logs << text;
            add(QStringLiteral("log ") + text);
        });
        connect(front, &VxBridgeModel::statusMessage, this, [this](StatusType type, const QString& msg, int ms) {
            add(QStringLiteral("statusMessage %1 '%2' %3").arg(enumName(type), msg, QString::number(ms)));
        });
        connect(front, &VxBridgeModel::deviceConnected, this, [this](const ProbeItem& probe) {
            m_connected << probe;
            add(QStringLiteral("connected ") + probe.name);
        });
        connect(front, &VxBridgeModel::deviceDisconnected, this, [this](const ProbeItem& probe) {
            m_disconnected << probe;
            add(QStringLiteral("disconnected ") + probe.name);
        });
        connect(front, &VxBridgeModel::devicePowered, this, [this](const QString& device, PowerStatus s, uint mv) {
            add(QStringLiteral("powered %1 %2 %3").arg(device, enumName(s), QString::number(mv)));
        });
        connect(front, &VxBridgeModel::startProgress, this, [this](const QString& op, uint from, uint to) {
            add(QStringLiteral("startProgress %1 %2 %3").arg(op, QString::number(from), QString::number(to)));
        });
        connect(front, &VxBridgeModel::stopProgress, this,
                [this](const QString& op) { add(QStringLiteral("stopProgress ") + op); });
        connect(front, &VxBridgeModel::version, this, [this](const QStringList& v) {
            m_versions << v;
            add(QStringLiteral("version ") + v.join(QLatin1Char('|')));
        });
    }

    const QStringList& trace() const { return m_trace; }
    const QList<Status>& statuses() const { return m_statuses; }
    const QStringList& logs() const { return m_logs; }
    const QList<ProbeItem>& connected() const { return m_connected; }
    const QList<ProbeItem>& disconnected() const { return m_disconnected; }
    const QList<QStringList>& versions() const { return m_versions; }

    // The trace entries that begin with prefix, in order.
    QStringList entries(const QString& prefix) const
    {
        QStringList out;
        for (const QString& e : m_trace) {
            if (e.startsWith(prefix))
                out << e;
        }
        return out;
    }

    bool has(const QString& entry) const { return m_trace.contains(entry); }
    int count(const QString& entry) const { return m_trace.count(entry); }

    bool waitFor(const std::function<bool()>& condition, int timeout = Deadline)
    {
        return QTest::qWaitFor(condition, timeout);
    }

    bool waitFor(const QString& entry, int timeout = Deadline)
    {
        return waitFor([this, entry] { return has(entry); }, timeout);
    }

    std::optional<ProbeItem> connectedProbe(const QString& name) const
    {
        for (const ProbeItem& p : m_connected) {
            if (p.name == name)
                return p;
        }
        return std::nullopt;
    }

    void clear()
    {
        m_trace.clear();
        m_statuses.clear();
        m_logs.clear();
        m_connected.clear();
        m_disconnected.clear();
        m_versions.clear();
    }

private:
    void add(const QString& entry) { m_trace << entry; }

    QStringList m_trace;
    QList<Status> m_statuses;
    QStringList m_logs;
    QList<ProbeItem> m_connected;
    QList<ProbeItem> m_disconnected;
    QList<QStringList> m_versions;
};

// A bridge front on its own worker thread with a recorder of its signals.
class Harness
{
public:
    explicit Harness(const VxBridgeTimings& timings = fastTimings())
        : front(QSharedPointer<VxBridgeModel>::create(timings))
        , rec(front.data())
    {
    }

    // Initialises the library and waits for the placeholder probe.
    bool start()
    {
        front->initVxBridgeLibrary();
        return rec.waitFor(QStringLiteral("connected None"));
    }

    // Waits until the library has delivered what it posted and the worker has
    // run every request made so far: a version request queued last has been answered.
    bool settle()
    {
        if (vxbsim_waitDelivered(Deadline) != VxBridgeOk)
            return false;
        const int before = rec.versions().size();
        front->getVersion();
        return rec.waitFor([this, before] { return rec.versions().size() > before; });
    }

    QSharedPointer<VxBridgeModel> front;
    Recorder rec;
};

} // namespace BridgeFixture
