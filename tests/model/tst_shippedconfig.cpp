// The device configuration that ships with the program: every lookup that the
// programming strategies, the JTAG scan and the probe bridge make has a real
// answer, and every script it names follows the installation's layout.
#include "cfgfixture.h"

#include "model/kititem.h"
#include "model/targetfamilies.h"
#include "model/vxpdeviceconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace Vexmor::Model;
using TParam = Target::Param;

namespace {

// The order counts: probePlatforms() compares this list as a whole with the one each probe
// platform supports. A new architecture must be added here in its configured position.
const QStringList AllArchs{"Tolva 4", "Selka", "Fenwa", "Jorun", "Rudix", "Wrenlo", "Tamsel",
                           "Tolva 61/62/63", "Tolva 64", "Pindor", "Ostrel"};
// The architectures that have a script for detecting the die; architectures() expects the others
// to have none.
const QStringList BraskArchs{"Tolva 61/62/63", "Tolva 64", "Pindor", "Ostrel"};
// The complete set of probe scripts: a "Probes" entry that names another one fails
// scriptNamesFollowTheLayout().
const QStringList ProbeScripts{"interface/vxp_tarrik3.cfg", "interface/vxp_tarrik2.cfg", "interface/vxp_stelvo4.cfg"};
constexpr quint16 Vid = 0x3F41;

// Reads the file directly, beside VxpDeviceConfig, so that the tests can walk its raw entries and
// hold the lookups against them. A file that can't be opened or parsed gives an empty object,
// which initTestCase() rejects; otherwise loops over its arrays would pass without checking
// anything.
QJsonObject shippedJson()
{
    QFile file(QStringLiteral(VXP_SHIPPED_CONFIG));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Hands out the shared instance that initTestCase() fills, so the lookups in all tests see the
// same loaded configuration.
QSharedPointer<VxpDeviceConfig> cfg()
{
    return VxpDeviceConfig::instance();
}

// Builds a probe that belongs to a kit. The kit names come from the configuration by vendor,
// product and hardware id, and getKitItems() later turns them into kits. The two interfaces are
// added once the probe exists, since they aren't set through the builder here.
ProbeItem onBoardProbe(quint16 pid, uint hwid)
{
    ProbeItem::Builder b;
    b.name = QStringLiteral("Tarrik3 On-Board");
    b.serialNumber = QStringLiteral("KIT0001");
    b.vid = Vid;
    b.pid = pid;
    b.productName = QStringLiteral("Tarrik3");
    b.kitNames = *cfg()->getSuppKitNames(Vid, pid, hwid);
    ProbeItem probe(b);
    probe.addInterface(InterfaceDesc::fromString("SWD"));
    probe.addInterface(InterfaceDesc::fromString("JTAG"));
    return probe;
}

} // namespace

// Loads the shipped configuration once and then only queries it. Most tests ask the lookups of
// VxpDeviceConfig the questions the program asks; others walk the raw JSON, so that an entry added
// later is checked without a new row. Qt Test runs initTestCase() first and skips the remaining
// tests if it fails, so they can rely on a loaded configuration.
class TstShippedConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both macros must be defined by the build as string literals. The files are put in place
        // before initialize() loads them.
        QVERIFY(CfgFixture::installFrom(QStringLiteral(VXP_SHIPPED_CONFIG), QStringLiteral(VXP_SHIPPED_DIRS)));
        cfg()->initialize();
        QVERIFY(cfg()->isInitialized());
        QVERIFY(!shippedJson().isEmpty());
    }

    void settings()
    {
        // These are the shipped values themselves, so a deliberate change of a default has to be
        // made here as well.
        QVERIFY(cfg()->recoverMode);
        QCOMPARE(cfg()->oocdPath, QStringLiteral("./openocd"));
        QCOMPARE(cfg()->getVxpLogLevel(), VxpDeviceConfig::Warn);
    }

    void probePlatforms_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("script");
        // The product id is a uint in the table and is narrowed to quint16 for the lookup; the
        // values fit.
        QTest::addColumn<uint>("pid");
        QTest::newRow("Tarrik3") << "Tarrik3" << "interface/vxp_tarrik3.cfg" << 0x0101u;
        QTest::newRow("Tarrik2") << "Tarrik2" << "interface/vxp_tarrik2.cfg" << 0x0201u;
        QTest::newRow("Stelvo4") << "Stelvo4" << "interface/vxp_stelvo4.cfg" << 0x0301u;
    }

    void probePlatforms()
    {
        QFETCH(QString, platform);
        QFETCH(uint, pid);
        QTEST(cfg()->getProbeTclConfig(platform), "script");
        QCOMPARE(cfg()->getSupportedArchs(platform), AllArchs);
        QVERIFY(cfg()->isConnectSupported(platform));
        QVERIFY(cfg()->isProgramSupported(platform) && cfg()->isEraseSupported(platform) &&
                cfg()->isReadSupported(platform) && cfg()->isVerifySupported(platform));
        // Formats must be stored in lowercase, because contains() below compares by case: "HEX"
        // would not be found as "hex".
        for (const QString& format : cfg()->getSupportedFormats(platform))
            QCOMPARE(format, format.toLower());
        QVERIFY(cfg()->getSupportedFormats(platform).contains(QStringLiteral("hex")));
        // A plain probe stands for no kit.
        QVERIFY(cfg()->getSuppKitNames(Vid, quint16(pid), 0)->isEmpty());
    }

    void kitIdentities_data()
    {
        QTest::addColumn<uint>("hwid");
        QTest::addColumn<QStringList>("kits");
        // One hardware id can stand for two kits, and their order is part of the expected result.
        QTest::newRow("HwID 1") << 1u << QStringList{"Selka-Pioneer-Kit", "Tolva6-Pioneer-Kit"};
        QTest::newRow("HwID 2") << 2u << QStringList{"Tolva64-Prime-Kit"};
        QTest::newRow("HwID 3") << 3u << QStringList{"Pindor-Eval-Kit"};
        QTest::newRow("HwID 4") << 4u << QStringList{"Wrenlo-Eval-Kit"};
    }

    void kitIdentities()
    {
        QFETCH(uint, hwid);
        QFETCH(QStringList, kits);
        QCOMPARE(*cfg()->getSuppKitNames(Vid, 0x0110, hwid), kits);
        // Product 0x0111 must answer just as 0x0110 does, which lets the remaining checks use
        // 0x0110 alone.
        QCOMPARE(cfg()->getSuppKitNames(Vid, 0x0111, hwid), cfg()->getSuppKitNames(Vid, 0x0110, hwid));

        // Each kit, as the probe list builds it, finds everything its
        // platform, die and series need.
        const QList<KitItem> items = onBoardProbe(0x0110, hwid).getKitItems();
        // One kit item is expected per name. This also keeps the loop below from passing on an
        // empty list.
        QCOMPARE(items.size(), kits.size());
        for (const KitItem& kit : items) {
            // From here each answer feeds the next lookup: the platform leads to the probe script
            // and the die, while the architecture, die and series of the kit's current target lead
            // to the target script.
            const QString platform = kit.platformName();
            QVERIFY2(ProbeScripts.contains(cfg()->getProbeTclConfig(platform)), qPrintable(platform));
            QVERIFY(cfg()->isConnectSupported(platform));
            const QString arch = kit.getCurrentTargetArch();
            QVERIFY2(AllArchs.contains(arch), qPrintable(arch));
            QVERIFY(cfg()->hasTargetDie(platform));
            const auto target = kit.getCurrentTarget();
            const QString die = target->getParam(TParam::Die).toString();
            const QString series = target->getParam(TParam::DeviceSeries).toString();
            QVERIFY2(cfg()->hasTargetTclConfig(arch, die, series), qPrintable(platform + " " + die + " " + series));
            // Where the family has external memory, the kit has its "_external" platform.
            if (cfg()->hasTargetExtMemConfig(arch) || arch == QLatin1String("Wrenlo")) {
                // Wrenlo is named in the condition so that it is checked whatever
                // hasTargetExtMemConfig() says about it.
                QVERIFY(kit.hasExternalMemorySupport(arch));
                // The external platform is a separate entry found by name alone, so its
                // architectures and die must repeat those of the plain kit.
                const QString external = kit.kitName + KitItem::ExternalSuffix;
                QCOMPARE(cfg()->getSupportedArchs(external), cfg()->getSupportedArchs(kit.kitName));
                QCOMPARE(cfg()->getTargetDie(external), cfg()->getTargetDie(kit.kitName));
            }
        }
    }

    void architectures_data()
    {
        QTest::addColumn<QString>("arch");
        // One row per architecture, so a failure names the architecture and the others still run.
        for (const QString& arch : AllArchs)
            QTest::newRow(qPrintable(arch)) << arch;
    }

    void architectures()
    {
        QFETCH(QString, arch);
        const QStringList interfaces = cfg()->getSupportedInterfaces(arch);
        QVERIFY(!interfaces.isEmpty());
        // Interface names are compared by case, so "SWD" would fail here.
        for (const QString& interface : interfaces)
            QVERIFY2(interface == QLatin1String("swd") || interface == QLatin1String("jtag"), qPrintable(interface));
        // Together the three checks demand 0 < minimum < maximum <= 5000; equal limits fail.
        QVERIFY(cfg()->getMinSupportedVoltage(arch) > 0);
        QVERIFY(cfg()->getMinSupportedVoltage(arch) < cfg()->getMaxSupportedVoltage(arch));
        QVERIFY(cfg()->getMaxSupportedVoltage(arch) <= 5000);
        // Checks both directions: an architecture in BraskArchs must have a detection script, and
        // any other must have none. For "Selka" the expected value of isEmpty() is true.
        QCOMPARE(cfg()->getDetectTargetConfig(arch).isEmpty(), !BraskArchs.contains(arch));

        // Every die of the architecture answers for each of its series, and
        // each series leads back to the architecture.
        int dies = 0;
        for (const QJsonValue& value : shippedJson().value("TargetDies").toArray()) {
            const QJsonObject die = value.toObject();
            // The array holds the dies of all architectures; the others are checked in their own
            // rows.
            if (die.value("TargetArch").toString() != arch)
                continue;
            // Counted so that the check after the loop can tell "all dies are fine" from "no die
            // was found", for example when TargetArch is misspelt in the file.
            ++dies;
            const QString name = die.value("Name").toString();
            const QStringList series = cfg()->getDeviceSeries(arch, name);
            QVERIFY(!series.isEmpty());
            QVERIFY(cfg()->getMainFlashSize(arch, name) > 0);
            for (const QString& s : series) {
                QVERIFY(!cfg()->getTargetTclConfig(arch, name, s).isEmpty());
                // The way back from a series may give several platforms, so the architecture only
                // has to be among them.
                QVERIFY(cfg()->getAllPlatformsBySeries(s).contains(arch));
                if (cfg()->hasTargetExtMemConfig(arch))
                    QVERIFY(!cfg()->getTargetExtMemConfig(arch, name, s).isEmpty());
            }
            // Tolva 64 dies must also have a flash restriction size; nothing is asked of the other
            // architectures here.
            if (arch == QLatin1String("Tolva 64"))
                QVERIFY(cfg()->hasFlashRestrictionSize(arch, name));
        }
        QVERIFY(dies > 0);
    }

    // The dies and series that the strategies and the family defaults ask for.
    void familyLookups_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("die");
        QTest::addColumn<QString>("series");
        // Die and series can't be derived from the architecture's name, so each row spells them
        // out: "Tolva 4" goes with die "Tolva4Mxx" and series "Tolva 4380Q".
        QTest::newRow("Tolva 4") << "Tolva 4" << "Tolva4Mxx" << "Tolva 4380Q";
        QTest::newRow("Selka") << "Selka" << "Selka" << "Selka";
        QTest::newRow("Fenwa") << "Fenwa" << "Fenwa" << "Fenwa";
        QTest::newRow("Jorun") << "Jorun" << "Jorun" << "Jorun1";
        QTest::newRow("Rudix") << "Rudix" << "Rudix" << "Rudix";
        QTest::newRow("Wrenlo") << "Wrenlo" << "Wrenlo" << "41736";
        QTest::newRow("Tamsel") << "Tamsel" << "TAMSEL" << "TAMSEL";
    }

    void familyLookups()
    {
        QFETCH(QString, arch);
        QFETCH(QString, die);
        QFETCH(QString, series);
        QVERIFY(cfg()->hasTargetTclConfig(arch, die, series));
        QVERIFY(cfg()->getDeviceSeries(arch, die).contains(series));
        // A new target carries its family's defaults, which must agree with the row. The die is
        // compared only if the target keeps that parameter.
        const auto target = TargetFactory::createTarget(arch);
        // The Tolva 4 strategies look up the family's own die and series; the
        // Wrenlo and Tamsel strategies use fixed ones.
        if (target->hasParam(TParam::Die))
            QCOMPARE(target->getParam(TParam::Die).toString(), die);
        // The cast gives null for targets outside the Tolva4_Target class, and their default
        // series is then not compared.
        if (dynamic_cast<Tolva4_Target*>(target.data()))
            QCOMPARE(target->getParam(TParam::DeviceSeries).toString(), series);
    }

    void familyOptions()
    {
        // Only the presence of the option is required; further programming modes may be
        // configured.
        for (const char* arch : {"Selka", "Fenwa", "Rudix"})
            QVERIFY(cfg()->targetGetProgrammingModes(arch).contains(QStringLiteral("PowerCycle")));
        for (const char* arch : {"Rudix", "Pindor", "Ostrel"})
            QVERIFY(cfg()->targetGetEccConfig(arch).contains(QStringLiteral("ECC On")));
        QVERIFY(cfg()->isCustomFlashloaderSupported("Wrenlo"));
        QVERIFY(cfg()->isDebugCertificateSupported("Wrenlo"));
        QVERIFY(cfg()->isCustomFlashloaderSupported("Pindor"));
        // The whole list is compared, order included. The extra parentheses keep the preprocessor
        // from splitting the braced list at its commas into several macro arguments.
        QCOMPARE(cfg()->getSuppAccessPorts("Tolva 64"), (QStringList{"cm0_ap", "cm4_ap", "sys_ap"}));
        // Takes the access port a new Tolva 64 target starts with, so the default must be a key
        // the configuration can turn into a name.
        QCOMPARE(cfg()->getAccessPortName(TargetFactory::createTarget("Tolva 64")->getParam(TParam::TargetAP).toString()),
                 QStringLiteral("CM0"));
        for (const char* arch : {"Tolva 61/62/63", "Pindor", "Ostrel"})
            QVERIFY(cfg()->isSecurityDataSupported(arch));

        // A flash loader or certificate row is offered only where the family
        // keeps the parameter, so that the stored record fits the target.
        for (const QString& arch : AllArchs) {
            // The rule runs one way: a configured option needs the parameter in the target, but a
            // target may keep a parameter that the configuration doesn't offer.
            const auto target = TargetFactory::createTarget(arch);
            if (cfg()->isCustomFlashloaderSupported(arch))
                QVERIFY2(target->hasParam(TParam::CustomFlashloaderList), qPrintable(arch));
            if (cfg()->isDebugCertificateSupported(arch))
                QVERIFY2(target->hasParam(TParam::DebugCertificate), qPrintable(arch));
        }
    }

    void jtagIdentification_data()
    {
        QTest::addColumn<QStringList>("idCodes");
        QTest::addColumn<uint>("irLen");
        QTest::addColumn<QString>("arch");
        QTest::newRow("Tolva 4") << QStringList{"0x0a4c1069"} << 4u << "Tolva 4";
        QTest::newRow("Selka") << QStringList{"0x0b510069"} << 4u << "Selka";
        QTest::newRow("Fenwa") << QStringList{"0x0b620069"} << 4u << "Fenwa";
        QTest::newRow("Jorun") << QStringList{"0x0c130069"} << 4u << "Jorun";
        QTest::newRow("Rudix") << QStringList{"0x0d24a069"} << 4u << "Rudix";
        QTest::newRow("Wrenlo") << QStringList{"0x2e410477"} << 4u << "Wrenlo";
        QTest::newRow("Tamsel") << QStringList{"0x3a150069"} << 5u << "Tamsel";
        QTest::newRow("Tolva 61/62/63") << QStringList{"0x6ea00477", "0x1e2a5069"} << 22u << "Tolva 61/62/63";
        QTest::newRow("Tolva 64") << QStringList{"0x6eb00477", "0x1e340069"} << 22u << "Tolva 64";
        // Pindor and Ostrel share their first code, 0x6ec00477, and the same length. Only the
        // second code tells them apart, so the lookup has to consider the whole list.
        QTest::newRow("Pindor") << QStringList{"0x6ec00477", "0x1f1c0069"} << 22u << "Pindor";
        QTest::newRow("Ostrel") << QStringList{"0x6ec00477", "0x1f2c0069"} << 22u << "Ostrel";
    }

    void jtagIdentification()
    {
        QFETCH(QStringList, idCodes);
        QFETCH(uint, irLen);
        QFETCH(QString, arch);
        QVERIFY(cfg()->hasJtagIdCode(idCodes));
        // The result is a pair with the length first and the architecture second; irLen is a uint
        // so that the pair types match.
        QCOMPARE(cfg()->findTargetByJtagIdCode(idCodes), qMakePair(irLen, arch));
    }

    // Works from AllArchs rather than from the rows above, so an architecture added to the list
    // without a tap entry is noticed even if nobody writes a row for it.
    void everyArchitectureHasAKnownTap()
    {
        QStringList named;
        for (const QJsonValue& tap : shippedJson().value("KnownJtagTAPs").toArray())
            named.append(tap.toObject().value("Name").toString());
        for (const QString& arch : AllArchs)
            QVERIFY2(named.contains(arch), qPrintable(arch));
    }

    void scriptNamesFollowTheLayout()
    {
        // Probe scripts under interface/, die scripts under target/<family>/,
        // except the Tolva 6 ones, which live in Tolva6/ and are named from there.
        const QRegularExpression targetScript(QStringLiteral("^target/[a-z0-9]+/[a-z0-9_]+\\.cfg$"));
        // Accepts a bare file name only, such as tolva661.cfg or tolva661_xqif.cfg; the anchors
        // reject a leading directory.
        const QRegularExpression tolva6Script(QStringLiteral("^tolva6[0-9]+(_xqif)?\\.cfg$"));
        const QJsonObject json = shippedJson();
        for (const QJsonValue& probe : json.value("Probes").toArray())
            QVERIFY(ProbeScripts.contains(probe.toObject().value("Cfg").toString()));
        for (const QJsonValue& arch : json.value("TargetArchs").toArray()) {
            // A missing key reads as an empty string and is skipped. Which architectures must have
            // the script is settled in architectures().
            const QString detect = arch.toObject().value("DetectTargetCfg").toString();
            if (!detect.isEmpty())
                QVERIFY2(targetScript.match(detect).hasMatch() && detect.endsWith("/detect_die.cfg"), qPrintable(detect));
        }
        for (const QJsonValue& value : json.value("TargetDies").toArray()) {
            const QJsonObject die = value.toObject();
            const bool tolva6 = die.value("TargetArch").toString() == QLatin1String("Tolva 61/62/63");
            const QString lower = die.value("Name").toString().toLower();
            for (const char* key : {"Cfg", "ExtMemCfg"}) {
                // Either key may be absent, and then there is no name to check.
                if (!die.contains(key))
                    continue;
                const QString script = die.value(key).toString();
                QVERIFY2((tolva6 ? tolva6Script : targetScript).match(script).hasMatch(), qPrintable(script));
                // The file is named after the die in lowercase: for die "Selka", Cfg must end in
                // selka.cfg and ExtMemCfg in selka_xqif.cfg.
                const QString expectedFile = lower + (QLatin1String(key) == "Cfg" ? ".cfg" : "_xqif.cfg");
                // The slash makes the whole file name count: target/selka/old_selka.cfg ends in
                // selka.cfg but not in /selka.cfg. The second comparison serves the Tolva 6
                // scripts, which have no directory.
                QVERIFY2(script.endsWith(QLatin1Char('/') + expectedFile) || script == expectedFile, qPrintable(script));
            }
        }
    }
};

// No test here needs a window, so the main function creates only a QCoreApplication.
QTEST_GUILESS_MAIN(TstShippedConfig)
#include "tst_shippedconfig.moc"
