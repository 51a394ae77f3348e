// The back end's commands: each makes exactly one call on its receiver with
// the values it was built with, and shares the probe rather than copying it.

#include "backend/vxpcommanddefs.h"
#include "model/vxcontroller.h"

#include <QTest>

#include <functional>
#include <memory>

using namespace Vexmor::VxpModel;
using Vexmor::Model::FlashBank;
using Vexmor::Model::GetVersionCmd;
using Vexmor::Model::IVxCommand;
using Vexmor::Model::ProbeItem;
using Vexmor::Model::VxController;

namespace {

// Writes down every call it receives.
class RecordingApi : public IVxpModelApi
{
public:
    QStringList calls;
    // A strong reference of the recorder's own, so it counts towards the probe's lifetime until it
    // is reset or the recorder goes.
    QSharedPointer<ProbeItem> probe;

    void initialize() override { calls << "initialize"; }
    void connectToBackend(QSharedPointer<ProbeItem> probe_p, QString const& data_file) override
    {
        probe = probe_p;
        // The quotes make an empty file name visible as ''.
        calls << QStringLiteral("connectToBackend %1 '%2'").arg(probe_p ? probe_p->name : "null", data_file);
    }
    void disconnectFromBackend() override { calls << "disconnectFromBackend"; }
    void scanJtagChain(QSharedPointer<ProbeItem> probe_p) override
    {
        probe = probe_p;
        calls << "scanJtagChain " + (probe_p ? probe_p->name : QStringLiteral("null"));
    }
    void programDevice(QString const& pgm_file, qint64 offset) override
    {
        calls << QStringLiteral("programDevice '%1' %2").arg(pgm_file).arg(offset);
    }
    void eraseDevice() override { calls << "eraseDevice"; }
    void verifyDevice(QString const& pgm_file, qint64 offset, QList<FlashBank> const& flash_banks) override
    {
        // Regions are written in the order received, disabled ones included, so a command that
        // sorted or filtered them would change the text.
        QStringList banks;
        for (const FlashBank& b : flash_banks)
            banks << QStringLiteral("%1 %2 %3-%4 %5")
                         .arg(b.index)
                         .arg(b.name)
                         .arg(b.startAddress, 0, 16)
                         .arg(b.endAddress, 0, 16)
                         .arg(b.enabled ? "on" : "off");
        calls << QStringLiteral("verifyDevice '%1' %2 [%3]").arg(pgm_file).arg(offset).arg(banks.join(", "));
    }
    void readDevice(QString const& out_file) override { calls << "readDevice '" + out_file + "'"; }
    void abort() override { calls << "abort"; }
    void resetDevice() override { calls << "resetDevice"; }
    void getVersion() override { calls << "getVersion"; }
    void confirmOperation(bool allow) override { calls << QStringLiteral("confirmOperation %1").arg(allow); }
};

FlashBank bank(quint32 index, const QString& name, quint64 start, quint64 end, bool enabled)
{
    FlashBank b;
    b.index = index;
    b.name = name;
    b.startAddress = start;
    b.endAddress = end;
    b.enabled = enabled;
    return b;
}

using Maker = std::function<std::unique_ptr<IVxCommand>(QSharedPointer<IVxpModelApi>, QSharedPointer<ProbeItem>)>;

} // namespace

// Lets a Maker travel through QVariant, which QFETCH needs to read it back from a data column. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Maker)

class TestBackendCommands : public QObject
{
    Q_OBJECT

private slots:
    void oneCallEach_data();
    void oneCallEach();
    void probeIsSharedNotKept();
};

void TestBackendCommands::oneCallEach_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QString>("call");

    // The Maker parameter turns each generic lambda into one common type, and the command it makes
    // is returned as a pointer to IVxCommand.
    const auto row = [](const char* name, Maker make, const QString& call) { QTest::newRow(name) << make << call; };
    row("initialize", [](auto api, auto) { return std::make_unique<InitializeCmd>(api); }, "initialize");
    row("connect", [](auto api, auto probe) { return std::make_unique<ConnectToBackendCmd>(api, probe, "a b.hex"); },
        "connectToBackend P1 'a b.hex'");
    row("connect without a file",
        [](auto api, auto probe) { return std::make_unique<ConnectToBackendCmd>(api, probe, QString()); },
        "connectToBackend P1 ''");
    row("disconnect", [](auto api, auto) { return std::make_unique<DisconnectFromBackendCmd>(api); },
        "disconnectFromBackend");
    row("scan", [](auto api, auto probe) { return std::make_unique<ScanJtagChainCmd>(api, probe); },
        "scanJtagChain P1");
    // 4294967312 is 2^32 + 16, so an offset cut to 32 bits would show up as 16.
    row("program beyond 32 bits",
        [](auto api, auto) { return std::make_unique<ProgramDeviceCmd>(api, "p.elf", Q_INT64_C(4294967312)); },
        "programDevice 'p.elf' 4294967312");
    row("erase", [](auto api, auto) { return std::make_unique<EraseDeviceCmd>(api); }, "eraseDevice");
    row("verify with regions",
        [](auto api, auto) {
            // Index 2 stands before index 1 and the second region is off. The expected text has
            // both in that order, so choosing among regions is not the command's task.
            return std::make_unique<VerifyDeviceCmd>(
                api, "v.hex", -16,
                QList<FlashBank>{bank(2, "B", 0x16000000, 0x16007fff, true), bank(1, "A", 0x10000000, 0x1007ffff, false)});
        },
        "verifyDevice 'v.hex' -16 [2 B 16000000-16007fff on, 1 A 10000000-1007ffff off]");
    row("verify without regions",
        [](auto api, auto) { return std::make_unique<VerifyDeviceCmd>(api, "v.hex", 0, QList<FlashBank>()); },
        "verifyDevice 'v.hex' 0 []");
    row("read", [](auto api, auto) { return std::make_unique<ReadDeviceCmd>(api, "out.srec"); },
        "readDevice 'out.srec'");
    row("abort", [](auto api, auto) { return std::make_unique<AbortOperationCmd>(api); }, "abort");
    row("reset", [](auto api, auto) { return std::make_unique<ResetChipCmd>(api); }, "resetDevice");
    row("version", [](auto api, auto) { return std::make_unique<GetVersionCmd<IVxpModelApi>>(api); }, "getVersion");
}

void TestBackendCommands::oneCallEach()
{
    QFETCH(Maker, make);
    QFETCH(QString, call);
    auto api = QSharedPointer<RecordingApi>::create();
    ProbeItem::Builder b;
    b.name = "P1";
    auto probe = QSharedPointer<ProbeItem>::create(b);
    std::unique_ptr<IVxCommand> command = make(api, probe);
    // Building a command must not call the receiver yet; only execute() may.
    QVERIFY(api->calls.isEmpty());
    VxController controller;
    controller.execute(command.get());
    QCOMPARE(api->calls, QStringList{call});
    // A request leaves no result in the command, even though it has run.
    QVERIFY(!command->getResult().isValid());
    // Each run is one more request.
    controller.execute(command.get());
    QCOMPARE(api->calls, QStringList({call, call}));
}

// The receiver gets the window's probe itself; once the command is gone,
// it holds no reference of its own.
void TestBackendCommands::probeIsSharedNotKept()
{
    auto api = QSharedPointer<RecordingApi>::create();
    auto probe = QSharedPointer<ProbeItem>::create();
    QWeakPointer<ProbeItem> watch = probe;
    QWeakPointer<RecordingApi> receiver = api;
    {
        // The block bounds the command's life, so its references are released before the checks
        // below it.
        ConnectToBackendCmd command(api, probe, QString());
        // From here the command holds the only strong reference to the receiver. A command with
        // just a weak one would lose it before execute().
        api.reset();
        // The command keeps its receiver alive.
        QVERIFY(receiver);
        command.execute();
        // Compares addresses, so an equal copy of the probe would not pass.
        QCOMPARE(receiver.toStrongRef()->probe.data(), probe.data());
        // Drops the recorder's own reference, which stands for no behaviour of the command.
        receiver.toStrongRef()->probe.reset();
    }
    // The command was the last owner, so its end must have destroyed the receiver too.
    QVERIFY(!receiver);
    probe.reset();
    // The test has just given up its own reference; one kept anywhere else would leave the weak
    // pointer valid.
    QVERIFY(watch.isNull());
}

QTEST_GUILESS_MAIN(TestBackendCommands)
#include "tst_backendcommands.moc"
