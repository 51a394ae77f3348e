// The probe settings tree: its rows for each family of the shipped
// configuration, the edits written into the probe and its target, the
// signals to the window, editors that outlive a rebuild started by their own
// handler, and the settings dock fitted around the trees.
#include "probefixture.h"

#include "gui/settings/jtagchainlabel.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/settingscombobox.h"
#include "model/vxcommontypes.h"

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace ProbeFixture;
using Vexmor::Model::JtagTap;
using Vexmor::Model::JtagTarget;
using Vexmor::Model::Target;
using Vexmor::VxpGui::JtagChainLabel;
using Vexmor::VxpGui::ProbeSettingsView;
using Vexmor::VxpGui::SettingsComboBox;

using ProbePtr = QSharedPointer<ProbeItem>;

namespace {

// Short aliases for the view's own row labels. Expected rows are built from them, so rewording a
// label changes both sides of a comparison and breaks no test here.
const QString& Interface = ProbeSettingsView::InterfaceSetting;
const QString& Clock = ProbeSettingsView::FrequencySetting;
const QString& Voltage = ProbeSettingsView::VoltageSetting;
const QString& Reset = ProbeSettingsView::ResetTypeSetting;
const QString& Sflash = ProbeSettingsView::SFlashRestrictionsSetting;

// Every tap gets the same name. The tool tips checked in jtagChainRows() list only the ID and the
// IR length, so the name never matters to an expected text.
JtagTap tap(const QString& idCode, quint32 irLen)
{
    JtagTap t;
    t.name = QStringLiteral("tap");
    t.idCode = idCode;
    t.irLen = irLen;
    return t;
}

// Three devices; the middle one is nothing the probe supports.
QList<JtagTarget> threeDeviceChain()
{
    // Two taps in one device, so that counting taps and counting devices give different numbers:
    // "Mystery" holds the third tap but is device 1.
    JtagTarget first;
    first.name = QStringLiteral("Tolva 4");
    first.taps = {tap("0x0a4c0069", 4), tap("0x6ba00477", 18)};
    JtagTarget middle;
    middle.name = QStringLiteral("Mystery");
    middle.taps = {tap("0x12345678", 5)};
    // No taps at all, which is the case for an empty tool tip.
    JtagTarget last;
    last.name = QStringLiteral("Selka");
    return {first, middle, last};
}

// A probe whose current interface is JTAG, so the view builds the chain rows. Its architecture
// equals the name of device 0: choosing device 0 leaves the architecture alone, while choosing
// device 2 changes it. With -1 no device is selected.
ProbePtr jtagProbe(int selected = -1)
{
    ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"), {"SWD", "JTAG"}, QStringLiteral("JTAG"));
    probe->setJtagChain(threeDeviceChain());
    probe->setCurrJtagTargetIndex(selected);
    return probe;
}

// Searches the whole tree of child widgets by object name and gives null when there is none. The
// tests use that null as proof that a row shows plain text instead of an editor.
template <class T>
T* editor(const ProbeSettingsView& view, const QString& name)
{
    return view.findChild<T*>(name);
}

// Looks for the derived class but returns the base: a plain QComboBox with the right name would
// not be found, while callers need only the QComboBox interface.
QComboBox* combo(const ProbeSettingsView& view, const QString& name)
{
    return editor<SettingsComboBox>(view, name);
}

} // namespace

// Each test builds its own probe and view, works the editors as a user would, and reads the result
// back from the probe's parameters and the modified flags of probe and target. Editors are found
// by object name, rows by label. Signals are mostly received directly, so their effect can be
// checked right after the click. A rebuild is simply another setProbe(), after which rows and
// editors have to be looked up again.
class TstProbeSettingsView : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions, so they may rely on the
    // setup having succeeded.
    void initTestCase() { QVERIFY(startViewTest()); }

    // Runs after every test function and every data row, failed ones included. Widgets waiting for
    // their deferred deletion are destroyed here and cannot reach into the next row.
    void cleanup() { flushDeletes(); }

    void placeholderProbeShowsNoRows()
    {
        ProbeSettingsView view;
        // A copy in its own shared pointer: the view has to recognise the placeholder by its
        // contents, as the address differs from that of the dummy device.
        view.setProbe(QSharedPointer<ProbeItem>::create(*ProbeItem::getDummyDevice()));
        QCOMPARE(view.topLevelItemCount(), 0);
        QVERIFY(view.isEnabled());
        QVERIFY(view.isUserInputValid());
        // A null pointer is a legal argument and shows an empty tree, like the placeholder.
        view.setProbe(nullptr);
        QCOMPARE(view.topLevelItemCount(), 0);
    }

    void rowsOfEachFamily_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("interfaceCombo");

        // The lists are compared in order, so they fix the sequence of the rows from top to bottom
        // as well as their presence.
        const QStringList common{Interface, Clock, Voltage, Reset};
        const QStringList fixedReset{Interface, Clock, Voltage};
        for (const char* arch : {"Tolva 4", "Selka", "Fenwa", "Jorun", "Rudix", "Tolva 64"})
            QTest::newRow(arch) << QString::fromLatin1(arch) << common << true;
        // SWD only, and the reset fixed by the family.
        QTest::newRow("Wrenlo") << QStringLiteral("Wrenlo") << fixedReset << false;
        // Same expectations as Wrenlo: three rows, and the interface as text because only one is
        // left to choose.
        QTest::newRow("Tamsel") << QStringLiteral("Tamsel") << fixedReset << false;
        // Families with a system-flash restriction level.
        for (const char* arch : {"Tolva 61/62/63", "Pindor", "Ostrel"})
            QTest::newRow(arch) << QString::fromLatin1(arch) << (common + QStringList{Sflash}) << true;
    }

    void rowsOfEachFamily()
    {
        QFETCH(QString, arch);
        QFETCH(QStringList, rows);
        QFETCH(bool, interfaceCombo);

        ProbeSettingsView view;
        const ProbePtr probe = makeProbe(arch);
        view.setProbe(probe);
        QCOMPARE(topLevelLabels(view), rows);
        // Compares presence only: the combo box must exist for families with a choice of interface
        // and must be missing for the others.
        QCOMPARE(combo(view, ProbeSettingsView::InterfaceComboName) != nullptr, interfaceCombo);
        if (!interfaceCombo)
            QCOMPARE(row(view, Interface)->text(1), QStringLiteral("SWD"));
        QCOMPARE(combo(view, ProbeSettingsView::FrequencyComboName)->currentText(), QStringLiteral("2000"));
        QCOMPARE(combo(view, ProbeSettingsView::VoltageComboName)->currentText(), QStringLiteral("3.3"));
        // A probe shown is not an edited probe.
        QVERIFY(!probe->modified);
        // Probe and target carry separate flags, and filling the combo boxes must set neither. A
        // handler that took the initial selection for a user's choice would show up here.
        QVERIFY(!probe->getCurrentTarget()->modified);
    }

    // The offered interfaces are those of the probe, cut down to what the architecture supports.
    // Two or more left give a combo box, a single one gives text.
    void interfaceRow_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QStringList>("interfaces");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("offered"); // empty: shown as text
        QTest::addColumn<QString>("shown");

        QTest::newRow("one interface") << "Tarrik3" << "Tolva 4" << QStringList{"SWD"} << "SWD" << QStringList{}
                                       << "SWD";
        QTest::newRow("two interfaces") << "Tarrik3" << "Tolva 4" << QStringList{"SWD", "JTAG"} << "JTAG"
                                        << QStringList{"SWD", "JTAG"} << "JTAG";
        QTest::newRow("architecture limits to SWD") << "Tarrik3" << "Wrenlo" << QStringList{"SWD", "JTAG"} << "SWD"
                                                    << QStringList{} << "SWD";
        // The text is the current interface, not the one left over by the limit: SWD is the only
        // interface both sides support, yet the row reads "JTAG".
        QTest::newRow("limited, JTAG current") << "Tarrik3" << "Tamsel" << QStringList{"SWD", "JTAG"} << "JTAG"
                                               << QStringList{} << "JTAG";
        // An unlisted product supports the architecture "None", which lists no interfaces.
        QTest::newRow("architecture lists none") << "Lab Probe" << "" << QStringList{"JTAG", "SWD"} << "SWD"
                                                 << QStringList{"JTAG", "SWD"} << "SWD";
    }

    void interfaceRow()
    {
        QFETCH(QString, product);
        QFETCH(QString, arch);
        QFETCH(QStringList, interfaces);
        QFETCH(QString, current);
        QFETCH(QStringList, offered);
        QFETCH(QString, shown);

        ProbeSettingsView view;
        view.setProbe(makeProbe(arch, interfaces, current, product));
        // Named like the test function, which it hides inside this body.
        QTreeWidgetItem* interfaceRow = row(view, Interface);
        QVERIFY(interfaceRow);
        QComboBox* box = combo(view, ProbeSettingsView::InterfaceComboName);
        if (offered.isEmpty()) {
            QVERIFY(!box);
            QCOMPARE(interfaceRow->text(1), shown);
        } else {
            QVERIFY(box);
            QCOMPARE(view.itemWidget(interfaceRow, 1), box);
            // The order is the probe's own: the last data row lists JTAG first and expects it
            // first in the box.
            QCOMPARE(entries(box), offered);
            QCOMPARE(box->currentText(), shown);
        }
        // The chain row depends on the current interface alone. In the row "limited, JTAG current"
        // there is no combo box, but the child is still there.
        QCOMPARE(interfaceRow->childCount(), current == QLatin1String("JTAG") ? 1 : 0);
    }

    // An empty current interface removes both rows although the probe supports two interfaces:
    // neither an arbitrary first interface nor its clock is shown.
    void noCurrentInterfaceNoInterfaceRow()
    {
        ProbeSettingsView view;
        view.setProbe(makeProbe(QStringLiteral("Tolva 4"), {"SWD", "JTAG"}, QString()));
        QVERIFY(!row(view, Interface));
        // The clock follows the current interface too.
        QVERIFY(!row(view, Clock));
    }

    void choosingAnInterface()
    {
        ProbeSettingsView view;
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        view.setProbe(probe);
        QList<QPair<ProbePtr, QString>> changed;
        // Sender and context live in the same thread, so the lambda runs inside choose() and the
        // list is complete when choose() returns.
        connect(&view, &ProbeSettingsView::interfaceChanged, &view,
                [&changed](ProbePtr p, QString text) { changed.append(qMakePair(p, text)); });

        choose(combo(view, ProbeSettingsView::InterfaceComboName), QStringLiteral("JTAG"));
        QCOMPARE(probe->getParam(Param::CurrentInterface).toString(), QStringLiteral("JTAG"));
        QVERIFY(probe->modified);
        QCOMPARE(changed.size(), 1);
        // The signal must hand over the very probe that is shown, not a copy: shared pointers
        // compare by address.
        QCOMPARE(changed.at(0).first, probe);
        QCOMPARE(changed.at(0).second, QStringLiteral("JTAG"));
    }

    // The window takes the probe signals queued.
    void probeSignalsCrossQueued()
    {
        ProbeSettingsView view;
        const ProbePtr probe = jtagProbe();
        view.setProbe(probe);
        QObject receiver;
        ProbePtr configured;
        QString chosen;
        // For a queued call Qt copies the arguments into an event, which needs a meta type for the
        // shared pointer. If Qt could not copy it, the lambda would never run and the wait below
        // would time out.
        connect(&view, &ProbeSettingsView::jtagChainConfigured, &receiver,
                [&configured](ProbePtr p) { configured = p; }, Qt::QueuedConnection);
        connect(&view, &ProbeSettingsView::interfaceChanged, &receiver,
                [&chosen](ProbePtr, QString text) { chosen = text; }, Qt::QueuedConnection);

        // Device 2 has another architecture than the current one, which is what makes the view
        // send jtagChainConfigured.
        editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "2")->click();
        choose(combo(view, ProbeSettingsView::InterfaceComboName), QStringLiteral("SWD"));
        // Both signals have been sent, but their events are still waiting for the event loop. This
        // proves that the connection is really queued before the next lines wait for the delivery.
        QVERIFY(!configured);
        QTRY_COMPARE(configured, probe);
        QTRY_COMPARE(chosen, QStringLiteral("SWD"));
    }

    // Checks three levels: the Interface row, one chain row below it that carries the label with
    // the refresh button, and one row per device below that.
    void jtagChainRows()
    {
        ProbeSettingsView view;
        view.setProbe(jtagProbe());
        QTreeWidgetItem* interfaceRow = row(view, Interface);
        QCOMPARE(interfaceRow->childCount(), 1);
        QTreeWidgetItem* chainRow = interfaceRow->child(0);
        auto* label = editor<JtagChainLabel>(view, ProbeSettingsView::JtagChainLabelName);
        QVERIFY(label);
        // The label sits in column 0, where other rows have their text. The row's own texts must
        // stay empty, since the tree would paint them underneath the widget.
        QCOMPARE(view.itemWidget(chainRow, 0), label);
        QVERIFY(chainRow->text(0).isEmpty() && chainRow->text(1).isEmpty());
        QVERIFY(label->findChild<QPushButton*>(JtagChainLabel::RefreshButtonName));

        QCOMPARE(chainRow->childCount(), 3);
        QCOMPARE(chainRow->child(0)->text(0), QStringLiteral("[0] Tolva 4"));
        QCOMPARE(chainRow->child(1)->text(0), QStringLiteral("[1] Mystery"));
        QCOMPARE(chainRow->child(2)->text(0), QStringLiteral("[2] Selka"));
        // Each tap adds "ID: ..., IR-len: ...; " with its closing separator, so the two taps of
        // device 0 give two such pieces and a trailing blank.
        QCOMPARE(chainRow->child(0)->toolTip(0), QStringLiteral("ID: 0x0a4c0069, IR-len: 4; ID: 0x6ba00477, IR-len: 18; "));
        QCOMPARE(chainRow->child(1)->toolTip(0), QStringLiteral("ID: 0x12345678, IR-len: 5; "));
        QCOMPARE(chainRow->child(2)->toolTip(0), QString());

        // Buttons only for what the probe supports; the positions still count.
        auto* first = editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "0");
        // The number in the name is the position in the chain, not a count of buttons: "Selka" is
        // 2 although it has only the second button.
        auto* last = editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "2");
        QVERIFY(first && last);
        QVERIFY(!editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "1"));
        QCOMPARE(view.itemWidget(chainRow->child(0), 1), first);
        QCOMPARE(view.itemWidget(chainRow->child(2), 1), last);
        // These are dynamic properties looked up by string. A name that is not set gives an
        // invalid QVariant, which reads as an empty string or 0, so the spelling has to match the
        // view's.
        QCOMPARE(first->property("setting").toString(), ProbeSettingsView::JtagChainSetting);
        QCOMPARE(first->property("target_name").toString(), QStringLiteral("Tolva 4"));
        QCOMPARE(first->property("target_index").toInt(), 0);
        QCOMPARE(last->property("target_name").toString(), QStringLiteral("Selka"));
        QCOMPARE(last->property("target_index").toInt(), 2);
        // The probe was made with index -1. The view must not check the button of device 0 merely
        // because its name equals the current architecture.
        QVERIFY(!first->isChecked() && !last->isChecked());
        // Shown collapsed under the Interface row, the chain itself expanded.
        QVERIFY(!interfaceRow->isExpanded());
        QVERIFY(chainRow->isExpanded());
    }

    void selectedChainTargetIsChecked_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("none") << -1;
        QTest::newRow("first") << 0;
        QTest::newRow("last") << 2;
    }

    void selectedChainTargetIsChecked()
    {
        QFETCH(int, selected);
        ProbeSettingsView view;
        view.setProbe(jtagProbe(selected));
        // Device 1 is left out because it has no button, and editor() would return null for it.
        // With selected = 2 the loop expects false for 0 and true for 2.
        for (int i : {0, 2})
            QCOMPARE(editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + QString::number(i))
                         ->isChecked(),
                     i == selected);
    }

    // An invalid QVariant stands for a parameter that was never set. That differs from a stored
    // false: the first shows the chain expanded, the second collapsed.
    void chainExpansion_data()
    {
        QTest::addColumn<bool>("withChain");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expanded");
        QTest::newRow("chain, nothing stored") << true << QVariant() << true;
        QTest::newRow("chain, stored collapsed") << true << QVariant(false) << false;
        QTest::newRow("no chain") << false << QVariant() << false;
    }

    void chainExpansion()
    {
        QFETCH(bool, withChain);
        QFETCH(QVariant, stored);
        QFETCH(bool, expanded);
        // Without a chain the probe still has JTAG as its current interface, so the chain row and
        // its label exist but have no devices below them.
        const ProbePtr probe = withChain ? jtagProbe() : makeProbe("Tolva 4", {"SWD", "JTAG"}, "JTAG");
        if (stored.isValid())
            probe->setParam(Param::JtagChainExpanded, stored);
        ProbeSettingsView view;
        view.setProbe(probe);
        QTreeWidgetItem* chainRow = row(view, Interface)->child(0);
        QVERIFY(view.itemWidget(chainRow, 0));
        QCOMPARE(chainRow->childCount(), withChain ? 3 : 0);
        QCOMPARE(chainRow->isExpanded(), expanded);
        // Expanding the chain while the rows are built is the view's own doing and must not count
        // as an edit. The same change made by the user does, see collapsedChainStaysCollapsed().
        QVERIFY(!probe->modified);
    }

    void choosingAChainTarget()
    {
        ProbeSettingsView view;
        const ProbePtr probe = jtagProbe();
        view.setProbe(probe);
        QList<ProbePtr> configured;
        connect(&view, &ProbeSettingsView::jtagChainConfigured, &view,
                [&configured](ProbePtr p) { configured.append(p); });

        // Already the current architecture: only the index moves.
        editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "0")->click();
        // Device 0 is "Tolva 4", which the probe already has as its architecture. The index goes
        // from -1 to 0 and the probe is marked, but nothing has to be configured anew, so no
        // signal is sent.
        QCOMPARE(configured.size(), 0);
        QCOMPARE(probe->getCurrJtagTargetIndex(), 0);
        QVERIFY(probe->modified);

        editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "2")->click();
        QCOMPARE(configured.size(), 1);
        QCOMPARE(configured.at(0), probe);
        QCOMPARE(probe->getCurrJtagTargetIndex(), 2);
        // The architecture is written for both interfaces, not only for JTAG. Otherwise a later
        // change to SWD would bring back "Tolva 4".
        QCOMPARE(probe->getParam(Param::CurrentTargetArch, InterfaceDesc::JTAG).toString(), QStringLiteral("Selka"));
        QCOMPARE(probe->getParam(Param::CurrentTargetArch, InterfaceDesc::SWD).toString(), QStringLiteral("Selka"));
        // No rebuild takes place in this test, so this is the same button that was clicked first:
        // checking device 2 has to release it.
        QVERIFY(!editor<QRadioButton>(view, ProbeSettingsView::JtagTargetButtonPrefix + "0")->isChecked());
    }

    void refreshAsksForAScan()
    {
        ProbeSettingsView view;
        view.setProbe(jtagProbe());
        QSignalSpy scan(&view, &ProbeSettingsView::initiateJtagScanChain);
        auto* button = view.findChild<QPushButton*>(JtagChainLabel::RefreshButtonName);
        QVERIFY(button);
        QVERIFY(!button->toolTip().isEmpty());
        button->click();
        QCOMPARE(scan.count(), 1);
        // This signal identifies the probe by a string, unlike the two signals above, which pass
        // the shared pointer.
        QCOMPARE(scan.at(0).at(0).toString(), QStringLiteral("Tarrik3-0A1B2C"));
    }

    // The window answers these signals by showing the probe again; the
    // editor that sent them must survive its own handler.
    void editorsOutliveARebuildTheyStart_data()
    {
        // One row for each editor whose signal can lead to a rebuild. The chain button is that of
        // device 2, because device 0 would send no signal.
        QTest::addColumn<QString>("editorName");
        QTest::newRow("refresh button") << JtagChainLabel::RefreshButtonName;
        QTest::newRow("interface combo box") << ProbeSettingsView::InterfaceComboName;
        QTest::newRow("chain target button") << ProbeSettingsView::JtagTargetButtonPrefix + "2";
    }

    void editorsOutliveARebuildTheyStart()
    {
        QFETCH(QString, editorName);
        ProbeSettingsView view;
        const ProbePtr probe = jtagProbe();
        view.setProbe(probe);
        int rebuilds = 0;
        // Runs nested in the signal of the clicked editor: when setProbe() clears the tree, the
        // handler of that editor is still on the call stack.
        const auto rebuild = [&] {
            ++rebuilds;
            view.setProbe(probe);
        };
        connect(&view, &ProbeSettingsView::initiateJtagScanChain, &view, rebuild);
        connect(&view, &ProbeSettingsView::interfaceChanged, &view, rebuild);
        connect(&view, &ProbeSettingsView::jtagChainConfigured, &view, rebuild);

        // A QPointer turns null by itself when the widget is destroyed. The checks below can
        // therefore tell a living editor from a deleted one without touching freed memory.
        QPointer<QWidget> sender = view.findChild<QWidget*>(editorName);
        QVERIFY(sender);
        // The probe starts with JTAG, so choosing "SWD" is a real change and sends the signal. The
        // two other editors are buttons and are clicked.
        if (auto* box = qobject_cast<QComboBox*>(sender.data()))
            choose(box, QStringLiteral("SWD"));
        else
            qobject_cast<QAbstractButton*>(sender.data())->click();
        // Exactly one: the rebuild fills new editors and checks a radio button again, and none of
        // this may send a further signal, or the rebuilds would call each other.
        QCOMPARE(rebuilds, 1);
        QVERIFY(sender);
        // The view is never shown here, so isVisible() would be false for every child.
        // isVisibleTo() asks whether the editor would appear together with the view, and the old
        // one must not.
        QVERIFY(!sender->isVisibleTo(&view));
        // The names lead to the new editors only.
        QVERIFY(view.findChild<QWidget*>(editorName) != sender.data());
        // Only now, with the handler finished, may the old editor go. It must go as well: an
        // editor kept beyond this point would pile up with each rebuild.
        flushDeletes();
        QVERIFY(!sender);
    }

    // Every rebuild makes the refresh button anew, with the icon the first
    // one had: a new icon each time would leave its pixmaps in Qt's cache.
    void refreshIconIsMadeOnce()
    {
        ProbeSettingsView view;
        const ProbePtr probe = jtagProbe();
        view.setProbe(probe);
        QPointer<QPushButton> first = view.findChild<QPushButton*>(JtagChainLabel::RefreshButtonName);
        QVERIFY(first && !first->icon().isNull());
        // Copies of a QIcon share this key, while an icon made anew gets a different one. Equal
        // keys therefore mean that the same icon data is used.
        const qint64 icon = first->icon().cacheKey();
        view.setProbe(probe);
        flushDeletes();
        // Makes sure that the button found next is a new one. If the old button had survived,
        // comparing its icon with itself would prove nothing.
        QVERIFY(!first);
        auto* again = view.findChild<QPushButton*>(JtagChainLabel::RefreshButtonName);
        QVERIFY(again);
        QCOMPARE(again->icon().cacheKey(), icon);
    }

    // The editors a rebuild makes anew are drawn by the application's own
    // style: a style sheet on the tree would put them under Qt's style-sheet
    // style, which keeps something of every editor it has styled.
    void editorsUseTheApplicationStyle()
    {
        ProbeSettingsView view;
        view.setProbe(jtagProbe());
        QComboBox* box = combo(view, ProbeSettingsView::InterfaceComboName);
        QVERIFY(box);
        // Compares addresses. A widget under a style sheet returns Qt's wrapping style here
        // instead of the application's object, even if it looks the same.
        QCOMPARE(box->style(), QApplication::style());
    }

    void clockGoesToTheInterfaceCurrentNow()
    {
        ProbeSettingsView view;
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        view.setProbe(probe);
        QComboBox* clock = combo(view, ProbeSettingsView::FrequencyComboName);
        // The list needs its own parentheses: the preprocessor does not see braces as grouping and
        // would take the commas for further macro arguments.
        QCOMPARE(entries(clock), (QStringList{"500", "1000", "2000"}));

        choose(clock, QStringLiteral("1000"));
        // The clock is kept per interface. SWD is current, so it gets 1000 while JTAG keeps its
        // 2000.
        QCOMPARE(probe->getParam(Param::CurrentFrequency, InterfaceDesc::SWD).toUInt(), 1000u);
        QCOMPARE(probe->getParam(Param::CurrentFrequency, InterfaceDesc::JTAG).toUInt(), 2000u);
        QVERIFY(probe->modified);

        // The interface changed, the rows not yet rebuilt.
        probe->setParam(Param::CurrentInterface, QStringLiteral("JTAG"));
        // The box was built while SWD was current. The handler has to ask for the current
        // interface at the time of the choice: 500 goes to JTAG and SWD keeps the 1000 from
        // before. A handler remembering the interface from the build would overwrite SWD.
        choose(clock, QStringLiteral("500"));
        QCOMPARE(probe->getParam(Param::CurrentFrequency, InterfaceDesc::JTAG).toUInt(), 500u);
        QCOMPARE(probe->getParam(Param::CurrentFrequency, InterfaceDesc::SWD).toUInt(), 1000u);
    }

    void noClockRowWithoutChoice()
    {
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        // The list is emptied for SWD, the interface that is current, because the Clock row is
        // built from the list of the current interface.
        probe->setParam(Param::SupportedFrequencies, uintList({}), InterfaceDesc::SWD);
        ProbeSettingsView view;
        view.setProbe(probe);
        QVERIFY(!row(view, Clock));
    }

    // One supported type leaves nothing to choose, so the row is text. The second data row
    // supports only "XRES" while "Soft" is current, and the text follows the current value.
    void resetTypeRow_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("text"); // empty: a combo box
        QTest::newRow("two types") << QStringList{"XRES", "Soft"} << "Soft" << "";
        QTest::newRow("one type shows the current one") << QStringList{"XRES"} << "Soft" << "Soft";
    }

    void resetTypeRow()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, current);
        QFETCH(QString, text);
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        probe->setParam(Param::SupportedResetTypes, types);
        probe->setParam(Param::CurrentResetType, current);
        ProbeSettingsView view;
        view.setProbe(probe);
        QComboBox* box = combo(view, ProbeSettingsView::ResetTypeComboName);
        if (!text.isEmpty()) {
            QVERIFY(!box);
            QCOMPARE(row(view, Reset)->text(1), text);
            // The text case ends here, as there is no combo box for the remaining checks.
            return;
        }
        QCOMPARE(entries(box), types);
        QCOMPARE(box->currentText(), current);
        choose(box, QStringLiteral("XRES"));
        QCOMPARE(probe->getParam(Param::CurrentResetType).toString(), QStringLiteral("XRES"));
        QVERIFY(probe->modified);
    }

    // An empty list removes the row altogether, although the probe may still have a current reset
    // type.
    void noResetTypesNoRow()
    {
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 4"));
        probe->setParam(Param::SupportedResetTypes, QStringList{});
        ProbeSettingsView view;
        view.setProbe(probe);
        QVERIFY(!row(view, Reset));
    }

    void sflashRestrictionMarksOnlyTheTarget()
    {
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 61/62/63"));
        const QSharedPointer<Target> target = probe->getCurrentTarget();
        // Set before the view is built, so the box has to start at this level and not at its first
        // entry.
        target->setParam(Target::Param::SFlashRestriction, 2u);
        ProbeSettingsView view;
        view.setProbe(probe);
        QComboBox* box = combo(view, ProbeSettingsView::SFlashRestrictionsComboName);
        const auto config = Vexmor::Model::VxpDeviceConfig::instance();
        QStringList levels;
        // The position of an entry is its level: the descriptions of levels 0 to 3 for this
        // architecture must appear in that order, so the stored 2 selects index 2.
        for (uint level = 0; level < 4; ++level)
            levels << config->getSFlashRestrictionDesc(target->archName, level);
        QCOMPARE(entries(box), levels);
        QCOMPARE(box->currentIndex(), 2);

        choose(box, levels.at(Vexmor::Model::EntireSflashAllowed));
        QCOMPARE(target->getParam(Target::Param::SFlashRestriction).toUInt(), 3u);
        QVERIFY(target->modified);
        // The restriction belongs to the target, so the probe's flag stays clear. This is the
        // opposite of clock and reset type, which mark the probe.
        QVERIFY(!probe->modified);
    }

    // A target without the parameter keeps it out of its settings record.
    void sflashRestrictionNotAddedToAnotherFamily()
    {
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 61/62/63"));
        ProbeSettingsView view;
        view.setProbe(probe);
        QComboBox* box = combo(view, ProbeSettingsView::SFlashRestrictionsComboName);
        // Fetched before the architecture changes, because getCurrentTarget() returns a different
        // target afterwards. The shared pointer keeps this one alive for the checks at the end.
        const QSharedPointer<Target> tolva6 = probe->getCurrentTarget();

        probe->setCurrentTargetArch(QStringLiteral("Tolva 4"));
        // The box still stems from the former family, as no rebuild has followed the change. The
        // handler meets a current target without the parameter and must write nothing: not to it,
        // and not to the target the box was built for, which keeps level 0.
        choose(box, entries(box).at(3));
        const QSharedPointer<Target> tolva4 = probe->getCurrentTarget();
        QCOMPARE(tolva4->archName, QStringLiteral("Tolva 4"));
        QVERIFY(!tolva4->hasParam(Target::Param::SFlashRestriction));
        QVERIFY(!tolva4->modified);
        QCOMPARE(tolva6->getParam(Target::Param::SFlashRestriction).toUInt(), 0u);
        QVERIFY(!tolva6->modified);
    }

    void collapsedChainStaysCollapsed()
    {
        ProbeSettingsView view;
        const ProbePtr probe = jtagProbe();
        view.setProbe(probe);
        QTreeWidgetItem* chainRow = row(view, Interface)->child(0);
        // Stands in for the user closing the branch. The view records the state in the probe and
        // marks it modified, so the state can be restored by the next rebuild.
        view.collapseItem(chainRow);
        QCOMPARE(probe->getParam(Param::JtagChainExpanded), QVariant(false));
        QVERIFY(probe->modified);

        view.setProbe(probe);
        QVERIFY(!row(view, Interface)->child(0)->isExpanded());
        // The row is looked up again instead of using chainRow, which was taken from the tree
        // before the rebuild.
        view.expandItem(row(view, Interface)->child(0));
        QCOMPARE(probe->getParam(Param::JtagChainExpanded), QVariant(true));
    }

    void labelsAreNotCut()
    {
        const ProbePtr probe = makeProbe(QStringLiteral("Tolva 61/62/63"), {"SWD", "JTAG"}, QStringLiteral("JTAG"));
        QList<JtagTarget> chain = threeDeviceChain();
        // Puts the longest family name on the deepest level, where the indentation takes the most
        // room.
        chain[0].name = QStringLiteral("Tolva 61/62/63");
        probe->setJtagChain(chain);
        ProbeSettingsView view;
        view.setProbe(probe);
        view.expandItem(row(view, Interface));
        // The first column keeps at least this width, however short the labels are.
        QCOMPARE(view.header()->sectionSize(0) >= 175, true);
        for (QTreeWidgetItemIterator it(&view); *it; ++it) {
            int depth = 1;
            // A top-level row already has one indentation in front of it, so the count starts at
            // 1. A device row such as "[0] Tolva 61/62/63" has two ancestors and needs three
            // indentations plus the width of its text.
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                ++depth;
            const int needed = view.fontMetrics().horizontalAdvance((*it)->text(0)) + depth * view.indentation();
            QVERIFY2(needed <= view.header()->sectionSize(0), qPrintable((*it)->text(0)));
        }
    }

    // Builds the layout of the real dock: two trees stacked in one holder widget. The window is
    // shown before the probe is set, because the fit works with heights that exist only after a
    // layout pass.
    void dockFitsBothTrees()
    {
        QMainWindow window;
        window.setCentralWidget(new QWidget(&window));
        auto* dock = new QDockWidget(QStringLiteral("Settings"), &window);
        auto* holder = new QWidget(dock);
        auto* layout = new QVBoxLayout(holder);
        auto* program = new QTreeWidget(holder);
        program->setColumnCount(2);
        program->addTopLevelItem(new QTreeWidgetItem(QStringList{"File", "a.hex"}));
        auto* view = new ProbeSettingsView(holder);
        layout->addWidget(program);
        layout->addWidget(view);
        dock->setWidget(holder);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        // The view needs to know the other tree in the dock, since the height it sets for the dock
        // has to cover both.
        view->setSibling(program);
        window.resize(900, 1100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Wide enough for both columns: the fit is about the height.
        window.resizeDocks({dock}, {500}, Qt::Horizontal);

        const ProbePtr probe = jtagProbe();
        view->setProbe(probe);
        // Read right after setProbe(), before any event is processed. At this moment minimum and
        // maximum are equal, which forces the dock to the fitted height. The maximum is released
        // later from the event loop.
        const int fitted = dock->minimumHeight();
        QCOMPARE(dock->maximumHeight(), fitted);
        // Afterwards the user may enlarge it, not shrink it below the fit.
        QTRY_COMPARE(dock->maximumHeight(), 1000);
        QCOMPARE(dock->minimumHeight(), fitted);
        // Heights change only when the layout has run, so the check is retried while events are
        // processed.
        QTRY_COMPARE(view->height(), view->sizeHint().height());
        QVERIFY(!view->verticalScrollBar()->isVisible());

        // Rows inside a collapsed branch have an invalid rectangle and add nothing. The sum is
        // thus the height that the rows on display need.
        const auto visibleRowsHeight = [view] {
            int h = 0;
            for (QTreeWidgetItemIterator it(view); *it; ++it) {
                if (view->visualItemRect(*it).isValid())
                    h += view->visualItemRect(*it).height();
            }
            return h;
        };
        // Equality checks both directions: a smaller viewport would cut rows off, a larger one
        // would leave an empty strip.
        QTRY_COMPARE(visibleRowsHeight(), view->viewport()->height());

        // The chain rows show below the Interface row: the dock grows by them.
        const int collapsed = view->sizeHint().height();
        // The chain row below is expanded already, so this one step brings the chain row and its
        // three devices into view.
        view->expandItem(row(*view, Interface));
        QVERIFY(view->sizeHint().height() > collapsed);
        QVERIFY(dock->minimumHeight() > fitted);
        QTRY_COMPARE(view->height(), view->sizeHint().height());
        QTRY_COMPARE(visibleRowsHeight(), view->viewport()->height());
        QVERIFY(!view->verticalScrollBar()->isVisible());

        // The placeholder leaves the header alone.
        view->setProbe(QSharedPointer<ProbeItem>::create(*ProbeItem::getDummyDevice()));
        // The fit also works downwards: with no rows left the minimum must drop below the first
        // fit, or the dock would keep an empty area.
        QVERIFY(dock->minimumHeight() < fitted);
        QTRY_COMPARE(view->height(), view->sizeHint().height());
        QCOMPARE(view->viewport()->height(), 0);
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file included after it holds
// the meta-object code of the class above; it has to be included because a class with Q_OBJECT is
// defined in a source file.
QTEST_MAIN(TstProbeSettingsView)
#include "tst_probesettingsview.moc"
