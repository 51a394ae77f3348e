/*
 * Builds what the tests of these families compare with and feed in: probes and kits, expected
 * command lines, a flattened event list and HEX images. The serial number, USB location, baud rate
 * and 2000 kHz that tarrik3() gives a probe come back as literals in head() and the functions that
 * add to it, so both places must change together. Those functions return flat argument lists in
 * exact order, which can be set against what runArguments() reads back from the journal in
 * simDir(). The probe functions share tarrik3() and override only the interface, architecture or
 * kit.
 */
#include "braskfixture.h"

#include "images/hex_writer.h"
#include "model/interfacedesc.h"
#include "model/kititem.h"
#include "tests/images/imagetestutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>

namespace BraskTest {

using Vexmor::Model::InterfaceDesc;
using Vexmor::Model::JtagTap;
using Vexmor::Model::JtagTarget;
using Vexmor::Model::KitItem;

namespace {

QSharedPointer<ProbeItem> tarrik3(const QStringList& kitNames)
{
    ProbeItem::Builder b;
    b.name = QStringLiteral("Tarrik3-VX3-000123");
    b.displayName = b.name;
    b.serialNumber = QStringLiteral("VX3-000123");
    b.vid = 0x1234;
    b.pid = 0x5678;
    b.usbLocation = QStringLiteral("1-4.2");
    b.productName = QStringLiteral("Tarrik3");
    b.baudRate = 115200;
    b.kitNames = kitNames;
    auto p = QSharedPointer<ProbeItem>::create(b);
    // std::make_pair turns both literals into const char*, so the two pairs have one type and the
    // braced list compiles. The frequencies are stored under the interface type, which is why they
    // are set once per turn.
    for (const auto& [name, type] : {std::make_pair("SWD", InterfaceDesc::SWD), std::make_pair("JTAG", InterfaceDesc::JTAG)}) {
        InterfaceDesc interface;
        interface.name = QString::fromLatin1(name);
        interface.type = type;
        p->addInterface(interface);
        p->setParam(ProbeItem::Param::SupportedFrequencies, QVariantList{1000u, 2000u}, type);
        p->setParam(ProbeItem::Param::CurrentFrequency, 2000u, type);
    }
    p->setParam(ProbeItem::Param::CurrentInterface, QStringLiteral("SWD"));
    return p;
}

// Scans left to right and takes the character after a backslash with it, so an escaped backslash
// followed by t gives a backslash and a t, not a tab. A lone backslash at the end is kept.
QString unescape(const QString& field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        const QChar ch = field.at(i);
        if (ch == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar n = field.at(++i);
            out += n == QLatin1Char('t') ? QChar('\t') : n == QLatin1Char('r') ? QChar('\r')
                 : n == QLatin1Char('n') ? QChar('\n') : n;
        } else {
            out += ch;
        }
    }
    return out;
}

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

// The one string goes through the header, each chunk and the footer, and is written in a single
// call at the end. A file that does not open and a short write both give false.
bool writeHex(const QString& path, const QList<QPair<QByteArray, quint32>>& regions)
{
    Vexmor::VxpModel::hex_writer writer;
    std::string text;
    writer.process_header(text);
    for (const auto& region : regions) {
        writer.add_chunk(std::vector<uint8_t>(region.first.begin(), region.first.end()), region.second);
        writer.process_next(text);
    }
    writer.process_footer(text);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

} // namespace

QSharedPointer<ProbeItem> probe(const QString& arch, const QString& interface)
{
    auto p = tarrik3({});
    p->setParam(ProbeItem::Param::CurrentInterface, interface);
    p->setCurrentTargetArch(arch);
    return p;
}

// The kit name is needed twice: in the probe's own list of kits and as the name the KitItem is
// made with. The interface stays SWD.
QSharedPointer<ProbeItem> kit(const QString& kitName)
{
    return QSharedPointer<KitItem>::create(*tarrik3({kitName}), kitName);
}

QList<JtagTarget> threeDeviceChain()
{
    // Taps of one device share name and IDCODE and differ only in IR length. In list order the
    // lengths are 4, 5, 4, 18, 4, so 9 bits come before the middle device and 4 after it.
    auto device = [](const QString& name, const QList<quint32>& lengths) {
        JtagTarget t;
        t.name = name;
        for (quint32 len : lengths) {
            JtagTap tap;
            tap.name = name + QStringLiteral(".tap");
            tap.idCode = QStringLiteral("0x0ba00477");
            tap.irLen = len;
            t.taps << tap;
        }
        return t;
    };
    return {device("A", {4, 5}), device("Tolva 61/62/63", {4, 18}), device("C", {4})};
}

// `from` counts journal lines of every kind, not runs. A journal that cannot be opened gives an
// empty list, the same as one without runs.
QList<QStringList> runArguments(int from)
{
    QList<QStringList> runs;
    QFile f(simDir() + QStringLiteral("/journal.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return runs;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = from; i < lines.size(); ++i) {
        // Fields are split before they are unescaped, so a tab inside an argument does not cut it
        // in two. The empty piece after the last newline has no "args" field and is skipped.
        const QStringList fields = QString::fromUtf8(lines.at(i)).split(QLatin1Char('\t'));
        if (fields.value(0) != QLatin1String("args"))
            continue;
        QStringList args;
        for (const QString& field : fields.mid(1))
            args << unescape(field);
        runs << args;
    }
    return runs;
}

QStringList c(const QString& command)
{
    return {QStringLiteral("-c"), command};
}

namespace {

QStringList head()
{
    return QStringList{"-s", appDir() + "/./scripts"} + c("set APP_PATH \"" + appDir() + "\"") +
           c("set OOCD_REL_PATH \"./openocd\"") + QStringList{"-f", "vxp_dirs.cfg"} +
           c("set SERIAL_NUM \"VX3-000123\"") + c("set LOCATION \"1-4.2\"");
}

} // namespace

QStringList connectArgs(const QStringList& family, quint16 port, const QString& transport)
{
    return head() + c("set BAUDRATE \"115200\"") + c("set TRANSPORT " + transport) + family +
           c(QStringLiteral("telnet_port %1").arg(port)) + c("tcl_port disabled") + c("gdb_port disabled") +
           QStringList{"-f", "interface/vxp_tarrik3.cfg"} + c("adapter speed 2000") + QStringList{"-d2"};
}

QStringList oneShotHead(const QString& transport)
{
    return head() + c("set TRANSPORT " + transport) + c("set RESETTYPE soft") + c("set ENABLE_EFUSE off");
}

QStringList detectDieArgs(const QString& detectConfig, const QString& transport, const QStringList& tapList)
{
    return oneShotHead(transport) + tapList + c("adapter_khz 2000") + c("set TARGET_CONFIG " + detectConfig) +
           QStringList{"-f", "interface/vxp_tarrik3.cfg"} + c("vxp_get_mpn") + c("shutdown");
}

// Adds the "Tolva6/" folder to the config name itself, unlike detectDieArgs(), which takes the
// name as given. The four closing commands form one argument, separated by semicolons.
QStringList detectXqifArgs(const QString& targetConfig, const QStringList& extra, const QString& transport)
{
    return oneShotHead(transport) + extra + c("set TARGET_CONFIG Tolva6/" + targetConfig) +
           QStringList{"-f", "interface/vxp_tarrik3.cfg", "-f", "Tolva6/cpu_tolva6_base.cfg"} +
           c("init; reset init; vxp_detect_xqif; shutdown");
}

QStringList road(const Front& front, int from, int to)
{
    QStringList out;
    // `to` is cut to the number of events, so a range past the end is harmless. Events of other
    // kinds are dropped without a trace.
    const int end = to < 0 ? front.events.size() : qMin(to, front.events.size());
    for (int i = from; i < end; ++i) {
        const Event& e = front.events.at(i);
        if (e.kind == QLatin1String("connected") || e.kind == QLatin1String("disconnected") ||
            e.kind == QLatin1String("disableButtons"))
            out << e.kind;
        else if (e.kind == QLatin1String("detectedMpn"))
            out << QStringLiteral("detectedMpn: ") + e.args.value(0).toString();
        else if (e.kind == QLatin1String("status"))
            out << Front::statusText(e.args[0].value<OperationStatus>(), e.args[1].toString(),
                                     e.args[2].value<ErrorCode>());
    }
    return out;
}

QString param(const QSharedPointer<ProbeItem>& probe, Target::Param p)
{
    return probe->getCurrentTarget()->getParam(p).toString();
}

QList<FlashBank> banks(const QSharedPointer<ProbeItem>& probe)
{
    return probe->getCurrentTarget()->getParam(Target::Param::FlashBanks).value<QList<FlashBank>>();
}

QStringList describe(const QList<FlashBank>& banks)
{
    QStringList out;
    for (const FlashBank& b : banks)
        out << QStringLiteral("%1 %2-%3").arg(b.name).arg(b.startAddress, 0, 16).arg(b.endAddress, 0, 16);
    return out;
}

bool writeXqifImage(const QString& path)
{
    const ImageTest::Layout layout = ImageTest::twoBankLayout();
    return writeHex(path, {qMakePair(layout.mainFlash, ImageTest::Layout::MainFlashStart),
                           qMakePair(layout.sflash, quint32(0x16000000))});
}

bool writePlainImage(const QString& path)
{
    // One chunk of 256 bytes, from 0x10000000 to 0x100000ff.
    return writeHex(path, {qMakePair(QByteArray(0x100, '\x11'), quint32(0x10000000))});
}

} // namespace BraskTest
