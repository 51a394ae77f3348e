// The verify regions: how the list is assembled from the device's banks, the
// region operations with undo and redo, the "Verify &Regions" menu and its
// shared actions, the address editors' own menu and keys, and Verify.
#include "dialogdriver.h"
#include "programsettingsfixture.h"

#include "gui/settings/lineediterrormark.h"
#include "gui/settings/selectfilewithcombosetting.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

using namespace SettingsFixture;
using Vexmor::VxpGui::LineEditErrorMark;
using Vexmor::VxpGui::SelectFileWithComboSetting;

namespace {

// The device key the tests expect is this name, a hyphen and the die, as in "Tolva
// 61/62/63-Tolva62".
const QString Tolva6 = QStringLiteral("Tolva 61/62/63");
const QString Menu = QStringLiteral("Verify &Regions");
// Compared as a whole list against the menu's texts, so both the order and the mnemonic ampersands
// count.
const QStringList MenuEntries{"&Add Region", "&Reload Regions", "&Undo", "&Redo", "&Verify"};

// Reduces banks to their start addresses in list order, so a comparison fails on a missing, extra
// or moved bank but ignores names, ends and the enabled flag.
QList<quint64> starts(const QList<FlashBank>& banks)
{
    QList<quint64> list;
    for (const FlashBank& b : banks)
        list.append(b.startAddress);
    return list;
}

// Counts external banks whether or not they are enabled, so a bank that is switched off and has no
// row still counts. The cast to int is there because QCOMPARE wants both sides to have the same
// type.
int externalCount(const QList<FlashBank>& banks)
{
    return int(std::count_if(banks.cbegin(), banks.cend(), [](const FlashBank& b) { return b.isXqifBank(); }));
}

QAction* menuAction(ProgramSettingsView& view, const QString& text)
{
    return DialogDriver::actionByText(view.getVerifyRegionsMenu(), text);
}

// Sends the event synchronously: the call returns only once the widget has handled it, menu
// included. Callers must therefore arm DialogDriver with closeMenu or chooseEntry before calling
// this.
void showContextMenu(QWidget* widget)
{
    const QPoint pos(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, widget->mapToGlobal(pos));
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

// Private slots run as tests, and a slot ending in _data supplies the rows for the slot it is
// named after. Regions are counted from 0 throughout, while child 0 of the "Verify Regions" row is
// the From/To header, so region i sits at child i + 1.
class TstVerifyRegions : public QObject
{
    Q_OBJECT

    FakeWindow window;
    // The probe and view are built anew by each test that needs them, while the window lives for
    // the whole run and carries its state along.
    QSharedPointer<ProbeItem> probe;
    std::unique_ptr<ProgramSettingsView> view;

    // A view of a connected Tolva 61/62/63 whose device reported `banks`.
    void connectTolva6(const QList<FlashBank>& banks, bool external = true, const QString& die = "Tolva62")
    {
        // The probe is filled in completely before the view exists, because the view assembles its
        // region list as soon as it is made for a connected probe. Setting External Memory or the
        // banks afterwards would only show at the next reconnect.
        probe = plainProbe(Tolva6);
        probe->getCurrentTarget()->setParam(TParam::ExternalMemory, external);
        connectDevice(*probe, die, banks);
        view = makeView(window, probe, State::Connected);
    }

    void reconnect(State state = State::Connected)
    {
        // The state goes in first so that setProbe runs under it. Passing the same probe again
        // stands for the device being connected or disconnected anew, and the view keeps the lists
        // it already holds.
        window.state = state;
        view->setProbe(probe);
    }

    QTreeWidgetItem* regionsRow() const { return row(*view, "Verify Regions"); }

private slots:
    void initTestCase() { initApplication(); }

    // Runs after each test and each data row, failed ones included. Pending dialog answers go
    // first, so that one left over cannot act on the next test's menu; the deferred deletes are
    // flushed last, once the view and the probe have been let go.
    void cleanup()
    {
        DialogDriver::cancelPending();
        view.reset();
        probe.reset();
        flushDeletes();
    }

    void firstActivationCopiesTheDevicesBanks()
    {
        connectTolva6(tolva6Banks());
        QCOMPARE(view->getDeviceKey(), QStringLiteral("Tolva 61/62/63-Tolva62"));
        QCOMPARE(starts(view->getFlashBanks()), starts(tolva6Banks()));
        QCOMPARE(regionRowCount(*view), 3);
        QCOMPARE(regionsRow()->child(0)->text(0), QStringLiteral("From"));
        QCOMPARE(regionsRow()->child(0)->text(1), QStringLiteral("To"));
        // Child 1 is region 0 and child 3 is region 2, the external bank, which is labelled QSPI
        // in its tooltip.
        QCOMPARE(regionsRow()->child(1)->data(0, Qt::ToolTipRole).toString(), QStringLiteral("application"));
        QCOMPARE(regionsRow()->child(3)->data(1, Qt::ToolTipRole).toString(), QStringLiteral("QSPI"));
        QCOMPARE(regionEdit(*view, 0, true)->text(), QStringLiteral("0x10000000"));
        QCOMPARE(regionEdit(*view, 0, false)->text(), QStringLiteral("0x101fffff"));

        // The user's list for the key stays; another die has a list of its own.
        typeText(regionEdit(*view, 0, false), "0x100000ff");
        reconnect();
        QCOMPARE(view->getFlashBanks().first().endAddress, quint64(0x100000ff));
        // Changing the die changes the key, and a key seen for the first time starts from the
        // device's banks.
        probe->getCurrentTarget()->initDieFeatures("Tolva61");
        reconnect();
        QCOMPARE(view->getDeviceKey(), QStringLiteral("Tolva 61/62/63-Tolva61"));
        QCOMPARE(view->getFlashBanks().first().endAddress, quint64(0x101fffff));
    }

    void externalBanksFollowExternalMemory()
    {
        connectTolva6(tolva6Banks(), false);
        // With External Memory off, the external bank stays in the list but is disabled and gets
        // no row: three banks, two rows.
        QCOMPARE(view->getFlashBanks().size(), 3);
        QVERIFY(!view->getFlashBanks().at(2).enabled);
        QCOMPARE(regionRowCount(*view), 2);

        // External Memory can only be switched while not connected.
        reconnect(State::NotConnected);
        view->findChild<QCheckBox*>("externalMemoryCheckBox")->click();
        QVERIFY(probe->getCurrentTarget()->getParam(TParam::ExternalMemory).toBool());
        reconnect();
        QCOMPARE(regionRowCount(*view), 3);
        // The entry already in the list is enabled in place; a second copy would make this count
        // 2.
        QCOMPARE(externalCount(view->getFlashBanks()), 1);
        QVERIFY(view->getFlashBanks().at(2).enabled);
    }

    void externalBanksNeverTwice_data()
    {
        // Each step is a word that the test loop interprets: "external" clicks the check box,
        // "loader" picks the file and "connect" reconnects. Every row ends with "connect", since
        // the final counts are only meaningful after one.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("external on, then loader") << QStringList{"external", "connect", "loader", "connect"};
        QTest::newRow("loader, then external on") << QStringList{"loader", "external", "connect"};
        QTest::newRow("external on with loader at once") << QStringList{"external", "loader", "connect", "connect"};
        QTest::newRow("loader while connected before, external later")
            << QStringList{"loader", "connect", "external", "connect", "connect"};
    }

    // The first connect runs without external memory and the device shows no
    // external bank; later connects report it, in whatever order the user
    // switched External Memory on and picked a flash loader.
    void externalBanksNeverTwice()
    {
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        const QString loader = dir.filePath("qspi.flm");
        QVERIFY(CfgFixture::writeFile(loader, "loader"));
        probe = plainProbe("Pindor");
        connectDevice(*probe, "Pindor1", tolva6Banks(false));
        view = makeView(window, probe, State::Connected);
        QCOMPARE(externalCount(view->getFlashBanks()), 0);
        // The view still holds the two banks it was built from; only the connects below can bring
        // in the external one.
        probe->getCurrentTarget()->setParam(TParam::FlashBanks, QVariant::fromValue(tolva6Banks(true)));

        for (const QString& step : steps) {
            if (step == "connect") {
                reconnect();
                // Checked at every connect, not only the last, so a duplicate is caught at the
                // step that causes it. In the last row the first connect comes before External
                // Memory is switched on, and the bank must already be listed once.
                QCOMPARE(externalCount(view->getFlashBanks()), 1);
                continue;
            }
            // Both settings are changed while disconnected, as a user would have to do it.
            reconnect(State::NotConnected);
            if (step == "external") {
                view->findChild<QCheckBox*>("externalMemoryCheckBox")->click();
            } else {
                auto* chooser = view->findChild<SelectFileWithComboSetting*>("flashloaderSetting");
                // The answer is armed before the click, because the click is what opens the file
                // dialog.
                DialogDriver::chooseFile(loader);
                chooser->selectButton()->click();
                QCOMPARE(chooser->comboBox()->currentText(), loader);
            }
        }
        QCOMPARE(view->getFlashBanks().size(), 3);
        QCOMPARE(regionRowCount(*view), 3);
    }

    void aFlashLoaderChoiceReloadsOnce()
    {
        probe = plainProbe("Pindor");
        probe->getCurrentTarget()->setParam(TParam::ExternalMemory, true);
        probe->getCurrentTarget()->setParam(TParam::CustomFlashloaderList, QStringList{"Default", "/l/a.flm"});
        connectDevice(*probe, "Pindor1", tolva6Banks());
        view = makeView(window, probe, State::Connected);
        // This edit marks the list as the user's, so the reload below can be recognised by its
        // disappearance.
        typeText(regionEdit(*view, 0, false), "0x100000ff");

        reconnect(State::NotConnected);
        auto* combo = view->findChild<QComboBox*>("flashloaderComboBox");
        // Picking an entry of a list of two asks for the device's banks again.
        combo->setCurrentIndex(1);
        // Qt emits activated only for a choice made by the user; setCurrentIndex alone does not,
        // so the test sends the signal itself.
        emit combo->activated(1);
        QList<FlashBank> other = tolva6Banks();
        // The last argument is a size, not an end: 0x18000000 + 0x800000 - 1 gives the end
        // 0x187fffff expected below.
        other[2] = bank("2", "xqif_0", "0x18000000", "0x800000");
        probe->getCurrentTarget()->setParam(TParam::FlashBanks, QVariant::fromValue(other));
        reconnect();
        // The reload replaces the whole list, so the typed end of region 0 is gone along with the
        // old external bank.
        QCOMPARE(view->getFlashBanks().first().endAddress, quint64(0x101fffff));
        QCOMPARE(view->getFlashBanks().at(2).endAddress, quint64(0x187fffff));

        // The request for a reload is used up by one connect. An edit made after it must survive
        // the next connect, or the user would lose changes each time.
        typeText(regionEdit(*view, 0, false), "0x100000ff");
        reconnect();
        QCOMPARE(view->getFlashBanks().first().endAddress, quint64(0x100000ff));
    }

    void removedExternalRegionStaysOut()
    {
        connectTolva6(tolva6Banks());
        // Region 2 is the external bank. The device goes on reporting it, so the connects below
        // would add it again if the view did not respect the removal.
        view->removeRegion(view->getDeviceKey(), 2);
        QCOMPARE(externalCount(view->getFlashBanks()), 0);
        reconnect();
        reconnect();
        QCOMPARE(externalCount(view->getFlashBanks()), 0);

        // Reload takes the device's banks again, external ones included.
        menuAction(*view, "&Reload Regions")->trigger();
        QCOMPARE(starts(view->getFlashBanks()), starts(tolva6Banks()));
        // After the reload a further connect must neither drop the external bank again nor append
        // a second one.
        reconnect();
        QCOMPARE(view->getFlashBanks().size(), 3);
    }

    void addRegionIndexes_data()
    {
        // The number of banks left in the list before Add Region, next to the index the added
        // region must get.
        QTest::addColumn<int>("banks");
        QTest::addColumn<quint32>("index");
        QTest::newRow("four banks") << 4 << quint32(3);
        QTest::newRow("one bank") << 1 << quint32(0);
        QTest::newRow("emptied list") << 0 << quint32(0);
    }

    void addRegionIndexes()
    {
        QFETCH(int, banks);
        QFETCH(quint32, index);
        QList<FlashBank> device{bank("0", "main_flash", "0x0", "0x1000"), bank("1", "work_flash", "0x1000", "0x1000"),
                                bank("2", "sflash_user", "0x2000", "0x1000"), bank("3", "efuse", "0x3000", "0x10")};
        connectTolva6(device);
        // Removes from the front, so with one bank left it is the one with index 3. The added
        // region still gets index 0: the index follows the length of the list (four banks give 3,
        // one gives 0, none gives 0) and not the indexes already in use.
        while (view->getFlashBanks().size() > banks)
            view->removeRegion(view->getDeviceKey(), 0);
        menuAction(*view, "&Add Region")->trigger();
        const FlashBank added = view->getFlashBanks().last();
        QCOMPARE(view->getFlashBanks().size(), banks + 1);
        QCOMPARE(added.index, index);
        QCOMPARE(added.startAddress, quint64(0));
        QCOMPARE(added.endAddress, quint64(0));
        QCOMPARE(added.name, QStringLiteral("User defined"));
        QVERIFY(added.enabled);
        // The row is opened so that the new region's empty addresses are in sight and can be
        // filled in.
        QVERIFY(regionsRow()->isExpanded());
        QCOMPARE(regionRowCount(*view), banks + 1);
    }

    void undoAndRedo()
    {
        connectTolva6(tolva6Banks());
        // A copy of the list, so the operations below cannot change what it is compared with.
        const QList<FlashBank> before = view->getFlashBanks();
        QMenu* menu = view->getVerifyRegionsMenu();
        QAction* undo = DialogDriver::actionByText(menu, "&Undo");
        QAction* redo = DialogDriver::actionByText(menu, "&Redo");
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());

        menuAction(*view, "&Add Region")->trigger();
        QVERIFY(undo->isEnabled() && !redo->isEnabled());
        const QList<FlashBank> added = view->getFlashBanks();
        QCOMPARE(added.size(), 4);

        undo->trigger();
        // Equality of regions does not look at their names, so these list comparisons are about
        // the addresses and indexes.
        QCOMPARE(view->getFlashBanks(), before);
        QVERIFY(!undo->isEnabled() && redo->isEnabled());
        QCOMPARE(regionRowCount(*view), 3);

        redo->trigger();
        QCOMPARE(view->getFlashBanks(), added);
        QVERIFY(undo->isEnabled() && !redo->isEnabled());

        // Redo leaves the snapshot alone: Undo takes the region out again.
        undo->trigger();
        QCOMPARE(view->getFlashBanks(), before);

        // Address edits take no snapshot; Undo also discards them.
        redo->trigger();
        // Region 3 is the one that Add Region appended. Undo goes back to the list from before the
        // add, so the region and both edits vanish in one step.
        typeText(regionEdit(*view, 3, true), "0x10000010");
        typeText(regionEdit(*view, 3, false), "0x10000020");
        undo->trigger();
        QCOMPARE(view->getFlashBanks(), before);
    }

    // Snapshots belong to a device key, while the Undo and Redo actions belong to the view. After
    // a change of die, Undo can thus be enabled although the current key has nothing to go back
    // to, and its handler has to cope with that.
    void undoWithoutASnapshotDoesNothing()
    {
        connectTolva6(tolva6Banks());
        menuAction(*view, "&Add Region")->trigger();
        QAction* undo = view->undoRegionsAction();
        QVERIFY(undo->isEnabled());

        // Another die of the same family: no snapshot of its own.
        probe->getCurrentTarget()->initDieFeatures("Tolva63");
        reconnect();
        const QList<FlashBank> other = view->getFlashBanks();
        QCOMPARE(other.size(), 3);
        undo->trigger();
        QCOMPARE(view->getFlashBanks(), other);
        // Nothing was undone, so neither action changes its enabled state.
        QVERIFY(undo->isEnabled());
        QVERIFY(!view->redoRegionsAction()->isEnabled());
        // Redo is enabled by hand so that the trigger is sure to reach its handler, which must
        // leave the list alone when nothing was undone for this key.
        view->redoRegionsAction()->setEnabled(true);
        view->redoRegionsAction()->trigger();
        QCOMPARE(view->getFlashBanks(), other);
    }

    void removeTakesTheFirstEqualRegion()
    {
        connectTolva6(tolva6Banks());
        menuAction(*view, "&Add Region")->trigger();
        menuAction(*view, "&Add Region")->trigger();
        QCOMPARE(view->getFlashBanks().size(), 5);
        // Two regions equal in index, start and end, told apart by their names.
        view->regionAt(view->getDeviceKey(), 3)->name = "first";
        view->regionAt(view->getDeviceKey(), 4)->name = "second";
        // Index is part of the comparison, so it is copied over; start and end are 0 in both
        // regions already.
        view->regionAt(view->getDeviceKey(), 4)->index = view->regionAt(view->getDeviceKey(), 3)->index;
        QList<FlashBank> list = view->getFlashBanks();
        QVERIFY(list.at(3) == list.at(4));
        // Position 4 is asked for, but the removal goes by value and takes the first equal region,
        // at position 3. What remains at position 3 is therefore "second".
        view->removeRegion(view->getDeviceKey(), 4);
        list = view->getFlashBanks();
        QCOMPARE(list.size(), 4);
        QCOMPARE(list.at(3).name, QStringLiteral("second"));
    }

    void menuAndSharedActions()
    {
        connectTolva6(tolva6Banks());
        QMenu* menu = view->getVerifyRegionsMenu();
        // A second call must return the same menu; other holders of the menu or its actions would
        // otherwise be left with stale ones.
        QCOMPARE(view->getVerifyRegionsMenu(), menu);
        QCOMPARE(menu->title(), Menu);
        QCOMPARE(DialogDriver::actionTexts(menu), MenuEntries);
        QCOMPARE(menuAction(*view, "&Add Region")->statusTip(), QStringLiteral("Add new flash region"));
        QCOMPARE(menuAction(*view, "&Reload Regions")->statusTip(),
                 QStringLiteral("Reset custom checksum regions for current device"));
        QCOMPARE(view->undoRegionsAction()->shortcut(), QKeySequence("Ctrl+Z"));
        QCOMPARE(view->redoRegionsAction()->shortcut(), QKeySequence("Ctrl+Y"));
        QVERIFY(view->verifyRegionsAction()->isEnabled());
        view->enableVerifyAction(false);
        QVERIFY(!view->verifyRegionsAction()->isEnabled());
        view->enableVerifyAction(true);
        QVERIFY(view->verifyRegionsAction()->isEnabled());

        // A short-lived menu shares the actions and does not take them along.
        {
            QMenu other;
            view->addUndoAction(&other);
            view->addVerifyAction(&other);
            // The pointers themselves are compared: a shared action means one enabled state for
            // all menus that show it.
            QCOMPARE(other.actions(), (QList<QAction*>{view->undoRegionsAction(), view->verifyRegionsAction()}));
        }
        QCOMPARE(DialogDriver::actionTexts(menu), MenuEntries);
        QCOMPARE(menu->actions().at(2), view->undoRegionsAction());
    }

    void enableVerifyActionBeforeItExists()
    {
        // This view has had neither a probe nor its menu requested, so the Verify action is still
        // null. Enabling or disabling it must tolerate that, and must not create the action as a
        // side effect.
        ProgramSettingsView fresh;
        fresh.enableVerifyAction(false);
        QVERIFY(!fresh.verifyRegionsAction());
    }

    void viewContextMenu_data()
    {
        // The text of the row to click, where an empty string means a spot below all rows.
        QTest::addColumn<QString>("target");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("protection");
        QTest::addColumn<bool>("shown");
        QTest::newRow("regions row") << "Verify Regions" << State::Connected << "Open" << true;
        QTest::newRow("header row") << "From" << State::Connected << "Open" << true;
        QTest::newRow("other row") << "Reset Chip" << State::Connected << "Open" << false;
        QTest::newRow("empty space") << QString() << State::Connected << "Open" << false;
        QTest::newRow("during an operation") << "Verify Regions" << State::OperationInProgress << "Open" << false;
        QTest::newRow("protected") << "Verify Regions" << State::Connected << "Protected" << false;
    }

    void viewContextMenu()
    {
        QFETCH(QString, target);
        QFETCH(State, state);
        QFETCH(QString, protection);
        QFETCH(bool, shown);
        connectTolva6(tolva6Banks());
        // The view needs a size and has to be shown, since the click positions are taken from the
        // laid-out rows.
        view->resize(500, 400);
        view->show();
        // Protection and state as they are when the menu is asked for.
        probe->getCurrentTarget()->setParam(TParam::ProtectionState, protection);
        window.state = state;
        // The header is a child row and has no rectangle while its parent is collapsed.
        regionsRow()->setExpanded(true);
        // Near the bottom of the 400 pixel high view, below the last row; used when the target is
        // empty.
        QPoint pos(10, 380);
        if (target == "From")
            pos = view->visualItemRect(regionsRow()->child(0)).center();
        else if (!target.isEmpty())
            pos = view->visualItemRect(row(*view, target)).center();
        QStringList seen;
        DialogDriver::closeMenu(&seen);
        emit view->customContextMenuRequested(pos);
        // In the rows that expect no menu, the armed closeMenu is still waiting here and must be
        // withdrawn; the list of seen entries then stays empty.
        DialogDriver::cancelPending();
        QCOMPARE(seen, shown ? MenuEntries : QStringList());
    }

    void editorContextMenu()
    {
        connectTolva6(tolva6Banks());
        view->resize(500, 400);
        view->show();
        // A QPointer turns null when the editor is deleted, so the check at the end shows that
        // closing the menu without a choice leaves the editor alive.
        QPointer<BankAddressLineEdit> editor = regionEdit(*view, 1, true);
        QStringList seen;
        DialogDriver::closeMenu(&seen);
        showContextMenu(editor);
        // The region part of the menu, with "-" for the separator. Unlike the view's menu it
        // offers removal of this region and has no Reload.
        const QStringList regionEntries{"&Add Region", "R&emove Region", "&Undo", "&Redo", "&Verify", "-"};
        QCOMPARE(seen.mid(0, 6), regionEntries);
        // The line edit's own entries follow, without its Undo and Redo.
        QVERIFY(seen.contains(QLineEdit::tr("&Copy")));
        QCOMPARE(seen.count("&Undo"), 1);
        QCOMPARE(seen.count("&Redo"), 1);
        QVERIFY(editor);
    }

    void editorMenuEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QList<quint64>>("starts");
        // Region 1 starts at 0x14000000, so removing it leaves the other two; adding appends a
        // region that starts at 0.
        QTest::newRow("remove") << "R&emove Region" << QList<quint64>{0x10000000, 0x18000000};
        QTest::newRow("add") << "&Add Region" << QList<quint64>{0x10000000, 0x14000000, 0x18000000, 0};
    }

    // The chosen entry rebuilds the tree, which retires the editor whose menu it was.
    void editorMenuEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QList<quint64>, starts);
        connectTolva6(tolva6Banks());
        view->resize(500, 400);
        view->show();
        QPointer<BankAddressLineEdit> editor = regionEdit(*view, 1, false);
        DialogDriver::chooseEntry(entry);
        showContextMenu(editor);
        // The fetched variable hides the helper function of the same name, hence the leading
        // colons.
        QCOMPARE(::starts(view->getFlashBanks()), starts);
        QVERIFY(view->undoRegionsAction()->isEnabled());
        // The editor's own menu handler is still running when the tree is rebuilt, so the editor
        // may only be deleted later. It is gone once the deferred deletes have run.
        flushDeletes();
        QVERIFY(!editor);
        QCOMPARE(regionRowCount(*view), starts.size());
    }

    void editorMenuUndo()
    {
        connectTolva6(tolva6Banks());
        view->resize(500, 400);
        view->show();
        menuAction(*view, "&Add Region")->trigger();
        // The menu is opened on the very region that Undo takes away, so the editor has to outlive
        // its own removal until the handler returns.
        QPointer<BankAddressLineEdit> editor = regionEdit(*view, 3, true);
        DialogDriver::chooseEntry("&Undo");
        showContextMenu(editor);
        QCOMPARE(view->getFlashBanks().size(), 3);
        QVERIFY(view->redoRegionsAction()->isEnabled());
        flushDeletes();
        QVERIFY(!editor);
    }

    void undoKeyInAnAddressEditor()
    {
        connectTolva6(tolva6Banks());
        view->resize(500, 400);
        view->show();
        // Keyboard focus only takes effect in the active window.
        QApplication::setActiveWindow(view.get());
        // Without a region Undo, the key only undoes the typing.
        BankAddressLineEdit* editor = regionEdit(*view, 0, false);
        editor->setFocus();
        // Moves the cursor to the end without selecting, so that Backspace removes just the last
        // f.
        editor->end(false);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QCOMPARE(editor->text(), QStringLiteral("0x101ffff"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor->text(), QStringLiteral("0x101fffff"));
        QCOMPARE(view->getFlashBanks().size(), 3);

        // With one, the same key also undoes the region operation.
        menuAction(*view, "&Add Region")->trigger();
        QPointer<BankAddressLineEdit> added = regionEdit(*view, 3, true);
        added->setFocus();
        // Gives the line edit typing of its own to undo, so the single Ctrl+Z below has both kinds
        // of undo available.
        QTest::keyClicks(added, "1");
        QTest::keyClick(added, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->getFlashBanks().size(), 3);
        QVERIFY(view->redoRegionsAction()->isEnabled());
        flushDeletes();
        QVERIFY(!added);
        // The rebuild replaced all editors, so a new one is fetched. Redo works from any address
        // editor, not just the one where Undo was pressed.
        QPointer<BankAddressLineEdit> again = regionEdit(*view, 0, true);
        QTest::keyClick(again, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(view->getFlashBanks().size(), 4);
    }

    void verifyNeedsAnEnabledRegion_data()
    {
        QTest::addColumn<bool>("external");
        QTest::addColumn<bool>("removeAll");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("regions") << true << false << true;
        QTest::newRow("only disabled external regions") << false << false << false;
        QTest::newRow("every region removed") << true << true << false;
    }

    // A Verify whose every range is switched off would check nothing and
    // still report success.
    void verifyNeedsAnEnabledRegion()
    {
        QFETCH(bool, external);
        QFETCH(bool, removeAll);
        QFETCH(bool, verifies);
        // The only bank is external, so the External Memory setting alone decides whether any
        // region is enabled.
        connectTolva6({bank("0", "xqif_0", "0x18000000", "0x1000000")}, external);
        if (removeAll) {
            while (!view->getFlashBanks().isEmpty())
                view->removeRegion(view->getDeviceKey(), 0);
        }
        QSignalSpy verify(view.get(), &ProgramSettingsView::verifyChecksum);
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        // The check reports its refusal itself, and the menu entry below goes through the same
        // check. That is why the refusal is expected twice.
        QCOMPARE(view->validateFlashRegionsAndShowStatus(), verifies);
        menuAction(*view, "&Verify")->trigger();
        QCOMPARE(verify.count(), verifies ? 1 : 0);
        const QString refusal =
            QStringLiteral("No verify region is enabled for this device; add or reload a region to verify.");
        const QStringList expected = verifies ? QStringList() : QStringList{refusal, refusal};
        QCOMPARE(errors(status), expected);
        // Validity is about the addresses alone: an empty list or one with only disabled regions
        // still counts as valid, so it cannot replace the check for an enabled region.
        QVERIFY(view->areFlashBanksValid());
    }

    void verifyIsRefusedForABadRegion()
    {
        connectTolva6(tolva6Banks());
        // An end of 0x1 lies below the region's start of 0x10000000, so Verify must not be
        // emitted.
        typeText(regionEdit(*view, 0, false), "0x1");
        QSignalSpy verify(view.get(), &ProgramSettingsView::verifyChecksum);
        menuAction(*view, "&Verify")->trigger();
        QCOMPARE(verify.count(), 0);
    }

    // The window copies the list into its Verify command; what the user types
    // while that Verify runs must not reach the copy.
    void editsDuringAVerifyLeaveItsCopyAlone()
    {
        connectTolva6(tolva6Banks());
        const QList<FlashBank> command = view->getFlashBanks();
        window.state = State::OperationInProgress;
        // The new start is still below the old end of 0x101fffff, so the range stays in order
        // between the two edits.
        typeText(regionEdit(*view, 0, true), "0x10000100");
        typeText(regionEdit(*view, 0, false), "0x100001ff");
        // The edits do reach the view's list even during the operation; only the copy is
        // unaffected.
        QCOMPARE(view->getFlashBanks().first().startAddress, quint64(0x10000100));
        QCOMPARE(command.first().startAddress, quint64(0x10000000));
        QCOMPARE(command.first().endAddress, quint64(0x101fffff));
        window.state = State::Connected;
        view->removeRegion(view->getDeviceKey(), 0);
        QCOMPARE(command.size(), 3);
    }

    void startInAnExternalBankMarksTheRegion()
    {
        connectTolva6(tolva6Banks());
        menuAction(*view, "&Add Region")->trigger();
        // The added region runs from 0 to 0, so the end is typed first; the other way round the
        // start would lie above the end for a moment.
        typeText(regionEdit(*view, 3, false), "0x180000ff");
        typeText(regionEdit(*view, 3, true), "0x18000010");
        const FlashBank region = view->getFlashBanks().last();
        // The start falls in the external bank at 0x18000000, and that is what extends the name
        // and makes the region count as external.
        QCOMPARE(region.name, QStringLiteral("User defined QSPI"));
        QVERIFY(region.isXqifBank());
        QVERIFY(view->areFlashBanksValid());
    }

    void aBadRegionIsShownAtOnce()
    {
        connectTolva6(tolva6Banks());
        // Written straight into the list, past the editors' checks, so that only the rebuild can
        // discover that the end is below the start of 0x14000000.
        view->regionAt(view->getDeviceKey(), 1)->endAddress = 0x13000000;
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        view->rebuildTree();
        QVERIFY(regionsRow()->isExpanded());
        QVERIFY(regionsRow()->isSelected());
        // Neither address is wrong by itself, so both editors of the region carry the mark.
        QCOMPARE(LineEditErrorMark::errorType(regionEdit(*view, 1, true)), QStringLiteral("range"));
        QCOMPARE(LineEditErrorMark::errorType(regionEdit(*view, 1, false)), QStringLiteral("range"));
        QVERIFY(errors(status).contains("Invalid address range provided: '0x14000000 - 0x13000000'."));
    }

    void focusedAddressSelectsItsRowAgain()
    {
        connectTolva6(tolva6Banks());
        view->resize(500, 400);
        view->show();
        QApplication::setActiveWindow(view.get());
        regionsRow()->setExpanded(true);
        BankAddressLineEdit* end = regionEdit(*view, 1, false);
        end->setFocus();
        // Checked first, because without focus the rebuild would have no row to select again.
        QVERIFY(end->hasFocus());
        view->rebuildTree();
        const QList<QTreeWidgetItem*> selected = view->selectedItems();
        QCOMPARE(selected.size(), 1);
        // The rebuild made new editors, so the row is identified by its current From editor
        // although the focus was in To.
        QCOMPARE(view->itemWidget(selected.first(), 0), regionEdit(*view, 1, true));
    }

    void clickingARegionSelectsOnlyIt()
    {
        connectTolva6(tolva6Banks());
        view->resize(500, 400);
        view->show();
        regionsRow()->setExpanded(true);
        // The clicks land on the editors and not on the tree itself, so the selection must follow
        // from the editor that was clicked. The second click must also drop the row selected by
        // the first.
        QTest::mouseClick(regionEdit(*view, 0, true), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseClick(regionEdit(*view, 2, false), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        const QList<QTreeWidgetItem*> selected = view->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(view->itemWidget(selected.first(), 1), regionEdit(*view, 2, false));
    }
};

// Supplies main with a QApplication, which the widgets need. The generated moc code is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TstVerifyRegions)
#include "tst_verifyregions.moc"
