// The simulated probe-bridge library through its public interface, as the
// bridge worker uses it, and through the control functions tests use.
#include "ivxbridge.h"
#include "vxbridgesim.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Two kit-capable probes on the bus and one absent; every answer given.
const char* const Fixture = R"({
  "library": { "version": "3.1.0.42" },
  "probes": [
    { "name": "Tarrik3-K1", "display_name": "Kit probe", "product": "Tarrik3",
      "vid": "0x3F41", "pid": "0x0110", "serial": "K1", "usb_location": "1-1.2",
      "baud_rate": 115200, "extra_text1": "x1", "extra_text2": "x2", "hw_id": 2,
      "firmware": { "version": "2.6.840" },
      "interfaces": ["swd", "jtag", "power_control", "power_monitor"],
      "swd": { "clocks": [100, 400, 2000], "reset_types": "hardware,software" },
      "jtag": { "clocks": "100,1000", "reset_types": "" },
      "power_monitor": { "can_measure": true },
      "power_control": { "voltage_control": true, "continuous": false, "min_mv": 1800, "max_mv": 5000,
                         "discrete_mv": [1800, 2500, 3300, 5000], "last_set_mv": 0, "powered": false },
      "target_mv": 0, "upgrade_ms": 0 },
    { "name": "Tarrik3-C2", "product": "Tarrik3", "vid": 16193, "pid": 257, "serial": "C2",
      "firmware": { "version": [2, 7, 918] },
      "interfaces": ["swd", "power_control", "power_monitor"],
      "power_control": { "voltage_control": true, "continuous": true, "min_mv": 1500, "max_mv": 5000,
                         "default_mv": 3300 },
      "target_mv": 1200, "upgrade_ms": 0 },
    { "name": "Stelvo4-S3", "product": "Stelvo4", "vid": "0x3F41", "pid": "0x0301", "serial": "S3",
      "present": false, "interfaces": ["jtag"] }
  ]
})";

const unsigned Deadline = 10000; // ms; only bounds a wait that should end at once

// Builds the path from the executable's directory, not the working directory, so the tests find
// their data wherever they are started from. The firmware folder and vxbridge-sim.json therefore
// have to lie beside the test binary.
QString appFile(const char* relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(relative);
}

// Reads a probe back as the simulation holds it now, by full name or by serial number:
// "Tarrik3-K1" and "K1" reach the same record. Text that isn't a JSON object turns into an empty
// QJsonObject, so a check on a missing probe is written as isEmpty(), and a missing key reads as
// zero, false or an empty string.
QJsonObject probeState(const char* probe)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(vxbsim::readProbe(probe))).object();
}

QStringList journalLines()
{
    // Skipping empty parts drops the piece after the final newline and makes an empty journal an
    // empty list instead of a list with one empty string.
    return QString::fromStdString(vxbsim::journal()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Collects what the library's callbacks deliver, from whatever thread.
class Listener
{
public:
    // One connect callback, kept as owned copies: the QString members are converted from the
    // device record while the callback runs, so they stay valid whatever becomes of the record
    // later. onConnect() fills this by position, so the order of members here and the order of
    // values there must change together.
    struct Arrival
    {
        bool connected;
        QString name, displayName, serial, extra1, extra2, usbLocation, product;
        quint16 vid, pid;
        quint32 baudRate;
        std::thread::id thread;
    };

    // A static function because the library takes a plain function pointer; the listener travels
    // as the user pointer that Bridge registers. It runs on a library thread, hence the lock, and
    // the listener must outlive the library object that holds the pointer.
    static void onConnect(VxBridgeDevice* d, bool connected, void* user)
    {
        auto* self = static_cast<Listener*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_devices.push_back({connected, QString::fromUtf8(d->name), QString::fromUtf8(d->displayName),
                                   QString::fromUtf8(d->serialNumber), QString::fromUtf8(d->extraText1),
                                   QString::fromUtf8(d->extraText2), QString::fromUtf8(d->usbLocation),
                                   QString::fromUtf8(d->productName), d->vid, d->pid, d->baudRate,
                                   std::this_thread::get_id()});
        // Wakes waiters of both kinds, since connects and logs share one condition variable. Each
        // waiter checks its own condition again under the lock, so a wake-up meant for the other
        // does no harm.
        self->m_changed.notify_all();
    }

    // Appends text, level and thread under a single lock, which keeps the three lists equally
    // long: index i in m_logs, m_levels and m_log_threads speaks of the same line. The text is
    // stored untouched, line end included, so expected strings in the tests must spell out the
    // "\r\n".
    static void onLog(const char* text, VxBridgeLogLevel level, void* user)
    {
        auto* self = static_cast<Listener*>(user);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_logs << QString::fromUtf8(text);
        self->m_levels << int(level);
        self->m_log_threads.push_back(std::this_thread::get_id());
        self->m_changed.notify_all();
    }

    // "+name" for an arrival, "-name" for a removal, in the order delivered.
    QStringList connects()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList out;
        for (const Arrival& a : m_devices)
            out << (a.connected ? QLatin1Char('+') : QLatin1Char('-')) + a.name;
        return out;
    }

    // Hands out a copy made under the lock, so a test can index or loop over the result while a
    // library thread is still appending to the original.
    std::vector<Arrival> devices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_devices;
    }

    QStringList logs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_logs;
    }

    QList<int> levels()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_levels;
    }

    std::vector<std::thread::id> logThreads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log_threads;
    }

    // Waits until the total of arrivals and removals reaches count. The total runs from
    // construction or the last clear(), not from this call: after two arrivals, a test that
    // expects two removals and one new arrival waits for 5. Extra deliveries also satisfy it, so
    // an exact check still has to compare connects(). Returns false when Deadline passes first.
    bool waitForConnects(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(Deadline),
                                  [&] { return int(m_devices.size()) >= count; });
    }

    // Waits for a line equal to text in full; a fragment or a missing "\r\n" doesn't match. Lines
    // that came before the call count too, so a test may first do the action and then wait without
    // losing a fast delivery.
    bool waitForLog(const QString& text)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(Deadline), [&] { return m_logs.contains(text); });
    }

    // Empties the four lists together, which keeps the log lists in step and restarts the count
    // that waitForConnects() uses. It doesn't stop deliveries still under way, so call it when
    // none can follow, as after a release.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_devices.clear();
        m_logs.clear();
        m_levels.clear();
        m_log_threads.clear();
    }

private:
    // Guards the four containers below, which library threads write and the test thread reads.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Arrival> m_devices;
    QStringList m_logs;
    QList<int> m_levels;
    std::vector<std::thread::id> m_log_threads;
};

// A library object set up as the bridge worker sets it up, released at the end.
class Bridge
{
public:
    // Registers both callbacks before init() can run, because the present probes are reported once
    // the library is initialized. The level is the least severe one that gets through, so the
    // default lets debug lines pass. createVxBridge() can return null, in which case nothing is
    // registered and a test must check get() before calling init() or using the arrow operator.
    explicit Bridge(Listener* listener, VxBridgeLogLevel level = VxBridgeLogDebug)
        : m_bridge(createVxBridge())
    {
        if (m_bridge) {
            m_bridge->setConnectCallback(&Listener::onConnect, listener);
            m_bridge->setLogCallback(&Listener::onLog, listener, level);
        }
    }
    // The null check covers two cases: an object that was never created and one already given back
    // through release().
    ~Bridge()
    {
        if (m_bridge)
            m_bridge->release();
    }
    // Two copies would hold the same library object and both would release it.
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Passes the address of a zero byte, where a null pointer is a different request that the
    // journal shows differently: "init(229, 0)" here against "init(229, null)".
    int init()
    {
        uint8_t zero = 0;
        return m_bridge->init(VxBridgeInterfaceVersion, &zero);
    }
    IVxBridge* operator->() const { return m_bridge; }
    IVxBridge* get() const { return m_bridge; }
    // Gives the library object back before the end of the scope, for tests that look at what
    // remains afterwards. Clearing the pointer keeps the destructor from releasing it a second
    // time. It needs a live object on entry, and after it the arrow operator returns null, so no
    // further library call may go through this wrapper.
    void release()
    {
        m_bridge->release();
        m_bridge = nullptr;
    }

private:
    IVxBridge* m_bridge;
};

struct TextAnswer
{
    int result;
    QString text;
};

using TextQuery = std::function<int(IVxBridge*, char*, unsigned)>;

// Runs one text query with a buffer of exactly size bytes. Filling it with 'X' first makes the
// answer telling: an untouched buffer reads as a run of X, so empty text means the library really
// wrote a NUL at the start. strnlen() keeps the read inside the buffer even if no NUL was written.
TextAnswer ask(IVxBridge* bridge, const TextQuery& query, unsigned size = 4096)
{
    std::vector<char> buffer(size, 'X');
    const int result = query(bridge, buffer.data(), size);
    return {result, QString::fromUtf8(buffer.data(), int(strnlen(buffer.data(), size)))};
}

// Turns a word from a data table into a call on one of the four parameter functions, so that one
// test body can serve them all. The id is cast from a plain int, which lets a row pass a value the
// function has to refuse, such as 9 for swd or 0 for power control.
TextQuery queryNamed(const QString& call, int id)
{
    if (call == QLatin1String("swd"))
        return [id](IVxBridge* b, char* buf, unsigned n) {
            return b->getSwdParam(VxBridgeSWDJtagGetParams(id), buf, n, 0);
        };
    if (call == QLatin1String("jtag"))
        return [id](IVxBridge* b, char* buf, unsigned n) {
            return b->getJtagParam(VxBridgeSWDJtagGetParams(id), buf, n, 0);
        };
    if (call == QLatin1String("monitor"))
        return [id](IVxBridge* b, char* buf, unsigned n) {
            return b->getPowerMonitorParam(VxBridgePowerMonitorGetParams(id), buf, n, 0);
        };
    // The fallback serves "control", and a misspelt word in a table would end up here as well.
    return [id](IVxBridge* b, char* buf, unsigned n) {
        return b->getPowerControlParam(VxBridgePowerControlGetParams(id), buf, n, 0);
    };
}

// Returns an empty array both for a file that can't be opened and for one with no content. Callers
// check the size before they index into the result.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and write() took the whole array. An existing file is truncated
// first, and the data is flushed when f goes out of scope.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The version file's reading: the number at the start of the part before the
// first '.', after the first '.' and after the last '.'.
QList<uint> shippedVersion(const QString& text)
{
    // Reads the leading number of a part and ignores what follows it, so "7.918" gives 7 and "918"
    // with a newline behind it gives 918. A part that doesn't start with a number counts as 0.
    const auto lead = [](const QString& part) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^\\s*([+-]?\\d+)")).match(part);
        return m.hasMatch() ? m.captured(1).toUInt() : 0u;
    };
    const int first = text.indexOf(QLatin1Char('.'));
    // Without a dot the three readings fall on the same text, so "5" gives {5, 5, 5}.
    if (first < 0)
        return {lead(text), lead(text), lead(text)};
    // For "2.7.918" the first dot is at 1: the parts are "2", "7.918" and "918", which read as {2,
    // 7, 918}. With a single dot the second and third parts are the same, so "2.7" gives {2, 7,
    // 7}.
    return {lead(text.left(first)), lead(text.mid(first + 1)), lead(text.mid(text.lastIndexOf(QLatin1Char('.')) + 1))};
}

} // namespace

// The simulated bus is state of the whole process, shared by the library objects and the vxbsim
// control functions. A test typically shapes the bus, creates a Listener and then a Bridge, and
// compares return codes, the callbacks heard and the probe's stored state. Slots ending in _data
// supply the rows for the slot of the same name.
class TstVxBridge : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so probe
    // patches, injected failures and removals made by one test don't reach the next. Clearing the
    // journal drops the calls recorded by earlier tests.
    void init()
    {
        QVERIFY2(vxbsim_loadConfig(Fixture) == VxBridgeOk, vxbsim::lastError().c_str());
        vxbsim_clearJournal();
    }

    void defaultConfigurationBesideLibrary()
    {
        // The variable has to go first, since a null path makes the library look there, as
        // configurationNamedByEnvironment() shows. The probes checked below come from the default
        // file and not from Fixture.
        qunsetenv("VXBRIDGE_SIM_CONFIG");
        QVERIFY2(vxbsim_loadConfigFile(nullptr) == VxBridgeOk, vxbsim::lastError().c_str());

        const QJsonObject kit = probeState("05A3110B01221400");
        QCOMPARE(kit.value("product").toString(), QStringLiteral("Tarrik3"));
        QCOMPARE(kit.value("vid").toString(), QStringLiteral("0x3F41"));
        QCOMPARE(kit.value("pid").toString(), QStringLiteral("0x0110"));
        QCOMPARE(kit.value("hw_id").toInt(), 1);
        QVERIFY(kit.value("present").toBool());

        const QJsonObject plain = probeState("1C0E0101002F0A00");
        QCOMPARE(plain.value("pid").toString(), QStringLiteral("0x0101"));
        QCOMPARE(plain.value("hw_id").toInt(), 0);
    }

    void configurationNamedByEnvironment()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("bus.json");
        QVERIFY(writeFile(path, R"({"probes": [{"name": "Stelvo4-E1", "vid": 16193, "pid": 769}]})"));
        qputenv("VXBRIDGE_SIM_CONFIG", path.toUtf8());
        const int result = vxbsim_loadConfigFile(nullptr);
        // Unset before the result is checked: a failing QVERIFY2 leaves the function at once and
        // would otherwise leave the variable set for the tests that follow.
        qunsetenv("VXBRIDGE_SIM_CONFIG");
        QVERIFY2(result == VxBridgeOk, vxbsim::lastError().c_str());
        // The file doesn't mention presence, so this also pins the default: a configured probe is
        // on the bus unless it says otherwise.
        QVERIFY(probeState("Stelvo4-E1").value("present").toBool());
        // A load replaces the bus as a whole, so the probes that init() put there are gone.
        QVERIFY(probeState("Tarrik3-K1").isEmpty());
    }

    // The shipped version file, the image and the demo probes must agree: the
    // kit probe is out of date against the shipped firmware, the plain one not.
    void shippedFirmwareMatchesVersionFile()
    {
        const QList<uint> shipped = shippedVersion(QString::fromUtf8(readFile(appFile("firmware/tarrik3.version"))));
        const QByteArray image = readFile(appFile("firmware/tarrik3.vxacd"));
        // Protects the reads below, which go up to byte 19, from a file that is missing or too
        // short.
        QVERIFY(image.size() > 32);
        // Assembles a little-endian 32-bit number: the bytes 96 03 00 00 in hex give 0x96 + 0x03 *
        // 256 = 918. The uchar cast matters because char may be signed, and a byte such as 0x96
        // would then spread ones over the upper bits.
        const auto le32 = [&image](int at) {
            return uint(uchar(image[at])) | uint(uchar(image[at + 1])) << 8 | uint(uchar(image[at + 2])) << 16
                   | uint(uchar(image[at + 3])) << 24;
        };
        QCOMPARE((QList<uint>{le32(8), le32(12), le32(16)}), shipped);

        QVERIFY(vxbsim_loadConfigFile(appFile("vxbridge-sim.json").toUtf8().constData()) == VxBridgeOk);
        // Compares part by part after narrowing to 8, 8 and 16 bits, and wants all three to reach
        // the shipped value. A probe at 2.6.840 against 2.7.918 fails already on the second part.
        // Indexing v[2] relies on the version being stored as three numbers with dots between
        // them.
        const auto upToDate = [&shipped](const char* probe) {
            const QStringList v = probeState(probe).value("firmware").toObject().value("version").toString().split('.');
            return uchar(v[0].toUInt()) >= uchar(shipped[0]) && uchar(v[1].toUInt()) >= uchar(shipped[1])
                   && quint16(v[2].toUInt()) >= quint16(shipped[2]);
        };
        QVERIFY(!upToDate("05A3110B01221400"));
        QVERIFY(upToDate("1C0E0101002F0A00"));
    }

    // Each row pairs a faulty configuration with a piece of the message it must cause, mostly the
    // path of the offending key. The probes in the rows are otherwise complete with name, vid and
    // pid, so that the complaint can be about the intended fault alone.
    void rejectsBadConfiguration_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("where");
        QTest::newRow("not json") << QByteArray("{\"probes\": [") << "not a JSON object";
        QTest::newRow("unknown key") << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "clock": 1}]})")
                                     << "probes[0]: unknown key \"clock\"";
        QTest::newRow("no name") << QByteArray(R"({"probes": [{"vid": 1, "pid": 2}]})") << "probes[0].name";
        QTest::newRow("no pid") << QByteArray(R"({"probes": [{"name": "a", "vid": 1}]})") << "probes[0].pid";
        // 0x10000 is 65536, one more than a 16-bit product id can hold.
        QTest::newRow("pid too big") << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": "0x10000"}]})")
                                     << "probes[0].pid";
        QTest::newRow("same name twice")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2}, {"name": "a", "vid": 1, "pid": 3}]})")
            << "probes[1].name";
        QTest::newRow("answer of wrong type")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "swd": {"clocks": {"x": 1}}}]})")
            << "probes[0].swd.clocks";
        // Injected failures are returned as the call's result, and a result of 3 wouldn't read as
        // an error, so the loader insists on a negative number.
        QTest::newRow("failure not negative")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "fail": {"getVoltage": 3}}]})")
            << "probes[0].fail.getVoltage";
        QTest::newRow("failure of unknown call")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "fail": {"flash": -1}}]})")
            << "probes[0].fail.flash";
        QTest::newRow("open result positive")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "open_results": [1]}]})")
            << "probes[0].open_results";
        QTest::newRow("throw of unknown call")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "throw": {"init": "x"}}]})")
            << "probes[0].throw.init";
        QTest::newRow("throw of neither text nor integer")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "throw": {"openDevice": true}}]})")
            << "probes[0].throw.openDevice";
        // An entry of open_results is a number or an object with "throw"; an object with any other
        // key is refused. injectedThrows() uses both accepted forms.
        QTest::newRow("open result object of another kind")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "open_results": [{"fail": -1}]}]})")
            << "probes[0].open_results";
        // Three numbers are required, given either as text like "2.6.840" or as a list like [2, 7,
        // 918]; Fixture has one probe of each form.
        QTest::newRow("firmware version short")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2, "firmware": {"version": "2.7"}}]})")
            << "probes[0].firmware.version";
        QTest::newRow("event for unknown probe")
            << QByteArray(R"({"probes": [], "events": [{"at_ms": 1, "arrive": "b"}]})") << "events[0]";
        QTest::newRow("event both ways")
            << QByteArray(R"({"probes": [{"name": "a", "vid": 1, "pid": 2}],
                              "events": [{"at_ms": 1, "arrive": "a", "remove": "a"}]})")
            << "events[0]";
    }

    void rejectsBadConfiguration()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, where);
        // QCOMPARE needs both sides to have the same type, so the enumerators are cast to int to
        // match the calls' return type. The same cast appears throughout the tests.
        QCOMPARE(vxbsim_loadConfig(json.constData()), int(VxBridgeErrInvalidArgument));
        const QString why = QString::fromStdString(vxbsim::lastError());
        QVERIFY2(why.contains(where), qPrintable(why));
        // The bus the rejected text meant to replace stays as it was.
        QVERIFY(probeState("Tarrik3-K1").value("present").toBool());
    }

    void enumerationReportsPresentProbesFromLibraryThread()
    {
        // Declared before the Bridge on purpose: locals are destroyed in reverse order, so the
        // library object is released while the listener it calls still exists. The other tests
        // keep the same order.
        Listener listener;
        Bridge bridge(&listener);
        VxBridgeDevice** list = nullptr;
        QCOMPARE(bridge->getDeviceList(&list), int(VxBridgeErrNotInitialized));

        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QVERIFY(listener.waitForConnects(2));
        // The wait above ends at the second arrival; this one lets whatever is still queued come
        // through. Without it, a wrong report of the absent Stelvo4-S3 could arrive after the
        // comparison and go unnoticed.
        QCOMPARE(vxbsim_waitDelivered(Deadline), int(VxBridgeOk));
        QCOMPARE(listener.connects(), (QStringList{"+Tarrik3-K1", "+Tarrik3-C2"}));
        const Listener::Arrival kit = listener.devices().front();
        QVERIFY(kit.thread != std::this_thread::get_id());
        QCOMPARE(kit.displayName, QStringLiteral("Kit probe"));
        QCOMPARE(kit.serial, QStringLiteral("K1"));
        QCOMPARE(kit.vid, quint16(0x3F41));
        QCOMPARE(kit.pid, quint16(0x0110));
        QCOMPARE(kit.usbLocation, QStringLiteral("1-1.2"));
        QCOMPARE(kit.product, QStringLiteral("Tarrik3"));
        QCOMPARE(kit.baudRate, quint32(115200));
        QCOMPARE(kit.extra1, QStringLiteral("x1"));
        QCOMPARE(kit.extra2, QStringLiteral("x2"));
        QCOMPARE(listener.devices().back().displayName, QStringLiteral("Tarrik3-C2")); // defaults to the name

        // The return value is the number of devices when it isn't negative, so success here is 2
        // and not VxBridgeOk.
        QCOMPARE(bridge->getDeviceList(&list), 2);
        QVERIFY(list);
        QCOMPARE(QString::fromUtf8(list[0]->name), QStringLiteral("Tarrik3-K1"));
        QCOMPARE(list[0]->pid, quint16(0x0110));
        QCOMPARE(QString::fromUtf8(list[1]->name), QStringLiteral("Tarrik3-C2"));
        // Fixture gives this pid as the number 257, which is 0x0101; numbers and hex text are both
        // accepted.
        QCOMPARE(list[1]->pid, quint16(0x0101));
        // The list ends with a null pointer after its last device, so it can be walked without the
        // count.
        QVERIFY(!list[2]);
        bridge->freeDeviceList(list);

        QCOMPARE(bridge.init(), int(VxBridgeErrAlreadyInitialized));
        // Log lines about calls made on this thread, such as init() and getDeviceList(), must
        // still be delivered from a library thread. The emptiness check keeps the loop from
        // passing with nothing to look at.
        const std::vector<std::thread::id> threads = listener.logThreads();
        QVERIFY(!threads.empty());
        for (const std::thread::id& t : threads)
            QVERIFY(t != std::this_thread::get_id());
    }

    void emptyBusListsNothing()
    {
        QCOMPARE(vxbsim_loadConfig("{}"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        VxBridgeDevice** list = nullptr;
        // Zero devices is a valid answer and not an error, and the list is given back to the
        // library just as a filled one is.
        QCOMPARE(bridge->getDeviceList(&list), 0);
        bridge->freeDeviceList(list);
        // Waits for pending deliveries first; otherwise the empty list below could merely mean
        // that a callback was late.
        QCOMPARE(vxbsim_waitDelivered(Deadline), int(VxBridgeOk));
        QVERIFY(listener.connects().isEmpty());
    }

    void openAndClose()
    {
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeErrNotInitialized));
        QCOMPARE(bridge.init(), int(VxBridgeOk));

        unsigned mv = 0;
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen));
        QCOMPARE(bridge->openDevice("Stelvo4-S3"), int(VxBridgeErrDeviceNotFound)); // configured, absent
        QCOMPARE(bridge->openDevice("tarrik3-k1"), int(VxBridgeErrDeviceNotFound));  // names are exact
        QCOMPARE(bridge->openDevice(nullptr), int(VxBridgeErrInvalidArgument));
        QCOMPARE(bridge->closeDevice(), int(VxBridgeOk)); // nothing open

        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeOk));
        // Tarrik3-K1 is configured with a target voltage of 0 and its own output is off, so 0 is
        // the true reading. The 1200 read from the second probe then shows that the answer changed
        // with the device.
        QCOMPARE(mv, 0u);
        // Opening another device closes the first: answers come from the new one.
        QCOMPARE(bridge->openDevice("Tarrik3-C2"), int(VxBridgeOk));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeOk));
        QCOMPARE(mv, 1200u);
        QCOMPARE(bridge->closeDevice(), int(VxBridgeOk));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen));

        // Log lines arrive asynchronously, so the test waits for the line instead of looking it up
        // right after the call.
        QVERIFY(listener.waitForLog("Debug: Device 'Tarrik3-C2' closed\r\n"));
    }

    void deviceProps()
    {
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        VxBridgeDeviceProps* props = nullptr;
        QCOMPARE(bridge->getDeviceProps(&props), int(VxBridgeErrNoDeviceOpen));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(bridge->getDeviceProps(&props), int(VxBridgeOk));
        QVERIFY(props);
        QCOMPARE(int(props->interfaceCount), 4);
        QCOMPARE(QString::fromUtf8(props->interfaces), QStringLiteral("swd,jtag,power_control,power_monitor"));
        QCOMPARE((QList<uint>{props->fwMajor, props->fwMinor, props->fwBuild}), (QList<uint>{2, 6, 840}));
        QCOMPARE(props->hwId, 2u);
        // The properties are allocated by the library and must go back through it. The pointer is
        // reused for the next query, so it has to be freed before that call overwrites it.
        bridge->freeDeviceProps(props);

        // The count is answered apart from the text, so the two can disagree.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"interface_count": 0})"), int(VxBridgeOk));
        // The patch shows on the device that is already open, with no need to reopen it.
        QCOMPARE(bridge->getDeviceProps(&props), int(VxBridgeOk));
        QCOMPARE(int(props->interfaceCount), 0);
        QVERIFY(QByteArray(props->interfaces).contains("swd"));
        bridge->freeDeviceProps(props);
    }

    // The id column holds raw parameter ids. For swd and jtag, 0 asks for the clocks and 1 for the
    // reset types; for the monitor, 0 asks whether it can measure. The power control ids start at
    // 1, which is why 0 is the unknown one in the last row.
    void textQueries_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("swd clocks") << "Tarrik3-K1" << "swd" << 0 << 0 << "100,400,2000";
        QTest::newRow("swd reset types") << "Tarrik3-K1" << "swd" << 1 << 0 << "hardware,software";
        QTest::newRow("jtag clocks as text") << "Tarrik3-K1" << "jtag" << 0 << 0 << "100,1000";
        QTest::newRow("jtag no reset types") << "Tarrik3-K1" << "jtag" << 1 << 0 << "";
        // This probe offers swd but states no clocks, which is a successful empty answer. The next
        // row differs: jtag isn't among the probe's interfaces, so the call itself is refused.
        QTest::newRow("swd clocks not given") << "Tarrik3-C2" << "swd" << 0 << 0 << "";
        QTest::newRow("jtag not offered") << "Tarrik3-C2" << "jtag" << 0 << int(VxBridgeErrNotSupported) << "";
        QTest::newRow("swd unknown id") << "Tarrik3-K1" << "swd" << 9 << int(VxBridgeErrInvalidArgument) << "";
        QTest::newRow("can measure") << "Tarrik3-K1" << "monitor" << 0 << 0 << "true";
        // Tarrik3-C2 lists power_monitor as an interface but has no settings for it, so this row
        // pins the default.
        QTest::newRow("can measure by default") << "Tarrik3-C2" << "monitor" << 0 << 0 << "true";
        QTest::newRow("voltage control") << "Tarrik3-K1" << "control" << 1 << 0 << "true";
        QTest::newRow("discrete") << "Tarrik3-K1" << "control" << 2 << 0 << "false";
        QTest::newRow("continuous") << "Tarrik3-C2" << "control" << 2 << 0 << "true";
        QTest::newRow("min") << "Tarrik3-K1" << "control" << 3 << 0 << "1800";
        QTest::newRow("max") << "Tarrik3-C2" << "control" << 4 << 0 << "5000";
        QTest::newRow("last set none") << "Tarrik3-K1" << "control" << 5 << 0 << "0";
        QTest::newRow("discrete list") << "Tarrik3-K1" << "control" << 6 << 0 << "1800,2500,3300,5000";
        QTest::newRow("discrete list not given") << "Tarrik3-C2" << "control" << 6 << 0 << "";
        QTest::newRow("powered here") << "Tarrik3-K1" << "control" << 7 << 0 << "false";
        QTest::newRow("power control unknown id")
            << "Tarrik3-K1" << "control" << 0 << int(VxBridgeErrInvalidArgument) << "";
    }

    void textQueries()
    {
        QFETCH(QString, probe);
        QFETCH(QString, call);
        QFETCH(int, id);
        QFETCH(int, result);
        QFETCH(QString, text);
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice(probe.toUtf8().constData()), int(VxBridgeOk));
        const TextAnswer a = ask(bridge.get(), queryNamed(call, id));
        QCOMPARE(a.result, result);
        // After an error the return code is all that counts here; textAnswerMustFitBuffer() looks
        // at what a refused call leaves in the buffer.
        if (result == VxBridgeOk)
            QCOMPARE(a.text, text);
    }

    void textAnswerMustFitBuffer()
    {
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        const TextQuery resetTypes = queryNamed("swd", 1);
        // "hardware,software" is 17 bytes and its NUL one more.
        QCOMPARE(ask(bridge.get(), resetTypes, 18).result, int(VxBridgeOk));
        // One byte short means no answer at all, not a shortened one. The empty text shows that
        // the library put a NUL at the start, since ask() had filled the buffer with X.
        const TextAnswer cut = ask(bridge.get(), resetTypes, 17);
        QCOMPARE(cut.result, int(VxBridgeErrBufferTooSmall));
        QCOMPARE(cut.text, QString());
        QCOMPARE(bridge->getSwdParam(VxBridgeSWDJtagGetParams::ResetType, nullptr, 64, 0),
                 int(VxBridgeErrInvalidArgument));
    }

    // A patch comes in two shapes: a plain number fails the call for any id, while an object keyed
    // by id fails just the ids it names. With {"7": -12}, asking for id 7 returns -12 and asking
    // for id 1 still returns 0.
    void injectedFailures_data()
    {
        QTest::addColumn<QByteArray>("patch");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("result");
        QTest::newRow("power control, every id") << QByteArray(R"({"getPowerControlParam": -1})") << "control" << 1 << -1;
        QTest::newRow("power control, that id") << QByteArray(R"({"getPowerControlParam": {"7": -12}})") << "control" << 7 << -12;
        QTest::newRow("power control, other id") << QByteArray(R"({"getPowerControlParam": {"7": -12}})") << "control" << 1 << 0;
        QTest::newRow("swd clocks") << QByteArray(R"({"getSwdParam": {"0": -3}})") << "swd" << 0 << -3;
        QTest::newRow("swd resets unaffected") << QByteArray(R"({"getSwdParam": {"0": -3}})") << "swd" << 1 << 0;
        QTest::newRow("jtag") << QByteArray(R"({"getJtagParam": -2})") << "jtag" << 1 << -2;
        QTest::newRow("power monitor") << QByteArray(R"({"getPowerMonitorParam": -5})") << "monitor" << 0 << -5;
    }

    void injectedFailures()
    {
        QFETCH(QByteArray, patch);
        QFETCH(QString, call);
        QFETCH(int, id);
        QFETCH(int, result);
        // Wraps the row's patch under "fail", as in {"fail": {"getSwdParam": {"0": -3}}}. The
        // failure belongs to the simulated probe, so it can be set before the library object
        // exists.
        QCOMPARE(vxbsim_updateProbe("Tarrik3-K1", ("{\"fail\": " + patch + "}").constData()), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(ask(bridge.get(), queryNamed(call, id)).result, result);
    }

    void injectedFailuresOfDeviceCalls()
    {
        // openDevice is left out of this probe's failures because the calls below need an open
        // device. The opening failure is tried on the other probe instead. The values all differ,
        // so a result that came from the wrong entry would show.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"fail": {"getDeviceProps": -7, "getVoltage": -1, "setVoltage": -4,
                                                        "setPower": -6, "closeDevice": -9, "upgradeFirmware": -11}})"),
                 int(VxBridgeOk));
        QCOMPARE(vxbsim_updateProbe("C2", R"({"fail": {"openDevice": -1}})"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-C2"), -1);
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        VxBridgeDeviceProps* props = nullptr;
        unsigned mv = 0;
        QCOMPARE(bridge->getDeviceProps(&props), -7);
        QCOMPARE(bridge->getVoltage(&mv, 0), -1);
        QCOMPARE(bridge->setVoltage(3300, 0), -4);
        QCOMPARE(bridge->setPower(true, 0), -6);
        QCOMPARE(bridge->upgradeFirmware(appFile("firmware/tarrik3.vxacd").toUtf8().constData()), -11);
        QCOMPARE(bridge->closeDevice(), -9);
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen)); // closed all the same
        // A failed upgrade must leave the firmware version as it was, even though the image handed
        // over is a good one.
        QCOMPARE(probeState("K1").value("firmware").toObject().value("version").toString(), QStringLiteral("2.6.840"));
    }

    // A faulty library throws instead of answering: a standard exception with
    // a description, or something else; a demanded open result can throw once.
    void injectedThrows()
    {
        // Entries of open_results are used up from the front, one for each openDevice(): -23 is
        // returned as VxBridgeNeedUpgrade, the text is thrown as std::runtime_error, 3 is thrown
        // as an int, and the fourth open finds the list empty and succeeds.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"throw": {"getVoltage": "USB transfer failed", "setPower": 7},
                                              "open_results": [-23, {"throw": "open failed"}, {"throw": 3}]})"),
                 int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeNeedUpgrade));
        try {
            bridge->openDevice("Tarrik3-K1");
            // Reached only if nothing was thrown. QFAIL records the failure and returns from the
            // test, so it doesn't depend on the catch below.
            QFAIL("openDevice returned");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("open failed"));
        }
        try {
            bridge->openDevice("Tarrik3-K1");
            QFAIL("openDevice returned");
        } catch (int thrown) {
            QCOMPARE(thrown, 3);
        }
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        unsigned mv = 0;
        QVERIFY_EXCEPTION_THROWN(bridge->getVoltage(&mv, 0), std::runtime_error);
        QVERIFY_EXCEPTION_THROWN(bridge->setPower(true, 0), int);
        // setPower() threw before it changed anything: the probe's stored state still says it
        // isn't powered.
        QCOMPARE(probeState("K1").value("power_control").toObject().value("powered").toBool(), false);
        // The library is usable afterwards.
        QCOMPARE(bridge->closeDevice(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
    }

    void injectedLibraryFailures()
    {
        QCOMPARE(vxbsim_loadConfig(R"({"library": {"fail": {"createVxBridge": true}}})"), int(VxBridgeOk));
        QVERIFY(!createVxBridge());

        QCOMPARE(vxbsim_loadConfig(R"({"library": {"fail": {"init": -1, "getVersion": -2}}})"), int(VxBridgeOk));
        Listener listener;
        {
            // The inner scope releases this object before the next configuration is loaded, so the
            // events heard later belong to the second object.
            Bridge bridge(&listener);
            QVERIFY(bridge.get());
            QCOMPARE(bridge.init(), -1);
            unsigned v[4] = {};
            QCOMPARE(bridge->getVersion(&v[0], &v[1], &v[2], &v[3]), -2);
        }

        QCOMPARE(vxbsim_loadConfig(R"({"library": {"fail": {"getDeviceList": -1}},
                                       "probes": [{"name": "a", "vid": 1, "pid": 2}]})"),
                 int(VxBridgeOk));
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        VxBridgeDevice** list = nullptr;
        QCOMPARE(bridge->getDeviceList(&list), -1);
        // The listener is shared with the first object, but that one ran on a bus without probes
        // and its init() failed, so the arrival counted here is from this bus. It shows that a
        // failing list call doesn't hold back the callbacks.
        QVERIFY(listener.waitForConnects(1)); // arrivals still come
    }

    void libraryVersion()
    {
        Listener listener;
        Bridge bridge(&listener);
        unsigned v[4] = {};
        QCOMPARE(bridge->getVersion(&v[0], &v[1], &v[2], &v[3]), int(VxBridgeOk));
        QCOMPARE((QList<uint>{v[0], v[1], v[2], v[3]}), (QList<uint>{3, 1, 0, 42}));
        QCOMPARE(bridge->getVersion(&v[0], nullptr, &v[2], &v[3]), int(VxBridgeErrInvalidArgument));
    }

    // The first probe has fixed steps of 1800, 2500, 3300 and 5000, so 3000 is refused although it
    // lies between its minimum and maximum. The second accepts a continuous range from 1500 to
    // 5000 with both ends included, so 1499 and 5001 are the nearest values outside.
    void outputVoltage_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<uint>("mv");
        QTest::addColumn<int>("result");
        QTest::newRow("discrete step") << "Tarrik3-K1" << 2500u << 0;
        QTest::newRow("between steps") << "Tarrik3-K1" << 3000u << int(VxBridgeVoltageNotSupported);
        QTest::newRow("range low end") << "Tarrik3-C2" << 1500u << 0;
        QTest::newRow("range high end") << "Tarrik3-C2" << 5000u << 0;
        QTest::newRow("below range") << "Tarrik3-C2" << 1499u << int(VxBridgeVoltageNotSupported);
        QTest::newRow("above range") << "Tarrik3-C2" << 5001u << int(VxBridgeVoltageNotSupported);
    }

    void outputVoltage()
    {
        QFETCH(QString, probe);
        QFETCH(uint, mv);
        QFETCH(int, result);
        Listener listener;
        Bridge bridge(&listener, VxBridgeLogError);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice(probe.toUtf8().constData()), int(VxBridgeOk));
        QCOMPARE(bridge->setVoltage(mv, 0), result);
        // Id 5 is the last voltage set. It must follow an accepted value, and after a refused one
        // it stays at 0, since nothing had been set before.
        const TextAnswer last = ask(bridge.get(), queryNamed("control", 5));
        QCOMPARE(last.text, result == VxBridgeOk ? QString::number(mv) : QStringLiteral("0"));
        QCOMPARE(vxbsim_waitDelivered(Deadline), int(VxBridgeOk));
        const QString refusal = QStringLiteral("Error: Voltage %1 mV is not supported by '%2'\r\n").arg(mv).arg(probe);
        // Compares two truth values, so the row fails both when a refusal isn't logged and when an
        // accepted voltage is logged as refused. The wait above is what makes the absence of the
        // line meaningful.
        QCOMPARE(listener.logs().contains(refusal), result != VxBridgeOk);
    }

    void voltageControlMissing()
    {
        // The text is passed on unchanged when asked for, capitals and all, yet setVoltage()
        // treats the probe as one without voltage control.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"power_control": {"voltage_control": "TRUE"}})"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(ask(bridge.get(), queryNamed("control", 1)).text, QStringLiteral("TRUE")); // answered as given
        QCOMPARE(bridge->setVoltage(3300, 0), int(VxBridgeErrNotSupported));

        // A probe without power control or monitor refuses those calls.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"interfaces": ["swd"]})"), int(VxBridgeOk));
        unsigned mv = 0;
        QCOMPARE(bridge->setPower(true, 0), int(VxBridgeErrNotSupported));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNotSupported));
        QCOMPARE(ask(bridge.get(), queryNamed("control", 7)).result, int(VxBridgeErrNotSupported));
        QCOMPARE(ask(bridge.get(), queryNamed("monitor", 0)).result, int(VxBridgeErrNotSupported));
    }

    void targetPower()
    {
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        // Starts at a value that none of the readings below can have, so a call that left it
        // untouched would be noticed.
        unsigned mv = 1;
        QCOMPARE(bridge->openDevice("Tarrik3-C2"), int(VxBridgeOk));
        QCOMPARE(bridge->setPower(true, 0), int(VxBridgeOk));
        QCOMPARE(ask(bridge.get(), queryNamed("control", 7)).text, QStringLiteral("true"));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeOk));
        QCOMPARE(mv, 3300u); // powered before any voltage was set: the probe's default
        QCOMPARE(bridge->setVoltage(1800, 0), int(VxBridgeOk));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeOk));
        QCOMPARE(mv, 1800u);
        QCOMPARE(bridge->setPower(false, 0), int(VxBridgeOk));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeOk));
        QCOMPARE(mv, 1200u); // the target's own supply
        QCOMPARE(bridge->getVoltage(nullptr, 0), int(VxBridgeErrInvalidArgument));

        // The state is the probe's: it outlives the library object.
        bridge.release();
        const QJsonObject state = probeState("C2").value("power_control").toObject();
        // The fallback of true is deliberate: if the key were missing, the comparison with false
        // would fail instead of passing by accident.
        QCOMPARE(state.value("powered").toBool(true), false);
        QCOMPARE(state.value("last_set_mv").toInt(), 1800);

        // A fixed reading overrides the model, for readings at the edges.
        QCOMPARE(vxbsim_updateProbe("C2", R"({"power_monitor": {"voltage_mv": 999}})"), int(VxBridgeOk));
        Bridge again(&listener);
        QCOMPARE(again.init(), int(VxBridgeOk));
        QCOMPARE(again->openDevice("Tarrik3-C2"), int(VxBridgeOk));
        QCOMPARE(again->getVoltage(&mv, 0), int(VxBridgeOk));
        QCOMPARE(mv, 999u);
    }

    void arrivalsAndRemovalsByControl()
    {
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        // Both initial arrivals must be in before the bus is changed, or the order compared below
        // wouldn't be fixed.
        QVERIFY(listener.waitForConnects(2));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));

        QCOMPARE(vxbsim_remove("K1"), int(VxBridgeOk));
        QCOMPARE(vxbsim_remove("K1"), int(VxBridgeOk)); // already gone: nothing more
        QCOMPARE(vxbsim_arrive("Stelvo4-S3"), int(VxBridgeOk));
        // The same probe again, this time by serial number. It is already present, so the call
        // succeeds and causes no second arrival.
        QCOMPARE(vxbsim_arrive("S3"), int(VxBridgeOk));
        QCOMPARE(vxbsim_addProbe(R"({"name": "Tarrik2-N4", "product": "Tarrik2", "vid": 16193, "pid": 513})"),
                 int(VxBridgeOk));
        // A probe added as absent joins the configuration without an arrival, so it appears
        // neither in the callbacks nor in the device count below.
        QCOMPARE(vxbsim_addProbe(R"({"name": "Tarrik2-N5", "vid": 16193, "pid": 513, "present": false})"),
                 int(VxBridgeOk));
        QCOMPARE(vxbsim_addProbe(R"({"name": "Tarrik2-N4", "vid": 1, "pid": 2})"), int(VxBridgeErrInvalidArgument));
        QCOMPARE(vxbsim_arrive("nobody"), int(VxBridgeErrDeviceNotFound));
        QCOMPARE(vxbsim_waitDelivered(Deadline), int(VxBridgeOk));

        QCOMPARE(listener.connects(), (QStringList{"+Tarrik3-K1", "+Tarrik3-C2", "-Tarrik3-K1", "+Stelvo4-S3",
                                                   "+Tarrik2-N4"}));
        QCOMPARE(listener.devices()[2].serial, QStringLiteral("K1")); // a removal carries the whole record
        QVERIFY(listener.devices()[2].thread != std::this_thread::get_id());
        QVERIFY(listener.logs().contains("Info: Disconnected Tarrik3-K1\r\n"));

        // The removed probe was open: it is closed and can no longer be opened.
        unsigned mv = 0;
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeErrDeviceNotFound));
        VxBridgeDevice** list = nullptr;
        // Left on the bus are Tarrik3-C2, Stelvo4-S3 and Tarrik2-N4; the first probe was removed
        // and Tarrik2-N5 is absent.
        QCOMPARE(bridge->getDeviceList(&list), 3);
        bridge->freeDeviceList(list);

        // After release no callback comes, whatever happens on the bus.
        bridge.release();
        // Emptied only after the release, so that anything found at the end must have come from a
        // library object that should have gone quiet.
        listener.clear();
        QCOMPARE(vxbsim_arrive("K1"), int(VxBridgeOk));
        QCOMPARE(vxbsim_waitDelivered(Deadline), int(VxBridgeOk));
        QVERIFY(listener.connects().isEmpty());
    }

    void timedEventsComeFromLibraryThread()
    {
        QCOMPARE(vxbsim_loadConfig("{}"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        // The script's clock starts with the configuration; the object listens
        // from before, so it hears every event, in time order whatever the
        // order in the file.
        QCOMPARE(vxbsim_loadConfig(R"({"probes": [{"name": "Tarrik3-T1", "serial": "T1", "vid": 16193, "pid": 257,
                                                   "present": false}],
                                       "events": [{"at_ms": 20, "remove": "Tarrik3-T1"},
                                                  {"at_ms": 0, "arrive": "Tarrik3-T1"},
                                                  {"at_ms": 40, "arrive": "T1"}]})"),
                 int(VxBridgeOk));
        QVERIFY(listener.waitForConnects(3));
        // By time the script reads arrive at 0, remove at 20 and arrive again at 40, the last one
        // naming the probe by serial. Run in file order, the removal would have come first.
        QCOMPARE(listener.connects(), (QStringList{"+Tarrik3-T1", "-Tarrik3-T1", "+Tarrik3-T1"}));
        for (const Listener::Arrival& a : listener.devices())
            QVERIFY(a.thread != std::this_thread::get_id());
        QVERIFY(probeState("T1").value("present").toBool());
    }

    void reloadingReplacesBus()
    {
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QVERIFY(listener.waitForConnects(2));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(vxbsim_loadConfig(R"({"probes": [{"name": "Tarrik3-R1", "vid": 16193, "pid": 257}]})"),
                 int(VxBridgeOk));
        // Five in total: the two first arrivals, a removal for each of them, and the arrival of
        // the new probe. Removals come before arrivals, and mid(2) skips the two that were checked
        // by the wait before the reload.
        QVERIFY(listener.waitForConnects(5));
        QCOMPARE(listener.connects().mid(2), (QStringList{"-Tarrik3-K1", "-Tarrik3-C2", "+Tarrik3-R1"}));
        unsigned mv = 0;
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen));
    }

    void updatingProbe()
    {
        // A patch is merged key by key, also inside nested objects: max_mv is replaced, a null
        // takes min_mv away, and keys that aren't named keep their values.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"power_control": {"max_mv": 3600, "min_mv": null}})"), int(VxBridgeOk));
        const QJsonObject pc = probeState("K1").value("power_control").toObject();
        QCOMPARE(pc.value("max_mv").toInt(), 3600);
        QVERIFY(!pc.contains("min_mv"));
        QCOMPARE(pc.value("discrete_mv").toArray().size(), 4); // untouched keys stay

        // The name identifies the probe and can't be patched.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"name": "other"})"), int(VxBridgeErrInvalidArgument));
        QCOMPARE(vxbsim_updateProbe("K1", R"({"pid": -1})"), int(VxBridgeErrInvalidArgument));
        QVERIFY(QString::fromStdString(vxbsim::lastError()).contains("pid"));
        // A refused patch changes nothing: the pid is still the one from Fixture. It is read back
        // as hex text whichever form it was configured in.
        QCOMPARE(probeState("K1").value("pid").toString(), QStringLiteral("0x0110"));
        QCOMPARE(vxbsim_updateProbe("nobody", "{}"), int(VxBridgeErrDeviceNotFound));

        // Presence set by a patch is an arrival or a removal like any other.
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(vxbsim_updateProbe("S3", R"({"present": true})"), int(VxBridgeOk));
        // The third connect is the patched probe; the first two are the probes already present at
        // init().
        QVERIFY(listener.waitForConnects(3));
        QCOMPARE(listener.connects().last(), QStringLiteral("+Stelvo4-S3"));
    }

    void demandedOpenResults()
    {
        // The list is a queue held by the probe, so it carries over from one library object to the
        // next. The first object uses the first -24, the restarted one gets the second -24, then a
        // plain success for 0, then -5, and after that opens succeed again.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"open_results": [-24, -24, 0, -5]})"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener, VxBridgeLogWarn);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeNeedRestart));
        unsigned mv = 0;
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen)); // a refused open opens nothing
        QVERIFY(listener.waitForLog(
            "Error: Error = The VxBridge must be restarted to get 'Tarrik3-K1' device operable\r\n"));
        QCOMPARE(listener.levels().last(), int(VxBridgeLogError));

        // A restarted library finds the probe again, and the demand runs out.
        bridge.release();
        Bridge restarted(&listener, VxBridgeLogWarn);
        QCOMPARE(restarted.init(), int(VxBridgeOk));
        QCOMPARE(restarted->openDevice("Tarrik3-K1"), int(VxBridgeNeedRestart));
        QCOMPARE(restarted->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(restarted->openDevice("Tarrik3-K1"), -5);
        QCOMPARE(restarted->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QVERIFY(probeState("K1").value("open_results").toArray().isEmpty());
        // Each library object reports the present probes afresh when it is initialized, so two
        // objects on one listener give 2 + 2 connects without any removal between them.
        QVERIFY(listener.waitForConnects(4));
        QCOMPARE(listener.connects(), (QStringList{"+Tarrik3-K1", "+Tarrik3-C2", "+Tarrik3-K1", "+Tarrik3-C2"}));
    }

    void upgradeDemandedAtOpen()
    {
        // Unlike an entry in open_results, this demand isn't used up by opening; it holds until an
        // upgrade succeeds.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"firmware": {"requires_upgrade": true}})"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QVERIFY(listener.waitForConnects(2));

        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeNeedUpgrade));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeNeedUpgrade)); // until it is upgraded
        // Open for the upgrade alone: the properties tell the old firmware,
        // everything else is refused.
        VxBridgeDeviceProps* props = nullptr;
        QCOMPARE(bridge->getDeviceProps(&props), int(VxBridgeOk));
        QCOMPARE(props->fwMinor, 6u);
        bridge->freeDeviceProps(props);
        unsigned mv = 0;
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeNeedUpgrade));
        QCOMPARE(ask(bridge.get(), queryNamed("swd", 0)).result, int(VxBridgeNeedUpgrade));

        const QByteArray image = appFile("firmware/tarrik3.vxacd").toUtf8();
        QCOMPARE(bridge->upgradeFirmware(image.constData()), int(VxBridgeOk));
        // The probe restarts into the new firmware: it leaves and comes back.
        QVERIFY(listener.waitForConnects(4));
        QCOMPARE(listener.connects().mid(2), (QStringList{"-Tarrik3-K1", "+Tarrik3-K1"}));
        QVERIFY(listener.waitForLog("Info: Firmware of 'Tarrik3-K1' is now 2.7.918\r\n"));
        // The restart closed the device, so the caller has to open it again before it can go on.
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeErrNoDeviceOpen));

        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(bridge->getDeviceProps(&props), int(VxBridgeOk));
        QCOMPARE((QList<uint>{props->fwMajor, props->fwMinor, props->fwBuild}), (QList<uint>{2, 7, 918}));
        bridge->freeDeviceProps(props);

        // A demanded -23 opens the device for the upgrade as well.
        QCOMPARE(vxbsim_updateProbe("C2", R"({"open_results": [-23]})"), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-C2"), int(VxBridgeNeedUpgrade));
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeNeedUpgrade));
        // The demand was a single entry and is now used up, so the next open succeeds without any
        // upgrade.
        QCOMPARE(bridge->openDevice("Tarrik3-C2"), int(VxBridgeOk));
    }

    // The damage word picks the change made to a copy of the good image in the test below. The
    // last column is the reason expected in the log, which tells apart the cases that share the
    // result VxBridgeErrBadImage.
    void upgradeRejectsBadImage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing file") << "missing" << int(VxBridgeErrFileAccess) << "cannot be opened";
        QTest::newRow("empty file") << "empty" << int(VxBridgeErrBadImage) << "shorter than its header";
        QTest::newRow("other format") << "magic" << int(VxBridgeErrBadImage) << "not a firmware image";
        QTest::newRow("version edited") << "version" << int(VxBridgeErrBadImage) << "header checksum mismatch";
        QTest::newRow("payload corrupt") << "payload" << int(VxBridgeErrBadImage) << "payload checksum mismatch";
        QTest::newRow("truncated") << "truncate" << int(VxBridgeErrBadImage) << "truncated payload";
        QTest::newRow("trailing data") << "append" << int(VxBridgeErrBadImage) << "data after the payload";
    }

    void upgradeRejectsBadImage()
    {
        QFETCH(QString, damage);
        QFETCH(int, result);
        QFETCH(QString, why);
        QTemporaryDir dir;
        QByteArray image = readFile(appFile("firmware/tarrik3.vxacd"));
        // Makes sure that the edits below, up to byte 40, fall inside the image.
        QVERIFY(image.size() > 64);
        QString path = dir.filePath("image.vxacd");
        if (damage == "empty")
            image.clear();
        else if (damage == "magic")
            image[0] = 'W';
        else if (damage == "version")
            image[12] = char(image[12] + 1);
        else if (damage == "payload")
            image[40] = char(image[40] ^ 0x01);
        else if (damage == "truncate")
            image.chop(1);
        else if (damage == "append")
            image.append('\0');
        // For "missing" the file is simply not written, so the path points at nothing.
        if (damage != "missing")
            QVERIFY(writeFile(path, image));

        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(bridge->upgradeFirmware(path.toUtf8().constData()), result);
        QVERIFY(listener.waitForLog(QStringLiteral("Error: Firmware image '%1' rejected: %2\r\n").arg(path, why)));
        QCOMPARE(probeState("K1").value("firmware").toObject().value("version").toString(), QStringLiteral("2.6.840"));
        // The two connects are the arrivals at the start. A removal and return would have made it
        // four, as they do in upgradeDemandedAtOpen().
        QCOMPARE(listener.connects().size(), 2); // no restart of the probe
        unsigned mv = 0;
        QCOMPARE(bridge->getVoltage(&mv, 0), int(VxBridgeOk)); // still open
    }

    void upgradeNeedsOpenDevice()
    {
        Listener listener;
        Bridge bridge(&listener);
        const QByteArray image = appFile("firmware/tarrik3.vxacd").toUtf8();
        // The refusals follow a fixed order: first the library must be initialized, then a device
        // must be open, and then the path is checked. The good image in the first two calls shows
        // that the state is what they fail on.
        QCOMPARE(bridge->upgradeFirmware(image.constData()), int(VxBridgeErrNotInitialized));
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->upgradeFirmware(image.constData()), int(VxBridgeErrNoDeviceOpen));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        QCOMPARE(bridge->upgradeFirmware(nullptr), int(VxBridgeErrInvalidArgument));
    }

    void probePulledDuringUpgrade()
    {
        // 600000 ms is ten minutes against a Deadline of ten seconds, so the upgrade can't finish
        // by itself during the test; it has to be ended by the removal.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"upgrade_ms": 600000})"), int(VxBridgeOk));
        Listener listener;
        Bridge bridge(&listener);
        QCOMPARE(bridge.init(), int(VxBridgeOk));
        QCOMPARE(bridge->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        const QByteArray image = appFile("firmware/tarrik3.vxacd").toUtf8();
        int result = 0;
        // upgradeFirmware() blocks until it is done, so it runs on a thread of its own while this
        // one pulls the probe. result is read only after join(), which makes the write visible
        // without a lock.
        std::thread writer([&] { result = bridge->upgradeFirmware(image.constData()); });
        // Waiting for this line makes sure that the removal hits a running upgrade and not the
        // moment before it. The outcome is kept and checked later, because leaving here would
        // destroy a thread that is still joinable, and that ends the program.
        const bool writing = listener.waitForLog("Info: Writing firmware 2.7.918 to 'Tarrik3-K1'\r\n");
        // Done even if the wait failed, since the removal is what lets the writer return and
        // join() complete.
        vxbsim_remove("K1");
        writer.join();
        QVERIFY(writing);
        QCOMPARE(result, int(VxBridgeErrDeviceNotFound));
        QVERIFY(listener.waitForLog("Error: Device 'Tarrik3-K1' left during the firmware upgrade\r\n"));
        QCOMPARE(probeState("K1").value("firmware").toObject().value("version").toString(), QStringLiteral("2.6.840"));
    }

    void journalRecordsCallsInOrder()
    {
        Listener listener;
        {
            Bridge bridge(&listener, VxBridgeLogWarn);
            // Results are ignored from here on because the journal is what is under test; it
            // records calls that fail just as it does those that succeed.
            bridge.init();
            bridge->setMode(1, true);
            bridge->setMode(3, false);
            bridge->openDevice("Tarrik3-K1");
            ask(bridge.get(), queryNamed("control", 7));
            ask(bridge.get(), queryNamed("monitor", 0), 128);
            ask(bridge.get(), queryNamed("jtag", 1));
            unsigned mv = 0;
            bridge->getVoltage(&mv, 0);
            bridge->setVoltage(3300, 0);
            bridge->setPower(true, 0);
            VxBridgeDevice** list = nullptr;
            bridge->getDeviceList(&list);
            bridge->freeDeviceList(list);
            // A path with quotes in it, to show that the journal escapes them, and one that
            // doesn't exist, so no upgrade takes place.
            bridge->upgradeFirmware("/no/such \"image\"");
            bridge->closeDevice();
            bridge->init(VxBridgeInterfaceVersion, nullptr);
        }
        // Compared after the inner scope has closed, so that the final release() is included.
        // Callbacks are written as "set", text queries with their id, buffer size and last
        // argument. The first init argument is VxBridgeInterfaceVersion, so changing that constant
        // means changing the 229 in these lines too.
        QCOMPARE(journalLines(), (QStringList{
                                     "createVxBridge()",
                                     "setConnectCallback(set)",
                                     "setLogCallback(set, 5)",
                                     "init(229, 0)",
                                     "setMode(1, true)",
                                     "setMode(3, false)",
                                     "openDevice(\"Tarrik3-K1\")",
                                     "getPowerControlParam(7, 4096, 0)",
                                     "getPowerMonitorParam(0, 128, 0)",
                                     "getJtagParam(1, 4096, 0)",
                                     "getVoltage(0)",
                                     "setVoltage(3300, 0)",
                                     "setPower(true, 0)",
                                     "getDeviceList()",
                                     "freeDeviceList()",
                                     "upgradeFirmware(\"/no/such \\\"image\\\"\")",
                                     "closeDevice()",
                                     "init(229, null)",
                                     "release()",
                                 }));
        vxbsim_clearJournal();
        QCOMPARE(vxbsim::journal(), std::string());
    }

    void logLinesFilteredByLevel()
    {
        // The single demand sits on the probe and not on a library object. Whichever object opens
        // first uses it up, so the quiet one must open before the chatty one to get
        // VxBridgeNeedUpgrade.
        QCOMPARE(vxbsim_updateProbe("K1", R"({"open_results": [-23]})"), int(VxBridgeOk));
        Listener warn;
        Listener debug;
        Bridge quiet(&warn, VxBridgeLogWarn);
        Bridge chatty(&debug, VxBridgeLogDebug);
        QCOMPARE(quiet.init(), int(VxBridgeOk));
        QCOMPARE(chatty.init(), int(VxBridgeOk));
        QCOMPARE(quiet->openDevice("Tarrik3-K1"), int(VxBridgeNeedUpgrade));
        QCOMPARE(chatty->openDevice("Tarrik3-K1"), int(VxBridgeOk));
        // Raw text goes out exactly as given: no line end is added.
        QCOMPARE(vxbsim_emitLog(VxBridgeLogInfo, "Info: no line end"), int(VxBridgeOk));
        QCOMPARE(vxbsim_emitLog(VxBridgeLogError, "Error: raw\r\n"), int(VxBridgeOk));
        QCOMPARE(vxbsim_waitDelivered(Deadline), int(VxBridgeOk));

        const QString upgrade = "Warn: Firmware of 'Tarrik3-K1' must be upgraded before the device can be used\r\n";
        // At warn level the quiet object hears its own warning and the raw error, but neither the
        // raw info line nor its own start-up and connect messages. Emitted raw lines go to both
        // objects, subject to their level.
        QCOMPARE(warn.logs(), (QStringList{upgrade, "Error: raw\r\n"}));
        const QStringList all = debug.logs();
        QVERIFY(all.contains("Info: VxBridge 3.1.0.42 initialized\r\n"));
        QVERIFY(all.contains("Info: Connected Tarrik3-K1\r\n"));
        QVERIFY(all.contains("Debug: Device 'Tarrik3-K1' opened\r\n"));
        QVERIFY(all.contains("Info: no line end"));
        QVERIFY(!all.contains(upgrade)); // each object hears its own calls
        // The form expected of a library line: a level word, perhaps one space, a colon, a space,
        // some text and "\r\n" at the end. The raw line without an end is left out of the check
        // because it is passed on as given.
        const QRegularExpression form("^(Debug|Info|Warn|Error)\\s?:\\s.+\\r\\n$");
        for (const QString& line : all) {
            if (line != QLatin1String("Info: no line end"))
                QVERIFY2(form.match(line).hasMatch(), qPrintable(line));
        }
    }

    void configurationFileErrors()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.json");
        // Valid JSON of the wrong shape, so the complaint is about the content. The message then
        // carries the file's path in front of the key.
        QVERIFY(writeFile(path, "{\"probes\": 3}"));
        QCOMPARE(vxbsim_loadConfigFile(path.toUtf8().constData()), int(VxBridgeErrInvalidArgument));
        QVERIFY(QString::fromStdString(vxbsim::lastError()).contains(path + ": probes: expected a list"));
        // A file that can't be read gets a different code from one that is read and refused, so a
        // caller can tell the two apart.
        QCOMPARE(vxbsim_loadConfigFile(dir.filePath("none.json").toUtf8().constData()), int(VxBridgeErrFileAccess));
    }
};

// Supplies a main() with a QCoreApplication, which appFile() needs for the executable's directory,
// and does without a GUI. The moc output is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstVxBridge)
#include "tst_vxbridge.moc"
