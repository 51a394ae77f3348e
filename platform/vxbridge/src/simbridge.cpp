/*
 * Implements the library object on top of a shared simulated bus, whose mutex guards both the bus
 * and this object's state. A public call takes that mutex, writes its journal line, and then
 * answers from the JSON configuration of the open probe or with a failure configured for the call.
 * Log lines and arrivals are not delivered by the caller: they are queued through post(), and the
 * thread started by init() hands them to the callbacks with the mutex released. The open device is
 * remembered by name and looked up again for each use, since probes come and go between calls.
 */
#include "simbridge.h"

#include <QJsonArray>

#include <cstring>

namespace Vexmor {
namespace VxBridgeSim {

namespace {

// Fallbacks for a probe whose configuration names no upgrade_ms or default_mv.
const unsigned DefaultUpgradeMs = 1000;
const unsigned DefaultOutputMv = 3300;

// One journal line: the function's name and its arguments as the caller gave them.
class Call
{
public:
    // The text is built up by chained calls and closed by done():
    // Call("setMode").num(1).flag(true).done() gives setMode(1, true).
    explicit Call(const char* function)
        : m_text(function)
    {
        m_text += '(';
    }

    Call& num(long long value)
    {
        next();
        m_text += std::to_string(value);
        return *this;
    }

    Call& flag(bool value)
    {
        next();
        m_text += value ? "true" : "false";
        return *this;
    }

    Call& word(const char* value)
    {
        next();
        m_text += value;
        return *this;
    }

    // A null pointer is written as a bare null, which keeps it apart from the quoted text "null".
    // Quotes and backslashes inside the value get a backslash, so the end of the argument stays
    // recognisable.
    Call& str(const char* value)
    {
        next();
        if (!value) {
            m_text += "null";
            return *this;
        }
        m_text += '"';
        for (const char* c = value; *c; ++c) {
            if (*c == '"' || *c == '\\')
                m_text += '\\';
            m_text += *c;
        }
        m_text += '"';
        return *this;
    }

    std::string done() { return m_text + ')'; }

private:
    // Puts a comma before every argument but the first. The opening bracket as last character
    // marks the first one; no argument written here ends in that character, as strings end in a
    // quote.
    void next()
    {
        if (m_text.back() != '(')
            m_text += ", ";
    }

    std::string m_text;
};

// Size counts the closing NUL: "true" needs 5 bytes, and with 4 the caller gets
// VxBridgeErrBufferTooSmall and an empty text rather than a cut one. An empty or null text is a
// valid answer and writes the NUL alone.
int writeText(const QString& text, char* buffer, unsigned int size)
{
    if (!buffer || size == 0)
        return VxBridgeErrInvalidArgument;
    const QByteArray bytes = text.toUtf8();
    if (unsigned(bytes.size()) + 1 > size) {
        buffer[0] = '\0';
        return VxBridgeErrBufferTooSmall;
    }
    std::memcpy(buffer, bytes.constData(), std::size_t(bytes.size()) + 1);
    return VxBridgeOk;
}

std::string versionText(const FirmwareVersion& v)
{
    return std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' + std::to_string(v.build);
}

std::string quoted(const QString& name)
{
    return '\'' + name.toStdString() + '\'';
}

} // namespace

// Memory behind one getDeviceList() result. The records are held by pointer, so their addresses
// stay put while the vector grows; the caller sees only the pointers array.
struct SimBridge::DeviceList
{
    std::vector<std::unique_ptr<DeviceRecord>> records;
    std::vector<VxBridgeDevice*> pointers;
};

// Memory behind one getDeviceProps() result. The record points into the interfaces string beside
// it, so the two must live and die together and the object must not be moved.
struct SimBridge::OwnedProps
{
    VxBridgeDeviceProps record{};
    std::string interfaces;
};

SimBridge::SimBridge(Bus& bus)
    : m_bus(bus)
{
}

// Stops the thread before the members it uses go away. The flag is set under the mutex, so run()
// cannot miss the wake-up between testing it and going to sleep. The join comes after the lock is
// dropped, because run() needs the mutex to finish. It must not happen on the library's own
// thread, which cannot join itself. Notifications still queued are discarded.
SimBridge::~SimBridge()
{
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex);
        if (m_initialised)
            m_bus.detach(this);
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

int SimBridge::init(int interfaceVersion, uint8_t* options)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    Call call("init");
    call.num(interfaceVersion);
    if (options)
        call.num(*options);
    else
        call.word("null");
    m_bus.journal(call.done());
    m_bus.applyDueEvents();
    // A configured failure leaves the object untouched, without a thread or a place on the bus, so
    // init() can be tried again.
    if (const int f = libraryFailure(m_bus.library(), "init"))
        return f;
    if (m_initialised)
        return VxBridgeErrAlreadyInitialized;

    m_initialised = true;
    m_stop = false;
    m_bus.attach(this);
    // The new thread waits for the mutex held here, so nothing is delivered until init() returns
    // and the messages queued below arrive in this order: version, configuration problem, then a
    // log line and an arrival for each probe present.
    m_thread = std::thread([this] { run(); });

    const std::array<unsigned, 4> v = libraryVersion(m_bus.library());
    log(VxBridgeLogInfo, "Info: VxBridge " + std::to_string(v[0]) + '.' + std::to_string(v[1]) + '.'
                             + std::to_string(v[2]) + '.' + std::to_string(v[3]) + " initialized\r\n");
    if (!m_bus.configProblem().isEmpty())
        log(VxBridgeLogError, "Error: Simulation configuration not usable: " + m_bus.configProblem().toStdString()
                                  + "\r\n");
    // The probes already attached are reported as arrivals, as on a fresh start.
    for (int i = 0; i < m_bus.probeCount(); ++i) {
        const QJsonObject& p = m_bus.probe(i);
        if (!probePresent(p))
            continue;
        log(VxBridgeLogInfo, "Info: Connected " + probeName(p).toStdString() + "\r\n");
        Notification n;
        n.kind = Notification::Kind::Arrival;
        n.device = std::make_unique<DeviceRecord>(p);
        post(std::move(n));
    }
    return VxBridgeOk;
}

// The journal lock must end before the delete, since the destructor takes the same mutex and
// std::mutex cannot be locked twice by one thread.
void SimBridge::release()
{
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex);
        m_bus.journal(Call("release").done());
    }
    delete this;
}

// Works before init() as well. All four pointers are required, and none is written through on
// failure.
int SimBridge::getVersion(unsigned int* major, unsigned int* minor, unsigned int* patch, unsigned int* build)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getVersion").done());
    if (const int f = libraryFailure(m_bus.library(), "getVersion"))
        return f;
    if (!major || !minor || !patch || !build)
        return VxBridgeErrInvalidArgument;
    const std::array<unsigned, 4> v = libraryVersion(m_bus.library());
    *major = v[0];
    *minor = v[1];
    *patch = v[2];
    *build = v[3];
    return VxBridgeOk;
}

// Accepted before init(), which is the way to be sure of getting the arrivals init() queues: run()
// reads the callback at delivery and drops a connect notification when none is set. A delivery
// already under way may still use the former callback and user pointer after this returns.
int SimBridge::setConnectCallback(VxBridgeConnectCallback callback, void* user)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("setConnectCallback").word(callback ? "set" : "null").done());
    if (const int f = libraryFailure(m_bus.library(), "setConnectCallback"))
        return f;
    m_connect_cb = callback;
    m_connect_user = user;
    return VxBridgeOk;
}

// The level is compared at delivery, not when a line is queued, so a new level also applies to
// lines still waiting. With level 5, Info (2) is dropped while Warn (5) and Error (6) pass.
int SimBridge::setLogCallback(VxBridgeLogCallback callback, void* user, VxBridgeLogLevel level)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("setLogCallback").word(callback ? "set" : "null").num(level).done());
    if (const int f = libraryFailure(m_bus.library(), "setLogCallback"))
        return f;
    m_log_cb = callback;
    m_log_user = user;
    m_log_level = level;
    return VxBridgeOk;
}

int SimBridge::getDeviceList(VxBridgeDevice*** list)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getDeviceList").done());
    m_bus.applyDueEvents();
    if (!m_initialised)
        return VxBridgeErrNotInitialized;
    if (!list)
        return VxBridgeErrInvalidArgument;
    if (const int f = libraryFailure(m_bus.library(), "getDeviceList"))
        return f;
    auto owned = std::make_unique<DeviceList>();
    for (int i = 0; i < m_bus.probeCount(); ++i) {
        if (probePresent(m_bus.probe(i)))
            owned->records.push_back(std::make_unique<DeviceRecord>(m_bus.probe(i)));
    }
    // The pointers are gathered only after all records exist, and the address is taken only after
    // the closing null is in, because each push_back may move the array. Two probes present give
    // three entries and a result of 2; an empty bus gives 0 and a list holding just the null.
    for (const auto& r : owned->records)
        owned->pointers.push_back(r->record());
    owned->pointers.push_back(nullptr);
    const int count = int(owned->records.size());
    *list = owned->pointers.data();
    // The array's address is the key by which freeDeviceList() finds the memory again. Moving the
    // unique_ptr into the map leaves the DeviceList, and so that address, where it is.
    m_lists.emplace(*list, std::move(owned));
    return count;
}

void SimBridge::freeDeviceList(VxBridgeDevice** list)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("freeDeviceList").done());
    m_lists.erase(list);
}

int SimBridge::openDevice(const char* name)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("openDevice").str(name).done());
    m_bus.applyDueEvents();
    if (!m_initialised)
        return VxBridgeErrNotInitialized;
    if (!name)
        return VxBridgeErrInvalidArgument;
    // The device open before is given up here, ahead of the search, so a failed open leaves
    // nothing open. The two checks above return earlier and leave it open.
    m_open_name.clear();
    m_open_for_upgrade = false;
    const QString wanted = QString::fromUtf8(name);
    const int index = m_bus.findPresent(wanted);
    if (index < 0)
        return VxBridgeErrDeviceNotFound;
    QJsonObject& p = m_bus.probe(index);
    raise(thrownBy(p, "openDevice"));
    if (const int f = probeFailure(p, "openDevice"))
        return f;

    // A demanded result that is missing or not a whole number counts as 0, success. Only a success
    // can then turn into VxBridgeNeedUpgrade; a demanded error wins over the firmware state.
    const QJsonValue due = takeOpenResult(p);
    raise(thrownBy(due));
    int result = due.toInt(0);
    if (result == VxBridgeOk && firmwareRequiresUpgrade(p))
        result = VxBridgeNeedUpgrade;
    switch (result) {
    case VxBridgeOk:
        m_open_name = wanted;
        log(VxBridgeLogDebug, "Debug: Device " + quoted(wanted) + " opened\r\n");
        return VxBridgeOk;
    case VxBridgeNeedUpgrade:
        // Open for the upgrade alone: its properties can be read and the
        // firmware written, nothing else.
        m_open_name = wanted;
        m_open_for_upgrade = true;
        log(VxBridgeLogWarn,
            "Warn: Firmware of " + quoted(wanted) + " must be upgraded before the device can be used\r\n");
        return result;
    case VxBridgeNeedRestart:
        log(VxBridgeLogError,
            "Error: Error = The VxBridge must be restarted to get " + quoted(wanted) + " device operable\r\n");
        return result;
    // Any other result goes back to the caller as it is, with no device open.
    default:
        return result;
    }
}

int SimBridge::closeDevice()
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("closeDevice").done());
    if (!m_initialised)
        return VxBridgeErrNotInitialized;
    if (m_open_name.isEmpty())
        return VxBridgeOk;
    // The device closes even when a failure code is configured: the code is fetched first, the
    // state cleared, and the code returned last. A probe that is no longer present closes with
    // success, as does a call with nothing open.
    const int index = m_bus.findPresent(m_open_name);
    if (index >= 0)
        raise(thrownBy(m_bus.probe(index), "closeDevice"));
    const int f = index >= 0 ? probeFailure(m_bus.probe(index), "closeDevice") : 0;
    log(VxBridgeLogDebug, "Debug: Device " + quoted(m_open_name) + " closed\r\n");
    m_open_name.clear();
    m_open_for_upgrade = false;
    return f;
}

int SimBridge::getDeviceProps(VxBridgeDeviceProps** props)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getDeviceProps").done());
    m_bus.applyDueEvents();
    if (!m_initialised)
        return VxBridgeErrNotInitialized;
    if (!props)
        return VxBridgeErrInvalidArgument;
    // Passing true admits a device that was opened for the upgrade alone, so a caller can read its
    // present firmware version first.
    const int index = openProbe(true);
    if (index < 0)
        return index;
    const QJsonObject& p = m_bus.probe(index);
    raise(thrownBy(p, "getDeviceProps"));
    if (const int f = probeFailure(p, "getDeviceProps"))
        return f;
    auto owned = std::make_unique<OwnedProps>();
    owned->interfaces = interfacesText(p).toStdString();
    const FirmwareVersion fw = firmwareVersion(p);
    owned->record.interfaceCount = uint8_t(interfaceCount(p));
    // The string already sits inside the heap object that m_props will own, so this pointer stays
    // valid until freeDeviceProps() or the end of the library object.
    owned->record.interfaces = owned->interfaces.data();
    owned->record.fwMajor = fw.major;
    owned->record.fwMinor = fw.minor;
    owned->record.fwBuild = fw.build;
    owned->record.hwId = probeNumber(p, "hw_id", 0);
    *props = &owned->record;
    m_props.emplace(*props, std::move(owned));
    return VxBridgeOk;
}

void SimBridge::freeDeviceProps(VxBridgeDeviceProps* props)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("freeDeviceProps").done());
    m_props.erase(props);
}

int SimBridge::setMode(int kind, bool on)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("setMode").num(kind).flag(on).done());
    if (!m_initialised)
        return VxBridgeErrNotInitialized;
    if (const int f = libraryFailure(m_bus.library(), "setMode"))
        return f;
    // Needs no open device, and stores nothing: kinds 1 and 2 are accepted, and the on argument
    // shows only in the journal.
    return kind == 1 || kind == 2 ? VxBridgeOk : VxBridgeErrInvalidArgument;
}

int SimBridge::getPowerMonitorParam(VxBridgePowerMonitorGetParams id, char* buffer, unsigned int size,
                                    int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getPowerMonitorParam").num(int(id)).num(size).num(reserved).done());
    m_bus.applyDueEvents();
    const int index = openProbe(false);
    if (index < 0)
        return index;
    const QJsonObject& p = m_bus.probe(index);
    if (!hasInterface(p, "power_monitor"))
        return VxBridgeErrNotSupported;
    raise(thrownBy(p, "getPowerMonitorParam"));
    if (const int f = probeFailure(p, "getPowerMonitorParam", int(id)))
        return f;
    // The id is tested after probeFailure(), which receives it too, so a configured failure takes
    // precedence over the answer for an unknown id.
    if (id != VxBridgePowerMonitorGetParams::CanMeasureVoltage)
        return VxBridgeErrInvalidArgument;
    const QString text = answer(p, "power_monitor", "can_measure");
    // Only a null text, meaning no answer, becomes "true". An answer configured as an empty text
    // is passed on empty.
    return writeText(text.isNull() ? QStringLiteral("true") : text, buffer, size);
}

int SimBridge::getPowerControlParam(VxBridgePowerControlGetParams id, char* buffer, unsigned int size,
                                    int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getPowerControlParam").num(int(id)).num(size).num(reserved).done());
    m_bus.applyDueEvents();
    const int index = openProbe(false);
    if (index < 0)
        return index;
    const QJsonObject& p = m_bus.probe(index);
    if (!hasInterface(p, "power_control"))
        return VxBridgeErrNotSupported;
    raise(thrownBy(p, "getPowerControlParam"));
    if (const int f = probeFailure(p, "getPowerControlParam", int(id)))
        return f;
    // The caller can pass any int as id, so the key stays null when no case matches and the call
    // is refused below. The discrete list keeps the empty fallback: a probe without one answers
    // with an empty text, not a number.
    const char* key = nullptr;
    const char* fallback = "";
    switch (id) {
    case VxBridgePowerControlGetParams::IsVoltCtrlSupported:
        key = "voltage_control";
        fallback = "false";
        break;
    case VxBridgePowerControlGetParams::IsContinuous:
        key = "continuous";
        fallback = "false";
        break;
    case VxBridgePowerControlGetParams::MinVoltMv:
        key = "min_mv";
        fallback = "0";
        break;
    case VxBridgePowerControlGetParams::MaxVoltMv:
        key = "max_mv";
        fallback = "0";
        break;
    case VxBridgePowerControlGetParams::LastSetVoltMv:
        key = "last_set_mv";
        fallback = "0";
        break;
    case VxBridgePowerControlGetParams::DiscreetVoltListMv:
        key = "discrete_mv";
        break;
    case VxBridgePowerControlGetParams::IsPoweredByThisInterface:
        key = "powered";
        fallback = "false";
        break;
    }
    if (!key)
        return VxBridgeErrInvalidArgument;
    const QString text = answer(p, "power_control", key);
    return writeText(text.isNull() ? QString::fromLatin1(fallback) : text, buffer, size);
}

int SimBridge::getSwdParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getSwdParam").num(int(id)).num(size).num(reserved).done());
    return switchParam("getSwdParam", "swd", int(id), buffer, size);
}

int SimBridge::getJtagParam(VxBridgeSWDJtagGetParams id, char* buffer, unsigned int size, int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getJtagParam").num(int(id)).num(size).num(reserved).done());
    return switchParam("getJtagParam", "jtag", int(id), buffer, size);
}

// Shared body of getSwdParam() and getJtagParam(). The caller must hold the bus mutex already, and
// locking it here again would deadlock. The section names both the interface the probe must have
// and the part of its configuration that is read; a missing list gives an empty text.
int SimBridge::switchParam(const char* function, const char* section, int id, char* buffer, unsigned int size)
{
    m_bus.applyDueEvents();
    const int index = openProbe(false);
    if (index < 0)
        return index;
    const QJsonObject& p = m_bus.probe(index);
    if (!hasInterface(p, section))
        return VxBridgeErrNotSupported;
    raise(thrownBy(p, function));
    if (const int f = probeFailure(p, function, id))
        return f;
    if (id == int(VxBridgeSWDJtagGetParams::SWDJtagFreqListHz))
        return writeText(answer(p, section, "clocks"), buffer, size);
    if (id == int(VxBridgeSWDJtagGetParams::ResetType))
        return writeText(answer(p, section, "reset_types"), buffer, size);
    return VxBridgeErrInvalidArgument;
}

int SimBridge::getVoltage(unsigned int* millivolts, int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("getVoltage").num(reserved).done());
    m_bus.applyDueEvents();
    const int index = openProbe(false);
    if (index < 0)
        return index;
    if (!millivolts)
        return VxBridgeErrInvalidArgument;
    const QJsonObject& p = m_bus.probe(index);
    if (!hasInterface(p, "power_monitor"))
        return VxBridgeErrNotSupported;
    raise(thrownBy(p, "getVoltage"));
    if (const int f = probeFailure(p, "getVoltage"))
        return f;
    // A measured value in the configuration wins, even when it is 0, because its presence is
    // tested and not its size. Otherwise a powered probe reports its own output: last_set_mv 1800
    // gives 1800, while 0 falls back to default_mv or else 3300. An unpowered probe reports the
    // target's own supply, 0 when none is given.
    if (p.value(QLatin1String("power_monitor")).toObject().contains(QLatin1String("voltage_mv"))) {
        *millivolts = answerNumber(p, "power_monitor", "voltage_mv", 0);
    } else if (answer(p, "power_control", "powered") == QLatin1String("true")) {
        const unsigned last = answerNumber(p, "power_control", "last_set_mv", 0);
        *millivolts = last ? last : answerNumber(p, "power_control", "default_mv", DefaultOutputMv);
    } else {
        *millivolts = probeNumber(p, "target_mv", 0);
    }
    return VxBridgeOk;
}

int SimBridge::setVoltage(unsigned int millivolts, int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("setVoltage").num(millivolts).num(reserved).done());
    m_bus.applyDueEvents();
    const int index = openProbe(false);
    if (index < 0)
        return index;
    QJsonObject& p = m_bus.probe(index);
    if (!hasInterface(p, "power_control"))
        return VxBridgeErrNotSupported;
    raise(thrownBy(p, "setVoltage"));
    if (const int f = probeFailure(p, "setVoltage"))
        return f;
    if (answer(p, "power_control", "voltage_control") != QLatin1String("true"))
        return VxBridgeErrNotSupported;
    bool supported = false;
    if (answer(p, "power_control", "continuous") == QLatin1String("true")) {
        // Both limits are included. A missing limit counts as 0, so without max_mv no voltage
        // above 0 is accepted.
        supported = millivolts >= answerNumber(p, "power_control", "min_mv", 0)
                    && millivolts <= answerNumber(p, "power_control", "max_mv", 0);
    } else {
        // With the list "1800,3300" a request for 1800 passes and 2500 does not. Blank entries are
        // skipped because they would convert to 0 and make 0 mV look supported, for instance when
        // the list is empty.
        for (const QString& entry : answer(p, "power_control", "discrete_mv").split(QLatin1Char(',')))
            supported = supported || (!entry.trimmed().isEmpty() && entry.toUInt() == millivolts);
    }
    if (!supported) {
        log(VxBridgeLogError, "Error: Voltage " + std::to_string(millivolts) + " mV is not supported by "
                                  + quoted(m_open_name) + "\r\n");
        return VxBridgeVoltageNotSupported;
    }
    // Only the setting is stored; the output stays on or off as setPower() left it. JSON numbers
    // are doubles, hence the conversion.
    setSectionValue(p, "power_control", "last_set_mv", double(millivolts));
    return VxBridgeOk;
}

int SimBridge::setPower(bool on, int reserved)
{
    std::lock_guard<std::mutex> lock(m_bus.mutex);
    m_bus.journal(Call("setPower").flag(on).num(reserved).done());
    m_bus.applyDueEvents();
    const int index = openProbe(false);
    if (index < 0)
        return index;
    QJsonObject& p = m_bus.probe(index);
    if (!hasInterface(p, "power_control"))
        return VxBridgeErrNotSupported;
    raise(thrownBy(p, "setPower"));
    if (const int f = probeFailure(p, "setPower"))
        return f;
    // The state is kept in the probe's configuration, where getVoltage() and the
    // IsPoweredByThisInterface query read it. The last set voltage is left alone, so it applies
    // again when power returns.
    setSectionValue(p, "power_control", "powered", on);
    return VxBridgeOk;
}

// Runs in three steps: check the call under the mutex, read the image without it, then take it
// again for the write. Name and duration are copied out of the first step because the probe
// reference must not be used once the mutex is free. Reading the file unlocked keeps a slow disk
// from holding up other calls and the library's thread.
int SimBridge::upgradeFirmware(const char* imagePath)
{
    QString name;
    unsigned duration = 0;
    {
        std::lock_guard<std::mutex> lock(m_bus.mutex);
        m_bus.journal(Call("upgradeFirmware").str(imagePath).done());
        m_bus.applyDueEvents();
        if (!m_initialised)
            return VxBridgeErrNotInitialized;
        if (!imagePath)
            return VxBridgeErrInvalidArgument;
        const int index = openProbe(true);
        if (index < 0)
            return index;
        const QJsonObject& p = m_bus.probe(index);
        raise(thrownBy(p, "upgradeFirmware"));
        if (const int f = probeFailure(p, "upgradeFirmware"))
            return f;
        name = m_open_name;
        duration = probeNumber(p, "upgrade_ms", DefaultUpgradeMs);
    }

    FirmwareVersion version;
    std::string why;
    const int checked = readFirmwareImage(imagePath, &version, &why);
    std::unique_lock<std::mutex> lock(m_bus.mutex);
    if (checked != VxBridgeOk) {
        log(VxBridgeLogError, std::string("Error: Firmware image '") + imagePath + "' rejected: " + why + "\r\n");
        return checked;
    }
    log(VxBridgeLogInfo, "Info: Writing firmware " + versionText(version) + " to " + quoted(name) + "\r\n");

    // Writing takes the probe's time; the caller waits, the bus goes on. A
    // probe pulled meanwhile ends the write at once.
    m_device_left.wait_for(lock, std::chrono::milliseconds(duration), [&] { return m_open_name != name; });

    m_bus.applyDueEvents();
    // The index is looked up afresh, as the bus may have changed during the wait or through the
    // events just applied. Being present is not enough: a probe that left and came back is found
    // again, but deviceLeft() has cleared the open name, so the write counts as broken off.
    const int index = m_bus.findPresent(name);
    if (index < 0 || m_open_name != name) {
        log(VxBridgeLogError, "Error: Device " + quoted(name) + " left during the firmware upgrade\r\n");
        return VxBridgeErrDeviceNotFound;
    }
    QJsonObject& p = m_bus.probe(index);
    // Version and flag are stored before the probe re-enumerates, so whoever opens it after its
    // return meets the new firmware state.
    setSectionValue(p, "firmware", "version", QString::fromStdString(versionText(version)));
    setSectionValue(p, "firmware", "requires_upgrade", false);
    log(VxBridgeLogInfo, "Info: Firmware of " + quoted(name) + " is now " + versionText(version) + "\r\n");
    // The probe restarts into its new firmware: it leaves the bus and comes back.
    m_bus.reenumerate(index);
    return VxBridgeOk;
}

// The bus mutex must be held, since run() takes from the same queue under it. Order is kept: first
// queued, first delivered.
void SimBridge::post(Notification notification)
{
    m_queue.push_back(std::move(notification));
    m_wake.notify_all();
}

// Closes the device on this side when the one leaving is the one open, and wakes an
// upgradeFirmware() waiting on it. Other names change nothing. The bus mutex must be held.
void SimBridge::deviceLeft(const QString& name)
{
    if (m_open_name == name) {
        m_open_name.clear();
        m_open_for_upgrade = false;
        m_device_left.notify_all();
    }
}

// The text must be a complete line, with its level word and CR LF, since nothing is added on the
// way to the callback.
void SimBridge::log(VxBridgeLogLevel level, const std::string& text)
{
    Notification n;
    n.kind = Notification::Kind::Log;
    n.level = level;
    n.text = text;
    post(std::move(n));
}

// Gives the bus index of the open probe, 0 or more, or a negative result the caller returns
// unchanged. The index holds only while the mutex stays locked. A device opened for the upgrade
// alone answers VxBridgeNeedUpgrade unless the caller passes true.
int SimBridge::openProbe(bool allowedForUpgrade) const
{
    if (!m_initialised)
        return VxBridgeErrNotInitialized;
    if (m_open_name.isEmpty())
        return VxBridgeErrNoDeviceOpen;
    const int index = m_bus.findPresent(m_open_name);
    if (index < 0)
        return VxBridgeErrNoDeviceOpen;
    if (m_open_for_upgrade && !allowedForUpgrade)
        return VxBridgeNeedUpgrade;
    return index;
}

void SimBridge::run()
{
    std::unique_lock<std::mutex> lock(m_bus.mutex);
    for (;;) {
        m_bus.applyDueEvents();
        if (m_stop)
            break;
        if (!m_queue.empty()) {
            Notification n = std::move(m_queue.front());
            m_queue.pop_front();
            // Callback, user pointer and level are copied under the mutex because another call may
            // replace them once it is released. The release itself lets a callback call back into
            // the library, which would otherwise deadlock on the same mutex.
            const VxBridgeConnectCallback connect = m_connect_cb;
            void* const connect_user = m_connect_user;
            const VxBridgeLogCallback logcb = m_log_cb;
            void* const log_user = m_log_user;
            const VxBridgeLogLevel threshold = m_log_level;
            // The notification has left the queue but its callback has not returned; this flag
            // marks the gap, as an empty queue alone does not mean that everything was delivered.
            m_delivering = true;
            lock.unlock();
            if (n.kind == Notification::Kind::Log) {
                if (logcb && n.level >= threshold)
                    logcb(n.text.c_str(), n.level, log_user);
            } else if (connect) {
                connect(n.device->record(), n.kind == Notification::Kind::Arrival, connect_user);
            }
            lock.lock();
            m_delivering = false;
            m_bus.delivered.notify_all();
            continue;
        }
        // Sleeps until the next timed event, or without limit when none is planned; post() and the
        // destructor wake it earlier. An unfounded wake-up does no harm, as the loop tests
        // everything again.
        const std::optional<Bus::Clock::time_point> next = m_bus.nextEventTime();
        if (next)
            m_wake.wait_until(lock, *next);
        else
            m_wake.wait(lock);
    }
    // What is left is dropped without a callback, and those waiting for delivery are woken so that
    // they can look at the emptied queue.
    m_queue.clear();
    m_bus.delivered.notify_all();
}

} // namespace VxBridgeSim
} // namespace Vexmor
