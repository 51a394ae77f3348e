// The toolbar's list models: probe and kit rows, their texts and indexes,
// the settings read per row when a probe comes and written when it goes,
// removal matching, and the platform list.
#include "gui/probelistmodel.h"
#include "gui/targetlistmodel.h"
#include "model/kititem.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace Vexmor::Model;
using Vexmor::VxpGui::ProbeListModel;
using Vexmor::VxpGui::TargetListModel;
using Param = ProbeItem::Param;

namespace {

// Kit tests address these by position: a kit probe is expected to give one row for each name, in
// this order. A name added or moved here changes the row numbers those tests check.
const QStringList Kits{QStringLiteral("Selka-Pioneer-Kit"), QStringLiteral("Tolva6-Pioneer-Kit"),
                       QStringLiteral("Tolva64-Prime-Kit")};

// As the bridge reports a probe: with its interface, which a stored record needs.
ProbeItem withInterface(ProbeItem probe)
{
    // The edits and stored records in the tests use voltages other than the 1500 set here, such as
    // 1900 or 2700, so a value read back from settings can't be mistaken for this starting one.
    probe.addInterface(InterfaceDesc::fromString(QStringLiteral("SWD")));
    probe.setParam(Param::CurrentInterface, QStringLiteral("SWD"));
    probe.setParam(Param::CurrentVoltage, 1500u);
    return probe;
}

// The name and the displayed text differ on purpose: "Tarrik3-1" with serial S1 displays as
// "Tarrik3 (S1)", which lets a test tell which of the two a lookup or a row uses. Probes made
// without a location share "1-2", so only name and serial keep them apart.
ProbeItem plainProbe(const QString& name, const QString& serial, const QString& location = QStringLiteral("1-2"))
{
    ProbeItem::Builder b;
    b.name = name;
    b.displayName = QStringLiteral("Tarrik3 (%1)").arg(serial);
    b.serialNumber = serial;
    b.usbLocation = location;
    b.productName = QStringLiteral("Tarrik3");
    return withInterface(ProbeItem(b));
}

// The kit names make getKitItems() yield several items for one probe. Without a serial number the
// name falls back to the USB location: "KitProg-S77" with serial S77, "KitProg-3-4.1" with none at
// 3-4.1.
ProbeItem kitProbe(const QString& serial, const QString& location = QStringLiteral("3-1"))
{
    ProbeItem::Builder b;
    b.name = QStringLiteral("KitProg-%1").arg(serial.isEmpty() ? location : serial);
    b.displayName = b.name;
    b.serialNumber = serial;
    b.usbLocation = location;
    b.productName = QStringLiteral("KitProg");
    b.kitNames = Kits;
    return withInterface(ProbeItem(b));
}

// Whether a settings record is stored under the unique name.
bool isStored(const QString& unique_name)
{
    // A fresh QSettings is read on each call, from the store that initTestCase() names. A missing
    // key gives an empty map, and so false.
    return QSettings().value(QStringLiteral("ProbeSettings/probes")).toMap().contains(unique_name);
}

// Edits a row as the settings views do, so that its record is written.
void editVoltage(const QSharedPointer<ProbeItem>& row, uint mv)
{
    // The pointer leads to the model's own object, so the edit reaches the row without setData()
    // and without a dataChanged signal.
    row->setParam(Param::CurrentVoltage, mv);
    row->modified = true;
}

// Stores a record as an earlier run of the program left it.
void storeKitRecord(const ProbeItem& probe, const QString& kit_name, uint mv)
{
    // Each kit is a copy, so the caller's probe stays as it was. A kit name the probe lacks stores
    // nothing and reports nothing.
    for (KitItem kit : probe.getKitItems()) {
        if (kit.kitName != kit_name)
            continue;
        kit.setParam(Param::CurrentVoltage, mv);
        kit.modified = true;
        kit.writeToAppSettings();
    }
}

// A model whose settings store fails for one row, as a full or read-only
// settings file would make it fail.
class FailingStoreModel : public ProbeListModel
{
public:
    // Unique name of the one row whose store throws; a test sets it after adding the rows and
    // before removing them.
    QString failing;
    // Names that got past the failure check, in the order they were stored; mutable because
    // storeSettings() is const.
    mutable QStringList stored;

protected:
    void storeSettings(const ProbeItem& probe) const override
    {
        // The throw comes before the append, so the failing row is never listed in stored. The
        // other rows go on to the real store, so their settings are written too.
        if (probe.uniqueName() == failing)
            throw Exception(QStringLiteral("settings not writable"), ErrorCode::OperationFailed);
        stored.append(probe.uniqueName());
        ProbeListModel::storeSettings(probe);
    }
};

} // namespace

// Each test builds its own model. What the tests share is the settings store, which init() empties
// between them.
class TstListModels : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and init() before every test function and
    // every data row.
    void initTestCase();
    void init();

    void plainProbeRow();
    void kitRows_data();
    void kitRows();
    void kitRowsReadTheirOwnSettings();
    void removeKitProbeStoresEveryRowInOneRemoval();
    void removePlainProbeMatchesSerialAndLocation();
    void removedRowsSettingsComeBack();
    void failingStoreStillRemovesAndStoresTheRest();
    void getProbeByName();
    void getProbeByIndex();
    void dataAndSetData();
    void insertAndRemoveRows();

    void targetRows();
    void targetDataAndFlags();
};

void TstListModels::initTestCase()
{
    // A default-constructed QSettings picks its store by these two names, so they must be set
    // before the first one is made. They also keep init()'s clear() away from the settings of the
    // program itself.
    QCoreApplication::setOrganizationName(QStringLiteral("VexmorTest"));
    QCoreApplication::setApplicationName(QStringLiteral("tst_listmodels"));
    VxpDeviceConfig::instance()->initialize();
}

void TstListModels::init()
{
    // Several tests add the same probe, "Tarrik3-1" with serial S1. Without this, a voltage one
    // test stored on removal would turn up in the row of the next.
    QSettings().clear();
}

void TstListModels::plainProbeRow()
{
    ProbeListModel model;
    const ProbeItem probe = plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1"));
    const QList<QModelIndex> added = model.addProbe(probe);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().row(), 0);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(added.first()).toString(), probe.displayName);
    QVERIFY(!dynamic_cast<KitItem*>(model.getProbe(added.first()).data()));
}

void TstListModels::kitRows_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("serial number") << "S77" << "3-1" << "S77";
    QTest::newRow("no serial number: USB location") << "" << "3-4.1" << "3-4.1";
}

// The plain probe added first takes row 0, so the kit rows must land on 1 to 3. That shows the
// returned indexes carry rows of the model and not positions in the returned list.
void TstListModels::kitRows()
{
    QFETCH(QString, serial);
    QFETCH(QString, location);
    QFETCH(QString, suffix);

    ProbeListModel model;
    model.addProbe(plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1")));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const QList<QModelIndex> added = model.addProbe(kitProbe(serial, location));

    QCOMPARE(added.size(), 3);
    QCOMPARE(model.rowCount(), 4);
    // Three rows, one signal: a view hears of the whole range 1 to 3 at once.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 1);
    QCOMPARE(inserted.first().at(2).toInt(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(added.at(i).row(), i + 1);
        // For the first kit this is "Selka-Pioneer-Kit-S77", or "Selka-Pioneer-Kit-3-4.1" when the
        // location stands in for the serial number.
        const QString text = Kits.at(i) + QLatin1Char('-') + suffix;
        QCOMPARE(model.data(added.at(i)).toString(), text);
        const auto row = model.getProbe(added.at(i));
        QVERIFY(dynamic_cast<KitItem*>(row.data()));
        QCOMPARE(row->uniqueName(), text);
        // The kit rows differ in unique name but all keep the probe's own name, so the name alone
        // can't pick out one of them.
        QCOMPARE(row->name, kitProbe(serial, location).name);
    }
}

void TstListModels::kitRowsReadTheirOwnSettings()
{
    const ProbeItem probe = kitProbe(QStringLiteral("S9"));
    storeKitRecord(probe, Kits.at(0), 2500);
    storeKitRecord(probe, Kits.at(2), 3300);

    ProbeListModel model;
    const QList<QModelIndex> added = model.addProbe(probe);
    // The middle kit has no record. Its expected voltage is taken from a new kit item, so the test
    // doesn't depend on what number that is.
    const uint fresh = probe.getKitItems().at(1).getParam(Param::CurrentVoltage).toUInt();
    QCOMPARE(model.getProbe(added.at(0))->getParam(Param::CurrentVoltage).toUInt(), 2500u);
    QCOMPARE(model.getProbe(added.at(1))->getParam(Param::CurrentVoltage).toUInt(), fresh);
    QCOMPARE(model.getProbe(added.at(2))->getParam(Param::CurrentVoltage).toUInt(), 3300u);
}

// The kit rows lie between two plain ones, so a removal that takes a row too many or too few shows
// in the rows left over.
void TstListModels::removeKitProbeStoresEveryRowInOneRemoval()
{
    ProbeListModel model;
    model.addProbe(plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1")));
    const ProbeItem probe = kitProbe(QStringLiteral("S5"));
    const QList<QModelIndex> added = model.addProbe(probe);
    model.addProbe(plainProbe(QStringLiteral("Tarrik3-2"), QStringLiteral("S2")));
    // The rows get 1800, 1900 and 2000, and each is marked as modified so that removal has a
    // record to write for it.
    for (int i = 0; i < added.size(); ++i)
        editVoltage(model.getProbe(added.at(i)), 1800 + 100 * i);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QVERIFY(model.removeProbe(probe));
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 1);
    QCOMPARE(removed.first().at(2).toInt(), 3);
    QCOMPARE(model.rowCount(), 2);
    // The plain probe behind the kit rows moves up from row 4 to row 1.
    QCOMPARE(model.getProbe(model.index(1))->name, QStringLiteral("Tarrik3-2"));
    for (const KitItem& kit : probe.getKitItems())
        QVERIFY2(isStored(kit.uniqueName()), qPrintable(kit.uniqueName()));

    // No row matches any more, so a second removal reports false.
    QVERIFY(!model.removeProbe(probe));
}

// Both probes have the same name and location, so the serial number alone decides which row goes.
void TstListModels::removePlainProbeMatchesSerialAndLocation()
{
    ProbeListModel model;
    const ProbeItem first = plainProbe(QStringLiteral("Tarrik3"), QStringLiteral("S1"));
    const ProbeItem second = plainProbe(QStringLiteral("Tarrik3"), QStringLiteral("S2"));
    model.addProbe(first);
    model.addProbe(second);
    QVERIFY(model.hasProbe(first));
    QVERIFY(model.hasProbe(second));
    QVERIFY(!model.hasProbe(plainProbe(QStringLiteral("Tarrik2"), QStringLiteral("S1"))));

    // Same name and serial number, another USB location: not this probe.
    QVERIFY(!model.removeProbe(plainProbe(QStringLiteral("Tarrik3"), QStringLiteral("S2"), QStringLiteral("9-9"))));
    QCOMPARE(model.rowCount(), 2);

    QVERIFY(model.removeProbe(second));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.getProbe(model.index(0))->getParam(Param::SerialNumber).toString(), QStringLiteral("S1"));
}

// The inner scope ends the first model's life. The second starts without rows, so 2700 and 1900
// have to come back through the settings written on removal.
void TstListModels::removedRowsSettingsComeBack()
{
    const ProbeItem plain = plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1"));
    const ProbeItem kits = kitProbe(QStringLiteral("S3"));
    {
        ProbeListModel model;
        editVoltage(model.getProbe(model.addProbe(plain).first()), 2700);
        const QList<QModelIndex> added = model.addProbe(kits);
        editVoltage(model.getProbe(added.at(1)), 1900);
        QVERIFY(model.removeProbe(plain));
        QVERIFY(model.removeProbe(kits));
    }
    ProbeListModel model;
    QCOMPARE(model.getProbe(model.addProbe(plain).first())->getParam(Param::CurrentVoltage).toUInt(), 2700u);
    QCOMPARE(model.getProbe(model.addProbe(kits).at(1))->getParam(Param::CurrentVoltage).toUInt(), 1900u);
}

void TstListModels::failingStoreStillRemovesAndStoresTheRest()
{
    FailingStoreModel model;
    const ProbeItem kits = kitProbe(QStringLiteral("S4"));
    const ProbeItem plain = plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1"));
    model.addProbe(kits);
    model.addProbe(plain);
    const QList<KitItem> kitItems = kits.getKitItems();
    // The middle row fails, so there is one row before it and one after it to check.
    model.failing = kitItems.at(1).uniqueName();

    // Must be announced before the call that logs it. Qt Test also fails the test if the message
    // never comes.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("could not store the settings of"));
    bool thrown = false;
    try {
        model.removeProbe(kits);
    } catch (const Exception& e) {
        thrown = true;
        QCOMPARE(e.message, QStringLiteral("settings not writable"));
    }
    QVERIFY(thrown);
    // The failing row went with the others, and the rows around it were stored.
    QCOMPARE(model.rowCount(), 1);
    // Kit rows 0 and 2, in row order: the failure at row 1 didn't stop the loop, and the exception
    // reached the caller only after the rows were gone.
    QCOMPARE(model.stored, (QStringList{kitItems.at(0).uniqueName(), kitItems.at(2).uniqueName()}));

    // The next probe is stored and removed as usual.
    QVERIFY(model.removeProbe(plain));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.stored.last(), plain.uniqueName());
}

// The comparisons are between pointers, so a lookup by text must return the row's own object. A
// plain probe is found by its name but not by its displayed text, and an unknown text gives a null
// pointer.
void TstListModels::getProbeByName()
{
    ProbeListModel model;
    const ProbeItem plain = plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1"));
    model.addProbe(plain);
    const QList<QModelIndex> added = model.addProbe(kitProbe(QStringLiteral("S6")));

    const QString kitText = model.data(added.at(2)).toString();
    QCOMPARE(model.getProbe(kitText), model.getProbe(added.at(2)));
    QCOMPARE(model.getProbe(QStringLiteral("Tarrik3-1")), model.getProbe(model.index(0)));
    QVERIFY(model.getProbe(plain.displayName).isNull());
    QVERIFY(model.getProbe(QStringLiteral("nothing")).isNull());
}

void TstListModels::getProbeByIndex()
{
    ProbeListModel model;
    const QModelIndex at = model.addProbe(plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1"))).first();

    // The very object in the list: an edit through one pointer is seen through the next.
    model.getProbe(at)->setParam(Param::CurrentVoltage, 1234u);
    QCOMPARE(model.getProbe(at)->getParam(Param::CurrentVoltage).toUInt(), 1234u);

    TargetListModel other;
    other.addTarget(QStringLiteral("x"));
    other.addTarget(QStringLiteral("y"));
    // The second index is valid in its own model, but its row 1 lies past this model's single row.
    // The third is already invalid when made, as index() refuses a row out of range. Each gives a
    // default probe instead of null, so callers may use the result unchecked.
    for (const QModelIndex& bad : {QModelIndex(), other.index(1), model.index(5)}) {
        QTest::ignoreMessage(QtCriticalMsg, "ProbeListModel::getProbe(): QModelIndex is invalid");
        const auto probe = model.getProbe(bad);
        QVERIFY(!probe.isNull());
        QVERIFY(probe->name.isEmpty());
        QVERIFY(probe != model.getProbe(at));
    }
}

void TstListModels::dataAndSetData()
{
    ProbeListModel model;
    const QModelIndex at = model.addProbe(plainProbe(QStringLiteral("Tarrik3-1"), QStringLiteral("S1"))).first();
    QVERIFY(!model.data(at, Qt::EditRole).isValid());
    QVERIFY(!model.data(at, Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
    QCOMPARE(model.flags(at), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const KitItem kit = kitProbe(QStringLiteral("S8")).getKitItems().first();
    QVERIFY(!model.setData(at, QVariant::fromValue(kit), Qt::DisplayRole));
    QVERIFY(!model.setData(QModelIndex(), QVariant::fromValue(kit)));
    QCOMPARE(changed.size(), 0);

    // Holding the old object keeps it alive, so its address can't be reused and the later
    // inequality proves that setData() put a new object in the row.
    const auto before = model.getProbe(at);
    QVERIFY(model.setData(at, QVariant::fromValue(kit)));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), at);
    QCOMPARE(changed.first().at(1).toModelIndex(), at);
    QVERIFY(dynamic_cast<KitItem*>(model.getProbe(at).data()));
    QVERIFY(model.getProbe(at) != before);
    QCOMPARE(model.data(at).toString(), kit.uniqueName());

    // A value that holds no probe gives a default one.
    QVERIFY(model.setData(at, QVariant(42)));
    QVERIFY(model.getProbe(at)->name.isEmpty());
    QVERIFY(!dynamic_cast<KitItem*>(model.getProbe(at).data()));
}

void TstListModels::insertAndRemoveRows()
{
    ProbeListModel model;
    QVERIFY(!model.removeRows(0, 1));
    // On an empty list even a count of zero is refused, because row 0 doesn't exist; further down
    // the same count succeeds on an existing row.
    QVERIFY(!model.removeRows(0, 0));

    QVERIFY(model.insertRows(0, 3));
    QCOMPARE(model.rowCount(), 3);
    // The first and last inserted rows point to one object, so an edit through one shows in the
    // other until setData() replaces it.
    QCOMPARE(model.getProbe(model.index(0)), model.getProbe(model.index(2)));
    QVERIFY(!model.insertRows(5, 1));
    QVERIFY(!model.insertRows(-1, 1));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QVERIFY(model.removeRows(1, 0));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(removed.size(), 0);
    // Rows 2 and 3 are asked for but 2 is the last, so the call is refused whole and nothing is
    // removed.
    QVERIFY(!model.removeRows(2, 2));
    QVERIFY(model.removeRows(1, 2));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowCount(model.index(0)), 0);
}

void TstListModels::targetRows()
{
    TargetListModel model;
    QVERIFY(!model.removeRows(0, 0));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.addTarget(QStringLiteral("Tolva 4"));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(inserted.size(), 1);
    // Adding a target both inserts a row and reports its data as changed, one signal of each.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(model.data(model.index(0)).toString(), QStringLiteral("Tolva 4"));

    model.addTarget(QStringLiteral("Selka"));
    QCOMPARE(model.data(model.index(1)).toString(), QStringLiteral("Selka"));
    QVERIFY(model.removeRows(0, 0));
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.removeRows(0, model.rowCount()));
    QCOMPARE(model.rowCount(), 0);

    QVERIFY(model.insertRows(0, 3));
    QCOMPARE(model.rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(model.data(model.index(i)).toString(), QString());
    QVERIFY(!model.insertRows(4, 1));
}

void TstListModels::targetDataAndFlags()
{
    TargetListModel model;
    model.addTarget(QStringLiteral("Rudix"));
    const QModelIndex at = model.index(0);
    // Unlike the probe rows, these don't carry Qt::ItemNeverHasChildren.
    QCOMPARE(model.flags(at), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QVERIFY(!model.data(at, Qt::EditRole).isValid());
    QVERIFY(!model.data(model.index(3)).isValid());
    // Writing under the display role is refused, though that is the role the text is shown in;
    // setData()'s default role is the one accepted.
    QVERIFY(!model.setData(at, QStringLiteral("Jorun"), Qt::DisplayRole));
    QVERIFY(model.setData(at, QStringLiteral("Jorun")));
    QCOMPARE(model.data(at).toString(), QStringLiteral("Jorun"));
}

// The models need no window or display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstListModels)
#include "tst_listmodels.moc"
