// The library's entry point and the control functions of the simulated bus.

#include "simbridge.h"
#include "simbus.h"
#include "vxbridgesim.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cstring>

using Vexmor::VxBridgeSim::Bus;
using Vexmor::VxBridgeSim::SimBridge;

namespace {

// Returns the full length without the terminator, even when the text was cut. "abcdef" into 4
// bytes stores "abc" and returns 6, so a result of size or more means truncation. A null buffer
// only asks for the length; the test for size 0 also keeps size - 1 from wrapping around.
std::size_t copyOut(const std::string& text, char* buffer, std::size_t size)
{
    if (buffer && size > 0) {
        const std::size_t n = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}

// Writes bus.lastError, so the caller must hold bus.mutex. *out is set only on success.
bool parseObject(Bus& bus, const char* text, QJsonObject* out)
{
    if (!text) {
        bus.lastError = "no JSON text given";
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    // A valid document may also be a list, so the parse result alone is not enough.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        bus.lastError = QStringLiteral("not a JSON object (%1 at offset %2)")
                            .arg(error.errorString())
                            .arg(error.offset)
                            .toStdString();
        return false;
    }
    *out = doc.object();
    return true;
}

// The probe a control call names, or -1 with the reason noted.
int namedProbe(Bus& bus, const char* id)
{
    // All callers already hold bus.mutex, which is not recursive, so it must not be locked here.
    // They keep it while they use the index.
    bus.ensureConfigured();
    bus.applyDueEvents();
    const int index = id ? bus.find(QString::fromUtf8(id)) : -1;
    if (index < 0)
        bus.lastError = std::string("no probe named ") + (id ? id : "(null)");
    return index;
}

} // namespace

extern "C" {

IVxBridge* createVxBridge()
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.ensureConfigured();
    bus.applyDueEvents();
    // Journalled before the failure test, so a refused creation leaves a trace too.
    bus.journal("createVxBridge()");
    if (Vexmor::VxBridgeSim::creationFails(bus.library()))
        return nullptr;
    return new SimBridge(bus);
}

int vxbsim_loadConfig(const char* json_text)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    QJsonObject root;
    // A text that does not parse returns before load is called, so the running configuration is
    // not touched.
    if (!parseObject(bus, json_text, &root))
        return VxBridgeErrInvalidArgument;
    return bus.load(root);
}

int vxbsim_loadConfigFile(const char* path)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    // A null path selects the bus's default configuration file.
    return bus.loadFile(path ? QString::fromUtf8(path) : bus.defaultConfigPath());
}

int vxbsim_addProbe(const char* probe_json)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.ensureConfigured();
    QJsonObject probe;
    if (!parseObject(bus, probe_json, &probe))
        return VxBridgeErrInvalidArgument;
    // addProbe supplies the result for a parsed object; this function adds no check of its own.
    return bus.addProbe(probe);
}

int vxbsim_arrive(const char* probe)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    const int index = namedProbe(bus, probe);
    if (index < 0)
        return VxBridgeErrDeviceNotFound;
    // The same call serves vxbsim_remove and vxbsim_updateProbe, so changes of presence from these
    // control functions take one route.
    bus.setPresent(index, true);
    bus.lastError.clear();
    return VxBridgeOk;
}

int vxbsim_remove(const char* probe)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    const int index = namedProbe(bus, probe);
    if (index < 0)
        return VxBridgeErrDeviceNotFound;
    bus.setPresent(index, false);
    bus.lastError.clear();
    return VxBridgeOk;
}

int vxbsim_updateProbe(const char* probe, const char* patch_json)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    const int index = namedProbe(bus, probe);
    if (index < 0)
        return VxBridgeErrDeviceNotFound;
    QJsonObject patch;
    if (!parseObject(bus, patch_json, &patch))
        return VxBridgeErrInvalidArgument;
    // A reference into the bus, so assigning to it changes the live probe. Nothing is assigned
    // until the merged copy has passed both tests, so a refused patch leaves the probe as it was.
    QJsonObject& current = bus.probe(index);
    QJsonObject merged = Vexmor::VxBridgeSim::mergePatch(current, patch);
    QString why;
    if (!Vexmor::VxBridgeSim::checkProbe(merged, QStringLiteral("probe"), &why)) {
        bus.lastError = why.toStdString();
        return VxBridgeErrInvalidArgument;
    }
    if (Vexmor::VxBridgeSim::probeName(merged) != Vexmor::VxBridgeSim::probeName(current)) {
        bus.lastError = "a probe's name cannot change";
        return VxBridgeErrInvalidArgument;
    }
    // A change of presence is an arrival or a removal like any other.
    const bool present = Vexmor::VxBridgeSim::probePresent(merged);
    // The old presence goes back in before the object is stored, which leaves the switch to
    // setPresent. For {"present": false} on a plugged-in probe, true is stored first and
    // setPresent then gets false.
    merged.insert(QStringLiteral("present"), Vexmor::VxBridgeSim::probePresent(current));
    current = merged;
    bus.setPresent(index, present);
    bus.lastError.clear();
    return VxBridgeOk;
}

std::size_t vxbsim_readProbe(const char* probe, char* buffer, std::size_t size)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    const int index = namedProbe(bus, probe);
    // An unknown probe gives an empty text and 0; a found one gives at least its JSON braces, so 0
    // marks the failure.
    if (index < 0)
        return copyOut(std::string(), buffer, size);
    bus.lastError.clear();
    QJsonObject state = bus.probe(index);
    // Absent means plugged in, so the value is written out for readers who do not know that
    // default.
    state.insert(QStringLiteral("present"), Vexmor::VxBridgeSim::probePresent(state));
    return copyOut(QJsonDocument(state).toJson(QJsonDocument::Compact).toStdString(), buffer, size);
}

int vxbsim_emitLog(VxBridgeLogLevel level, const char* text)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    if (!text) {
        bus.lastError = "no text given";
        return VxBridgeErrInvalidArgument;
    }
    bus.broadcastLog(level, text);
    bus.lastError.clear();
    return VxBridgeOk;
}

int vxbsim_waitDelivered(unsigned int timeout_ms)
{
    Bus& bus = Bus::instance();
    // The wait must release the mutex while it sleeps, which a lock_guard cannot do.
    std::unique_lock<std::mutex> lock(bus.mutex);
    bus.applyDueEvents();
    // The predicate is tested before sleeping and after each wake-up, so nothing pending returns
    // at once and a timeout of 0 is a plain query.
    if (!bus.delivered.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&bus] { return bus.allDelivered(); })) {
        bus.lastError = "callbacks still pending";
        return VxBridgeErrFailed;
    }
    bus.lastError.clear();
    return VxBridgeOk;
}

std::size_t vxbsim_readJournal(char* buffer, std::size_t size)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    // Reading leaves the journal in place; only vxbsim_clearJournal asks for it to be emptied.
    return copyOut(bus.journalText(), buffer, size);
}

void vxbsim_clearJournal(void)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.clearJournal();
}

std::size_t vxbsim_lastError(char* buffer, std::size_t size)
{
    Bus& bus = Bus::instance();
    std::lock_guard<std::mutex> lock(bus.mutex);
    // Does not clear the message, so a caller can ask for the length first and fetch the text with
    // a second call.
    return copyOut(bus.lastError, buffer, size);
}

} // extern "C"
