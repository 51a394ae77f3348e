// Benchmarks of the OpenOCD back end against the real OpenOCD with the
// stand-in scripts, driven as the front object drives the worker:
//   connect  request to `connected`, beside OpenOCD's own start to its
//            "Listening on port" line measured in the same connects;
//   routing  a program whose output is N progress and log lines: wall time
//            to the status and the worker thread's CPU time, for N = 0,
//            50,000 and 200,000, beside a bare socket reader that only cuts
//            the same output into lines (what OpenOCD delivers at most).
// Prints "name value" lines for bench/run-backend.

#include "backend/oocdproxyworker.h"
#include "model/interfacedesc.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxmodelmetatypes.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Vexmor;
using Model::OperationStatus;
using Model::ProbeItem;
using VxpModel::OocdProxyWorker;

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

bool waitUntil(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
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

class BenchFront : public QObject
{
    Q_OBJECT

public:
    explicit BenchFront(Model::ProgrammerOptionsModel& options)
        : m_worker(new OocdProxyWorker(options))
    {
        m_worker->moveToThread(&m_thread);
        connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        connect(this, &BenchFront::connectMsg, m_worker, &OocdProxyWorker::connectToOpenOcd);
        connect(this, &BenchFront::disconnectMsg, m_worker, &OocdProxyWorker::disconnectFromOpenOcd);
        connect(this, &BenchFront::programMsg, m_worker, &OocdProxyWorker::programDevice);
        connect(m_worker, &OocdProxyWorker::connected, this, [this] {
            connected_ns = g_clock.nsecsElapsed();
            ++connects;
        });
        connect(m_worker, &OocdProxyWorker::disconnected, this, [this] { ++disconnects; });
        connect(m_worker, &OocdProxyWorker::status, this, [this](OperationStatus s) {
            if (s == OperationStatus::Succeeded || s == OperationStatus::Failed) {
                finished_ns = g_clock.nsecsElapsed();
                last_status = s;
                ++finished;
            }
        });
        connect(m_worker, &OocdProxyWorker::oocdLogMessage, this, [this] { ++lines; });
        connect(m_worker, &OocdProxyWorker::progress, this, [this] { ++progress; });
        m_thread.start();
    }
    ~BenchFront() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    // The worker thread's CPU time so far, read on that thread.
    double workerCpuMs()
    {
        double ms = 0;
        QMetaObject::invokeMethod(
            m_worker,
            [&ms] {
                timespec ts{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
                ms = ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
            },
            Qt::BlockingQueuedConnection);
        return ms;
    }

    bool connectOnce(const QSharedPointer<ProbeItem>& probe)
    {
        const int before = connects;
        emit connectMsg(probe, QString());
        return waitUntil([&] { return connects > before; });
    }
    bool disconnectOnce()
    {
        const int before = disconnects;
        emit disconnectMsg();
        return waitUntil([&] { return disconnects > before; });
    }

    qint64 connected_ns = 0;
    qint64 finished_ns = 0;
    int connects = 0;
    int disconnects = 0;
    int finished = 0;
    qint64 lines = 0;
    qint64 progress = 0;
    OperationStatus last_status = OperationStatus::Started;

signals:
    void connectMsg(QSharedPointer<Vexmor::Model::ProbeItem> probe_p, QString data_file);
    void disconnectMsg();
    void programMsg(QString pgm_file, qlonglong offset);

private:
    QThread m_thread;
    OocdProxyWorker* m_worker;
};

void report(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

bool benchConnect(BenchFront& front, int runs)
{
    std::vector<double> total, oocd, tool;
    const auto probe = makeProbe();
    for (int i = 0; i < runs + 2; ++i) {
        g_spawn_ns = g_listen_ns = 0;
        const qint64 t0 = g_clock.nsecsElapsed();
        if (!front.connectOnce(probe) || !front.disconnectOnce())
            return false;
        if (i < 2)
            continue;  // warm-up: caches, the first configuration lookups
        const double all = (front.connected_ns - t0) / 1e6;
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
    double cpu_ms = 0;
};

bool benchRouting(BenchFront& front, const QString& image, int flood, int runs, Routing& out)
{
    qputenv("VXP_SIM_FLOOD_LINES", QByteArray::number(flood));
    if (!front.connectOnce(makeProbe()))
        return false;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs + 1; ++i) {
        const int before = front.finished;
        const qint64 lines_before = front.lines;
        const double cpu0 = front.workerCpuMs();
        const qint64 t0 = g_clock.nsecsElapsed();
        emit front.programMsg(image, 0);
        if (!waitUntil([&] { return front.finished > before; }) || front.last_status != OperationStatus::Succeeded)
            return false;
        const double cpu1 = front.workerCpuMs();
        if (front.lines - lines_before < flood)
            return false;
        if (i == 0)
            continue;
        wall.push_back((front.finished_ns - t0) / 1e6);
        cpu.push_back(cpu1 - cpu0);
    }
    out.wall_ms = median(wall);
    out.cpu_ms = median(cpu);
    return front.disconnectOnce();
}

// A bare telnet client on the same OpenOCD output: blocking reads into a
// large buffer, cut at carriage returns and counted, nothing else. Reading
// as soon as data arrives (as the worker does) takes OpenOCD's many small
// segments one by one; pausing between reads lets them gather, which is
// about what OpenOCD can deliver at most.
bool benchRawReader(const QString& image, int flood, int runs, int pause_us, double& ms)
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
    if (fd < 0)
        return false;
    std::vector<char> chunk(1 << 20);
    QByteArray buf;
    int pos = 0;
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
            if (pause_us > 0)
                ::usleep(useconds_t(pause_us));
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                return qint64(-1);
            buf.append(chunk.data(), int(n));
        }
    };
    const auto send = [fd](const QByteArray& cmd) { return ::send(fd, cmd.constData(), size_t(cmd.size()), 0) == cmd.size(); };
    bool ok = send("init_target\n") && until("vxp status:") >= 0;
    std::vector<double> times;
    for (int i = 0; ok && i < runs + 1; ++i) {
        QElapsedTimer t;
        t.start();
        ok = send(QString("program_device \"%1\" \"0\"\n").arg(image).toUtf8()) && until("vxp status:") >= flood;
        if (i > 0)
            times.push_back(t.nsecsElapsed() / 1e6);
    }
    ms = median(times);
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
    Model::registerModelMetaTypes();
    qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");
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
    options.options[Model::ProgrammerOptionsModel::TelnetPortOption] = uint(freePort());
    options.writeSettings();
    BenchFront front(options);

    const int runs = argc > 1 ? QString(argv[1]).toInt() : 15;
    if (!benchConnect(front, runs)) {
        std::fprintf(stderr, "connect benchmark failed\n");
        return 1;
    }
    Routing r0, r50, r200;
    if (!benchRouting(front, image, 0, 5, r0) || !benchRouting(front, image, 50000, 5, r50) ||
        !benchRouting(front, image, 200000, 5, r200)) {
        std::fprintf(stderr, "routing benchmark failed\n");
        return 1;
    }
    report("routing_0_wall_ms", r0.wall_ms);
    report("routing_50k_wall_ms", r50.wall_ms);
    report("routing_200k_wall_ms", r200.wall_ms);
    report("routing_0_cpu_ms", r0.cpu_ms);
    report("routing_50k_cpu_ms", r50.cpu_ms);
    report("routing_200k_cpu_ms", r200.cpu_ms);

    for (const int pause_us : {0, 1000}) {
        double raw[3] = {0, 0, 0};
        const int floods[3] = {0, 50000, 200000};
        for (int i = 0; i < 3; ++i) {
            if (!benchRawReader(image, floods[i], 5, pause_us, raw[i])) {
                std::fprintf(stderr, "raw reader benchmark failed\n");
                return 1;
            }
        }
        const char* kind = pause_us ? "batched" : "eager";
        std::printf("raw_%s_0_wall_ms %.3f\nraw_%s_50k_wall_ms %.3f\nraw_%s_200k_wall_ms %.3f\n", kind, raw[0], kind,
                    raw[1], kind, raw[2]);
    }
    return 0;
}

#include "bench_backend.moc"
