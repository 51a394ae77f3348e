// The settings group "ProgramSettings": what one run stores and the next
// reads back, the form the region maps take in the settings file, and stored
// maps that cannot be read, which stay in the file as they are.
#include "programsettingsfixture.h"

#include "model/vxmodelmetatypes.h"

#include <QDataStream>
#include <QFile>

using namespace SettingsFixture;
using Vexmor::Model::DeviceFlashBankMap;

namespace {

const QString Tolva6 = QStringLiteral("Tolva 61/62/63");
const QString Key = QStringLiteral("Tolva 61/62/63-Tolva62");
const QString Group = QStringLiteral("ProgramSettings/");
// The name Qt gives the region map's type, as it appears in the settings file.
const QByteArray MapTypeName = "QMap<QString,QList<Vexmor::Model::FlashBank> >";

QString settingsPath()
{
    return QSettings().fileName();
}

QByteArray readRaw()
{
    QFile file(settingsPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the settings file as another program (or a damaged disk) left it.
// The empty file in between makes the settings re-read it whatever its size.
void writeRaw(const QByteArray& content)
{
    QVERIFY(CfgFixture::writeFile(settingsPath(), QByteArray()));
    QSettings().sync();
    QVERIFY(CfgFixture::writeFile(settingsPath(), content));
}

// A value in the settings file's own form of a variant: every byte escaped.
QByteArray iniVariant(const QByteArray& payload, bool closed = true)
{
    QByteArray text = "@Variant(";
    for (const char c : payload)
        text += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
    if (closed)
        text += ')';
    return text;
}

// A region map streamed as a variant by hand, under the given type name.
QByteArray mapPayload(const QByteArray& typeName, const QMap<QString, QList<FlashBank>>& map)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_0);
    // The settings stream variants in the Qt 4.0 form, where 127 marks a named user type.
    constexpr quint32 Qt4UserType = 127;
    out << Qt4UserType << typeName.constData();
    out << quint32(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        out << it.key() << quint32(it->size());
        for (const FlashBank& b : *it)
            out << qint32(b.index) << b.name << b.kind << qint64(b.startAddress) << qint64(b.endAddress);
    }
    return data;
}

QByteArray groupText(const QByteArray& banks, const QByteArray& removed, const QByteArray& version)
{
    QByteArray text = "[ProgramSettings]\n";
    if (!banks.isEmpty())
        text += "flash_banks=" + banks + "\n";
    if (!removed.isEmpty())
        text += "flash_banks_removed=" + removed + "\n";
    if (!version.isEmpty())
        text += "flash_banks_version=" + version + "\n";
    text += "pgm_file=/images/stored.hex\n";
    return text;
}

DeviceFlashBankMap storedMap(const QString& key)
{
    return QSettings().value(Group + key).value<DeviceFlashBankMap>();
}

QList<quint64> starts(const QList<FlashBank>& banks)
{
    QList<quint64> list;
    for (const FlashBank& b : banks)
        list.append(b.startAddress);
    return list;
}

// Runs an entry of the "Verify &Regions" menu.
void trigger(ProgramSettingsView& view, const QString& entry)
{
    for (QAction* action : view.getVerifyRegionsMenu()->actions()) {
        if (action->text() == entry)
            action->trigger();
    }
}

// Stored values compared as the settings hold them (region maps by content).
bool sameStored(const QVariant& a, const QVariant& b)
{
    const int mapType = qMetaTypeId<DeviceFlashBankMap>();
    if (a.userType() == mapType || b.userType() == mapType)
        return a.userType() == b.userType() && a.value<DeviceFlashBankMap>() == b.value<DeviceFlashBankMap>();
    return a == b;
}

// Regions as a run stored them (made on use: the bank kinds are static data too).
QList<FlashBank> storedRegions()
{
    return {FlashBank("0", "main_flash", "0x10000100", "0x100"), FlashBank("5", "User defined", "0x14000000", "0x10")};
}

} // namespace

class TstProgramSettingsStore : public QObject
{
    Q_OBJECT

    FakeWindow window;

    std::unique_ptr<ProgramSettingsView> newView()
    {
        auto view = std::make_unique<ProgramSettingsView>();
        view->setParent(&window);
        return view;
    }

    // The Tolva 61/62/63 connects, its device reporting the usual banks.
    void connect(ProgramSettingsView& view, QSharedPointer<ProbeItem> probe = {})
    {
        if (!probe) {
            probe = plainProbe(Tolva6);
            probe->getCurrentTarget()->setParam(TParam::ExternalMemory, true);
        }
        connectDevice(*probe, "Tolva62", tolva6Banks());
        window.state = State::Connected;
        view.setProbe(probe);
    }

private slots:
    void initTestCase() { initApplication(); }

    void init()
    {
        QFile::remove(settingsPath());
        writeRaw(QByteArray());
        window.state = State::NotConnected;
    }

    void cleanup() { flushDeletes(); }

    void storedByOneRunReadByTheNext()
    {
        QList<FlashBank> regions;
        {
            const auto first = newView();
            first->readSettings();
            first->setFile("/images/fw.bin");
            first->enableResetChipCheckbox(false);
            connect(*first);
            trigger(*first, "&Add Region");
            first->removeRegion(Key, 2);
            typeText(regionEdit(*first, 2, true), "0x10000010");
            typeText(regionEdit(*first, 2, false), "0x1000001f");
            regions = first->getFlashBanks();
            first->writeSettings();
        }
        QVERIFY(readRaw().contains(MapTypeName));
        QCOMPARE(QSettings().value(Group + "flash_banks_version").toInt(), 2);

        const auto second = newView();
        second->readSettings();
        QCOMPARE(second->getFile(), QStringLiteral("/images/fw.bin"));
        QVERIFY(!second->shouldResetChipAfterProgram());
        connect(*second);
        QCOMPARE(second->getFlashBanks(), regions);
        QCOMPARE(second->getFlashBanks().last().name, QStringLiteral("User defined"));
        // The removed external region is remembered: the device's does not come back.
        QCOMPARE(starts(second->getFlashBanks()), (QList<quint64>{0x10000000, 0x14000000, 0x10000010}));
        QCOMPARE(regionRowCount(*second), 3);
    }

    void aFileInTheStoredForm()
    {
        writeRaw(groupText(iniVariant(mapPayload(MapTypeName, {{Key, storedRegions()}})),
                           iniVariant(mapPayload(MapTypeName, {{Key, {}}})), "2"));
        const auto view = newView();
        view->readSettings();
        QCOMPARE(view->getFile(), QStringLiteral("/images/stored.hex"));
        connect(*view);
        QCOMPARE(starts(view->getFlashBanks()), starts(storedRegions()) + QList<quint64>{0x18000000});
        QCOMPARE(view->getFlashBanks().at(1).name, QStringLiteral("User defined"));
        QCOMPARE(view->getFlashBanks().at(1).endAddress, quint64(0x1400000f));
    }

    void defaults()
    {
        const auto view = newView();
        view->readSettings();
        QCOMPARE(view->getFile(), QString());
        QVERIFY(view->shouldResetChipAfterProgram());
        connect(*view);
        QCOMPARE(starts(view->getFlashBanks()), starts(tolva6Banks()));
    }

    // An entry that was only looked up is stored like any other and dropped
    // again when read; an emptied removed-regions entry stays.
    void emptyEntries()
    {
        {
            const auto view = newView();
            connect(*view);
            view->removeRegion(Key, 2);
            trigger(*view, "&Reload Regions");
            window.state = State::NotConnected;
            view->setProbe(plainProbe("Ostrel"));
            QVERIFY(view->getFlashBanks().isEmpty());
            view->writeSettings();
        }
        QVERIFY(storedMap("flash_banks").contains("Ostrel-"));
        QVERIFY(storedMap("flash_banks_removed").contains(Key));
        QVERIFY(storedMap("flash_banks_removed").value(Key).isEmpty());

        const auto view = newView();
        view->readSettings();
        view->writeSettings();
        QVERIFY(!storedMap("flash_banks").contains("Ostrel-"));
        QVERIFY(storedMap("flash_banks").contains(Key));
        QVERIFY(storedMap("flash_banks_removed").contains(Key));
    }

    void unreadableStoredMaps_data()
    {
        QTest::addColumn<QByteArray>("banks");
        QTest::addColumn<QByteArray>("removed");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("banksUsed");
        const QByteArray good = iniVariant(mapPayload(MapTypeName, {{Key, storedRegions()}}));
        const QByteArray goodRemoved = iniVariant(mapPayload(MapTypeName, {{Key, {storedRegions().first()}}}));
        QTest::newRow("version 1") << good << goodRemoved << QByteArray("1") << false;
        QTest::newRow("version 3") << good << goodRemoved << QByteArray("3") << false;
        QTest::newRow("no version") << good << goodRemoved << QByteArray() << false;
        QTest::newRow("version garbage") << good << goodRemoved << QByteArray("two") << false;
        QTest::newRow("regions of the wrong type")
            << QByteArray("@Variant(\\0\\0\\0\\v\\0\\0\\0\\x1\\0\\0\\0\\x2\\0x)") << goodRemoved
            << QByteArray("2") << false;
        QTest::newRow("regions as text") << QByteArray("main_flash") << goodRemoved << QByteArray("2") << false;
        const QByteArray payload = mapPayload(MapTypeName, {{Key, storedRegions()}});
        QTest::newRow("regions cut off in the file")
            << iniVariant(payload.left(payload.size() - 9), false) << goodRemoved << QByteArray("2") << false;
        QTest::newRow("removed regions as a number") << good << QByteArray("17") << QByteArray("2") << true;
    }

    // A map this run cannot read (another version, another type, a value cut
    // short) is neither used nor overwritten at close.
    void unreadableStoredMaps()
    {
        QFETCH(QByteArray, banks);
        QFETCH(QByteArray, removed);
        QFETCH(QByteArray, version);
        QFETCH(bool, banksUsed);
        writeRaw(groupText(banks, removed, version));
        const QVariant storedBanks = QSettings().value(Group + "flash_banks");
        const QVariant storedRemoved = QSettings().value(Group + "flash_banks_removed");
        const QVariant storedVersion = QSettings().value(Group + "flash_banks_version");
        QVERIFY(storedBanks.isValid() && storedRemoved.isValid());

        {
            const auto view = newView();
            view->readSettings();
            QCOMPARE(view->getFile(), QStringLiteral("/images/stored.hex"));
            connect(*view);
            // The removed regions are never read here, so the device's external bank is added.
            const QList<quint64> expected = banksUsed ? starts(storedRegions()) + QList<quint64>{0x18000000}
                                                      : starts(tolva6Banks());
            QCOMPARE(starts(view->getFlashBanks()), expected);
            view->writeSettings();
        }
        if (!banksUsed)
            QVERIFY(sameStored(QSettings().value(Group + "flash_banks"), storedBanks));
        QVERIFY(sameStored(QSettings().value(Group + "flash_banks_removed"), storedRemoved));
        QCOMPARE(QSettings().value(Group + "flash_banks_version"), storedVersion);
        QCOMPARE(QSettings().value(Group + "pgm_file").toString(), QStringLiteral("/images/stored.hex"));

        // Once the user changes the regions, this run's regions are stored.
        QList<FlashBank> regions;
        {
            const auto view = newView();
            view->readSettings();
            connect(*view);
            trigger(*view, "&Add Region");
            regions = view->getFlashBanks();
            view->writeSettings();
        }
        QCOMPARE(QSettings().value(Group + "flash_banks_version").toInt(), 2);
        QCOMPARE(storedMap("flash_banks").value(Key), regions);
        const auto view = newView();
        view->readSettings();
        connect(*view);
        QCOMPARE(view->getFlashBanks(), regions);
    }

    void aReadableMapNextToAnUnreadableOne()
    {
        writeRaw(groupText(iniVariant(mapPayload(MapTypeName, {{Key, storedRegions()}})), "17", "2"));
        {
            const auto view = newView();
            view->readSettings();
            connect(*view);
            QCOMPARE(starts(view->getFlashBanks()), starts(storedRegions()) + QList<quint64>{0x18000000});
            view->writeSettings();
        }
        QCOMPARE(QSettings().value(Group + "flash_banks_removed").toString(), QStringLiteral("17"));
        QCOMPARE(starts(storedMap("flash_banks").value(Key)), starts(storedRegions()) + QList<quint64>{0x18000000});
    }

    void aMapCutShortInsideItsData()
    {
        const QByteArray payload = mapPayload(MapTypeName, {{Key, storedRegions()}});
        writeRaw(groupText(iniVariant(payload.left(payload.size() - 9)), QByteArray(), "2"));
        const auto view = newView();
        view->readSettings();
        connect(*view);
        QCOMPARE(starts(view->getFlashBanks()), starts(tolva6Banks()));
    }
};

QTEST_MAIN(TstProgramSettingsStore)
#include "tst_programsettingsstore.moc"
