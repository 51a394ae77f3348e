// Benchmarks of the main window over the real OpenOCD and the stand-in
// scripts, on a simulated probe, the window built as main() builds it:
//   stalls <image>           a 10 ms timer on the GUI thread while the window
//                            programs, verifies and reads the image, beside the
//                            same timer while the window sits connected and idle;
//   cycle-window <image> <n> the Program click to the Success status, n times;
//   cycle-backend <image> <n> the same program through the back end's front
//                            object alone (no window), n times;
//   soak <image> <n> <clear-every> <warm-up>
//                            connect, program, verify and disconnect through
//                            the window, n times after the warm-up cycles,
//                            the log view cleared every clear-every cycles
//                            (0: kept); the resident size, the heap and Qt's
//                            pixmap cache after each cycle.
// Prints "name value" lines for bench/run-window and bench/run-soak. Run from the installation
// tree (the build's app folder), with the simulated device's banks given by
// VXP_SIM_BANKS so that the image fits.

// Qt declares the pixmap cache's total only for its own tests, and exports it
// all the same; the declaration must come before any header includes it.
#define Q_TEST_QPIXMAPCACHE
#include <QPixmapCache>

#include "bench/residentsize.h"
#include "backend/vxpoocdproxymodel.h"
#include "bridge/vxbridgemodel.h"
#include "gui/mainwindow.h"
#include "gui/vxapplicationutils.h"
#include "gui/vxlogtextedit.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxpdeviceconfig.h"
#include "model/vxcontroller.h"

#include "vxbridgesim.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QTcpServer>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Vexmor;
using Model::OperationStatus;
using Model::ProbeItem;
using Model::StatusType;
using VxpGui::MainWindow;

namespace {

const char* const ProbeName = "Tarrik3-BENCH01";
const int Deadline = 300000;
const int TickMs = 10;

QElapsedTimer g_clock;

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

bool waitUntil(const std::function<bool()>& done, int timeout = Deadline)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void idleFor(int milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

bool plugProbe()
{
    const QByteArray bus = QByteArray(R"({"probes": [{ "name": ")") + ProbeName + R"(", "serial": ")" + ProbeName +
                           R"(", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101", "usb_location": "1-1",
        "firmware": { "version": "2.7.918" }, "interfaces": ["swd", "jtag", "power_control", "power_monitor"],
        "swd": { "clocks": [100, 400, 1000], "reset_types": "hardware,software" },
        "jtag": { "clocks": [100, 400], "reset_types": "hardware" },
        "power_monitor": { "can_measure": true, "voltage_mv": 3300 },
        "power_control": { "voltage_control": true, "continuous": false, "min_mv": 1800, "max_mv": 5000,
                           "discrete_mv": [1800, 2500, 3300, 5000] } }]})";
    return vxbsim_loadConfig(bus.constData()) == VxBridgeOk;
}

// A telnet port that is free now, so that a test's or another benchmark's
// OpenOCD on the machine does not hold the one the window starts OpenOCD on.
void usePrivateTelnetPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    using Options = Model::ProgrammerOptionsModel;
    QSettings().setValue(Options::SettingsGroup + QLatin1Char('/') + Options::TelnetPortKey, int(server.serverPort()));
}

// The 10 ms timer: how late each timeout came after the one before.
class TickRecorder
{
public:
    TickRecorder()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = g_clock.nsecsElapsed();
            if (m_last)
                m_late.push_back(std::max<qint64>(0, now - m_last - qint64(TickMs) * 1000000));
            m_last = now;
        });
    }
    void start()
    {
        m_late.clear();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    void print(const char* prefix) const
    {
        std::vector<qint64> v = m_late;
        std::sort(v.begin(), v.end());
        const auto at = [&v](double q) { return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * v.size()))]; };
        std::printf("%s_ticks %zu\n", prefix, v.size());
        std::printf("%s_max_late_ms %.2f\n", prefix, ms(v.empty() ? 0 : v.back()));
        std::printf("%s_p99_late_ms %.2f\n", prefix, ms(at(0.99)));
        std::printf("%s_p50_late_ms %.2f\n", prefix, ms(at(0.50)));
    }

private:
    QTimer m_timer;
    std::vector<qint64> m_late;
    qint64 m_last = 0;
};

// The program's objects as main() makes them, the window shown and active,
// the bench probe selected and the image open; Connect ready.
class Program
{
public:
    explicit Program(const QString& image)
        : backend(QSharedPointer<VxpModel::VxpOocdProxyModel>::create(options))
        , bridge(QSharedPointer<VxBridgeModel::VxBridgeModel>::create())
        , window(new MainWindow(backend.staticCast<VxpModel::IVxpModelApi>(), bridge, options, controller))
        , m_image(image)
    {
        window->setFileDialogRunner([this](QFileDialog& dialog) {
            dialog.selectFile(m_next_file);
            return int(QDialog::Accepted);
        });
        QObject::connect(backend.data(), &VxpModel::IVxpModelApi::status,
                         [this](OperationStatus s) { last_status = s; });
        QObject::connect(window.get(), &MainWindow::statusMessage, [this](StatusType type) {
            if (type == StatusType::Success && !success_ns)
                success_ns = g_clock.nsecsElapsed();
            if (type == StatusType::Error)
                failed = true;
        });
    }
    ~Program()
    {
        window.reset();
        bridge.reset();
        backend.reset();
    }

    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }

    bool ready()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        window->activateWindow();
        if (!waitUntil([this] { return QApplication::activeWindow() == window.get(); }, 30000))
            return false;
        auto* combo = window->findChild<QComboBox*>(QStringLiteral("m_probe_combo_p"));
        if (!waitUntil([combo] { return combo->findText(QLatin1String(ProbeName)) >= 0; }))
            return false;
        combo->setCurrentIndex(combo->findText(QLatin1String(ProbeName)));
        emit combo->textActivated(combo->currentText());
        if (!waitUntil([this] { return action("m_action_connect_p")->isEnabled(); }))
            return false;
        m_next_file = m_image;
        action("m_action_open_p")->trigger();
        return true;
    }

    // Presses Connect and waits for the session, or for the failure that ends the wait.
    bool connect()
    {
        failed = false;
        action("m_action_connect_p")->trigger();
        const auto connected = [this] {
            return window->getUIState() == MainWindow::State::Connected && action("m_action_program_p")->isEnabled();
        };
        if (!waitUntil([this, &connected] { return connected() || failed; }) || !connected()) {
            std::fprintf(stderr, "bench_window: the connect failed (status \"%s\")\n",
                         qPrintable(window->findChild<QLabel*>(QStringLiteral("VxStatusLabel"))->text()));
            return false;
        }
        return true;
    }

    // Presses Disconnect and waits until Connect may be pressed again.
    bool disconnect()
    {
        action("m_action_connect_p")->trigger();
        return waitUntil([this] {
            return window->getUIState() == MainWindow::State::NotConnected &&
                   action("m_action_connect_p")->isEnabled();
        });
    }

    // Presses the action's button and waits for the operation's outcome.
    bool run(const char* name, const QString& file = QString())
    {
        m_next_file = file;
        last_status = OperationStatus::Started;
        success_ns = 0;
        action(name)->trigger();
        const bool ended = waitUntil([this] {
            return (last_status == OperationStatus::Succeeded || last_status == OperationStatus::Failed) &&
                   window->getUIState() == MainWindow::State::Connected;
        });
        return ended && last_status == OperationStatus::Succeeded;
    }

    Model::VxController controller;
    Model::ProgrammerOptionsModel options;
    QSharedPointer<VxpModel::VxpOocdProxyModel> backend;
    QSharedPointer<VxBridgeModel::VxBridgeModel> bridge;
    std::unique_ptr<MainWindow> window;
    OperationStatus last_status = OperationStatus::Started;
    qint64 success_ns = 0;
    bool failed = false;

private:
    QString m_image;
    QString m_next_file;
};

int stalls(const QString& image)
{
    Program p(image);
    if (!p.ready() || !p.connect())
        return 2;
    TickRecorder ticks;
    // Idle first: connected, the power monitor polling, nothing else.
    idleFor(1000);
    ticks.start();
    idleFor(15000);
    ticks.stop();
    ticks.print("idle");

    const QString readBack = QFileInfo(image).absolutePath() + QStringLiteral("/readback.hex");
    QFile::remove(readBack);
    ticks.start();
    const qint64 t0 = g_clock.nsecsElapsed();
    const bool programmed = p.run("m_action_program_p");
    const qint64 t1 = g_clock.nsecsElapsed();
    const bool verified = programmed && p.run("m_action_verify_p");
    const qint64 t2 = g_clock.nsecsElapsed();
    const bool read = verified && p.run("m_action_read_p", readBack);
    const qint64 t3 = g_clock.nsecsElapsed();
    ticks.stop();
    if (!read) {
        std::fprintf(stderr, "bench_window: the program, verify or read failed\n");
        return 3;
    }
    ticks.print("busy");
    std::printf("busy_program_ms %.0f\nbusy_verify_ms %.0f\nbusy_read_ms %.0f\n", ms(t1 - t0), ms(t2 - t1),
                ms(t3 - t2));
    std::printf("readback_bytes %lld\n", QFileInfo(readBack).size());
    QFile::remove(readBack);
    return 0;
}

int cycleWindow(const QString& image, int runs)
{
    Program p(image);
    if (!p.ready() || !p.connect())
        return 2;
    for (int i = 0; i < runs; ++i) {
        idleFor(500);
        const qint64 t0 = g_clock.nsecsElapsed();
        if (!p.run("m_action_program_p") || !p.success_ns)
            return 3;
        std::printf("cycle_ms %.1f\n", ms(p.success_ns - t0));
        std::fflush(stdout);
    }
    return 0;
}

// The least-squares slope of the samples, per cycle.
double slope(const std::vector<double>& y)
{
    const double n = double(y.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        sx += double(i);
        sy += y[i];
        sxx += double(i) * double(i);
        sxy += double(i) * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

int soak(const QString& image, int cycles, int clear_every, int warm_up)
{
    Program p(image);
    if (!p.ready())
        return 2;
    VxpGui::VxLogTextEdit* log = p.window->logTextView();
    QAction* clear = log->findChild<QAction*>(QStringLiteral("m_action_clear_log_p"));
    const auto cycle = [&p] {
        return p.connect() && p.run("m_action_program_p") && p.run("m_action_verify_p") && p.disconnect();
    };
    for (int i = 0; i < warm_up; ++i) {
        if (!cycle())
            return 3;
    }
    // Both runs start from an empty log.
    clear->trigger();
    QCoreApplication::processEvents();
    vxbsim_clearJournal();
    std::vector<double> heap{double(heapInUse())};
    std::vector<double> rss{residentBytes()};
    // Qt's pixmap cache, in MiB rounded up (as Qt counts it).
    std::vector<int> pixmaps{QPixmapCache::totalUsed()};
    // What the cycles added to the log, whether it was cleared since or not.
    qint64 log_chars = 0;
    qint64 log_lines = 0;
    const auto chars = [log] { return qint64(log->document()->characterCount()); };
    const auto lines = [log] { return qint64(log->document()->blockCount()); };
    for (int i = 1; i <= cycles; ++i) {
        const qint64 chars0 = chars();
        const qint64 lines0 = lines();
        if (!cycle()) {
            std::fprintf(stderr, "bench_window: cycle %d failed\n", i);
            return 3;
        }
        log_chars += chars() - chars0;
        log_lines += lines() - lines0;
        if (clear_every > 0 && i % clear_every == 0)
            clear->trigger();
        // The simulated probe library's call journal is the stand-in's, not
        // the window's: up to its limit it would grow with every cycle.
        vxbsim_clearJournal();
        QCoreApplication::processEvents();
        heap.push_back(double(heapInUse()));
        rss.push_back(residentBytes());
        pixmaps.push_back(QPixmapCache::totalUsed());
    }
    std::printf("soak_cycles %d\nsoak_warm_up %d\nsoak_clear_every %d\n", cycles, warm_up, clear_every);
    std::printf("log_chars %lld\nlog_lines %lld\n", log_chars, log_lines);
    std::printf("heap_start %.0f\nheap_end %.0f\nrss_start %.0f\nrss_end %.0f\n", heap.front(), heap.back(),
                rss.front(), rss.back());
    std::printf("heap_slope %.1f\nrss_slope %.1f\n", slope(heap), slope(rss));
    std::printf("pixmap_cache_mib_start %d\npixmap_cache_mib_end %d\n", pixmaps.front(), pixmaps.back());
    if (clear_every == 0) {
        // What the log view held, freed by the Clear its menu offers.
        const double before = double(heapInUse());
        const qint64 held = lines() - 1;
        clear->trigger();
        QCoreApplication::processEvents();
        std::printf("log_held_bytes %.0f\nlog_held_lines %lld\n", before - double(heapInUse()), held);
    }
    return 0;
}

int cycleBackend(const QString& image, int runs)
{
    // What the window does for the back end before its first probe: the
    // device configuration, then each probe's settings and targets.
    Model::VxpDeviceConfig::instance()->initialize();
    Model::ProgrammerOptionsModel options;
    auto backend = QSharedPointer<VxpModel::VxpOocdProxyModel>::create(options);
    auto bridge = QSharedPointer<VxBridgeModel::VxBridgeModel>::create();
    // The probe as the bridge reports it to the window, on the window's
    // default interface and platform.
    QSharedPointer<ProbeItem> probe;
    QObject::connect(bridge.data(), &VxBridgeModel::VxBridgeModel::deviceConnected, [&probe](const ProbeItem& item) {
        if (item.name == QLatin1String(ProbeName)) {
            probe = item.clone();
            probe->readFromAppSettings();
        }
    });
    bridge->initVxBridgeLibrary();
    if (!waitUntil([&probe] { return !probe.isNull(); }))
        return 2;
    probe->setParam(ProbeItem::Param::CurrentInterface, QStringLiteral("SWD"));
    probe->setCurrentTargetArch(QStringLiteral("Tolva 4"));

    bool connected = false;
    OperationStatus last = OperationStatus::Started;
    qint64 done_ns = 0;
    QObject::connect(backend.data(), &VxpModel::IVxpModelApi::backendConnected, [&connected] { connected = true; });
    QObject::connect(backend.data(), &VxpModel::IVxpModelApi::status, [&last, &done_ns](OperationStatus s) {
        if (s == OperationStatus::Succeeded || s == OperationStatus::Failed) {
            last = s;
            done_ns = g_clock.nsecsElapsed();
        }
    });
    backend->initialize();
    backend->connectToBackend(probe, image);
    if (!waitUntil([&connected] { return connected; }))
        return 2;
    for (int i = 0; i < runs; ++i) {
        idleFor(500);
        done_ns = 0;
        last = OperationStatus::Started;
        const qint64 t0 = g_clock.nsecsElapsed();
        backend->programDevice(image, 0);
        if (!waitUntil([&done_ns] { return done_ns != 0; }) || last != OperationStatus::Succeeded)
            return 3;
        std::printf("cycle_ms %.1f\n", ms(done_ns - t0));
        std::fflush(stdout);
    }
    bool gone = false;
    QObject::connect(backend.data(), &VxpModel::IVxpModelApi::backendDisconnected, [&gone] { gone = true; });
    backend->disconnectFromBackend();
    return waitUntil([&gone] { return gone; }, 60000) ? 0 : 4;
}

} // namespace

int main(int argc, char** argv)
{
    VxpGui::VxApplicationUtils::initApplicationInfo(QStringLiteral("Vexmor Programmer"), 4, 2, 0, 999);
    QApplication app(argc, argv);
    g_clock.start();
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s stalls|cycle-window|cycle-backend|soak <image> [runs] [clear-every] [warm-up]\n",
                     argv[0]);
        return 1;
    }
    usePrivateTelnetPort();
    if (!plugProbe()) {
        std::fprintf(stderr, "bench_window: the simulated bus was refused\n");
        return 1;
    }
    const QString mode = args.at(1);
    const QString image = QFileInfo(args.at(2)).absoluteFilePath();
    const int runs = args.size() > 3 ? args.at(3).toInt() : 3;
    if (mode == QLatin1String("stalls"))
        return stalls(image);
    if (mode == QLatin1String("cycle-window"))
        return cycleWindow(image, runs);
    if (mode == QLatin1String("cycle-backend"))
        return cycleBackend(image, runs);
    if (mode == QLatin1String("soak"))
        return soak(image, runs, args.value(4, QStringLiteral("25")).toInt(),
                    args.value(5, QStringLiteral("10")).toInt());
    std::fprintf(stderr, "bench_window: unknown mode %s\n", argv[1]);
    return 1;
}
