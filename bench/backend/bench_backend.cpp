// Benchmarks of the OpenOCD back end against the real OpenOCD with the
// stand-in scripts, driven through the back end's front object as the main
// window drives it:
//   connect  request to `backendConnected`, beside OpenOCD's own start to its
//            "Listening on port" line measured in the same connects;
//   routing  a program whose output is N progress and log lines: wall time
//            from the request to the status on the GUI thread, every line
//            delivered there as its own `logMessage` before it, and the CPU
//            time of the whole process, for N = 0, 50,000 and 200,000; beside
//            a bare reader of the same OpenOCD output that reads in batches
//            and only cuts it into lines (what OpenOCD delivers at most), on
//            a fresh connection and on one warmed by the small commands a
//            session sends first.
// The main thread waits on its event loop while the back end works, so the
// CPU figures are the back end's. Prints "name value" lines for
// bench/run-backend.

#include "backend/vxpoocdproxymodel.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Vexmor;
using Model::OperationStatus;
using Model::ProbeItem;
using VxpModel::VxpOocdProxyModel;

namespace {

QElapsedTimer g_clock;
std::atomic<qint64> g_spawn_ns{0};
std::atomic<qint64> g_listen_ns{0};

// The worker's own log lines mark when OpenOCD was started and when its
// "Listening" line arrived; nothing is printed.
void messageHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    if (msg.startsWith(QLatin1String("OpenOCD connection string: ")))
        g_spawn_ns = g_clock.nsecsElapsed();
    else if (msg.startsWith(QLatin1String("OpenOCD is now listening")))
        g_listen_ns = g_clock.nsecsElapsed();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double cpuMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// What a connection has received so far: data bytes and the segments that
// carried them, as the kernel counts them for the socket.
struct Received
{
    quint64 bytes = 0;
    quint64 segments = 0;
};

bool receivedOn(int fd, Received& out)
{
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_data_segs_in) + sizeof(info.tcpi_data_segs_in))
        return false;
    out.bytes = info.tcpi_bytes_received;
    out.segments = info.tcpi_data_segs_in;
    return true;
}

// The descriptor of this process's connection to the port on the loopback
// (the back end's telnet session), or -1.
int connectionTo(quint16 port)
{
    for (int fd = 0; fd < 4096; ++fd) {
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port && ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK)
            return fd;
    }
    return -1;
}

// Data bytes per segment over the measured programs; 0 when none came.
double segmentBytes(const Received& total)
{
    return total.segments == 0 ? 0 : double(total.bytes) / double(total.segments);
}

// Sleeps in the event loop until done() holds, waking for each event (every
// signal of the front is one) and once the time is up.
bool waitUntil(const std::function<bool()>& done, int ms = 60000)
{
    const QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QSharedPointer<ProbeItem> makeProbe()
{
    ProbeItem::Builder b;
    b.name = "Tarrik3-bench";
    b.serialNumber = "VX3-BENCH";
    b.productName = "Tarrik3";
    auto probe = QSharedPointer<ProbeItem>::create(b);
    Model::InterfaceDesc swd;
    swd.name = "SWD";
    swd.type = Model::InterfaceDesc::SWD;
    probe->addInterface(swd);
    probe->setParam(ProbeItem::Param::CurrentInterface, QStringLiteral("SWD"));
    probe->setCurrentTargetArch("Tolva 4");
    return probe;
}

// The front object as the main window holds it, and what its signals bring.
class BenchWindow : public QObject
{
public:
    explicit BenchWindow(Model::ProgrammerOptionsModel& options)
        : m_front(options)
    {
        connect(&m_front, &VxpOocdProxyModel::initialized, this, [this] { initialized = true; });
        connect(&m_front, &VxpOocdProxyModel::backendConnected, this, [this] {
            connected_ns = g_clock.nsecsElapsed();
            ++connects;
        });
        connect(&m_front, &VxpOocdProxyModel::backendDisconnected, this, [this] { ++disconnects; });
        connect(&m_front, &VxpOocdProxyModel::status, this, [this](OperationStatus s) {
            if (s == OperationStatus::Succeeded || s == OperationStatus::Failed) {
                finished_ns = g_clock.nsecsElapsed();
                last_status = s;
                ++finished;
            }
        });
        connect(&m_front, &VxpOocdProxyModel::logMessage, this, [this](const QString& line) {
            ++lines;
            // The flood's log lines count up from 0 in steps of 2 to 998 and
            // again; one missing or out of place shows here.
            if (line.startsWith(QLatin1String("Info : flash block "))) {
                const int block = line.midRef(19, line.indexOf(' ', 19) - 19).toInt();
                if (block != next_block)
                    ++out_of_order;
                next_block = (block + 2) % 1000;
            }
        });
        connect(&m_front, &VxpOocdProxyModel::progress, this, [this] { ++progress; });
    }

    bool initialize()
    {
        m_front.initialize();
        return waitUntil([this] { return initialized; });
    }
    bool connectOnce(const QSharedPointer<ProbeItem>& probe)
    {
        const int before = connects;
        m_front.connectToBackend(probe, QString());
        return waitUntil([&] { return connects > before; });
    }
    bool disconnectOnce()
    {
        const int before = disconnects;
        m_front.disconnectFromBackend();
        return waitUntil([&] { return disconnects > before; });
    }
    void program(const QString& image) { m_front.programDevice(image, 0); }

    bool initialized = false;
    qint64 connected_ns = 0;
    qint64 finished_ns = 0;
    int connects = 0;
    int disconnects = 0;
    int finished = 0;
    qint64 lines = 0;
    qint64 progress = 0;
    int next_block = 0;
    qint64 out_of_order = 0;
    OperationStatus last_status = OperationStatus::Started;

private:
    VxpOocdProxyModel m_front;
};

void report(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

bool benchConnect(BenchWindow& window, int runs)
{
    std::vector<double> total, oocd, tool;
    const auto probe = makeProbe();
    for (int i = 0; i < runs + 2; ++i) {
        g_spawn_ns = g_listen_ns = 0;
        const qint64 t0 = g_clock.nsecsElapsed();
        if (!window.connectOnce(probe) || !window.disconnectOnce())
            return false;
        if (i < 2)
            continue;  // warm-up: caches, the first configuration lookups
        const double all = (window.connected_ns - t0) / 1e6;
        const double own = (g_listen_ns - g_spawn_ns) / 1e6;
        total.push_back(all);
        oocd.push_back(own);
        tool.push_back(all - own);
    }
    report("connect_total_ms", median(total));
    report("connect_oocd_listen_ms", median(oocd));
    report("connect_tool_ms", median(tool));
    return true;
}

struct Routing
{
    double wall_ms = 0;
    double cpu_ms = 0;  // the whole process: worker and GUI thread
    double segment_bytes = 0;
};

bool benchRouting(BenchWindow& window, quint16 telnet_port, const QString& image, int flood, int runs, Routing& out)
{
    qputenv("VXP_SIM_FLOOD_LINES", QByteArray::number(flood));
    if (!window.connectOnce(makeProbe()))
        return false;
    const int session = connectionTo(telnet_port);
    if (session < 0) {
        std::fprintf(stderr, "routing: no connection of the back end to port %u\n", unsigned(telnet_port));
        return false;
    }
    Received measured;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs + 1; ++i) {
        const int before = window.finished;
        const qint64 lines_before = window.lines;
        window.next_block = 0;
        window.out_of_order = 0;
        Received before_run, after_run;
        const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const qint64 t0 = g_clock.nsecsElapsed();
        receivedOn(session, before_run);
        window.program(image);
        if (!waitUntil([&] { return window.finished > before; }) || window.last_status != OperationStatus::Succeeded)
            return false;
        receivedOn(session, after_run);
        const double cpu1 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        if (window.lines - lines_before < flood || window.out_of_order != 0) {
            std::fprintf(stderr, "routing lost or reordered lines: %lld of %d, %lld out of order\n",
                         static_cast<long long>(window.lines - lines_before), flood,
                         static_cast<long long>(window.out_of_order));
            return false;
        }
        if (i == 0)
            continue;
        wall.push_back((window.finished_ns - t0) / 1e6);
        cpu.push_back(cpu1 - cpu0);
        measured.bytes += after_run.bytes - before_run.bytes;
        measured.segments += after_run.segments - before_run.segments;
    }
    out.wall_ms = median(wall);
    out.cpu_ms = median(cpu);
    out.segment_bytes = segmentBytes(measured);
    return window.disconnectOnce();
}

struct RawRun
{
    double wall_ms = 0;
    double cpu_ms = 0;
    qint64 lines = 0;
    qint64 bytes = 0;
    double segment_bytes = 0;
};

// A bare telnet client on the same OpenOCD output, on this thread: blocking
// reads into a large buffer with a 1 ms pause between them, so that
// OpenOCD's many small writes gather and one read takes them together; the
// data is cut at carriage returns and counted, nothing else.
//
// OpenOCD writes each line as two small writes on a socket without Nagle's
// delay. Whether they gather into large segments or leave one small segment
// each depends on what the connection has been through: on one that has
// only carried init_target and then the program, they gather; on one that
// has had small commands with pauses between them, as every session has
// (the LED, the voltage, the part number, at the pace of the power monitor
// and of the user), they leave one by one, which caps OpenOCD's own speed.
// A warmed reader goes through that first, and measures what OpenOCD
// delivers on such a session. Both count the segments their data came in.
constexpr unsigned SessionPauseMs = 300;

bool benchRawReader(const QString& image, int flood, int runs, bool warm, RawRun& out)
{
    qputenv("VXP_SIM_FLOOD_LINES", QByteArray::number(flood));
    const QString app = QCoreApplication::applicationDirPath();
    const quint16 port = freePort();
    QProcess oocd;
    oocd.setStandardOutputFile(QProcess::nullDevice());
    oocd.setStandardErrorFile(QProcess::nullDevice());
    oocd.start(app + "/./openocd/bin/openocd",
               {"-s", app + "/./scripts", "-c", QString("set APP_PATH \"%1\"").arg(app), "-c",
                "set OOCD_REL_PATH \"./openocd\"", "-f", "vxp_dirs.cfg", "-c", "set RESETTYPE \"\"", "-c",
                QString("telnet_port %1").arg(port), "-c", "tcl_port disabled", "-c", "gdb_port disabled", "-f",
                "interface/vxp_tarrik3.cfg", "-d2"});
    if (!oocd.waitForStarted())
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = -1;
    QElapsedTimer wait;
    wait.start();
    while (fd < 0 && wait.elapsed() < 10000) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            ::close(fd);
            fd = -1;
            QThread::msleep(20);
        }
    }
    if (fd < 0) {
        std::fprintf(stderr, "bare reader: no connection to OpenOCD on port %u\n", unsigned(port));
        return false;
    }
    // A read that brings nothing for this long ends the run: OpenOCD has
    // stopped answering, and the reader says so rather than wait for ever.
    const timeval read_bound{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read_bound, sizeof(read_bound));
    std::vector<char> chunk(1 << 20);
    QByteArray buf;
    int pos = 0;
    qint64 bytes = 0;
    const auto until = [&](const QByteArray& marker) {
        qint64 lines = 0;
        for (;;) {
            int cr;
            while ((cr = buf.indexOf('\r', pos)) >= 0) {
                const bool hit = QByteArray::fromRawData(buf.constData() + pos, cr - pos).contains(marker);
                pos = cr + 1;
                ++lines;
                if (hit)
                    return lines;
            }
            buf.remove(0, pos);
            pos = 0;
            ::usleep(1000);
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                return qint64(-1);
            bytes += n;
            buf.append(chunk.data(), int(n));
        }
    };
    // Reads until the command's echo has come and OpenOCD prompts after it:
    // the command has run and all it printed has arrived.
    const auto answered = [&](const QByteArray& cmd) {
        bool echoed = false;
        for (;;) {
            int cr;
            while ((cr = buf.indexOf('\r', pos)) >= 0) {
                echoed = echoed || QByteArray::fromRawData(buf.constData() + pos, cr - pos).contains(cmd);
                pos = cr + 1;
            }
            int rest = pos;
            while (rest < buf.size() && buf.at(rest) == '\n')
                ++rest;
            if (echoed && buf.size() - rest == 2 && buf.at(rest) == '>' && buf.at(rest + 1) == ' ')
                return true;
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                return false;
            buf.append(chunk.data(), int(n));
        }
    };
    const auto send = [fd](const QByteArray& cmd) { return ::send(fd, cmd.constData(), size_t(cmd.size()), 0) == cmd.size(); };
    bool ok = send("init_target\n") && until("vxp status:") >= 0;
    if (!ok)
        std::fprintf(stderr, "bare reader: no answer to init_target\n");
    if (ok && warm) {
        // A pause before each command and before the first program, shorter
        // than any a user or the power monitor makes.
        for (const char* cmd : {"vxp_led_control 0", "vxp_get_voltage", "vxp_get_mpn"}) {
            QThread::msleep(SessionPauseMs);
            ok = send(QByteArray(cmd) + '\n') && answered(cmd);
            if (!ok) {
                std::fprintf(stderr, "bare reader: no answer to %s\n", cmd);
                break;
            }
        }
        QThread::msleep(SessionPauseMs);
    }
    Received measured;
    std::vector<double> times, cpu;
    for (int i = 0; ok && i < runs + 1; ++i) {
        bytes = 0;
        Received before_run, after_run;
        receivedOn(fd, before_run);
        const double cpu0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer t;
        t.start();
        const qint64 lines = send(QString("program_device \"%1\" \"0\"\n").arg(image).toUtf8()) ? until("vxp status:") : -1;
        receivedOn(fd, after_run);
        ok = lines >= flood;
        if (!ok)
            std::fprintf(stderr, "bare reader: %lld of %d lines before the program's status\n",
                         static_cast<long long>(lines), flood);
        if (i > 0) {
            times.push_back(t.nsecsElapsed() / 1e6);
            cpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpu0);
            measured.bytes += after_run.bytes - before_run.bytes;
            measured.segments += after_run.segments - before_run.segments;
        }
        out.lines = lines;
        out.bytes = bytes;
    }
    out.wall_ms = median(times);
    out.cpu_ms = median(cpu);
    out.segment_bytes = segmentBytes(measured);
    send("shutdown\n");
    ::close(fd);
    oocd.waitForFinished();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    g_clock.start();
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(messageHandler);
    Model::VxpDeviceConfig::instance()->initialize();
    // No pacing: what is measured is the tool and OpenOCD, not the simulation.
    qputenv("VXP_SIM_INIT_MS", "0");
    qputenv("VXP_SIM_STEP_MS", "0");
    qputenv("VXP_SIM_STEPS", "1");

    const QString image = QDir::tempPath() + "/bench.bin";
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(256, '\x5a')) != 256)
            return 1;
    }

    Model::ProgrammerOptionsModel options;
    const quint16 telnet_port = freePort();
    options.options[Model::ProgrammerOptionsModel::TelnetPortOption] = uint(telnet_port);
    options.writeSettings();
    BenchWindow window(options);
    if (!window.initialize()) {
        std::fprintf(stderr, "the back end did not initialise\n");
        return 1;
    }

    const int runs = argc > 1 ? QString(argv[1]).toInt() : 15;
    if (!benchConnect(window, runs)) {
        std::fprintf(stderr, "connect benchmark failed\n");
        return 1;
    }
    // How OpenOCD's small writes leave depends on what the connection has
    // carried before (see benchRawReader): each round measures the back end,
    // the bare reader on a fresh connection and the bare reader on a warmed
    // one, each on a connection of its own, one after the other, and the
    // figures are the medians over the rounds.
    const int rounds = 7;
    const int floods[3] = {0, 50000, 200000};
    const char* names[3] = {"0", "50k", "200k"};
    const auto print_raw = [](const char* kind, const char* name, const std::vector<double>& wall,
                              const std::vector<double>& cpu, const std::vector<double>& segment, const RawRun& last) {
        std::printf("%s_%s_wall_ms %.3f\n%s_%s_cpu_ms %.3f\n%s_%s_segment_bytes %.1f\n%s_%s_lines %lld\n"
                    "%s_%s_bytes %lld\n",
                    kind, name, median(wall), kind, name, median(cpu), kind, name, median(segment), kind, name,
                    static_cast<long long>(last.lines), kind, name, static_cast<long long>(last.bytes));
    };
    for (int i = 0; i < 3; ++i) {
        std::vector<double> wall, cpu, segment, raw_wall, raw_cpu, raw_segment, warm_wall, warm_cpu, warm_segment;
        RawRun raw, warm;
        for (int round = 0; round < rounds; ++round) {
            Routing r;
            if (!benchRouting(window, telnet_port, image, floods[i], 2, r)) {
                std::fprintf(stderr, "routing benchmark failed\n");
                return 1;
            }
            if (!benchRawReader(image, floods[i], 2, false, raw) || !benchRawReader(image, floods[i], 2, true, warm)) {
                std::fprintf(stderr, "bare reader benchmark failed\n");
                return 1;
            }
            wall.push_back(r.wall_ms);
            cpu.push_back(r.cpu_ms);
            segment.push_back(r.segment_bytes);
            raw_wall.push_back(raw.wall_ms);
            raw_cpu.push_back(raw.cpu_ms);
            raw_segment.push_back(raw.segment_bytes);
            warm_wall.push_back(warm.wall_ms);
            warm_cpu.push_back(warm.cpu_ms);
            warm_segment.push_back(warm.segment_bytes);
        }
        std::printf("routing_%s_wall_ms %.3f\nrouting_%s_cpu_ms %.3f\nrouting_%s_segment_bytes %.1f\n", names[i],
                    median(wall), names[i], median(cpu), names[i], median(segment));
        print_raw("raw", names[i], raw_wall, raw_cpu, raw_segment, raw);
        print_raw("warm", names[i], warm_wall, warm_cpu, warm_segment, warm);
        std::fflush(stdout);
    }
    std::printf("rounds %d\n", rounds);
    return 0;
}
