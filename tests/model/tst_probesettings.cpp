// Probe settings records in the application settings: layout, round trip,
// eviction, version check and damaged or unfitting records.
#include "cfgfixture.h"

#include "model/kititem.h"
#include "model/vxpdeviceconfig.h"

#include <QSettings>
#include <QtTest>

using namespace Vexmor::Model;
using Param = ProbeItem::Param;
using TParam = Target::Param;

namespace {

// Key of one map that leads from a probe's unique name to its record, a flat list of values.
const QString ProbesKey = QStringLiteral("ProbeSettings/probes");
const QString Tolva6 = QStringLiteral("Tolva 61/62/63");

// The name also goes into the serial number, so probes with different names differ in both. For a
// plain probe the name is also the unique name under which its record is stored.
ProbeItem::Builder tarrik3(const QString& name = QStringLiteral("Tarrik3-A"))
{
    ProbeItem::Builder b;
    b.name = name;
    b.serialNumber = QStringLiteral("SN-") + name;
    b.productName = QStringLiteral("Tarrik3");
    return b;
}

// A probe as the bridge reports it, before any stored setting is applied.
ProbeItem freshProbe(const ProbeItem::Builder& builder = tarrik3())
{
    // Adding the interfaces makes "Tolva 4" the current architecture of both, so a loaded "None"
    // or "Tolva 61/62/63" can be told from the starting value.
    ProbeItem probe(builder);
    probe.addInterface(InterfaceDesc::fromString("SWD"));
    probe.addInterface(InterfaceDesc::fromString("JTAG"));
    // A clock needs a list of supported frequencies as well as a current value. Without the list
    // it counts as fixed and is stored as 0, see recordLayout().
    probe.setParam(Param::SupportedFrequencies, QVariantList{100u, 1000u}, InterfaceDesc::SWD);
    probe.setParam(Param::CurrentFrequency, 100u, InterfaceDesc::SWD);
    probe.setParam(Param::SupportedFrequencies, QVariantList{500u, 2000u}, InterfaceDesc::JTAG);
    probe.setParam(Param::CurrentFrequency, 2000u, InterfaceDesc::JTAG);
    probe.setParam(Param::CurrentInterface, QStringLiteral("SWD"));
    probe.setParam(Param::CurrentVoltage, 1800u);
    probe.setParam(Param::CurrentResetType, QStringLiteral("XRES"));
    return probe;
}

// One device has two taps and the other has one, so the parts of the stored chain differ in
// length. The stored tap counts are what tells where a device ends.
QList<JtagTarget> chain()
{
    JtagTarget tolva6;
    tolva6.name = Tolva6;
    tolva6.taps = {{"cpu", "0x6ea00477", 4}, {"bs", "0x1e200069", 18}};
    JtagTarget other;
    other.name = QStringLiteral("0x12345678");
    other.taps = {{"x", "0x12345678", 5}};
    return {tolva6, other};
}

// The same probe after the user changed every stored value.
ProbeItem editedProbe()
{
    ProbeItem probe = freshProbe();
    // The values set here have to differ from those of freshProbe(). Where they agreed, the tests
    // could not tell a loaded value from an untouched one. Both clocks are taken from the
    // supported lists set there.
    probe.setParam(Param::CurrentFrequency, 1000u, InterfaceDesc::SWD);
    probe.setParam(Param::CurrentFrequency, 500u, InterfaceDesc::JTAG);
    probe.setParam(Param::CurrentInterface, QStringLiteral("JTAG"));
    probe.setCurrentTargetArch(Tolva6);
    probe.setParam(Param::CurrentVoltage, 3300u);
    probe.setParam(Param::CurrentResetType, QStringLiteral("Soft"));
    probe.setJtagChain(chain());
    probe.setCurrJtagTargetIndex(1);
    probe.getTarget("Tolva 4")->setParam(TParam::SecurityData, true);
    // getTarget() hands out the object the probe keeps, so what is set on it here ends up in the
    // probe's record.
    const auto t6 = probe.getTarget(Tolva6);
    t6->setParam(TParam::ExternalMemory, true);
    t6->setParam(TParam::SecurityData, true);
    t6->setParam(TParam::SFlashRestriction, 3u);
    const auto wrenlo = probe.getTarget("Wrenlo");
    wrenlo->setParam(TParam::CustomFlashloaderList, QStringList{"Default", "/l.flm"});
    wrenlo->setParam(TParam::SelectedFlashloaderIdx, 1);
    wrenlo->setParam(TParam::DebugCertificate, QStringList{"None", "/c.bin"});
    wrenlo->setParam(TParam::DebugCertificateIdx, 1);
    // writeToAppSettings() writes nothing unless the probe or one of its targets is marked as
    // modified. One target is enough, and the tests that write an edited probe rely on it.
    t6->modified = true;
    return probe;
}

// The stored values of a probe by name, to see which of them a read changed.
QVariantMap storedValues(const ProbeItem& p)
{
    // The probe has to keep the architectures named below, because value() gives a null pointer
    // for a missing key.
    const auto t = [&](const char* arch, TParam param) { return p.targets.value(arch)->getParam(param); };
    QVariantMap v;
    v["swdClock"] = p.getParam(Param::CurrentFrequency, InterfaceDesc::SWD);
    v["jtagClock"] = p.getParam(Param::CurrentFrequency, InterfaceDesc::JTAG);
    v["interface"] = p.getParam(Param::CurrentInterface);
    // Reading the SWD map is enough, as setCurrentTargetArch() writes the same text to both maps.
    v["arch"] = p.getParam(Param::CurrentTargetArch, InterfaceDesc::SWD);
    v["voltage"] = p.getParam(Param::CurrentVoltage);
    v["reset"] = p.getParam(Param::CurrentResetType);
    // Holds just the number of devices; roundTrip() compares the devices themselves.
    v["chain"] = p.getJtagChain().size();
    v["jtagIndex"] = p.getCurrJtagTargetIndex();
    v["t4Security"] = t("Tolva 4", TParam::SecurityData);
    v["t6External"] = t("Tolva 61/62/63", TParam::ExternalMemory);
    v["t6Security"] = t("Tolva 61/62/63", TParam::SecurityData);
    v["t6Sflash"] = t("Tolva 61/62/63", TParam::SFlashRestriction);
    v["wrenloLoader"] = t("Wrenlo", TParam::CustomFlashloaderList).toStringList();
    v["wrenloLoaderIdx"] = t("Wrenlo", TParam::SelectedFlashloaderIdx);
    v["wrenloCert"] = t("Wrenlo", TParam::DebugCertificate).toStringList();
    v["wrenloCertIdx"] = t("Wrenlo", TParam::DebugCertificateIdx);
    return v;
}

QVariantMap storedMap()
{
    // toMap() gives an empty map when the key is absent or holds something else, such as the text
    // in garbageInTheSettings().
    return QSettings().value(ProbesKey).toMap();
}

void storeMap(const QVariantMap& map)
{
    QSettings().setValue(ProbesKey, map);
}

// QSettings holds the map as a single value, so it is read, changed and written back whole. Other
// records stay, and one under the same key is replaced.
void storeRecord(const QString& key, const QVariant& record)
{
    QVariantMap map = storedMap();
    map.insert(key, record);
    storeMap(map);
}

// Sixty records, each one minute younger than the one before, but for `oldest`.
QVariantMap fullMap(const QString& oldest)
{
    // All stamps lie in the past. With "dev07" as `oldest`, dev00 is one day old, dev01 a minute
    // less, and dev07 two days. Its stamp, not its place in the map, makes it the oldest.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    QVariantMap map;
    for (int i = 0; i < ProbeItem::MaxStoredProbes; ++i) {
        // Padding to two digits gives "dev00", "dev01" and so on, so the keys sort in the order of
        // i.
        const QString key = QStringLiteral("dev%1").arg(i, 2, 10, QLatin1Char('0'));
        const QDateTime stamp = key == oldest ? base.addDays(-1) : base.addSecs(60 * i);
        // The record stops after the time stamp, which is what eviction goes by.
        map.insert(key, QVariantList{ProbeItem::ProbeSettingsVersion, stamp});
    }
    return map;
}

} // namespace

// Records get into the settings through writeToAppSettings(), or altered through storeRecord() and
// storeMap(). storedValues() then shows what readFromAppSettings() changed. Several tests address
// elements by index, so a change to the layout pinned down in recordLayout() means new numbers
// there too.
class TstProbeSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSettings() without arguments finds its place by these two names, so they are set before
        // the settings are first used.
        QCoreApplication::setOrganizationName(QStringLiteral("Vexmor"));
        QCoreApplication::setApplicationName(QStringLiteral("Vexmor Programmer 4.2"));
        QVERIFY(CfgFixture::install(CfgFixture::modelConfig()));
        VxpDeviceConfig::instance()->initialize();
    }

    // Runs before every test function and every data row, so a case does not see the records of
    // the one before.
    void init() { QSettings().clear(); }

    // The record opens with version, time stamp and interface count, then a name and a clock per
    // interface. The current interface, architecture, voltage and reset type follow, and after
    // them the chain, the selected device and the targets.
    void recordLayout()
    {
        ProbeItem probe = editedProbe();
        const QList<QVariant> record = probe.getSettingsList();
        // Elements 0 to 10 run up to the reset type. The chain with its count takes 14, the
        // selected device 1, and the three architectures 2 + 4 + 6 = 12, which makes 11 + 14 + 1 +
        // 12 = 38.
        QCOMPARE(record.size(), 38);
        QCOMPARE(record.at(1).userType(), int(QMetaType::QDateTime));
        QList<QVariant> rest = record;
        // The time stamp differs from run to run, so it is checked by type and taken out. What
        // follows it sits one index lower in `rest` than in the record.
        rest.removeAt(1);
        const QList<QVariant> expected{
            19, 2u, QByteArray("SWD"), 1000u, QByteArray("JTAG"), 500u, QByteArray("JTAG"), Tolva6.toUtf8(), 3300u,
            QByteArray("Soft"), 2,
            // the chain, then the selected device
            Tolva6.toUtf8(), 2, QByteArray("cpu"), QByteArray("0x6ea00477"), 4u, QByteArray("bs"),
            QByteArray("0x1e200069"), 18u, QByteArray("0x12345678"), 1, QByteArray("x"), QByteArray("0x12345678"), 5u,
            1,
            // one part per supported architecture
            QByteArray("Tolva 4"), true,
            Tolva6.toUtf8(), true, true, 3u, // ExternalMemory, SecurityData, SFlashRestriction
            QByteArray("Wrenlo"), true, QStringList{"Default", "/l.flm"}, 1, QStringList{"None", "/c.bin"}, 1};
        QCOMPARE(rest, expected);
        // QVariants of different types can compare equal, such as 1 and 1u, so the types are
        // checked on their own. They matter because a record with an element of another type is
        // not loaded.
        for (int i = 0; i < rest.size(); ++i)
            QVERIFY2(rest.at(i).userType() == expected.at(i).userType(), qPrintable(QString::number(i)));

        // A clock that cannot be chosen is stored as 0.
        ProbeItem fixedClock = freshProbe();
        fixedClock.setParam(Param::SupportedFrequencies, QVariantList{}, InterfaceDesc::JTAG);
        // Element 6 is the JTAG clock. The current frequency is still 2000, but with an empty
        // supported list it cannot be modified, so 0 is stored.
        QCOMPARE(fixedClock.getSettingsList().at(6), QVariant(0u));
    }

    // Stores an edited probe and reads it into a fresh one with the same unique name. Reading must
    // not mark the probe or its targets as modified, or the next write would store them without
    // any change by the user.
    void roundTrip()
    {
        const ProbeItem edited = editedProbe();
        edited.writeToAppSettings();
        QVERIFY(storedMap().contains(edited.uniqueName()));

        ProbeItem reread = freshProbe();
        reread.readFromAppSettings();
        QCOMPARE(storedValues(reread), storedValues(edited));
        QCOMPARE(reread.getJtagChain(), chain());
        QVERIFY(!reread.modified);
        for (const auto& target : reread.targets)
            QVERIFY(!target->modified);
        // Index 1 of "Default" and "/l.flm" is "/l.flm", so the list and the index have come back
        // together.
        QCOMPARE(reread.getTarget("Wrenlo")->selectedFlashloader(), QStringLiteral("/l.flm"));
    }

    void nothingStoredLeavesTheProbe()
    {
        ProbeItem probe = freshProbe();
        const QVariantMap before = storedValues(probe);
        probe.readFromAppSettings();
        QCOMPARE(storedValues(probe), before);
    }

    void writeNeedsAModification_data()
    {
        QTest::addColumn<bool>("probeModified");
        QTest::addColumn<QString>("modifiedTarget");
        QTest::addColumn<bool>("written");
        QTest::newRow("nothing modified") << false << "" << false;
        QTest::newRow("probe modified") << true << "" << true;
        QTest::newRow("target modified") << false << "Wrenlo" << true;
    }

    void writeNeedsAModification()
    {
        QFETCH(bool, probeModified);
        QFETCH(QString, modifiedTarget);
        // The map is full, so a write has to remove a record. An unwanted write would therefore
        // show twice, by the new key and by the missing dev07.
        storeMap(fullMap(QStringLiteral("dev07")));
        ProbeItem probe = freshProbe();
        probe.modified = probeModified;
        if (!modifiedTarget.isEmpty())
            probe.getTarget(modifiedTarget)->modified = true;
        probe.writeToAppSettings();

        const QVariantMap map = storedMap();
        QFETCH(bool, written);
        QCOMPARE(map.contains(probe.uniqueName()), written);
        QCOMPARE(map.contains(QStringLiteral("dev07")), !written); // the oldest makes room only for a write
        QCOMPARE(map.size(), ProbeItem::MaxStoredProbes);
    }

    // In the second row the probe already has a record in the full map. Its write replaces that
    // record, so the size stays at 60 without any other being removed.
    void eviction_data()
    {
        QTest::addColumn<QString>("probeName");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<int>("size");
        QTest::newRow("oldest goes") << "NewProbe" << "dev07" << 60;
        QTest::newRow("stored key never evicts") << "dev05" << "" << 60;
    }

    void eviction()
    {
        QFETCH(QString, probeName);
        QFETCH(QString, removed);
        const QVariantMap before = fullMap(QStringLiteral("dev07"));
        storeMap(before);
        ProbeItem probe = freshProbe(tarrik3(probeName));
        probe.modified = true;
        probe.writeToAppSettings();

        const QVariantMap map = storedMap();
        QTEST(map.size(), "size");
        QVERIFY(map.contains(probeName));
        // This also notices when the wrong record is dropped. With an empty `removed`, all the old
        // keys have to remain.
        for (const QString& key : before.keys())
            QCOMPARE(map.contains(key), key != removed);
    }

    void evictionRanksUnreadableTimeStampsFirst()
    {
        QVariantMap map = fullMap(QStringLiteral("dev07"));
        // The text cannot be read as a date and ranks as older than dev07's stamp, so dev30 goes
        // although dev07 is two days old.
        map.insert(QStringLiteral("dev30"), QVariantList{19, QStringLiteral("yesterday")});
        storeMap(map);
        ProbeItem probe = freshProbe(tarrik3(QStringLiteral("NewProbe")));
        probe.modified = true;
        probe.writeToAppSettings();
        const QVariantMap after = storedMap();
        QVERIFY(!after.contains(QStringLiteral("dev30")));
        QVERIFY(after.contains(QStringLiteral("dev07")));
        QCOMPARE(after.size(), 60);
    }

    // With all stamps a day ahead, no record is older than the present moment and none is removed.
    // The map grows to 61, so MaxStoredProbes is not a strict upper limit.
    void clockSetBackEvictsNothing()
    {
        QVariantMap map;
        for (int i = 0; i < 60; ++i)
            map.insert(QStringLiteral("dev%1").arg(i), QVariantList{19, QDateTime::currentDateTime().addDays(1)});
        storeMap(map);
        ProbeItem probe = freshProbe(tarrik3(QStringLiteral("NewProbe")));
        probe.modified = true;
        probe.writeToAppSettings();
        QCOMPARE(storedMap().size(), 61);
    }

    void placeholderIsNeverStored()
    {
        // Works on a copy because getDummyDevice() returns a pointer to const. Even with the copy
        // marked as modified, the key is not created.
        ProbeItem dummy = *ProbeItem::getDummyDevice();
        dummy.modified = true;
        dummy.writeToAppSettings();
        QVERIFY(!QSettings().contains(ProbesKey));
    }

    // One bad record is enough to drop the whole map, together with the current record beside it.
    // A version that is missing, older or not a number counts as bad, while a record of nothing
    // but the version passes.
    void integrityCheck_data()
    {
        QTest::addColumn<QVariantList>("firstRecord");
        QTest::addColumn<bool>("kept");
        QTest::newRow("all current") << QVariantList{19} << true;
        QTest::newRow("one older version") << QVariantList{18} << false;
        QTest::newRow("empty record") << QVariantList{} << false;
        QTest::newRow("version not a number") << QVariantList{QStringLiteral("nineteen")} << false;
    }

    void integrityCheck()
    {
        QFETCH(QVariantList, firstRecord);
        QFETCH(bool, kept);
        storeMap({{"a-first", firstRecord}, {"b-current", QVariantList{19}}});
        QSettings().setValue(QStringLiteral("ProbeSettings/current_probe"), QStringLiteral("b-current"));
        ProbeItem::checkSettingsIntegrity();
        // Just the map of probes goes. The current_probe entry stays, even when the record it
        // names has been dropped.
        QCOMPARE(QSettings().contains(ProbesKey), kept);
        QCOMPARE(QSettings().value(QStringLiteral("ProbeSettings/current_probe")).toString(),
                 QStringLiteral("b-current"));
    }

    // A stored "None" is handled in two ways. The kit keeps its own "Tolva 64", while the plain
    // probe takes "None" in place of the "Tolva 4" that freshProbe() gave it.
    void kitKeepsItsArchitectureForNone()
    {
        ProbeItem stored = freshProbe();
        stored.setCurrentTargetArch(QStringLiteral("None"));
        const QList<QVariant> record = stored.getSettingsList();

        ProbeItem::Builder kitBuilder = tarrik3();
        kitBuilder.kitNames = QStringList{QStringLiteral("KitA")};
        KitItem kit(freshProbe(kitBuilder), QStringLiteral("KitA"));
        // Puts the probe's record under the kit's unique name, which is where the kit looks for
        // its settings.
        storeRecord(kit.uniqueName(), record);
        kit.readFromAppSettings();
        QCOMPARE(kit.getCurrentTargetArch(), QStringLiteral("Tolva 64"));

        ProbeItem plain = freshProbe();
        storeRecord(plain.uniqueName(), record);
        plain.readFromAppSettings();
        QCOMPARE(plain.getCurrentTargetArch(), QStringLiteral("None"));
    }

    // The columns tell how to alter the record of editedProbe() and which storedValues() keys then
    // carry its values. A record that ends early is loaded as far as its values are complete. A
    // wrong type or an architecture that does not fit leaves the probe untouched.
    void damagedOrUnfittingRecords_data()
    {
        QTest::addColumn<int>("cut");          // keep only the elements before this one (-1: all)
        QTest::addColumn<int>("replaceAt");    // -1: none
        QTest::addColumn<QVariant>("replacement");
        QTest::addColumn<int>("insertAt");     // -1: none
        QTest::addColumn<QVariant>("inserted");
        QTest::addColumn<QStringList>("applied");

        const QStringList all = storedValues(editedProbe()).keys();
        const QStringList none;
        // These lists build on each other in record order, so a shorter record leads to a shorter
        // list.
        const QStringList upToVoltage{"swdClock", "jtagClock", "interface", "arch", "voltage"};
        const QStringList upToReset = upToVoltage + QStringList{"reset"};
        const QStringList probeLevel = upToReset + QStringList{"chain", "jtagIndex"};
        const QStringList wrenlo{"wrenloLoader", "wrenloLoaderIdx", "wrenloCert", "wrenloCertIdx"};
        QStringList allButWrenlo = all;
        for (const QString& w : wrenlo)
            allButWrenlo.removeAll(w);
        const QVariant no;

        QTest::newRow("whole record") << -1 << -1 << no << -1 << no << all;
        // Elements 0 to 9 remain, and element 9 is the voltage. The reset type at 10 and what
        // follows it keep their fresh values.
        QTest::newRow("ends after the voltage") << 10 << -1 << no << -1 << no << upToVoltage;
        // Element 14, the name of the first tap, is the last one left. The incomplete chain is
        // dropped as a whole, but the values before it are applied.
        QTest::newRow("ends inside a JTAG device") << 15 << -1 << no << -1 << no << upToReset;
        // Elements 0 to 30 remain. The Tolva 61/62/63 part loses SFlashRestriction at 31, yet the
        // two values before it are applied.
        QTest::newRow("ends inside a target's part")
            << 31 << -1 << no << -1 << no << probeLevel + QStringList{"t4Security", "t6External", "t6Security"};
        // The last element is 32, the name "Wrenlo", so that target has no values to load.
        QTest::newRow("ends after an architecture name") << 33 << -1 << no << -1 << no << allButWrenlo;
        QTest::newRow("version as text") << -1 << 0 << QVariant("19") << -1 << no << none;
        QTest::newRow("older version") << -1 << 0 << QVariant(18) << -1 << no << none;
        QTest::newRow("time stamp of another type") << -1 << 1 << QVariant(7) << -1 << no << none;
        QTest::newRow("clock of another type") << -1 << 4 << QVariant(QByteArray("1000")) << -1 << no << none;
        // Before the count at 2 there are just the version and the time stamp, so no setting has
        // been read that could be applied.
        QTest::newRow("huge interface count") << -1 << 2 << QVariant(100000u) << -1 << no << none;
        QTest::newRow("negative JTAG device count") << -1 << 11 << QVariant(-1) << -1 << no << none;
        // The rest of the record cannot hold 0x7fffffff taps. The result is that of a record that
        // ends early, so the values up to the reset type are applied, unlike with the negative
        // count above.
        QTest::newRow("huge tap count") << -1 << 13 << QVariant(0x7fffffff) << -1 << no << upToReset;
        QTest::newRow("tap length of another type") << -1 << 16 << QVariant("4") << -1 << no << none;
        // The element has the right type, but the probe does not support the name. The whole
        // record is refused, even the clocks that stand before it.
        QTest::newRow("current architecture not offered") << -1 << 8 << QVariant(QByteArray("Gone")) << -1 << no
                                                          << none;
        // Elements 26, 28 and 32 are the names that open the parts of the three architectures.
        QTest::newRow("architecture gone") << -1 << 26 << QVariant(QByteArray("Gone")) << -1 << no << none;
        // The text is the same, but a QString stands where the record has a QByteArray, and that
        // is enough to refuse it.
        QTest::newRow("architecture name of another type") << -1 << 28 << QVariant(Tolva6) << -1 << no << none;
        QTest::newRow("target element of another type") << -1 << 29 << QVariant(1) << -1 << no << none;
        // The extra list pushes "Wrenlo" from 32 to 33, so a list stands where an architecture
        // name is expected.
        QTest::newRow("target stored with another parameter")
            << -1 << -1 << no << 32 << QVariant(QStringList{"Default"}) << none;
        // The invalid QVariant asks for a removal. Element 31 goes, and the name "Wrenlo" slides
        // into the place of the uint SFlashRestriction.
        QTest::newRow("target stored without a parameter") << -1 << -1 << no << 31 << QVariant() << none;
    }

    void damagedOrUnfittingRecords()
    {
        QFETCH(int, cut);
        QFETCH(int, replaceAt);
        QFETCH(QVariant, replacement);
        QFETCH(int, insertAt);
        QFETCH(QVariant, inserted);
        QFETCH(QStringList, applied);

        const ProbeItem edited = editedProbe();
        QList<QVariant> record = edited.getSettingsList();
        if (cut >= 0)
            record = record.mid(0, cut);
        if (replaceAt >= 0)
            record[replaceAt] = replacement;
        if (insertAt >= 0) {
            if (inserted.isValid())
                record.insert(insertAt, inserted);
            else
                record.removeAt(insertAt); // drop the element there instead
        }
        storeRecord(edited.uniqueName(), record);

        // A message is announced just for the row that causes it. In any other row it would not
        // appear, and that alone would fail the test.
        if (replaceAt == 26)
            QTest::ignoreMessage(QtCriticalMsg, "[ProbeItem] Skipping target, Target Arch. 'Gone' is not supported");
        if (replaceAt == 8)
            QTest::ignoreMessage(QtWarningMsg, "[ProbeItem] Stored settings of Tarrik3-A do not fit this probe and are "
                                               "not loaded: its current architecture 'Gone' is not supported");
        ProbeItem probe = freshProbe();
        const QVariantMap fresh = storedValues(probe);
        probe.readFromAppSettings();
        const QVariantMap after = storedValues(probe);
        const QVariantMap wanted = storedValues(edited);
        for (const QString& key : after.keys()) {
            // Keys in `applied` must show the edited value and the others the fresh one, so
            // loading too much fails just like loading too little.
            const QVariant expect = applied.contains(key) ? wanted.value(key) : fresh.value(key);
            QVERIFY2(after.value(key) == expect, qPrintable(key));
        }
    }

    // In the first row the whole map is unusable. In the others the map is good and the probe has
    // an entry, but one without any settings to load.
    void garbageInTheSettings_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("asRecord"); // the value is the probe's record, else the whole map
        QTest::newRow("map is a text") << QVariant("garbage") << false;
        QTest::newRow("record is a text") << QVariant("garbage") << true;
        QTest::newRow("record is empty") << QVariant(QVariantList{}) << true;
        QTest::newRow("record holds only the version") << QVariant(QVariantList{19}) << true;
    }

    void garbageInTheSettings()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, asRecord);
        ProbeItem probe = freshProbe();
        if (asRecord)
            storeRecord(probe.uniqueName(), stored);
        else
            QSettings().setValue(ProbesKey, stored);

        const QVariantMap fresh = storedValues(probe);
        probe.readFromAppSettings();
        QCOMPARE(storedValues(probe), fresh);

        // The next write replaces what was there.
        ProbeItem edited = editedProbe();
        // editedProbe() has the same unique name as the probe above, so its write goes to the very
        // entry that was unusable.
        edited.writeToAppSettings();
        ProbeItem reread = freshProbe();
        reread.readFromAppSettings();
        QCOMPARE(storedValues(reread), storedValues(edited));
    }

    void zeroInterfacesLoadNothingMore()
    {
        QList<QVariant> record = editedProbe().getSettingsList();
        // The same index is removed four times, because the later elements move down by one each
        // time.
        record.removeAt(3); // "SWD", 1000, "JTAG", 500 go; the count becomes 0
        record.removeAt(3);
        record.removeAt(3);
        record.removeAt(3);
        // The record now fits a count of 0, with the current interface at index 3. Still nothing
        // is loaded from it, neither the voltage nor the chain nor the targets.
        record[2] = 0u;
        ProbeItem probe = freshProbe();
        storeRecord(probe.uniqueName(), record);
        const QVariantMap fresh = storedValues(probe);
        probe.readFromAppSettings();
        QCOMPARE(storedValues(probe), fresh);
    }
};

QTEST_GUILESS_MAIN(TstProbeSettings)
#include "tst_probesettings.moc"
