#pragma once

// The simulated USB bus: the configured probes with their state, the timed
// arrivals and removals, the library objects listening to it and the journal
// of library calls. One per process; it outlives every library object, as the
// hardware outlives a library restart. Everything in it, and the shared state
// of every library object, is guarded by its one mutex.

#include "ivxbridge.h"
#include "simconfig.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Vexmor {
namespace VxBridgeSim {

class SimBridge;

// A library device record that owns its texts; its address stays put.
class DeviceRecord
{
public:
    explicit DeviceRecord(const QJsonObject& probe);
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

    VxBridgeDevice* record() { return &m_record; }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    std::string m_display_name;
    std::string m_serial;
    std::string m_extra1;
    std::string m_extra2;
    std::string m_usb_location;
    std::string m_product;
    VxBridgeDevice m_record{};
};

// What a library object's thread hands to the callbacks.
struct Notification
{
    enum class Kind { Arrival, Removal, Log };
    Kind kind = Kind::Log;
    std::unique_ptr<DeviceRecord> device;
    std::string text;
    VxBridgeLogLevel level = VxBridgeLogInfo;
};

class Bus
{
public:
    using Clock = std::chrono::steady_clock;

    static Bus& instance();

    std::mutex mutex;
    // Signalled whenever a library object's thread has handed a callback over.
    std::condition_variable delivered;
    // Why the last failed control call failed.
    std::string lastError;

    // Everything below expects the mutex held.

    // Reads the default configuration on first use.
    void ensureConfigured();
    // Replaces the configuration; VxBridgeOk or VxBridgeErrInvalidArgument.
    int load(const QJsonObject& root);
    // VxBridgeOk, VxBridgeErrFileAccess or VxBridgeErrInvalidArgument.
    int loadFile(const QString& path);
    QString defaultConfigPath() const;
    // Why the default configuration could not be used; empty when it could.
    const QString& configProblem() const { return m_problem; }

    const QJsonObject& library() const { return m_library; }
    int probeCount() const { return int(m_probes.size()); }
    QJsonObject& probe(int index) { return m_probes[std::size_t(index)]; }
    // By device name or, failing that, serial number; -1 when none.
    int find(const QString& id) const;
    // A probe on the bus by exact device name; -1 when none is present.
    int findPresent(const QString& name) const;
    int addProbe(const QJsonObject& probe);

    void setPresent(int index, bool present);
    // The probe drops off the bus and comes back, as it does after it rebooted.
    void reenumerate(int index);
    void applyDueEvents();
    std::optional<Clock::time_point> nextEventTime() const;

    void broadcastLog(VxBridgeLogLevel level, const std::string& text);
    void attach(SimBridge* bridge);
    void detach(SimBridge* bridge);
    bool allDelivered() const;

    void journal(std::string entry);
    std::string journalText() const;
    void clearJournal() { m_journal.clear(); }

private:
    Bus() = default;
    void announce(int index, bool arrival);
    void wakeListeners();

    bool m_configured = false;
    QString m_problem;
    QJsonObject m_library;
    std::vector<QJsonObject> m_probes;
    std::vector<TimedEvent> m_events;
    std::size_t m_next_event = 0;
    Clock::time_point m_epoch;
    std::vector<SimBridge*> m_listeners;
    std::deque<std::string> m_journal;
};

} // namespace VxBridgeSim
} // namespace Vexmor
