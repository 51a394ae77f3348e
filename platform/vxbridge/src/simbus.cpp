/*
 * Turns configuration loads, timed events and direct calls into presence changes, and presence
 * changes into notifications queued on the attached library objects. Each change goes through
 * announce(), which posts a log line and then a device notification to each listener. The probes
 * stay as JSON objects, so a device record is built afresh from the current JSON for each
 * notification. Timed events wait in a sorted list until applyDueEvents() is called; nothing here
 * runs on a timer of its own.
 */
#include "simbus.h"

#include "simbridge.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <dlfcn.h>

namespace Vexmor {
namespace VxBridgeSim {

namespace {

const char* const ConfigEnv = "VXBRIDGE_SIM_CONFIG";
const char* const ConfigFileName = "vxbridge-sim.json";
// Enough for any test; a library left running for days must not grow without end.
const std::size_t JournalLimit = 65536;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

DeviceRecord::DeviceRecord(const QJsonObject& probe)
    : m_name(utf8(probeName(probe)))
    , m_display_name(utf8(probe.contains(QLatin1String("display_name")) ? probeText(probe, "display_name")
                                                                         : probeName(probe)))
    , m_serial(utf8(probeSerial(probe)))
    , m_extra1(utf8(probeText(probe, "extra_text1")))
    , m_extra2(utf8(probeText(probe, "extra_text2")))
    , m_usb_location(utf8(probeText(probe, "usb_location")))
    , m_product(utf8(probeText(probe, "product")))
{
    // These pointers aim into this object's own strings, so the record is valid only while the
    // object lives and the strings stay unmodified. Short strings may be stored inside the object
    // itself, which is why it cannot be copied.
    m_record.name = m_name.data();
    m_record.displayName = m_display_name.data();
    m_record.pid = uint16_t(probeNumber(probe, "pid", 0));
    m_record.vid = uint16_t(probeNumber(probe, "vid", 0));
    m_record.serialNumber = m_serial.data();
    m_record.extraText1 = m_extra1.data();
    m_record.extraText2 = m_extra2.data();
    m_record.usbLocation = m_usb_location.data();
    m_record.productName = m_product.data();
    m_record.baudRate = probeNumber(probe, "baud_rate", 0);
}

Bus& Bus::instance()
{
    // Never destroyed: a library thread still running at exit must not find
    // its bus gone.
    static Bus* bus = new Bus;
    return *bus;
}

// A successful loadFile() sets m_configured through load(). A failure sets it here, so the default
// file is tried only once and the reason stays in m_problem until a later load() succeeds. An
// explicit load made earlier keeps the default file from being read.
void Bus::ensureConfigured()
{
    if (m_configured)
        return;
    const QString path = defaultConfigPath();
    if (loadFile(path) != VxBridgeOk) {
        m_configured = true;
        m_problem = QString::fromStdString(lastError);
    }
}

int Bus::load(const QJsonObject& root)
{
    // The check comes before any change, so a rejected configuration leaves the old one in force
    // and announces nothing.
    QString why;
    if (!checkConfig(root, &why)) {
        lastError = utf8(why);
        return VxBridgeErrInvalidArgument;
    }
    // Removals must go out before m_probes is replaced, because announce() reads the departing
    // probe by its index.
    for (int i = 0; i < probeCount(); ++i) {
        if (probePresent(probe(i)))
            announce(i, false);
    }
    m_library = root.value(QLatin1String("library")).toObject();
    m_probes.clear();
    for (const QJsonValue& p : root.value(QLatin1String("probes")).toArray())
        m_probes.push_back(p.toObject());
    m_events = timedEvents(root);
    // applyDueEvents() looks only at the head of the list, so it must be in time order. The stable
    // sort keeps events with equal times in their given order.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.atMs < b.atMs; });
    m_next_event = 0;
    m_epoch = Clock::now();
    m_configured = true;
    m_problem.clear();
    for (int i = 0; i < probeCount(); ++i) {
        if (probePresent(probe(i)))
            announce(i, true);
    }
    // The event schedule has changed even if no probe was announced, so listeners are woken in
    // either case.
    wakeListeners();
    lastError.clear();
    return VxBridgeOk;
}

int Bus::loadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        lastError = utf8(QStringLiteral("%1: %2").arg(path, file.errorString()));
        return VxBridgeErrFileAccess;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        lastError = utf8(QStringLiteral("%1: not a JSON object (%2 at offset %3)")
                             .arg(path, error.errorString())
                             .arg(error.offset));
        return VxBridgeErrInvalidArgument;
    }
    const int result = load(doc.object());
    if (result != VxBridgeOk)
        lastError = utf8(path) + ": " + lastError;
    return result;
}

QString Bus::defaultConfigPath() const
{
    const QString fromEnv = qEnvironmentVariable(ConfigEnv);
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Looks up the shared object that contains createVxBridge, so the file is sought beside the
    // library and not beside the program. If the lookup fails, the bare file name is relative to
    // the working directory.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&createVxBridge), &info) == 0 || !info.dli_fname)
        return QLatin1String(ConfigFileName);
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QLatin1Char('/')
           + QLatin1String(ConfigFileName);
}

int Bus::find(const QString& id) const
{
    // Names get a full pass first, so a name beats a serial number at a lower index: if probe 0
    // has serial "A" and probe 1 is named "A", the result for "A" is 1.
    for (std::size_t i = 0; i < m_probes.size(); ++i) {
        if (probeName(m_probes[i]) == id)
            return int(i);
    }
    for (std::size_t i = 0; i < m_probes.size(); ++i) {
        // Without the empty check, an empty id would match the first probe that has no serial
        // number.
        if (!probeSerial(m_probes[i]).isEmpty() && probeSerial(m_probes[i]) == id)
            return int(i);
    }
    return -1;
}

int Bus::findPresent(const QString& name) const
{
    for (std::size_t i = 0; i < m_probes.size(); ++i) {
        if (probeName(m_probes[i]) == name && probePresent(m_probes[i]))
            return int(i);
    }
    return -1;
}

int Bus::addProbe(const QJsonObject& p)
{
    QString why;
    if (!checkProbe(p, QStringLiteral("probe"), &why)) {
        lastError = utf8(why);
        return VxBridgeErrInvalidArgument;
    }
    // Absent probes count too, so a removed probe keeps its name. Serial numbers are not compared.
    for (const QJsonObject& known : m_probes) {
        if (probeName(known) == probeName(p)) {
            lastError = utf8(QStringLiteral("a probe named \"%1\" exists already").arg(probeName(p)));
            return VxBridgeErrInvalidArgument;
        }
    }
    m_probes.push_back(p);
    if (probePresent(p))
        announce(probeCount() - 1, true);
    lastError.clear();
    return VxBridgeOk;
}

void Bus::setPresent(int index, bool present)
{
    QJsonObject& p = probe(index);
    // Setting the state a probe already has notifies nobody, so a repeated arrival event has no
    // effect.
    if (probePresent(p) == present)
        return;
    p.insert(QLatin1String("present"), present);
    announce(index, present);
}

// The stored "present" flag is left alone; only the listeners see the removal and the arrival, in
// that order.
void Bus::reenumerate(int index)
{
    announce(index, false);
    announce(index, true);
}

void Bus::announce(int index, bool arrival)
{
    const QJsonObject& p = probe(index);
    const QString name = probeName(p);
    const std::string line = std::string(arrival ? "Info: Connected " : "Info: Disconnected ") + utf8(name) + "\r\n";
    for (SimBridge* listener : m_listeners) {
        // The listener learns of the loss before the removal is queued for its callbacks.
        if (!arrival)
            listener->deviceLeft(name);
        Notification log;
        log.kind = Notification::Kind::Log;
        log.level = VxBridgeLogInfo;
        log.text = line;
        listener->post(std::move(log));
        Notification n;
        n.kind = arrival ? Notification::Kind::Arrival : Notification::Kind::Removal;
        // The notification owns its record, so each listener needs a separate one.
        n.device = std::make_unique<DeviceRecord>(p);
        listener->post(std::move(n));
    }
}

void Bus::applyDueEvents()
{
    const Clock::time_point now = Clock::now();
    // A late call catches up in order: with events at 100, 100 and 500 ms, a call at 250 ms
    // applies the first two and leaves the third.
    while (m_next_event < m_events.size()
           && m_epoch + std::chrono::milliseconds(m_events[m_next_event].atMs) <= now) {
        // The index moves on before the lookup, so an event naming an unknown probe is dropped,
        // not retried. It is shared by the whole bus, so an event is applied once however many
        // objects are attached.
        const TimedEvent& e = m_events[m_next_event++];
        const int index = find(e.probe);
        if (index >= 0)
            setPresent(index, e.arrive);
    }
}

std::optional<Bus::Clock::time_point> Bus::nextEventTime() const
{
    if (m_next_event >= m_events.size())
        return std::nullopt;
    // This may lie in the past if the event is due but not yet applied.
    return m_epoch + std::chrono::milliseconds(m_events[m_next_event].atMs);
}

void Bus::broadcastLog(VxBridgeLogLevel level, const std::string& text)
{
    for (SimBridge* listener : m_listeners) {
        Notification n;
        n.kind = Notification::Kind::Log;
        n.level = level;
        n.text = text;
        listener->post(std::move(n));
    }
}

void Bus::attach(SimBridge* bridge)
{
    // The pointer is not owned, so the object must be detached before it is destroyed. Probes
    // already present are not announced to it.
    m_listeners.push_back(bridge);
}

void Bus::detach(SimBridge* bridge)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), bridge), m_listeners.end());
    // The departed object's queue no longer counts in allDelivered(), so a waiter may now be able
    // to go on.
    delivered.notify_all();
}

bool Bus::allDelivered() const
{
    // True as well when nothing is attached.
    return std::all_of(m_listeners.begin(), m_listeners.end(), [](const SimBridge* b) { return b->idle(); });
}

void Bus::wakeListeners()
{
    for (SimBridge* listener : m_listeners)
        listener->wake();
}

void Bus::journal(std::string entry)
{
    if (m_journal.size() >= JournalLimit)
        m_journal.pop_front();
    m_journal.push_back(std::move(entry));
}

std::string Bus::journalText() const
{
    std::string text;
    for (const std::string& entry : m_journal) {
        text += entry;
        text += '\n';
    }
    return text;
}

} // namespace VxBridgeSim
} // namespace Vexmor
