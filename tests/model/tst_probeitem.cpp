// Probes, kits, their parameter maps, interface and reset descriptors, the
// placeholder probe and the model's meta-types.
#include "cfgfixture.h"

#include "model/flashbank.h"
#include "model/kititem.h"
#include "model/targetfamilies.h"
#include "model/vxmodelexception.h"
#include "model/vxmodelmetatypes.h"
#include "model/vxpdeviceconfig.h"

#include <QDataStream>
#include <QtTest>

using namespace Vexmor::Model;
using Param = ProbeItem::Param;
using TParam = Target::Param;

// QTest columns and QFETCH carry values in a QVariant, so the two enums used as column types need
// a meta-type. The macro has to stand at global scope and ahead of the first use in the data
// functions.
Q_DECLARE_METATYPE(InterfaceDesc::Type)
Q_DECLARE_METATYPE(ResetType::Type)

namespace {

// Base data for the tests below. The serial number goes into both names, so the default gives
// "Tarrik3-SN1" and "Tarrik3 (SN1)". Tests that need a variant change the returned builder before
// they make a ProbeItem from it.
ProbeItem::Builder tarrik3(const QString& serial = QStringLiteral("SN1"))
{
    ProbeItem::Builder b;
    b.name = QStringLiteral("Tarrik3-") + serial;
    b.displayName = QStringLiteral("Tarrik3 (") + serial + QLatin1Char(')');
    b.serialNumber = serial;
    b.vid = 0x3F41;
    b.pid = 0x0110;
    b.usbLocation = QStringLiteral("usb1");
    // A builder without a product name reports its name as the platform and supports just "None",
    // as the "Mystery" probe in probeFromBuilder() shows.
    b.productName = QStringLiteral("Tarrik3");
    b.baudRate = 115200;
    b.fwUpgradeRecommended = true;
    // A non-empty list makes isKit() true, and getKitItems() returns the kits in this order.
    b.kitNames = QStringList{QStringLiteral("KitA"), QStringLiteral("KitW")};
    return b;
}

// Adds both interfaces, because addInterface() is what moves an interface's current architecture
// away from "None". A kit built on a probe without interfaces keeps "None" as its architecture.
ProbeItem probeWithInterfaces(const ProbeItem::Builder& builder)
{
    ProbeItem probe(builder);
    probe.addInterface(InterfaceDesc::fromString(QStringLiteral("swd")));
    probe.addInterface(InterfaceDesc::fromString(QStringLiteral("jtag")));
    return probe;
}

} // namespace

// Checks ProbeItem and KitItem against the installed configuration, which the expected
// architecture names, dies and modes have to match. The tests build their own probes, since copies
// share their targets and a change made through one copy shows in the other.
class TstProbeItem : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the test functions. The configuration is installed first so that
    // initialize() finds it, and a failed check here keeps the tests from running at all.
    void initTestCase()
    {
        QVERIFY(CfgFixture::install(CfgFixture::modelConfig()));
        VxpDeviceConfig::instance()->initialize();
        QVERIFY(VxpDeviceConfig::instance()->isInitialized());
    }

    void defaultProbe()
    {
        const ProbeItem probe;
        QCOMPARE(probe.uniqueName(), QString());
        QCOMPARE(probe.platformName(), QStringLiteral("None"));
        QCOMPARE(probe.supportedTargets(), QStringList{"None"});
        QCOMPARE(probe.targets.keys(), QStringList{"None"});
        // Comparing the meta-object proves the exact class. A dynamic_cast to Target would also
        // accept the target class of an architecture family.
        QCOMPARE(probe.targets.value("None")->metaObject(), &Target::staticMetaObject);
        QCOMPARE(probe.getCurrentTargetArch(), QStringLiteral("None"));
        QCOMPARE(probe.getParam(Param::CanMeasureVoltage), QVariant(false));
        QVERIFY(!probe.isKit());
        QVERIFY(!probe.modified);
    }

    void probeFromBuilder()
    {
        const ProbeItem probe(tarrik3());
        QCOMPARE(probe.name, QStringLiteral("Tarrik3-SN1"));
        QCOMPARE(probe.uniqueName(), probe.name);
        QCOMPARE(probe.platformName(), QStringLiteral("Tarrik3"));
        QCOMPARE(probe.getParam(Param::Vid), QVariant(0x3F41u));
        QCOMPARE(probe.getParam(Param::Pid), QVariant(0x0110u));
        QCOMPARE(probe.getParam(Param::SerialNumber).toString(), QStringLiteral("SN1"));
        QCOMPARE(probe.getParam(Param::UsbLocation).toString(), QStringLiteral("usb1"));
        QCOMPARE(probe.getParam(Param::BaudRate), QVariant(115200u));
        QCOMPARE(probe.getParam(Param::FwUpgradeRecommended), QVariant(true));
        QCOMPARE(probe.getParam(Param::CanMeasureVoltage), QVariant(false));
        QVERIFY(probe.isKit());
        // The order counts: addInterface() later makes the first entry, here "Tolva 4", the
        // current architecture.
        QCOMPARE(probe.supportedTargets(), (QStringList{"Tolva 4", "Tolva 61/62/63", "Wrenlo"}));
        QVERIFY(dynamic_cast<Tolva6_Target*>(probe.targets.value("Tolva 61/62/63").data()));
        // Three architectures are supported, yet the current one stays "None" until an interface
        // is added.
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::SWD).toString(), QStringLiteral("None"));
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::JTAG).toString(), QStringLiteral("None"));
        QCOMPARE(probe.getSupportedFormats(), (QStringList{"hex", "elf"}));

        ProbeItem::Builder unknown;
        unknown.name = QStringLiteral("Mystery");
        const ProbeItem mystery(unknown);
        QCOMPARE(mystery.platformName(), QStringLiteral("Mystery")); // no product name
        QCOMPARE(mystery.supportedTargets(), QStringList{"None"});
        QVERIFY(!mystery.isKit());
    }

    // The type column is an int because the last row passes 3, a value outside the named types. It
    // ends up in the SWD map just as InterfaceDesc::SWD does.
    void parameterMaps_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("map");
        QTest::newRow("None") << int(InterfaceDesc::None) << "general";
        QTest::newRow("SWD") << int(InterfaceDesc::SWD) << "swd";
        QTest::newRow("JTAG") << int(InterfaceDesc::JTAG) << "jtag";
        QTest::newRow("any other type") << 3 << "swd";
    }

    void parameterMaps()
    {
        QFETCH(int, type);
        QFETCH(QString, map);
        ProbeItem probe(tarrik3());
        const auto t = static_cast<InterfaceDesc::Type>(type);
        probe.setParam(Param::CurrentFrequency, 4000u, t);
        QVERIFY(probe.hasParam(Param::CurrentFrequency, t));
        QCOMPARE(probe.getParam(Param::CurrentFrequency, t), QVariant(4000u));
        // Each of these three lines checks presence and absence at once. For the "SWD" row,
        // swdParams must hold the key while params and jtagParams must not.
        QCOMPARE(probe.params.contains(Param::CurrentFrequency), map == "general");
        QCOMPARE(probe.swdParams.contains(Param::CurrentFrequency), map == "swd");
        QCOMPARE(probe.jtagParams.contains(Param::CurrentFrequency), map == "jtag");
    }

    // getCurrentTargetArch() picks its map by the text in CurrentInterface. A complete "JTAG" in
    // either case selects the JTAG map; an absent value, "SWD" or the shortened "jt" selects the
    // SWD map.
    void currentInterfaceMap_data()
    {
        QTest::addColumn<QVariant>("currentInterface");
        QTest::addColumn<QString>("arch");
        QTest::newRow("absent") << QVariant() << "swd-arch";
        QTest::newRow("SWD") << QVariant("SWD") << "swd-arch";
        QTest::newRow("JTAG") << QVariant("JTAG") << "jtag-arch";
        QTest::newRow("jtag in lower case") << QVariant("jtag") << "jtag-arch";
        QTest::newRow("other text") << QVariant("jt") << "swd-arch";
    }

    void currentInterfaceMap()
    {
        QFETCH(QVariant, currentInterface);
        ProbeItem probe(tarrik3());
        // An invalid QVariant marks the row in which the parameter is left unset, which is not the
        // same as storing an invalid value.
        if (currentInterface.isValid())
            probe.setParam(Param::CurrentInterface, currentInterface);
        probe.setParam(Param::CurrentTargetArch, QStringLiteral("swd-arch"), InterfaceDesc::SWD);
        probe.setParam(Param::CurrentTargetArch, QStringLiteral("jtag-arch"), InterfaceDesc::JTAG);
        QTEST(probe.getCurrentTargetArch(), "arch");
        // For getParams() a default InterfaceDesc means the map of the current interface.
        // getParam() with the type None reads the general map instead, see parameterMaps().
        QTEST(probe.getParams(InterfaceDesc()).value(Param::CurrentTargetArch).toString(), "arch");

        // Writes the architecture to both maps, whichever interface is current, so a later switch
        // of the interface does not change it.
        probe.setCurrentTargetArch(QStringLiteral("both"));
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::SWD).toString(), QStringLiteral("both"));
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::JTAG).toString(), QStringLiteral("both"));
    }

    // addInterface() does more than append: it also sets the current architecture in the map of
    // the added interface. The map of the other interface keeps "None".
    void addInterfacePointsAtFirstArchitecture()
    {
        ProbeItem probe(tarrik3());
        probe.addInterface(InterfaceDesc::fromString(QStringLiteral("JTAG")));
        QCOMPARE(probe.interfaces.size(), 1);
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::JTAG).toString(), QStringLiteral("Tolva 4"));
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::SWD).toString(), QStringLiteral("None"));
        probe.addInterface(InterfaceDesc::fromString(QStringLiteral("JTAG")));
        QCOMPARE(probe.interfaces.size(), 2); // duplicates are the caller's concern
    }

    // An unknown architecture is treated in two ways: getTarget() throws InvalidInput, while
    // getCurrentTarget() falls back to a new "Tolva 4" target.
    void targetsOfAProbe()
    {
        ProbeItem probe(tarrik3());
        try {
            probe.getTarget(QStringLiteral("Gone"));
            // QFAIL records the failure and returns from the function. It throws nothing, so the
            // catch below cannot hide it.
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(e.message, QStringLiteral("Target Arch. 'Gone' is not supported"));
            QCOMPARE(e.code, ErrorCode::InvalidInput);
        }

        probe.setCurrentTargetArch(QStringLiteral("Wrenlo"));
        // This compares pointers: the current target is the object the probe keeps, so changes
        // made to it last.
        QCOMPARE(probe.getCurrentTarget(), probe.targets.value("Wrenlo"));

        // An architecture the probe does not keep gives a fresh, unkept target each time.
        probe.setCurrentTargetArch(QStringLiteral("Gone"));
        const auto fresh = probe.getCurrentTarget();
        QCOMPARE(fresh->archName, QStringLiteral("Tolva 4"));
        QVERIFY(fresh != probe.targets.value("Tolva 4"));
        fresh->setParam(TParam::Die, QStringLiteral("lost"));
        // The second call builds another target, so the die set on the first one is gone. To keep
        // a change, the current architecture has to be one the probe holds.
        QVERIFY(!probe.getCurrentTarget()->getParam(TParam::Die).toString().startsWith("lost"));

        // Copies share their targets.
        const ProbeItem copy = probe;
        copy.targets.value("Wrenlo")->setParam(TParam::Die, QStringLiteral("shared"));
        QCOMPARE(probe.getTarget("Wrenlo")->getParam(TParam::Die).toString(), QStringLiteral("shared"));
        // Still equal after the change, because it reached both sides through the shared target.
        QVERIFY(copy == probe);
    }

    // The answer depends on the architecture name. An unknown name gives false here, where
    // getTarget() would throw.
    void externalMemorySupport()
    {
        const ProbeItem probe(tarrik3());
        QVERIFY(probe.hasExternalMemorySupport(QStringLiteral("Tolva 61/62/63")));
        QVERIFY(!probe.hasExternalMemorySupport(QStringLiteral("Tolva 4")));
        QVERIFY(!probe.hasExternalMemorySupport(QStringLiteral("Gone")));
        QVERIFY(!ProbeItem().hasExternalMemorySupport(QStringLiteral("None")));
    }

    // An index of -1 means that no device of the chain is selected. It is the value before a chain
    // is set and again after a reset.
    void jtagChain()
    {
        ProbeItem probe(tarrik3());
        QCOMPARE(probe.getCurrJtagTargetIndex(), -1);
        QVERIFY(probe.getJtagChain().isEmpty());

        // A value that is not a chain reads as an empty one, so callers of getJtagChain() get a
        // list in either case.
        probe.setParam(Param::JtagChain, QStringLiteral("not a chain"), InterfaceDesc::JTAG);
        QVERIFY(probe.getJtagChain().isEmpty());

        JtagTarget device;
        device.name = QStringLiteral("Tolva 64");
        device.taps = {{"cpu", "0x6eb00477", 4}};
        probe.setJtagChain({device});
        probe.setCurrJtagTargetIndex(0);
        QCOMPARE(probe.getJtagChain().size(), 1);
        QVERIFY(probe.getJtagChain().first() == device);

        // Resetting stores an empty chain instead of removing the key, so contains() is true while
        // the chain is empty.
        probe.resetJtagChain({}, QStringLiteral("None"));
        QCOMPARE(probe.getCurrJtagTargetIndex(), -1);
        QVERIFY(probe.jtagParams.contains(Param::JtagChain));
        QVERIFY(probe.getJtagChain().isEmpty());
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::SWD).toString(), QStringLiteral("None"));
        QCOMPARE(probe.getParam(Param::CurrentTargetArch, InterfaceDesc::JTAG).toString(), QStringLiteral("None"));
    }

    // A clock can be chosen when there is a non-empty list of supported frequencies and also a
    // current one. The list may be a QVariantList or a QList<uint>. An invalid QVariant leaves its
    // parameter unset.
    void frequencyModifiable_data()
    {
        QTest::addColumn<QVariant>("supported");
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<bool>("modifiable");
        QTest::newRow("nothing") << QVariant() << QVariant() << false;
        QTest::newRow("current only") << QVariant() << QVariant(1000u) << false;
        QTest::newRow("empty list") << QVariant(QVariantList{}) << QVariant(1000u) << false;
        QTest::newRow("list without current") << QVariant(QVariantList{1000u}) << QVariant() << false;
        QTest::newRow("variant list") << QVariant(QVariantList{100u, 1000u}) << QVariant(1000u) << true;
        QTest::newRow("list of uint") << QVariant::fromValue(QList<uint>{100, 1000}) << QVariant(100u) << true;
    }

    void frequencyModifiable()
    {
        QFETCH(QVariant, supported);
        QFETCH(QVariant, current);
        ProbeItem probe(tarrik3());
        if (supported.isValid())
            probe.setParam(Param::SupportedFrequencies, supported, InterfaceDesc::SWD);
        if (current.isValid())
            probe.setParam(Param::CurrentFrequency, current, InterfaceDesc::SWD);
        QTEST(probe.isFrequencyModifiable(InterfaceDesc::fromString("SWD")), "modifiable");
        // The rows fill just the SWD map, so the JTAG interface has to answer false in all of
        // them.
        QVERIFY(!probe.isFrequencyModifiable(InterfaceDesc::fromString("JTAG")));
    }

    // The text has to be a whole name, apart from case. It is neither trimmed nor completed, so "
    // swd" and "jta" both give None, without an error.
    void interfaceTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<InterfaceDesc::Type>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("swd") << "swd" << InterfaceDesc::SWD << "SWD";
        QTest::newRow("mixed case") << "JtAg" << InterfaceDesc::JTAG << "JTAG";
        QTest::newRow("shortened") << "jta" << InterfaceDesc::None << "None";
        QTest::newRow("blank around") << " swd" << InterfaceDesc::None << "None";
        QTest::newRow("empty") << "" << InterfaceDesc::None << "None";
    }

    void interfaceTexts()
    {
        QFETCH(QString, text);
        QFETCH(InterfaceDesc::Type, type);
        const InterfaceDesc desc = InterfaceDesc::fromString(text);
        QCOMPARE(desc.type, type);
        // fromString() fills in the type and leaves the name empty. toString() takes its text from
        // the type, so "JtAg" is shown as "JTAG".
        QVERIFY(desc.name.isEmpty());
        QCOMPARE(InterfaceDesc::getType(text), type);
        QTEST(desc.toString(), "shown");
    }

    // Two words can lead to one type: "hardware" and "xres" give XRES, "soft" and "software" give
    // Soft. Case is ignored but blanks are not, so "soft " and "power cycle" give None.
    void resetTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ResetType::Type>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hardware in capitals") << "HARDWARE" << ResetType::XRES << "XRES";
        QTest::newRow("xres") << "xres" << ResetType::XRES << "XRES";
        QTest::newRow("soft") << "Soft" << ResetType::Soft << "Soft";
        QTest::newRow("software") << "software" << ResetType::Soft << "Soft";
        QTest::newRow("powercycle") << "PowerCycle" << ResetType::PowerCycle << "PowerCycle";
        QTest::newRow("blank around") << "soft " << ResetType::None << "None";
        QTest::newRow("other") << "power cycle" << ResetType::None << "None";
    }

    void resetTexts()
    {
        QFETCH(QString, text);
        QFETCH(ResetType::Type, type);
        const ResetType reset = ResetType::fromString(text);
        QCOMPARE(reset.type, type);
        QTEST(reset.toString(), "shown");
    }

    // getKitItems() makes one KitItem per entry in kitNames. A kit keeps the probe's name, but its
    // unique name joins the kit name and the serial number: "KitA" and "SN1" give "KitA-SN1".
    void kitsOfAProbe()
    {
        const ProbeItem probe = probeWithInterfaces(tarrik3());
        const QList<KitItem> kits = probe.getKitItems();
        QCOMPARE(kits.size(), 2);

        const KitItem& a = kits.at(0);
        QCOMPARE(a.kitName, QStringLiteral("KitA"));
        QCOMPARE(a.name, probe.name);
        QCOMPARE(a.uniqueName(), QStringLiteral("KitA-SN1"));
        QCOMPARE(a.platformName(), QStringLiteral("KitA"));
        QCOMPARE(a.supportedTargets(), QStringList{"Tolva 64"});
        // Both interfaces have moved from "Tolva 4", which addInterface() had set on the probe, to
        // the kit's architecture.
        QCOMPARE(a.getParam(Param::CurrentTargetArch, InterfaceDesc::SWD).toString(), QStringLiteral("Tolva 64"));
        QCOMPARE(a.getParam(Param::CurrentTargetArch, InterfaceDesc::JTAG).toString(), QStringLiteral("Tolva 64"));
        const auto t64 = a.getCurrentTarget();
        QCOMPARE(t64->archName, QStringLiteral("Tolva 64"));
        QCOMPARE(t64->getParam(TParam::Die).toString(), QStringLiteral("T64A"));
        QCOMPARE(t64->getParam(TParam::FlashRestrictionSize).toString(), QStringLiteral("0x8000"));
        QCOMPARE(t64->getParam(TParam::DeviceSeries).toString(), QStringLiteral("S64"));
        // Called with an empty architecture name, the kit answers for itself. The kit on a default
        // probe in kitDetails() gives false for the same call.
        QVERIFY(a.hasExternalMemorySupport(QString()));
        // The probe's own targets stay shared with the kit.
        QCOMPARE(a.targets.value("Tolva 4"), probe.targets.value("Tolva 4"));

        // A Wrenlo target always programs external memory, so the kit reads
        // its "_external" entry, for its die, series and modes too.
        const KitItem& w = kits.at(1);
        QCOMPARE(w.platformName(), QStringLiteral("KitW_external"));
        const auto wrenlo = w.getCurrentTarget();
        // The kit needs a Wrenlo target of its own. Writing "WDie" into the shared one would
        // change the probe as well.
        QVERIFY(wrenlo != probe.targets.value("Wrenlo"));
        QCOMPARE(wrenlo->getParam(TParam::Die).toString(), QStringLiteral("WDie"));
        QCOMPARE(wrenlo->getParam(TParam::DeviceSeries).toString(), QStringLiteral("WS"));
        QCOMPARE(wrenlo->getSupportedValues(TParam::ProgrammingMode), (QList<QVariant>{"Fast", "Slow"}));
        QCOMPARE(wrenlo->getParam(TParam::ProgrammingMode).toString(), QStringLiteral("Fast"));

        // Kits are made even when the probe has no interfaces yet.
        QVERIFY(ProbeItem(tarrik3()).getKitItems().size() == 2);
        ProbeItem::Builder plain = tarrik3();
        plain.kitNames.clear();
        QVERIFY(ProbeItem(plain).getKitItems().isEmpty());
    }

    void kitDetails()
    {
        // The kit's modes replace those of its family.
        const KitItem selka(probeWithInterfaces(tarrik3()), QStringLiteral("KitSelka"));
        QCOMPARE(selka.getCurrentTarget()->getSupportedValues(TParam::ProgrammingMode), QList<QVariant>{"Kit-only"});
        QCOMPARE(selka.getCurrentTarget()->getParam(TParam::ProgrammingMode).toString(), QStringLiteral("Kit-only"));

        // The null string takes the place of the default "SN1". Without a serial number the kit's
        // unique name uses the USB location, so "KitA" and "usb1" give "KitA-usb1".
        ProbeItem::Builder noSerial = tarrik3(QString());
        const KitItem located(ProbeItem(noSerial), QStringLiteral("KitA"));
        QCOMPARE(located.uniqueName(), QStringLiteral("KitA-usb1"));

        // Built on a default probe: no interfaces, so the architecture stays "None".
        const KitItem bare(QStringLiteral("KitA"));
        QCOMPARE(bare.getCurrentTargetArch(), QStringLiteral("None"));
        // The kit's architectures do not depend on the probe: they are known here although the
        // probe has no product name.
        QCOMPARE(bare.supportedTargets(), QStringList{"Tolva 64"});
        QVERIFY(!bare.hasExternalMemorySupport(QString())); // no device name
    }

    void kitWithoutArchitectures()
    {
        // ignoreMessage() has to come before the constructor that logs. The texts must match
        // character for character, and the test fails if one of them does not appear, so both
        // messages are part of what is checked.
        QTest::ignoreMessage(QtInfoMsg,
                             "Please check if \"KitEmpty\" present in the VXP GUI JSON configuartion file");
        QTest::ignoreMessage(QtCriticalMsg, "No supported targets found for the kit: \"Tarrik3-SN1\" , please "
                                            "update the 'vxpconfig.cfg' file");
        const KitItem kit(probeWithInterfaces(tarrik3()), QStringLiteral("KitEmpty"));
        // A kit without architectures falls back to "None" with a plain Target, although the probe
        // it is built on supports three.
        QCOMPARE(kit.supportedTargets(), QStringList{"None"});
        QCOMPARE(kit.getCurrentTargetArch(), QStringLiteral("None"));
        QCOMPARE(kit.getCurrentTarget()->metaObject(), &Target::staticMetaObject);
    }

    void placeholderProbe()
    {
        const ProbeItem* dummy = ProbeItem::getDummyDevice();
        // Two calls return the same object, so its address identifies it. Its unique name is
        // "None", where that of a default-constructed probe is empty.
        QCOMPARE(ProbeItem::getDummyDevice(), dummy);
        QCOMPARE(dummy->name, QStringLiteral("None"));
        QCOMPARE(dummy->uniqueName(), QStringLiteral("None"));
        QCOMPARE(dummy->getCurrentTarget()->getParam(TParam::Die).toString(), QStringLiteral("None"));
    }

    void metaTypes()
    {
        registerModelMetaTypes();
        // Repeated calls have to be harmless, and the lookups below run after the second one.
        registerModelMetaTypes();
        // QMetaType::type() looks a type up by its name string, so the fully qualified spelling
        // counts. QVERIFY2 prints the name that was not found.
        for (const char* name : {"Vexmor::Model::ProbeItem", "Vexmor::Model::KitItem", "Vexmor::Model::FlashBank",
                                 "QList<Vexmor::Model::FlashBank>", "QList<Vexmor::Model::JtagTarget>",
                                 "Vexmor::Model::OperationStatus", "Vexmor::Model::ErrorCode",
                                 "Vexmor::Model::StatusType", "Vexmor::Model::PowerStatus"})
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);

        const KitItem kit(probeWithInterfaces(tarrik3()), QStringLiteral("KitA"));
        const QVariant held = QVariant::fromValue(kit);
        // The result is the kit's unique name and not the probe's "Tarrik3-SN1", so the kit part
        // survives the trip through QVariant.
        QCOMPARE(held.value<KitItem>().uniqueName(), QStringLiteral("KitA-SN1"));

        // The program settings keep their verify regions as a QVariant in the settings.
        const DeviceFlashBankMap regions{{"Tolva 64-T64A", {FlashBank("1", "User defined", "0x100", "0x10")}}};
        QByteArray data;
        {
            QDataStream out(&data, QIODevice::WriteOnly);
            // Streaming a custom type inside a QVariant needs stream operators registered for it
            // beforehand. A missing registration would show below as a bad status or as empty
            // values.
            out << QVariant::fromValue(regions) << QVariant::fromValue(regions.first().first());
        }
        QDataStream in(data);
        QVariant readMap;
        QVariant readBank;
        in >> readMap >> readBank;
        QCOMPARE(in.status(), QDataStream::Ok);
        // The bank starts at 0x100 and is 0x10 long, so its inclusive end is 0x100 + 0x10 - 1 =
        // 0x10F.
        QCOMPARE(readMap.value<DeviceFlashBankMap>().value("Tolva 64-T64A").first().endAddress, quint64(0x10F));
        QCOMPARE(readBank.value<FlashBank>().name, QStringLiteral("User defined"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The class with Q_OBJECT is declared in a
// .cpp file, so moc's output has to be included after it.
QTEST_GUILESS_MAIN(TstProbeItem)
#include "tst_probeitem.moc"
