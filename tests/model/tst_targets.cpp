// Target families, their defaults from the device configuration, and the
// flash-loader and certificate choices.
#include "cfgfixture.h"

#include "model/targetfamilies.h"
#include "model/vxpdeviceconfig.h"

#include <QMetaEnum>
#include <QtTest>

using namespace Vexmor::Model;
using Param = Target::Param;

namespace {

// Casts are tried from top to bottom and the first that succeeds names the family, so a class
// derived from another in this list has to be tested before its base. An object that matches none
// of them, or a null pointer, comes out as "Target".
QString familyOf(const Target* t)
{
    if (dynamic_cast<const Selka_Target*>(t))
        return QStringLiteral("Selka");
    if (dynamic_cast<const Fenwa_Target*>(t))
        return QStringLiteral("Fenwa");
    if (dynamic_cast<const Jorun_Target*>(t))
        return QStringLiteral("Jorun");
    if (dynamic_cast<const Rudix_Target*>(t))
        return QStringLiteral("Rudix");
    if (dynamic_cast<const Tolva4_Target*>(t))
        return QStringLiteral("Tolva4");
    if (dynamic_cast<const Tolva6_Target*>(t))
        return QStringLiteral("Tolva6");
    if (dynamic_cast<const Tolva64_Target*>(t))
        return QStringLiteral("Tolva64");
    if (dynamic_cast<const Wrenlo_Target*>(t))
        return QStringLiteral("Wrenlo");
    if (dynamic_cast<const Dorvik_Target*>(t))
        return QStringLiteral("Dorvik");
    return QStringLiteral("Target");
}

QString paramName(Param p)
{
    // valueToKey() returns null for a value without a key, which becomes an empty name here. Two
    // such parameters would then share one entry in named().
    return QString::fromLatin1(QMetaEnum::fromType<Param>().valueToKey(int(p)));
}

// Values by parameter name, with the stored type so that a uint stored as an
// int (or a list stored as a text) shows.
QVariantMap named(const QMap<Param, QVariant>& params)
{
    // The map is sorted by name, so the comparison does not depend on the numeric order of the
    // enum.
    QVariantMap out;
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        const QVariant& v = it.value();
        // QVariant::toString() gives an empty text for a list of several entries, hence the join:
        // Default and /a.flm become "QStringList:Default|/a.flm".
        const QString text = v.userType() == QMetaType::QStringList ? v.toStringList().join('|') : v.toString();
        // Both markers are filled by a single arg() call, so a percent sign in a value is not
        // taken for a marker. An unsigned zero reads "uint:0" and a signed one "int:0", which a
        // plain QVariant comparison would treat as equal.
        out.insert(paramName(it.key()), QStringLiteral("%1:%2").arg(QLatin1String(v.typeName()), text));
    }
    return out;
}

// Builds the counterpart of named(): each value has to be written as type name, colon, text. If a
// name is given twice, the later value wins.
QVariantMap expected(std::initializer_list<std::pair<const char*, const char*>> values)
{
    QVariantMap out;
    for (const auto& v : values)
        out.insert(QLatin1String(v.first), QLatin1String(v.second));
    return out;
}

} // namespace

// Qt Test runs initTestCase() once before the other slots and calls a slot once for each row of
// its _data partner. The device configuration loaded at the start is shared by all of them, while
// each slot creates its own targets.
class TstTargets : public QObject
{
    Q_OBJECT

private slots:
    // If a check fails here, Qt Test does not run the other slots, so they can count on a loaded
    // configuration.
    void initTestCase()
    {
        QVERIFY(CfgFixture::install(CfgFixture::modelConfig()));
        VxpDeviceConfig::instance()->initialize();
        QVERIFY(VxpDeviceConfig::instance()->isInitialized());
    }

    // Each row lists the complete set of parameters that a new target holds. Adding a default to a
    // family, dropping one or changing its stored type therefore fails the row until it is
    // updated.
    void familyDefaults_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("family");
        QTest::addColumn<QVariantMap>("params");
        const char* show = "bool:true";
        QTest::newRow("Tolva 4") << "Tolva 4" << "Tolva4"
                                 << expected({{"ShowExternalMemoryOpt", show}, {"Die", "QString:Tolva4Mxx"},
                                              {"DeviceSeries", "QString:Tolva 4380Q"}, {"SecurityData", "bool:false"}});
        QTest::newRow("Selka") << "Selka" << "Selka"
                               << expected({{"ShowExternalMemoryOpt", show}, {"Die", "QString:Selka"},
                                            {"DeviceSeries", "QString:Selka"}, {"ProgrammingMode", "QString:Reset"}});
        // Unlike Selka, this row has no ProgrammingMode; familyChoices() checks that the choices
        // lack it too.
        QTest::newRow("Fenwa without modes")
            << "Fenwa" << "Fenwa"
            << expected({{"ShowExternalMemoryOpt", show}, {"Die", "QString:Fenwa"}, {"DeviceSeries", "QString:Fenwa"}});
        QTest::newRow("Jorun") << "Jorun" << "Jorun"
                               << expected({{"ShowExternalMemoryOpt", show}, {"Die", "QString:Jorun"},
                                            {"DeviceSeries", "QString:Jorun1"}});
        QTest::newRow("Rudix") << "Rudix" << "Rudix"
                               << expected({{"ShowExternalMemoryOpt", show}, {"Die", "QString:Rudix"},
                                            {"DeviceSeries", "QString:Rudix"}, {"EccConfig", "QString:ECC Off"},
                                            {"ProgrammingMode", "QString:Reset"}});
        // No Die is expected at creation; initDieFeatures() adds it later.
        QTest::newRow("Tolva 61/62/63")
            << "Tolva 61/62/63" << "Tolva6"
            << expected({{"ShowExternalMemoryOpt", show}, {"ExternalMemory", "bool:false"},
                         {"SFlashRestriction", "uint:0"}, {"SecurityData", "bool:false"},
                         {"CoresRemoved", "QString:NA"}, {"DeviceSeries", "QString:NA"}});
        QTest::newRow("Tolva 64") << "Tolva 64" << "Tolva64"
                                  << expected({{"ShowExternalMemoryOpt", show}, {"ExternalMemory", "bool:false"},
                                               {"TargetAP", "QString:cm0_ap"}});
        // The flash-loader list starts as a single text, not as a QStringList, and both indexes
        // start at the signed zero that stands for the default choice.
        QTest::newRow("Wrenlo") << "Wrenlo" << "Wrenlo"
                                << expected({{"ShowExternalMemoryOpt", "bool:false"}, {"Die", "QString:Wrenlo"},
                                             {"DeviceSeries", "QString:NA"},
                                             {"CustomFlashloaderList", "QString:Default"},
                                             {"SelectedFlashloaderIdx", "int:0"}, {"DebugCertificate", "QString:None"},
                                             {"DebugCertificateIdx", "int:0"}, {"ExternalMemory", "bool:true"}});
        // Pindor and Ostrel share one class but not their defaults: Pindor also gets
        // ExternalMemory and EccConfig, so the class alone does not determine the parameters.
        QTest::newRow("Pindor") << "Pindor" << "Dorvik"
                                << expected({{"ShowExternalMemoryOpt", show}, {"ExternalMemory", "bool:false"},
                                             {"SFlashRestriction", "uint:0"}, {"EccConfig", "QString:ECC On"},
                                             {"CoresRemoved", "QString:NA"}, {"DeviceSeries", "QString:NA"},
                                             {"CustomFlashloaderList", "QString:Default"},
                                             {"SelectedFlashloaderIdx", "int:0"}});
        QTest::newRow("Ostrel") << "Ostrel" << "Dorvik"
                                << expected({{"ShowExternalMemoryOpt", show}, {"SFlashRestriction", "uint:0"},
                                             {"CoresRemoved", "QString:NA"}, {"DeviceSeries", "QString:NA"},
                                             {"CustomFlashloaderList", "QString:Default"},
                                             {"SelectedFlashloaderIdx", "int:0"}});
        // An unknown architecture still yields a target rather than null: a plain one with a
        // single parameter.
        QTest::newRow("Tamsel has no family") << "Tamsel" << "Target" << expected({{"ShowExternalMemoryOpt", show}});
        QTest::newRow("case matters") << "tolva 4" << "Target" << expected({{"ShowExternalMemoryOpt", show}});
        QTest::newRow("None") << "None" << "Target" << expected({{"ShowExternalMemoryOpt", show}});
    }

    void familyDefaults()
    {
        QFETCH(QString, arch);
        const auto target = TargetFactory::createTarget(arch);
        // A failed QVERIFY returns from the slot, so the lines below never dereference a null
        // target.
        QVERIFY(target);
        QCOMPARE(target->archName, arch);
        QVERIFY(!target->parent());
        // Filling in the defaults must not count as a change.
        QVERIFY(!target->modified);
        QTEST(familyOf(target.data()), "family");
        QTEST(named(target->params), "params");
    }

    void familyChoices()
    {
        // List comparison is ordered, so true has to be offered before false.
        const QList<QVariant> onOff{true, false};
        QCOMPARE(TargetFactory::createTarget("Tolva 4")->getSupportedValues(Param::SecurityData), onOff);
        const auto tolva6 = TargetFactory::createTarget("Tolva 61/62/63");
        QCOMPARE(tolva6->getSupportedValues(Param::ExternalMemory), onOff);
        // The parentheses around the list keep the commas within its braces from splitting the
        // macro's arguments.
        QCOMPARE(tolva6->getSupportedValues(Param::SFlashRestriction), (QList<QVariant>{0u, 1u, 2u, 3u}));
        QCOMPARE(TargetFactory::createTarget("Selka")->getSupportedValues(Param::ProgrammingMode),
                 (QList<QVariant>{"Reset", "PowerCycle"}));
        QCOMPARE(TargetFactory::createTarget("Rudix")->getSupportedValues(Param::EccConfig),
                 (QList<QVariant>{"ECC Off", "ECC On"}));
        QCOMPARE(TargetFactory::createTarget("Tolva 64")->getSupportedValues(Param::TargetAP),
                 (QList<QVariant>{"cm0_ap", "cm4_ap", "sys_ap"}));

        // A family whose configuration lists nothing gets no choices entry either.
        QVERIFY(!TargetFactory::createTarget("Fenwa")->supportedValues.contains(Param::ProgrammingMode));
        const auto wrenlo = TargetFactory::createTarget("Wrenlo");
        // The map is asked directly because getSupportedValues() would insert the missing entry,
        // as parameterAccess() shows. Wrenlo has a value for ExternalMemory but offers no choice
        // of it.
        QVERIFY(!wrenlo->supportedValues.contains(Param::ExternalMemory));
        // toStringList() turns the stored single text into a list of one entry.
        QCOMPARE(wrenlo->getParam(Param::CustomFlashloaderList).toStringList(), QStringList{"Default"});
    }

    void parameterAccess()
    {
        Target target(QStringLiteral("X"));
        QVERIFY(!target.hasParam(Param::Die));
        QVERIFY(!target.getParam(Param::Die).isValid());
        // The order of these three checks matters: the entry must be absent before the read and
        // present after it.
        QVERIFY(!target.supportedValues.contains(Param::TargetAP));
        QVERIFY(target.getSupportedValues(Param::TargetAP).isEmpty());
        QVERIFY(target.supportedValues.contains(Param::TargetAP)); // created by the read

        target.setParam(Param::Die, QStringLiteral("D"));
        target.setParam(Param::Die, QStringLiteral("E"));
        QCOMPARE(target.getParam(Param::Die).toString(), QStringLiteral("E"));
        // Neither the first setParam() nor the overwriting one sets the flag.
        QVERIFY(!target.modified);
        target.removeParam(Param::Die);
        QVERIFY(!target.hasParam(Param::Die));
    }

    void initDieFeatures()
    {
        const auto tolva64 = TargetFactory::createTarget("Tolva 64");
        tolva64->initDieFeatures(QStringLiteral("T64A"));
        QCOMPARE(tolva64->getParam(Param::Die).toString(), QStringLiteral("T64A"));
        QCOMPARE(tolva64->getParam(Param::FlashRestrictionSize).toString(), QStringLiteral("0x8000"));
        // A die without a size keeps the earlier one.
        tolva64->initDieFeatures(QStringLiteral("T64B"));
        QCOMPARE(tolva64->getParam(Param::Die).toString(), QStringLiteral("T64B"));
        QCOMPARE(tolva64->getParam(Param::FlashRestrictionSize).toString(), QStringLiteral("0x8000"));

        const auto tolva6 = TargetFactory::createTarget("Tolva 61/62/63");
        // This copy keeps its contents when the target's own map changes below.
        const auto before = tolva6->params;
        tolva6->initDieFeatures(QStringLiteral("T64A"));
        auto after = tolva6->params;
        // take() also removes Die, the one parameter that may have been added. What remains must
        // equal the earlier map, so this family gets no FlashRestrictionSize even for a die that
        // has one under Tolva 64.
        QCOMPARE(after.take(Param::Die).toString(), QStringLiteral("T64A"));
        QCOMPARE(after, before);
    }

    void selectedChoices_data()
    {
        // The columns are QVariant so that a row can pass an invalid value, meaning that the
        // parameter is not set at all.
        QTest::addColumn<QVariant>("list");
        QTest::addColumn<QVariant>("index");
        QTest::addColumn<QString>("selected");
        const QStringList two{"Default", "/loaders/qspi.flm"};
        QTest::newRow("constructor's single text") << QVariant("Default") << QVariant(0) << "";
        QTest::newRow("custom entry") << QVariant(two) << QVariant(1) << "/loaders/qspi.flm";
        QTest::newRow("default entry") << QVariant(two) << QVariant(0) << "";
        // The default is recognised by its index 0, not by its text, so a translated first entry
        // still selects nothing.
        QTest::newRow("first entry in another language")
            << QVariant(QStringList{"Standard", "/a.flm"}) << QVariant(0) << "";
        QTest::newRow("custom entry whatever the first says")
            << QVariant(QStringList{"Standard", "/a.flm"}) << QVariant(1) << "/a.flm";
        // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
        QTest::newRow("index past the list") << QVariant(two) << QVariant(2) << "";
        QTest::newRow("negative index") << QVariant(two) << QVariant(-1) << "";
        QTest::newRow("no index") << QVariant(two) << QVariant() << "";
        QTest::newRow("no list") << QVariant() << QVariant(1) << "";
    }

    void selectedChoices()
    {
        QFETCH(QVariant, list);
        QFETCH(QVariant, index);
        QFETCH(QString, selected);
        Target target(QStringLiteral("X"));
        // An invalid value is skipped, not stored, so the parameter is really absent in the "no
        // index" and "no list" rows.
        const auto put = [&](Param listParam, Param indexParam) {
            if (list.isValid())
                target.setParam(listParam, list);
            if (index.isValid())
                target.setParam(indexParam, index);
        };
        put(Param::CustomFlashloaderList, Param::SelectedFlashloaderIdx);
        // The certificate pair gets the same values as the flash-loader pair, since both follow
        // the same selection rule.
        put(Param::DebugCertificate, Param::DebugCertificateIdx);
        QCOMPARE(target.selectedFlashloader(), selected);
        QCOMPARE(target.selectedDebugCertificate(), selected);
        // An invalid index converts to 0 and so counts as the default. The indexes -1 and 2 select
        // nothing either, yet they are not the default choice.
        QCOMPARE(Target::isDefaultChoice(index.toInt()), index.toInt() == 0);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed and no widget can be created
// here.
QTEST_GUILESS_MAIN(TstTargets)
#include "tst_targets.moc"
