// Probes as they arrive and leave: what discovery reads of each (interfaces,
// clocks, reset types, power control and monitoring, kits), the firmware
// check against the shipped version file, and the user-log lines.

#include "bridgefixture.h"

#include "model/interfacedesc.h"

#include <QtTest>

#include <optional>

// Each test describes simulated probes in JSON, loads them as the bus, starts a Harness on it and
// compares the recorded ProbeItem, log lines or library journal with what the description should
// yield. Most tests go through discover(), which loads the bus before the front starts, waits
// until the worker is idle and leaves the harness in m_h for further steps such as a removal. The
// tables hold JSON fragments that are spliced into a probe, so a row's text must fit the braces
// and commas around it. The firmware files are put back before each row and the harness is
// destroyed after it, while the device configuration is loaded once.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

using namespace BridgeFixture;
using Vexmor::Model::InterfaceDesc;
using Param = Vexmor::Model::ProbeItem::Param;

namespace {

// One probe on the bus, built from the fields that matter to a case.
QByteArray bus(const QByteArray& probeFields)
{
    // The defaults stand first and the case's fields follow. A case may name a default key again:
    // clocks() gives its own product after this one, and its expectations hold only if the later
    // value wins. Empty fields add no comma, which keeps the JSON valid.
    return R"({"probes": [{ "name": "Tarrik3-P", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0101",
                             "serial": "P", "firmware": { "version": "2.7.918" })"
           + (probeFields.isEmpty() ? QByteArray() : ", " + probeFields) + "}]}";
}

// Unpacks a parameter that holds a list of unsigned numbers. A parameter that is not set comes out
// as an empty list, so a test that must tell the two apart asks hasParam() as well.
QList<uint> uints(const QVariant& v)
{
    return v.value<QList<uint>>();
}

// Keeps the probe's own order, so comparing the result with a list checks the order of the
// interfaces too, not just which ones there are.
QList<int> interfaceTypes(const ProbeItem& probe)
{
    QList<int> types;
    for (const InterfaceDesc& d : probe.interfaces)
        types << int(d.type);
    return types;
}

// Lets the power control tables name parameters by text, as keys of a QVariantMap and as list
// entries. A name missing here makes value() return a default-constructed Param, and the row would
// then check the wrong parameter without a word, so a new name in a table needs an entry here
// first.
const QMap<QString, Param>& paramNames()
{
    static const QMap<QString, Param> names = {
        {"PowerControlEnabled", Param::PowerControlEnabled},
        {"VoltageControlSupported", Param::VoltageControlSupported},
        {"VoltageControlEnabled", Param::VoltageControlEnabled},
        {"ContinuousVoltageRange", Param::ContinuousVoltageRange},
        {"MinVoltage", Param::MinVoltage},
        {"MaxVoltage", Param::MaxVoltage},
        {"CurrentVoltage", Param::CurrentVoltage},
        {"DiscreteVoltages", Param::DiscreteVoltages},
    };
    return names;
}

} // namespace

// Qt Test runs the test slots in the order of their declaration, calls x_data() to fill the table
// for x(), and wraps every row in init() and cleanup(). A row can therefore rely on fresh firmware
// files and on no front being left from the row before.
class TstBridgeDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // One log level serves the whole executable, because the loaded configuration stays for
        // the run. userLogLines() compares the complete log, so a level that lets more lines
        // through can break it.
        QVERIFY(installDeviceConfig(QStringLiteral("warn")));
    }

    // firmwareCheck() writes other version texts and removes the file in some rows. Installing the
    // shipped files again before each row keeps that from reaching later tests.
    void init() { QVERIFY(installFirmware()); }

    // Runs after a failed row as well. Without it the old front would still be listening while the
    // next test loads its bus, and two fronts would exist for a moment when m_h is assigned.
    void cleanup() { m_h.reset(); }

    // The demonstration bus: a kit probe one firmware release behind, then a
    // plain probe with a continuous supply.
    void demonstrationBus()
    {
        // No file name is passed below, so the variable is cleared first to keep the caller's
        // environment from choosing another bus.
        qunsetenv("VXBRIDGE_SIM_CONFIG");
        QCOMPARE(vxbsim_loadConfigFile(nullptr), int(VxBridgeOk));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        const QString kitName = "Tarrik3-05A3110B01221400";
        QVERIFY(m_h->rec.waitFor("connected " + kitName));

        // Dereferencing is fine here because the recorder stores the probe before it adds the
        // "connected" entry that was just waited for.
        const ProbeItem kit = *m_h->rec.connectedProbe(kitName);
        QCOMPARE(kit.displayName, kitName);
        QCOMPARE(kit.productName, QStringLiteral("Tarrik3"));
        QCOMPARE(kit.getParam(Param::SerialNumber).toString(), QStringLiteral("05A3110B01221400"));
        QCOMPARE(kit.getParam(Param::Vid).toUInt(), 0x3F41u);
        QCOMPARE(kit.getParam(Param::Pid).toUInt(), 0x0110u);
        QCOMPARE(kit.getParam(Param::UsbLocation).toString(), QStringLiteral("1-1.2"));
        QCOMPARE(kit.getParam(Param::BaudRate).toUInt(), 115200u);
        QCOMPARE(kit.getParam(Param::KitNames).toStringList(),
                 (QStringList{"Selka-Pioneer-Kit", "Tolva6-Pioneer-Kit"}));
        QVERIFY(kit.isKit());
        // The kit runs 2.6.840 and init() has installed the shipped version file, so this depends
        // on the shipped version being newer than that.
        QVERIFY(kit.getParam(Param::FwUpgradeRecommended).toBool());
        QCOMPARE(interfaceTypes(kit), (QList<int>{InterfaceDesc::SWD, InterfaceDesc::JTAG}));
        QCOMPARE(kit.getParam(Param::CurrentInterface).toString(), QStringLiteral("SWD"));
        QCOMPARE(uints(kit.getParam(Param::SupportedFrequencies, InterfaceDesc::SWD)),
                 (QList<uint>{100, 400, 1000, 1500, 2000, 3000}));
        QCOMPARE(kit.getParam(Param::CurrentFrequency, InterfaceDesc::SWD).toUInt(), 2000u);
        QCOMPARE(uints(kit.getParam(Param::SupportedFrequencies, InterfaceDesc::JTAG)),
                 (QList<uint>{100, 400, 1000, 2000}));
        QCOMPARE(kit.getParam(Param::SupportedResetTypes).toStringList(), (QStringList{"XRES", "Soft"}));
        QCOMPARE(kit.getParam(Param::CurrentResetType).toString(), QStringLiteral("Soft"));
        QVERIFY(kit.getParam(Param::CanMeasureVoltage).toBool());
        QCOMPARE(uints(kit.getParam(Param::DiscreteVoltages)), (QList<uint>{1800, 2500, 3300, 5000}));
        QCOMPARE(kit.getParam(Param::CurrentVoltage).toUInt(), 3300u);
        QVERIFY(m_h->rec.logs().contains("Info: Connected - " + kitName + "  FW Version  2.6.840"));

        // This probe is not plugged in when the bridge starts. Its arrival takes the path of a
        // probe connected during a running session, after the first one has been dealt with.
        QCOMPARE(vxbsim_arrive("Tarrik3-1C0E0101002F0A00"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-1C0E0101002F0A00"));
        const ProbeItem plain = *m_h->rec.connectedProbe("Tarrik3-1C0E0101002F0A00");
        QVERIFY(!plain.isKit());
        QVERIFY(!plain.getParam(Param::FwUpgradeRecommended).toBool());
        QVERIFY(plain.getParam(Param::ContinuousVoltageRange).toBool());
        QCOMPARE(plain.getParam(Param::CurrentVoltage).toUInt(), 3250u);
    }

    void interfaces_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QString>("current"); // empty: none set
        QTest::newRow("SWD only") << QByteArray(R"("interfaces": ["swd"])") << QList<int>{InterfaceDesc::SWD} << "SWD";
        QTest::newRow("JTAG only") << QByteArray(R"("interfaces": ["jtag"])") << QList<int>{InterfaceDesc::JTAG}
                                   << "JTAG";
        QTest::newRow("both") << QByteArray(R"("interfaces": ["swd", "jtag"])")
                              << QList<int>{InterfaceDesc::SWD, InterfaceDesc::JTAG} << "SWD";
        // The result is the same as in the row above: SWD comes first and is the current
        // interface, whatever order the probe lists them in.
        QTest::newRow("both, JTAG listed first") << QByteArray(R"("interfaces": ["jtag", "swd"])")
                                                 << QList<int>{InterfaceDesc::SWD, InterfaceDesc::JTAG} << "SWD";
        // The probe lists two interfaces but reports a count of zero, and discovery goes by the
        // count.
        QTest::newRow("count of none") << QByteArray(R"("interfaces": ["swd", "jtag"], "interface_count": 0)")
                                       << QList<int>{} << "";
        // Power control and power monitoring are not debug interfaces, so they add nothing to the
        // probe's interface list and leave no current interface.
        QTest::newRow("power only") << QByteArray(R"("interfaces": ["power_control", "power_monitor"])")
                                    << QList<int>{} << "";
    }

    void interfaces()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QList<int>, types);
        QFETCH(QString, current);
        const ProbeItem probe = discover(bus(fields));
        QCOMPARE(interfaceTypes(probe), types);
        // An unset parameter reads back as an empty string, which is how the rows without a
        // current interface pass.
        QCOMPARE(probe.getParam(Param::CurrentInterface).toString(), current);
    }

    void clocks_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("iface");
        QTest::addColumn<QString>("clocks");
        QTest::addColumn<QList<uint>>("expected");
        QTest::addColumn<uint>("current");
        // Tarrik2 reports Hz, so each value is divided by 1000: 2000000 becomes 2000. The current
        // clock is 2000 kHz when the converted list has it, otherwise the first entry.
        QTest::newRow("Hz to kHz") << "Tarrik2" << "swd" << "100000,400000,2000000" << QList<uint>{100, 400, 2000}
                                   << 2000u;
        // The same text from a Tarrik3 is taken as kHz already and stays as it is. The list then
        // has no 2000, so the current clock falls back to the first entry, 100000.
        QTest::newRow("kHz kept") << "Tarrik3" << "swd" << "100000,400000,2000000"
                                  << QList<uint>{100000, 400000, 2000000} << 100000u;
        QTest::newRow("kHz default present") << "Tarrik3" << "swd" << "100,2000,4000" << QList<uint>{100, 2000, 4000}
                                             << 2000u;
        QTest::newRow("Stelvo4 in kHz") << "Stelvo4" << "jtag" << "400,1000" << QList<uint>{400, 1000} << 400u;
        // The default is looked up after the conversion. The raw 2000 has become 2 by then and
        // does not count, so the first entry, 1500000 / 1000 = 1500, is current.
        QTest::newRow("Hz, no default") << "Kelso" << "jtag" << "1500000,2000" << QList<uint>{1500, 2} << 1500u;
        QTest::newRow("Hz rounds down") << "Kelso" << "swd" << "1999" << QList<uint>{1} << 1u;
        // An empty entry is not dropped: it becomes 0 and keeps its place in the list.
        QTest::newRow("empty entry") << "Tarrik3" << "swd" << "100,,400" << QList<uint>{100, 0, 400} << 100u;
    }

    // Clocks land in their own interface's map.
    void clocks()
    {
        QFETCH(QString, product);
        QFETCH(QString, iface);
        QFETCH(QString, clocks);
        QFETCH(QList<uint>, expected);
        QFETCH(uint, current);
        // The interface name is used twice, as the only entry of the interface list and as the key
        // of the object that holds its clocks. Passing all texts to a single arg() call fills both
        // places.
        const ProbeItem probe = discover(bus(QStringLiteral(R"("product": "%1", "interfaces": ["%2"], "%2": {"clocks": "%3"})")
                                                 .arg(product, iface, clocks)
                                                 .toUtf8()));
        const InterfaceDesc::Type type = iface == "swd" ? InterfaceDesc::SWD : InterfaceDesc::JTAG;
        const InterfaceDesc::Type other = iface == "swd" ? InterfaceDesc::JTAG : InterfaceDesc::SWD;
        QCOMPARE(uints(probe.getParam(Param::SupportedFrequencies, type)), expected);
        QCOMPARE(probe.getParam(Param::CurrentFrequency, type).toUInt(), current);
        // Clocks must not show up under the other interface, nor under the parameter without an
        // interface, where a reader that forgot to name one would find them.
        QVERIFY(!probe.hasParam(Param::SupportedFrequencies, other));
        QVERIFY(!probe.hasParam(Param::SupportedFrequencies));
    }

    void resetTypes_data()
    {
        QTest::addColumn<QString>("swd");
        QTest::addColumn<QString>("jtag");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("current"); // empty: none set
        QTest::addColumn<bool>("jtagAsked");
        // "hardware" becomes XRES and "software" becomes Soft. Soft is made current wherever it is
        // in the list; without it no current type is set, as the next row shows.
        QTest::newRow("hardware and software") << "hardware,software" << "" << QStringList{"XRES", "Soft"} << "Soft"
                                               << false;
        QTest::newRow("hardware alone") << "hardware" << "" << QStringList{"XRES"} << "" << false;
        // Entries are not trimmed. " software" with its leading blank is not recognised, so it
        // turns into "None" and there is no Soft to make current.
        QTest::newRow("blank after comma") << "hardware, software" << "" << QStringList{"XRES", "None"} << ""
                                           << false;
        // JTAG is asked only when SWD's answer is empty. The short form "soft" gives the same type
        // as "software".
        QTest::newRow("JTAG's when SWD has none") << "" << "soft,powercycle" << QStringList{"Soft", "PowerCycle"}
                                                  << "Soft" << true;
        QTest::newRow("none anywhere") << "" << "" << QStringList{} << "" << true;
    }

    void resetTypes()
    {
        QFETCH(QString, swd);
        QFETCH(QString, jtag);
        QFETCH(QStringList, expected);
        QFETCH(QString, current);
        QFETCH(bool, jtagAsked);
        const ProbeItem probe = discover(bus(QStringLiteral(R"("interfaces": ["swd", "jtag"],
            "swd": {"reset_types": "%1"}, "jtag": {"reset_types": "%2"})")
                                                 .arg(swd, jtag)
                                                 .toUtf8()));
        QCOMPARE(probe.getParam(Param::SupportedResetTypes).toStringList(), expected);
        QCOMPARE(probe.getParam(Param::CurrentResetType).toString(), current);
        // The match is on the exact text of the call. If its arguments changed, the rows that
        // expect no query would still pass, and only the two that expect one would notice.
        QCOMPARE(journal().contains("getJtagParam(1, 4096, 0)"), jtagAsked);
    }

    void powerControl_data()
    {
        // "control" goes inside the probe's power_control object, and "fail" maps a library call
        // to the parameter numbers that are to return an error. "expected" lists only the values a
        // row cares about, and "absent" the parameters that must not be set at all.
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QByteArray>("fail");
        QTest::addColumn<QVariantMap>("expected");
        QTest::addColumn<QStringList>("absent");
        const QByteArray discrete = R"("voltage_control": true, "continuous": false, "min_mv": 1800, "max_mv": 5000,
                                       "discrete_mv": [1800, 2500, 3300, 5000])";
        const QByteArray continuous = R"("voltage_control": true, "continuous": true, "min_mv": 1500, "max_mv": 5000)";
        // With no voltage set before, the entry at index count / 2 is chosen: 4 / 2 = 2 gives
        // 3300, the third of the four. The row with three entries gets 3 / 2 = 1, which is 3300
        // again.
        QTest::newRow("discrete, middle of four")
            << discrete << QByteArray("{}")
            << QVariantMap{{"CurrentVoltage", 3300u}, {"MinVoltage", 1800u}, {"MaxVoltage", 5000u},
                           {"ContinuousVoltageRange", false},
                           {"DiscreteVoltages", QVariant::fromValue(QList<uint>{1800, 2500, 3300, 5000})}}
            << QStringList{};
        // A voltage set earlier takes precedence over the middle entry, so 2500 is current here
        // and not 3300.
        QTest::newRow("discrete, last set kept") << discrete + R"(, "last_set_mv": 2500)" << QByteArray("{}")
                                                 << QVariantMap{{"CurrentVoltage", 2500u}} << QStringList{};
        QTest::newRow("discrete, middle of three")
            << QByteArray(R"("voltage_control": true, "discrete_mv": "1800,3300,5000")") << QByteArray("{}")
            << QVariantMap{{"CurrentVoltage", 3300u}} << QStringList{};
        // Without a list the middle of the range is used: (1500 + 5000) / 2 = 3250. The discrete
        // list is left unset, not set to an empty one.
        QTest::newRow("continuous") << continuous << QByteArray("{}")
                                    << QVariantMap{{"CurrentVoltage", 3250u}, {"ContinuousVoltageRange", true},
                                                   {"VoltageControlSupported", true}, {"VoltageControlEnabled", true}}
                                    << QStringList{"DiscreteVoltages"};
        QTest::newRow("continuous, last set") << continuous + R"(, "last_set_mv": 1800)" << QByteArray("{}")
                                              << QVariantMap{{"CurrentVoltage", 1800u}} << QStringList{};
        // If the last set voltage cannot be read, it counts as not set, and the middle of the
        // range is used as in the plain continuous row.
        QTest::newRow("continuous, last set unreadable")
            << continuous << QByteArray(R"({"getPowerControlParam": {"5": -1}})")
            << QVariantMap{{"CurrentVoltage", 3250u}} << QStringList{};
        // Power can still be switched on such a probe, so power control stays enabled; only the
        // voltage parameters are left out.
        QTest::newRow("no voltage control")
            << QByteArray(R"("voltage_control": false)") << QByteArray("{}")
            << QVariantMap{{"PowerControlEnabled", true}, {"VoltageControlSupported", false},
                           {"VoltageControlEnabled", false}}
            << QStringList{"ContinuousVoltageRange", "MinVoltage", "CurrentVoltage"};
        // The queries build on each other. Once the minimum fails, neither the maximum nor a
        // current voltage is set, while the range type, which was read before, is kept.
        QTest::newRow("minimum unreadable")
            << continuous << QByteArray(R"({"getPowerControlParam": {"3": -1}})")
            << QVariantMap{{"ContinuousVoltageRange", true}} << QStringList{"MinVoltage", "MaxVoltage", "CurrentVoltage"};
        // The limits survive this failure, but with no list there is nothing to choose a current
        // voltage from.
        QTest::newRow("discrete list unreadable")
            << discrete << QByteArray(R"({"getPowerControlParam": {"6": -1}})")
            << QVariantMap{{"MaxVoltage", 5000u}} << QStringList{"DiscreteVoltages", "CurrentVoltage"};
    }

    void powerControl()
    {
        QFETCH(QByteArray, control);
        QFETCH(QByteArray, fail);
        QFETCH(QVariantMap, expected);
        QFETCH(QStringList, absent);
        const ProbeItem probe =
            discover(bus(R"("interfaces": ["power_control"], "power_control": {)" + control + "}, \"fail\": " + fail));
        QVERIFY(probe.getParam(Param::PowerControlEnabled).toBool());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QVariant actual = probe.getParam(paramNames().value(it.key()));
            // Lists are unpacked first, so the check compares their contents and does not depend
            // on how QVariant compares a list type.
            if (it.value().userType() == qMetaTypeId<QList<uint>>())
                QCOMPARE(uints(actual), uints(it.value()));
            else
                QCOMPARE(actual, it.value());
        }
        // hasParam() is needed here because reading an unset parameter would look the same as
        // reading 0 or false.
        for (const QString& name : absent)
            QVERIFY2(!probe.hasParam(paramNames().value(name)), qPrintable(name));
    }

    void canMeasureVoltage_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("canMeasure");
        QTest::newRow("measures") << QByteArray(R"("interfaces": ["power_monitor"])") << true;
        QTest::newRow("says it cannot") << QByteArray(R"("interfaces": ["power_monitor"],
                                                         "power_monitor": {"can_measure": "false"})")
                                        << false;
        QTest::newRow("query fails") << QByteArray(R"("interfaces": ["power_monitor"],
                                                      "fail": {"getPowerMonitorParam": -1})")
                                     << false;
        QTest::newRow("no monitor") << QByteArray(R"("interfaces": ["swd"])") << false;
    }

    void canMeasureVoltage()
    {
        QFETCH(QByteArray, fields);
        QFETCH(bool, canMeasure);
        // A probe without a monitor leaves the parameter unset, which reads as false, the same
        // answer as for a monitor that cannot measure or whose query fails.
        QCOMPARE(discover(bus(fields)).getParam(Param::CanMeasureVoltage).toBool(), canMeasure);
    }

    // A failed query leaves only its own parameters unset.
    void failedQueriesSkipTheirParameters()
    {
        // Only one parameter of getSwdParam fails, the one behind the clocks. The reset types come
        // through the same call with another parameter and must still arrive.
        const ProbeItem probe = discover(bus(R"("interfaces": ["swd", "jtag"],
            "swd": {"clocks": "100,2000", "reset_types": "hardware"}, "jtag": {"clocks": "100,2000"},
            "fail": {"getSwdParam": {"0": -1}})"));
        QVERIFY(!probe.hasParam(Param::SupportedFrequencies, InterfaceDesc::SWD));
        QCOMPARE(uints(probe.getParam(Param::SupportedFrequencies, InterfaceDesc::JTAG)), (QList<uint>{100, 2000}));
        QCOMPARE(probe.getParam(Param::SupportedResetTypes).toStringList(), QStringList{"XRES"});
    }

    // A query that throws counts as a failed one.
    void throwingQueriesSkipTheirParameters()
    {
        // One call throws a text and the other a number, so discovery has to cope with more than
        // one kind of exception.
        const ProbeItem probe = discover(bus(R"("interfaces": ["swd", "jtag", "power_control"],
            "swd": {"clocks": "100,2000"}, "jtag": {"clocks": "100,2000"},
            "power_control": {"voltage_control": true},
            "throw": {"getSwdParam": "USB transfer failed", "getPowerControlParam": 5})"));
        QVERIFY(!probe.hasParam(Param::SupportedFrequencies, InterfaceDesc::SWD));
        QCOMPARE(uints(probe.getParam(Param::SupportedFrequencies, InterfaceDesc::JTAG)), (QList<uint>{100, 2000}));
        // This follows from the probe having the interface, so it is set even though every power
        // control query throws.
        QVERIFY(probe.getParam(Param::PowerControlEnabled).toBool());
        QVERIFY(!probe.hasParam(Param::VoltageControlSupported));
    }

    void propertiesUnreadable_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::newRow("query fails") << QByteArray(R"("fail": {"getDeviceProps": -1})");
        QTest::newRow("query throws") << QByteArray(R"("throw": {"getDeviceProps": "USB transfer failed"})");
    }

    // A probe whose properties cannot be read is still reported, from its
    // device record alone, and closed again.
    void propertiesUnreadable()
    {
        QFETCH(QByteArray, failure);
        const ProbeItem probe = discover(R"({"probes": [{ "name": "Tarrik3-K", "product": "Tarrik3",
            "vid": "0x3F41", "pid": "0x0110", "serial": "K", "usb_location": "2-1", "baud_rate": 9600,
            "hw_id": 1, "firmware": {"version": "1.0.0"}, "interfaces": ["swd"], )" + failure + "}]}");
        QCOMPARE(probe.name, QStringLiteral("Tarrik3-K"));
        QCOMPARE(probe.getParam(Param::SerialNumber).toString(), QStringLiteral("K"));
        QCOMPARE(probe.getParam(Param::UsbLocation).toString(), QStringLiteral("2-1"));
        QCOMPARE(probe.getParam(Param::BaudRate).toUInt(), 9600u);
        QCOMPARE(probe.getParam(Param::Pid).toUInt(), 0x0110u);
        // The bus does list "swd" for this probe. Interfaces, kits and the firmware check all
        // depend on the properties, so none of them is filled in, not even the upgrade hint for
        // the old version 1.0.0.
        QVERIFY(probe.interfaces.isEmpty());
        QVERIFY(!probe.isKit());
        QVERIFY(!probe.getParam(Param::FwUpgradeRecommended).toBool());
        // Takes the single journal entry right after the last properties query, so the close must
        // follow at once with no other query between. If the query is not in the journal, the list
        // is empty and the comparison fails.
        QCOMPARE(journalFrom(journal(), "getDeviceProps()").mid(1, 1), QStringList{"closeDevice()"});
    }

    void firmwareCheck_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("shipped"); // none: no version file
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("recommended");
        using V = std::optional<QByteArray>;
        // Major, minor and build are compared in that order, and the first difference decides. In
        // "newer major, lower minor" the running 3.0.5 beats 2.1.0 although its minor number is
        // lower.
        QTest::newRow("older minor") << V("2.7.918") << "Tarrik3" << "2.6.840" << true;
        QTest::newRow("older build") << V("2.7.918") << "Tarrik3" << "2.7.917" << true;
        QTest::newRow("same") << V("2.7.918") << "Tarrik3" << "2.7.918" << false;
        QTest::newRow("newer build") << V("2.7.918") << "Tarrik3" << "2.7.919" << false;
        QTest::newRow("newer major, lower minor") << V("2.1.0") << "Tarrik3" << "3.0.5" << false;
        QTest::newRow("newer minor, lower build") << V("2.1.900") << "Tarrik3" << "2.2.0" << false;
        QTest::newRow("older major, higher minor") << V("3.0.0") << "Tarrik3" << "2.9.999" << true;
        // Numbers must not be cut to a narrow type. 65536 kept in 16 bits would be 0 and look
        // older than 918; in the next row 256 kept in 8 bits would be 0 and look older than 2.
        QTest::newRow("build past 16 bits") << V("2.7.918") << "Tarrik3" << "2.7.65536" << false;
        QTest::newRow("shipped major past 8 bits") << V("256.0.0") << "Tarrik3" << "2.7.918" << true;
        QTest::newRow("line end after build, older") << V("2.1.878\n") << "Tarrik3" << "2.1.877" << true;
        QTest::newRow("line end after build, same") << V("2.1.878\r\n") << "Tarrik3" << "2.1.878" << false;
        QTest::newRow("blanks before numbers") << V(" 2. 7. 918") << "Tarrik3" << "2.7.917" << true;
        // A text without a dot stands for all three numbers, so "3" means 3.3.3: 3.3.2 is behind
        // it and 3.3.3 is not.
        QTest::newRow("no dot: all three") << V("3") << "Tarrik3" << "3.3.2" << true;
        QTest::newRow("no dot: reached") << V("3") << "Tarrik3" << "3.3.3" << false;
        // With two parts the last one also serves as the build, so "2.5" means 2.5.5 and 2.5.4 is
        // older.
        QTest::newRow("two parts: build from the last") << V("2.5") << "Tarrik3" << "2.5.4" << true;
        QTest::newRow("not a number") << V("x.y.z") << "Tarrik3" << "0.0.0" << false;
        QTest::newRow("no version file") << V() << "Tarrik3" << "0.0.1" << false;
        // For Tarrik2 the upgrade is recommended whatever it runs, even with no version file. The
        // last row shows the opposite for a product outside the check, which gets no
        // recommendation however old it is.
        QTest::newRow("Tarrik2 always") << V("2.7.918") << "Tarrik2" << "9.9.9" << true;
        QTest::newRow("Tarrik2 without file") << V() << "Tarrik2" << "0.0.0" << true;
        QTest::newRow("Stelvo4 checked") << V("2.7.918") << "Stelvo4" << "2.0.0" << true;
        QTest::newRow("other product not checked") << V("2.7.918") << "Kelso" << "0.0.1" << false;
    }

    void firmwareCheck()
    {
        QFETCH(std::optional<QByteArray>, shipped);
        QFETCH(QString, product);
        QFETCH(QString, running);
        QFETCH(bool, recommended);
        QVERIFY(installFirmware(shipped));
        // Without a text, installFirmware() writes the shipped version file, so the rows that want
        // no file have to remove it again.
        if (!shipped)
            QVERIFY(QFile::remove(versionFile()));
        const ProbeItem probe = discover(QStringLiteral(R"({"probes": [{ "name": "Tarrik3-P", "product": "%1",
            "vid": 1, "pid": 2, "firmware": {"version": "%2"}, "interfaces": ["swd"]}]})")
                                             .arg(product, running)
                                             .toUtf8());
        QCOMPARE(probe.getParam(Param::FwUpgradeRecommended).toBool(), recommended);
    }

    void userLogLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("connected");
        QTest::addColumn<QString>("disconnected");
        QTest::newRow("probe") << "Tarrik3-A" << "2.6.840" << "Info: Connected - Tarrik3-A  FW Version  2.6.840"
                               << "Info: Disconnected - Tarrik3-A  FW Version  2.6.840";
        QTest::newRow("Stelvo4") << "Stelvo4-S" << "1.0.2" << "Info: Connected - Stelvo4-S  FW Version  1.0.2"
                                 << "Info: Disconnected - Stelvo4-S  FW Version  1.0.2";
        // The log calls this bootloader "Tarrik3" although its name says "Tarrik", but only when
        // it reports a firmware version; with 0.0.0 in the next row the name stays as it is.
        QTest::newRow("bootloader") << "Tarrik Bootloader-AB12" << "1.2.3"
                                    << "Info: Connected - Tarrik3 Bootloader-AB12  FW Version  1.2.3"
                                    << "Info: Disconnected - Tarrik3 Bootloader-AB12  FW Version  1.2.3";
        QTest::newRow("bootloader without firmware")
            << "Tarrik Bootloader-AB12" << "0.0.0" << "Info: Connected - Tarrik Bootloader-AB12  FW Version  0.0.0"
            << "Info: Disconnected - Tarrik Bootloader-AB12  FW Version  0.0.0";
        // Names outside the known families are logged without a version. The removal line still
        // ends in two blanks, and the comparison is exact.
        QTest::newRow("other name") << "Kelso-1" << "2.7.918" << "Info: Connected - Kelso-1"
                                    << "Info: Disconnected - Kelso-1  ";
        // A name with placeholder signs must reach the log unchanged, which fails if the message
        // is filled in by one arg() call after another.
        QTest::newRow("placeholders in the name") << "Tarrik3-%2%1" << "2.7.918"
                                                  << "Info: Connected - Tarrik3-%2%1  FW Version  2.7.918"
                                                  << "Info: Disconnected - Tarrik3-%2%1  FW Version  2.7.918";
    }

    void userLogLines()
    {
        QFETCH(QString, name);
        QFETCH(QString, firmware);
        QFETCH(QString, connected);
        QFETCH(QString, disconnected);
        // Both texts go into one arg() call, which does not look for placeholders in what it has
        // inserted. Two chained calls would spoil the row whose name contains %1 and %2.
        discover(QStringLiteral(R"({"probes": [{ "name": "%1", "product": "Tarrik3", "vid": 1, "pid": 2,
            "firmware": {"version": "%2"}, "interfaces": ["swd"]}]})")
                     .arg(name, firmware)
                     .toUtf8());
        QCOMPARE(vxbsim_remove(name.toUtf8().constData()), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("disconnected " + name));
        // There is no further wait, so the log line has to arrive before the "disconnected"
        // signal. Comparing the whole list also shows that the placeholder probe "None" logs
        // nothing.
        QCOMPARE(m_h->rec.logs(), (QStringList{connected, disconnected}));
    }

    // The removal reports the kits the probe stood for, from its hardware id.
    void removalCarriesKits()
    {
        discover(R"({"probes": [{ "name": "Tarrik3-K", "product": "Tarrik3", "vid": "0x3F41", "pid": "0x0110",
            "serial": "K", "display_name": "Kit K", "baud_rate": 9600, "hw_id": 2, "interfaces": ["swd"]}]})");
        QCOMPARE(vxbsim_remove("Tarrik3-K"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("disconnected Tarrik3-K"));
        const ProbeItem gone = m_h->rec.disconnected().first();
        QCOMPARE(gone.displayName, QStringLiteral("Kit K"));
        QCOMPARE(gone.getParam(Param::SerialNumber).toString(), QStringLiteral("K"));
        QCOMPARE(gone.getParam(Param::KitNames).toStringList(), QStringList{"Tolva64-Prime-Kit"});
        // The bus gives 9600, but the item reported at removal does not carry the baud rate. Code
        // that needs it must keep the item from the connection.
        QCOMPARE(gone.getParam(Param::BaudRate).toUInt(), 0u);
        QVERIFY(!gone.getParam(Param::FwUpgradeRecommended).toBool());
    }

    void refusedProbe_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::newRow("cannot be opened") << QByteArray(R"("fail": {"openDevice": -1})");
        QTest::newRow("open answer out of range") << QByteArray(R"("open_results": [-100])");
        QTest::newRow("library throws at open") << QByteArray(R"("throw": {"openDevice": "USB transfer failed"})");
    }

    // A probe that cannot be opened is not reported; its removal still is,
    // without version or kits.
    void refusedProbe()
    {
        QFETCH(QByteArray, fields);
        QVERIFY(loadBus(R"({"probes": [{ "name": "Tarrik3-P", "product": "Tarrik3", "vid": "0x3F41",
            "pid": "0x0110", "hw_id": 1, "firmware": {"version": "2.7.918"}, "interfaces": ["swd"], )"
                        + fields + "}]}"));
        // discover() is not used because it fails the test when no probe is reported, and that is
        // the outcome wanted here.
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        // Gives the absence checks below their meaning: without it they could pass simply because
        // the worker had not yet reached the probe.
        QVERIFY(m_h->settle());
        QVERIFY(!m_h->rec.connectedProbe("Tarrik3-P"));
        QVERIFY(m_h->rec.statuses().isEmpty());

        QCOMPARE(vxbsim_remove("Tarrik3-P"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("disconnected Tarrik3-P"));
        QCOMPARE(m_h->rec.logs(), QStringList{"Info: Disconnected - Tarrik3-P  "});
        QVERIFY(m_h->rec.disconnected().first().getParam(Param::KitNames).toStringList().isEmpty());
    }

    // A probe pulled out before the worker came to its arrival is not opened
    // at all, and the worker goes on with the next request.
    void probePulledBeforeDiscovery()
    {
        QVERIFY(loadBus(R"({"probes": [
            { "name": "Tarrik3-A", "vid": 1, "pid": 2, "interfaces": ["power_control"] },
            { "name": "Tarrik3-B", "vid": 1, "pid": 2, "present": false, "interfaces": ["swd"] }]})"));
        VxBridgeTimings slowSwitch = fastTimings();
        slowSwitch.powerSettleMs = 1000; // holds the worker while B comes and goes
        m_h = std::make_unique<Harness>(slowSwitch);
        QVERIFY(m_h->start());
        QVERIFY(m_h->settle());
        // The worker stays in this request for the 1000 ms settle time, so the arrival of B waits
        // in its queue. Both bus calls below must be done within that time for the test to reach
        // the case it is about.
        m_h->front->togglePower("Tarrik3-A", 3300);
        QCOMPARE(vxbsim_arrive("Tarrik3-B"), int(VxBridgeOk));
        QCOMPARE(vxbsim_remove("Tarrik3-B"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("disconnected Tarrik3-B"));
        // The removal can be reported before the worker gets to the queued arrival. Only after
        // this wait does a missing openDevice entry show that B was skipped.
        QVERIFY(m_h->settle());
        QVERIFY(!m_h->rec.connectedProbe("Tarrik3-B"));
        QVERIFY(!journal().contains("openDevice(\"Tarrik3-B\")"));
        QVERIFY(m_h->rec.has("status PowerToggled ''"));
    }

    // A probe arriving while a monitor runs pauses it: the monitor stops, the
    // probe is discovered, the monitor starts again, then the probe is reported.
    void arrivalDuringRunningMonitor()
    {
        QVERIFY(loadBus(R"({"probes": [
            { "name": "Tarrik3-A", "vid": 1, "pid": 2, "interfaces": ["power_monitor"],
              "power_monitor": {"voltage_mv": 3300} },
            { "name": "Tarrik3-B", "vid": 1, "pid": 2, "present": false, "interfaces": ["swd"] }]})"));
        m_h = std::make_unique<Harness>();
        QVERIFY(m_h->start());
        m_h->front->startPowerMonitor("Tarrik3-A");
        QVERIFY(m_h->rec.waitFor("status PowerMonitorStartFinished ''"));
        // Drops what the first start of the monitor recorded, so the order checked below begins
        // with the pause.
        m_h->rec.clear();

        QCOMPARE(vxbsim_arrive("Tarrik3-B"), int(VxBridgeOk));
        QVERIFY(m_h->rec.waitFor("connected Tarrik3-B"));
        // Waits for a reading later in the trace than B's connection, which shows that the
        // restarted monitor really measures again and has not just reported its start.
        QVERIFY(m_h->rec.waitFor([this] {
            return m_h->rec.trace().lastIndexOf("powered Tarrik3-A Powered 3300")
                   > m_h->rec.trace().indexOf("connected Tarrik3-B");
        }));
        // Ordinary voltage readings are left out because their number depends on timing. The
        // "Unknown 0" reading is kept, since it marks the point where the monitor is paused.
        QStringList order;
        for (const QString& e : m_h->rec.trace()) {
            if (e.startsWith("status") || e.startsWith("connected") || e == "powered Tarrik3-A Unknown 0")
                order << e;
        }
        QCOMPARE(order, (QStringList{"powered Tarrik3-A Unknown 0", "status PowerMonitorStopped ''",
                                     "status PowerMonitorStartFinished ''", "connected Tarrik3-B"}));
    }

private:
    // Starts the bridge on the bus and returns the one probe it reports.
    ProbeItem discover(const QByteArray& busJson)
    {
        // QVERIFY leaves the enclosing function with a plain return, which does not compile in a
        // function that returns a ProbeItem, hence the lambdas. A failed check marks the test as
        // failed but does not stop discover().
        [&] { QVERIFY(loadBus(busJson)); }();
        m_h = std::make_unique<Harness>();
        [&] { QVERIFY(m_h->start()); }();
        [&] { QVERIFY(m_h->settle()); }();
        // The placeholder "None" that start() waits for is in the list as well and has to be
        // skipped. With several probes on the bus the first one reported is returned.
        for (const ProbeItem& p : m_h->rec.connected()) {
            if (p.name != "None")
                return p;
        }
        [] { QFAIL("no probe was reported"); }();
        return ProbeItem();
    }

    // The front and recorder of the running test. Load the bus before creating it, because start()
    // works on the probes present at that moment; it outlives discover() so that a test can remove
    // the probe and read the log afterwards.
    std::unique_ptr<Harness> m_h;
};

// Creates a QCoreApplication without a GUI. The tests need its event loop for the queued signals
// and its directory for the installed files.
QTEST_GUILESS_MAIN(TstBridgeDiscovery)
#include "tst_bridgediscovery.moc"
