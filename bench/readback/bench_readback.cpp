// Benchmarks of the read-back conversion, for bench/run-readback:
//   convert <out file> <dump>...
//       converts the dumps as a read's end does (the base strategy's
//       convertBinariesToHexOrSrec on a worker without a session) and
//       prints the wall time, the peak resident size during the conversion
//       and its growth over the size before it;
//   read <out file>
//       a whole read through the front object and its worker thread against
//       OpenOCD with the stand-in scripts: the Tolva 6 kit with its external
//       memory (64 MiB at 0x60000000 beside its internal flash), and prints
//       the time from the request to its status, the data bytes of the
//       output, and the conversion's own figures: its time as the conversion
//       measures it on the worker thread, the dumps and bytes it read and
//       the bytes it wrote, from the debug line it ends with.
// Prints "name value" lines.

#include "backend/oocdproxyworker.h"
#include "backend/strategies/baseprogrammingstrategy.h"
#include "backend/vxpcommanddefs.h"
#include "backend/vxpoocdproxymodel.h"
#include "model/interfacedesc.h"
#include "model/kititem.h"
#include "model/probeitem.h"
#include "model/programmeroptionsmodel.h"
#include "model/vxcontroller.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <mutex>

using namespace Vexmor;
using Model::OperationStatus;
using Model::ProbeItem;
using VxpModel::OocdProxyWorker;

namespace {

const QString Kit = QStringLiteral("Tolva6-Pioneer-Kit");

// What the read's conversion says of itself when it ends, on the worker
// thread, before anything of the read reaches this one.
struct ConversionReport
{
    bool seen = false;
    int dumps = 0;
    qint64 read_bytes = 0;
    qint64 written_bytes = 0;
    double ms = 0;
};
std::mutex g_report_mutex;
ConversionReport g_report;

// Prints nothing; keeps the conversion's closing line.
void messageHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    static const QRegularExpression Done(QStringLiteral(
        "<< convertBinariesToHexOrSrec\\(\\): (\\d+) dumps, (\\d+) bytes, to (\\d+) bytes in ([\\d.]+) ms"));
    if (!msg.contains(QLatin1String("<< convertBinariesToHexOrSrec()")))
        return;
    const QRegularExpressionMatch m = Done.match(msg);
    if (!m.hasMatch())
        return;
    const std::lock_guard<std::mutex> lock(g_report_mutex);
    g_report.seen = true;
    g_report.dumps = m.captured(1).toInt();
    g_report.read_bytes = m.captured(2).toLongLong();
    g_report.written_bytes = m.captured(3).toLongLong();
    g_report.ms = m.captured(4).toDouble();
}

// A field of /proc/self/status in KiB, or -1.
qint64 statusKiB(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Resets the peak resident size to the current one.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

int convert(const QString& out, const QStringList& dumps)
{
    Model::ProgrammerOptionsModel options;
    auto* worker = new OocdProxyWorker(options);
    auto* strategy = new VxpModel::BaseProgrammingStrategy(worker, QSharedPointer<ProbeItem>::create(), QString());

    const qint64 before = statusKiB("VmRSS:");
    const bool reset = resetPeak();
    QElapsedTimer clock;
    clock.start();
    try {
        strategy->convertBinariesToHexOrSrec(dumps, out);
    } catch (const Model::Exception& e) {
        std::fprintf(stderr, "conversion failed: %s\n", qPrintable(e.message));
        return 1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    const qint64 peak = statusKiB("VmHWM:");
    std::printf("convert_ms %.1f\n", ms);
    std::printf("convert_peak_rss_kib %lld\n", peak);
    std::printf("convert_rss_growth_kib %lld\n", reset ? peak - before : -1LL);
    delete worker;
    return 0;
}

// Sleeps in the event loop until done() holds or ms have passed: every change
// done() can see arrives as an event, so the thread wakes only for those and
// takes no core from the worker and OpenOCD it measures.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(ms);
    while (!done()) {
        if (!deadline.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The data bytes an Intel HEX file holds (the byte counts of its data
// records), or -1 when it cannot be read.
qint64 hexDataBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 bytes = 0;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        // ":LLAAAATT...": a data record is of type 00.
        if (line.size() >= 9 && line.at(0) == ':' && line.mid(7, 2) == "00")
            bytes += line.mid(1, 2).toInt(nullptr, 16);
    }
    return bytes;
}

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

int read(const QString& out)
{
    // The kit's probe script knows its device, so the connection names none;
    // the stand-in takes it from VXP_SIM_TARGET and adds the external memory
    // that the XQIF_BANKS of the command line name, as the product sends them
    // after asking the device for its layout.
    qputenv("VXP_SIM_TARGET", "tolva62.cfg");
    qputenv("VXP_SIM_STEP_MS", "0");
    qputenv("VXP_SIM_INIT_MS", "20");
    Model::VxpDeviceConfig::instance()->initialize();

    Model::ProgrammerOptionsModel options;
    options.options[Model::ProgrammerOptionsModel::TelnetPortOption] = uint(freePort());
    auto front = QSharedPointer<VxpModel::VxpOocdProxyModel>::create(options);
    QSharedPointer<VxpModel::IVxpModelApi> api = front;
    Model::VxController controller;

    bool connected = false;
    bool ended = false;
    bool succeeded = false;
    QElapsedTimer clock;
    qint64 ended_ns = -1;
    QObject::connect(api.data(), &VxpModel::IVxpModelApi::backendConnected, [&] { connected = true; });
    QObject::connect(api.data(), &VxpModel::IVxpModelApi::status,
                     [&](OperationStatus status, const QString& message, Model::ErrorCode) {
                         if (status == OperationStatus::Started)
                             return;
                         ended_ns = clock.nsecsElapsed();
                         ended = true;
                         succeeded = status == OperationStatus::Succeeded;
                         if (!succeeded)
                             std::fprintf(stderr, "read: %s\n", qPrintable(message));
                     });

    ProbeItem::Builder b;
    b.name = QStringLiteral("Tarrik3-BENCH");
    b.serialNumber = QStringLiteral("BENCH");
    b.productName = QStringLiteral("Tarrik3");
    b.kitNames = QStringList{Kit};
    ProbeItem plain(b);
    Model::InterfaceDesc swd;
    swd.name = QStringLiteral("SWD");
    swd.type = Model::InterfaceDesc::SWD;
    plain.addInterface(swd);
    plain.setParam(ProbeItem::Param::CurrentInterface, QStringLiteral("SWD"));
    const QSharedPointer<ProbeItem> probe = Model::KitItem(plain, Kit).clone();
    probe->getCurrentTarget()->setParam(Model::Target::Param::ExternalMemory, true);
    if (probe->platformName() != Kit + Model::KitItem::ExternalSuffix) {
        std::fprintf(stderr, "read: the kit does not program its external memory\n");
        return 1;
    }

    VxpModel::ConnectToBackendCmd connect_cmd(api, probe, QString());
    controller.execute(&connect_cmd);
    if (!waitUntil([&] { return connected || ended; }, 60000) || !connected) {
        std::fprintf(stderr, "read: no connection\n");
        return 1;
    }
    clock.start();
    VxpModel::ReadDeviceCmd read_cmd(api, out);
    controller.execute(&read_cmd);
    if (!waitUntil([&] { return ended; }, 600000) || !succeeded)
        return 1;
    ConversionReport conversion;
    {
        const std::lock_guard<std::mutex> lock(g_report_mutex);
        conversion = g_report;
    }
    if (!conversion.seen) {
        std::fprintf(stderr, "read: the conversion did not report its figures (debug messages switched off?)\n");
        return 1;
    }
    std::printf("read_ms %.1f\n", ended_ns / 1e6);
    std::printf("read_convert_ms %.1f\n", conversion.ms);
    std::printf("read_convert_dumps %d\n", conversion.dumps);
    std::printf("read_convert_in_bytes %lld\n", conversion.read_bytes);
    std::printf("read_convert_out_bytes %lld\n", conversion.written_bytes);
    std::printf("read_data_bytes %lld\n", hexDataBytes(out));
    std::printf("read_output_bytes %lld\n", QFileInfo(out).size());

    connected = false;
    VxpModel::DisconnectFromBackendCmd disconnect_cmd(api);
    bool gone = false;
    QObject::connect(api.data(), &VxpModel::IVxpModelApi::backendDisconnected, [&] { gone = true; });
    controller.execute(&disconnect_cmd);
    waitUntil([&] { return gone; }, 60000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The conversion's figures come in a debug line.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    qInstallMessageHandler(messageHandler);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("convert"))
        return convert(args[1], args.mid(2));
    if (args.size() == 2 && args[0] == QLatin1String("read"))
        return read(args[1]);
    std::fprintf(stderr, "usage: vxp_bench_readback convert <out> <dump>... | read <out>\n");
    return 2;
}
