// The program settings tree's rows: which appear for each family of the
// shipped configuration, how they follow the window's state, what every edit
// writes into the target, the selection hints and the fitting of the dock.
#include "dialogdriver.h"
#include "programsettingsfixture.h"

#include "gui/settings/filesettinglabel.h"
#include "gui/settings/selectfilewithcombosetting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace SettingsFixture;
using Vexmor::VxpGui::FileSettingLabel;
using Vexmor::VxpGui::SelectFileWithComboSetting;


namespace {

const QString Tolva6 = QStringLiteral("Tolva 61/62/63");
const QString Tolva64 = QStringLiteral("Tolva 64");

// The rows that a connected target locks; the others are never locked.
const QStringList LockedWhenConnected{"External Memory", "Program Security Data", "Target AP", "Flash Size Limit",
                                      "Programming Mode", "Flashloader", "Debug Certificate"};

// Picks an entry by its position, going through choose() with that entry's text. The tests use it
// where the position is what the target stores or what the next rebuild must show.
void chooseAt(QComboBox* combo, int index)
{
    choose(combo, combo->itemText(index));
}

// Finds an editor by object name and type, or null if there is none. A rebuild of the tree
// replaces the editors, so the tests call this again after setProbe(), setFile() or rebuildTree()
// and don't keep the old pointer.
template <typename T>
T* editor(const QWidget& view, const char* name)
{
    return view.findChild<T*>(QLatin1String(name));
}

} // namespace

// A test prepares a probe and its target, sets the state of the shared window, and builds a view,
// which makes its rows from the two. Edits in the rows are then compared with the target's
// parameters, and a rebuild through setProbe(), setFile() or rebuildTree() shows whether they
// last. The window is one member for all tests, so each view has to be given its state anew.
class TstProgramSettingsRows : public QObject
{
    Q_OBJECT

    FakeWindow window;

    // A view for the probe in the given state, with a file.

private slots:
    void initTestCase() { initApplication(); }

    // Each row names either a family or a kit, and lists the labels in the order in which the tree
    // must show them.
    void rowsPerFamily_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("kit");
        QTest::addColumn<QString>("die");
        QTest::addColumn<QStringList>("rows");
        const QStringList base{"File", "Reset Chip"};
        QTest::newRow("Tolva 4") << "Tolva 4" << QString() << QString() << base;
        QTest::newRow("Selka") << "Selka" << QString() << QString() << base + QStringList{"Programming Mode"};
        QTest::newRow("Fenwa") << "Fenwa" << QString() << QString() << base + QStringList{"Programming Mode"};
        QTest::newRow("Jorun") << "Jorun" << QString() << QString() << base;
        QTest::newRow("Rudix") << "Rudix" << QString() << QString()
                               << base + QStringList{"Programming Mode", "ECC Config"};
        QTest::newRow("Wrenlo") << "Wrenlo" << QString() << QString()
                                << base + QStringList{"Flashloader", "Debug Certificate"};
        QTest::newRow("Tamsel") << "Tamsel" << QString() << QString() << base;
        QTest::newRow("Tolva 61/62/63") << Tolva6 << QString() << QString()
                                        << base + QStringList{"Verify Regions", "External Memory",
                                                              "Program Security Data"};
        // While no die is known the flash size limit is missing, as there is nothing yet to limit;
        // the next row adds the die and gets the limit.
        QTest::newRow("Tolva 64 before its die is known")
            << Tolva64 << QString() << QString() << base + QStringList{"Verify Regions", "External Memory", "Target AP"};
        QTest::newRow("Tolva 64 with a limited die")
            << Tolva64 << QString() << "Tolva64B"
            << base + QStringList{"Verify Regions", "External Memory", "Target AP", "Flash Size Limit"};
        QTest::newRow("Pindor") << "Pindor" << QString() << QString()
                                << base + QStringList{"Verify Regions", "External Memory", "Program Security Data",
                                                      "ECC Config", "Flashloader"};
        QTest::newRow("Ostrel") << "Ostrel" << QString() << QString()
                                << base + QStringList{"Verify Regions", "Program Security Data", "ECC Config"};
        QTest::newRow("Selka kit") << QString() << "Selka-Pioneer-Kit" << QString()
                                   << base + QStringList{"Programming Mode"};
        // No die is given, yet the limit is expected: for this kit the probe alone is enough to
        // bring the row.
        QTest::newRow("Tolva 64 kit")
            << QString() << "Tolva64-Prime-Kit" << QString()
            << base + QStringList{"Verify Regions", "External Memory", "Target AP", "Flash Size Limit"};
        QTest::newRow("Wrenlo kit") << QString() << "Wrenlo-Eval-Kit" << QString()
                                    << base + QStringList{"Flashloader", "Debug Certificate"};
        QTest::newRow("Pindor kit") << QString() << "Pindor-Eval-Kit" << QString()
                                    << base + QStringList{"Verify Regions", "External Memory",
                                                          "Program Security Data", "ECC Config", "Flashloader"};
    }

    void rowsPerFamily()
    {
        QFETCH(QString, arch);
        QFETCH(QString, kit);
        QFETCH(QString, die);
        QFETCH(QStringList, rows);
        const auto probe = kit.isEmpty() ? plainProbe(arch) : kitProbe(kit);
        // Must come before the view is built, since the die decides whether the limit row appears.
        if (!die.isEmpty())
            probe->getCurrentTarget()->initDieFeatures(die);
        const auto target = probe->getCurrentTarget();
        // A copy, so it still holds the old values if building the view changes the target.
        const auto paramsBefore = target->params;

        const auto view = makeView(window, probe, State::NotConnected);
        // Compares the whole list, so a surplus row or a wrong order fails as well as a missing
        // one.
        QCOMPARE(topLevelLabels(*view), rows);
        // Building the rows writes nothing into the target.
        QCOMPARE(target->params, paramsBefore);
        QVERIFY(!target->modified);
        QVERIFY(!probe->modified);
    }

    // Parameters travel through the table as int and are turned back with TParam() in the test.
    // The Flashloader row appears twice because it needs both the list and the index: taking away
    // either one must remove it.
    void rowsOfParametersTheTargetLacks_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<int>("param");
        QTest::addColumn<QString>("label");
        QTest::newRow("external memory") << Tolva6 << int(TParam::ExternalMemory) << "External Memory";
        QTest::newRow("flash loader") << "Pindor" << int(TParam::CustomFlashloaderList) << "Flashloader";
        QTest::newRow("flash loader index") << "Wrenlo" << int(TParam::SelectedFlashloaderIdx) << "Flashloader";
        QTest::newRow("debug certificate") << "Wrenlo" << int(TParam::DebugCertificate) << "Debug Certificate";
    }

    // The stored probe record holds exactly the family's parameters; an edit
    // that added one would shift what the next start reads.
    void rowsOfParametersTheTargetLacks()
    {
        QFETCH(QString, arch);
        QFETCH(int, param);
        QFETCH(QString, label);
        const auto probe = plainProbe(arch);
        const auto target = probe->getCurrentTarget();
        // Removed before the view is built, so the tree never sees the parameter.
        target->removeParam(TParam(param));
        const auto keys = target->params.keys();
        const auto view = makeView(window, probe, State::NotConnected);
        QVERIFY(!row(*view, label));
        // Clicks whatever check boxes are left, so that an edit which wrote a parameter the target
        // lacks would show up as a new key. The values may change; the set of keys may not.
        for (auto* box : view->findChildren<QCheckBox*>())
            box->click();
        QCOMPARE(target->params.keys(), keys);
    }

    // The suffix alone decides, in any case of letters. For "fw.bin.hex" only the last part
    // counts, so it gets no offset row, although ".bin" occurs in the name.
    void offsetRowBySuffix_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("binary");
        QTest::newRow("bin") << "/images/fw.bin" << true;
        QTest::newRow("elf") << "/images/fw.elf" << true;
        QTest::newRow("BIN in capitals") << "/images/FW.BIN" << true;
        QTest::newRow("Elf mixed case") << "/images/fw.Elf" << true;
        QTest::newRow("hex") << "/images/fw.hex" << false;
        QTest::newRow("no suffix") << "/images/fw" << false;
        QTest::newRow("bin inside the name") << "/images/fw.bin.hex" << false;
        QTest::newRow("no file") << QString() << false;
    }

    void offsetRowBySuffix()
    {
        QFETCH(QString, file);
        QFETCH(bool, binary);
        QCOMPARE(ProgramSettingsView::isBinaryFile(file), binary);
        const auto view = makeView(window, plainProbe("Tolva 4"), State::NotConnected, file);
        QCOMPARE(bool(row(*view, "Offset")), binary);
        // The offset row belongs directly under File, at index 1; indexOf() gives -1 when it is
        // absent.
        QCOMPARE(topLevelLabels(*view).indexOf("Offset"), binary ? 1 : -1);
        if (binary)
            QCOMPARE(editor<QLineEdit>(*view, "offsetEdit")->text(), QStringLiteral("0x0"));
        QCOMPARE(view->getOffset(), 0);
        QCOMPARE(view->getFile(), file);
        QCOMPARE(view->hasFile(), !file.isEmpty());
    }

    // The offset lives in the view, not in the target, so a rebuild has to carry it from the old
    // editor to the new one. Every edit, valid or not, also asks the window to validate.
    void offsetSurvivesRebuilds()
    {
        const auto probe = plainProbe("Tolva 4");
        const auto view = makeView(window, probe, State::NotConnected, "/images/fw.bin");
        QSignalSpy validate(view.get(), &ProgramSettingsView::validateUserInput);
        typeText(editor<QLineEdit>(*view, "offsetEdit"), "0x1000");
        QVERIFY(validate.count() > 0);
        // A valid hexadecimal text is taken at once: "0x1000" gives 4096.
        QCOMPARE(view->getOffset(), 0x1000);
        view->setProbe(probe);
        QCOMPARE(editor<QLineEdit>(*view, "offsetEdit")->text(), QStringLiteral("0x1000"));

        // An invalid text is not taken while typing, but it stays in the
        // editor and a rebuild keeps it.
        validate.clear();
        typeText(editor<QLineEdit>(*view, "offsetEdit"), "12a");
        QVERIFY(validate.count() > 0);
        // "12a" has a letter but no 0x prefix, so it isn't a number, and the last valid offset
        // stays in force while the user types.
        QCOMPARE(view->getOffset(), 0x1000);
        view->setFile("/images/fw.bin");
        QCOMPARE(editor<QLineEdit>(*view, "offsetEdit")->text(), QStringLiteral("12a"));
        // The rebuild reads the kept text afresh. "12a" gives no number, so the offset is now 0
        // and no longer the earlier 0x1000, while the editor still shows what was typed.
        QCOMPARE(view->getOffset(), 0);
    }

    // The choice to reset the chip must outlive the check box that shows it. It is switched on
    // through the view and off by a click, and each time a rebuild follows, once with a new file
    // and once with a probe of another family.
    void resetChipSurvivesRebuilds()
    {
        const auto probe = plainProbe("Tolva 4");
        const auto view = makeView(window, probe, State::NotConnected);
        QVERIFY(!view->shouldResetChipAfterProgram());
        view->enableResetChipCheckbox(true);
        QVERIFY(view->shouldResetChipAfterProgram());
        view->setFile("/images/other.hex");
        QVERIFY(view->shouldResetChipAfterProgram());
        // Fetched again because setFile() has replaced the check box that was there before.
        editor<QCheckBox>(*view, "resetChipCheckBox")->click();
        view->setProbe(plainProbe("Selka"));
        QVERIFY(!view->shouldResetChipAfterProgram());
        QVERIFY(!editor<QCheckBox>(*view, "resetChipCheckBox")->isChecked());
    }

    void lockingByState_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("die");
        QTest::addColumn<State>("state");
        const QList<QPair<const char*, State>> states{{"not connected", State::NotConnected},
                                                      {"connected", State::Connected},
                                                      {"operation", State::OperationInProgress},
                                                      {"no probes", State::NoProbesDetected},
                                                      {"upgrade", State::UpgradeInProgress},
                                                      {"upgrade finished", State::UpgradeFinished}};
        // Six states for each of four families give 24 rows. The families are chosen so that their
        // rows together cover the lockable labels: Rudix brings the programming mode, Tolva 64 the
        // access port, Wrenlo the certificate and Pindor the security data.
        for (const auto& s : states) {
            QTest::addRow("Pindor, %s", s.first) << "Pindor" << "Pindor1" << s.second;
            QTest::addRow("Tolva 64, %s", s.first) << Tolva64 << "Tolva64A" << s.second;
            QTest::addRow("Rudix, %s", s.first) << "Rudix" << "Rudix" << s.second;
            QTest::addRow("Wrenlo, %s", s.first) << "Wrenlo" << "Wrenlo" << s.second;
        }
    }

    void lockingByState()
    {
        QFETCH(QString, arch);
        QFETCH(QString, die);
        QFETCH(State, state);
        const auto probe = plainProbe(arch);
        // The device data is the same in all the states, even those without a connection, so any
        // difference in the rows comes from the window's state.
        connectDevice(*probe, die, tolva6Banks());
        const auto view = makeView(window, probe, state, "/images/fw.bin");
        const bool connected = state == State::Connected;

        for (const QString& label : topLevelLabels(*view)) {
            // These two follow rules of their own and are checked after the loop.
            if (label == "File" || label == "Verify Regions")
                continue;
            // Only the connected state locks, and only the listed rows. "Reset Chip" and "ECC
            // Config" stay open while connected, and no row here is locked during an operation or
            // an upgrade.
            QCOMPARE(isLocked(*view, label), connected && LockedWhenConnected.contains(label));
        }
        // The file label goes the other way from the locks: it can be used only while not
        // connected.
        QCOMPARE(editor<FileSettingLabel>(*view, "fileLabel")->isEnabled(), state == State::NotConnected);
        if (QTreeWidgetItem* regions = row(*view, "Verify Regions")) {
            // The region row is usable and filled only while connected; in the other states it
            // stays in the tree, disabled and empty.
            QCOMPARE(bool(regions->flags() & Qt::ItemIsEnabled), connected);
            QCOMPARE(regions->childCount() > 0, connected);
        }
    }

    void kitFlashloaderShowsItsBoardsLoader_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("not connected") << State::NotConnected;
        QTest::newRow("connected") << State::Connected;
    }

    // A kit's loader row is locked in both states and shows the first entry, even if the target
    // has a custom loader selected. The display must not write its 0 back: the stored index stays
    // 1 and the target counts as unmodified.
    void kitFlashloaderShowsItsBoardsLoader()
    {
        QFETCH(State, state);
        QTemporaryDir dir;
        const QString loader = dir.filePath("board.flm");
        // The file has to exist, so that the first entry is not shown merely because the stored
        // loader is missing.
        QVERIFY(CfgFixture::writeFile(loader, "loader"));
        const auto probe = kitProbe("Pindor-Eval-Kit");
        const auto target = probe->getCurrentTarget();
        target->setParam(TParam::CustomFlashloaderList, QStringList{"Default", loader});
        target->setParam(TParam::SelectedFlashloaderIdx, 1);
        connectDevice(*probe, "Pindor1", tolva6Banks());
        const auto view = makeView(window, probe, state);
        QVERIFY(isLocked(*view, "Flashloader"));
        QCOMPARE(editor<QComboBox>(*view, "flashloaderComboBox")->currentIndex(), 0);
        QCOMPARE(target->getParam(TParam::SelectedFlashloaderIdx).toInt(), 1);
        QVERIFY(!target->modified);
    }

    void checkBoxEdits_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("param");
        QTest::newRow("external memory") << Tolva6 << "externalMemoryCheckBox" << int(TParam::ExternalMemory);
        QTest::newRow("security data") << Tolva6 << "securityDataCheckBox" << int(TParam::SecurityData);
        QTest::newRow("Pindor security data") << "Pindor" << "securityDataCheckBox" << int(TParam::SecurityData);
    }

    // A click must write true into the target and mark it modified. After a rebuild the new check
    // box must start from the stored value, and a second click must write false.
    void checkBoxEdits()
    {
        QFETCH(QString, arch);
        QFETCH(QString, name);
        QFETCH(int, param);
        const auto probe = plainProbe(arch);
        const auto target = probe->getCurrentTarget();
        const auto view = makeView(window, probe, State::NotConnected);
        auto* box = view->findChild<QCheckBox*>(name);
        QVERIFY(box);
        QVERIFY(!box->isChecked());
        box->click();
        QCOMPARE(target->getParam(TParam(param)).toBool(), true);
        QVERIFY(target->modified);
        view->setProbe(probe);
        // The old pointer belongs to the tree before setProbe(), so the box is looked up again
        // before it is used.
        box = view->findChild<QCheckBox*>(name);
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(target->getParam(TParam(param)).toBool(), false);
    }

    // "index" is the entry to pick and "written" the text expected in the target. The two ECC rows
    // differ only in their state: that choice stays open while connected, unlike the programming
    // mode.
    void choiceEdits_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("param");
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("written");
        QTest::newRow("programming mode") << "Selka" << "programmingModeComboBox" << int(TParam::ProgrammingMode)
                                          << State::NotConnected << 1 << "PowerCycle";
        QTest::newRow("ECC config") << "Rudix" << "eccConfigComboBox" << int(TParam::EccConfig)
                                    << State::NotConnected << 1 << "ECC On";
        QTest::newRow("ECC config while connected") << "Rudix" << "eccConfigComboBox" << int(TParam::EccConfig)
                                                    << State::Connected << 1 << "ECC On";
        // The entry's data is stored, not its label, so the expected text is in lower case.
        QTest::newRow("target access port")
            << Tolva64 << "targetApComboBox" << int(TParam::TargetAP) << State::NotConnected << 1 << "cm4_ap";
    }

    void choiceEdits()
    {
        QFETCH(QString, arch);
        QFETCH(QString, name);
        QFETCH(int, param);
        QFETCH(State, state);
        QFETCH(int, index);
        QFETCH(QString, written);
        const auto probe = plainProbe(arch);
        const auto target = probe->getCurrentTarget();
        const auto view = makeView(window, probe, state);
        auto* combo = view->findChild<QComboBox*>(name);
        QVERIFY(combo);
        QVERIFY(combo->isEnabled());
        // Every case starts at entry 0, so picking entry 1 is a real change and the write can't be
        // mistaken for the initial value.
        QCOMPARE(combo->currentIndex(), 0);
        chooseAt(combo, index);
        QCOMPARE(target->getParam(TParam(param)).toString(), written);
        QVERIFY(target->modified);
        view->setProbe(probe);
        QCOMPARE(view->findChild<QComboBox*>(name)->currentIndex(), index);
    }

    // Each entry has a visible name and, as item data, the value for the target: "SYS_AP" stands
    // for "sys_ap". The next test relies on this port being at index 2.
    void accessPortShowsItsNames()
    {
        const auto view = makeView(window, plainProbe(Tolva64), State::NotConnected);
        auto* combo = editor<QComboBox>(*view, "targetApComboBox");
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(2), QStringLiteral("SYS_AP"));
        QCOMPARE(combo->itemData(2).toString(), QStringLiteral("sys_ap"));
    }

    // Through the system access port the external memory is out of reach: the
    // box is cleared and locked, while the stored choice is left as it was.
    void systemAccessPortLocksExternalMemory()
    {
        const auto probe = plainProbe(Tolva64);
        const auto target = probe->getCurrentTarget();
        // Set before the view is built, so the box starts checked and there is a choice to
        // preserve.
        target->setParam(TParam::ExternalMemory, true);
        const auto view = makeView(window, probe, State::NotConnected);
        QVERIFY(editor<QCheckBox>(*view, "externalMemoryCheckBox")->isChecked());

        chooseAt(editor<QComboBox>(*view, "targetApComboBox"), 2);
        QCOMPARE(target->getParam(TParam::TargetAP).toString(), QStringLiteral("sys_ap"));
        QVERIFY(!editor<QCheckBox>(*view, "externalMemoryCheckBox")->isChecked());
        QVERIFY(isLocked(*view, "External Memory"));
        // Clearing the box here is display only. If it went through the same path as a user's
        // click, it would overwrite the stored true.
        QCOMPARE(target->getParam(TParam::ExternalMemory).toBool(), true);

        // The lock must also come out of a fresh build from the stored port, not just from the
        // moment the port is picked.
        view->setProbe(probe);
        QVERIFY(!editor<QCheckBox>(*view, "externalMemoryCheckBox")->isChecked());
        QVERIFY(isLocked(*view, "External Memory"));
        QCOMPARE(target->getParam(TParam::ExternalMemory).toBool(), true);

        chooseAt(editor<QComboBox>(*view, "targetApComboBox"), 1);
        // With another port the box shows the stored choice again, which works only because the
        // true was left in the target.
        QVERIFY(editor<QCheckBox>(*view, "externalMemoryCheckBox")->isChecked());
        QVERIFY(!isLocked(*view, "External Memory"));
        QCOMPARE(target->getParam(TParam::ExternalMemory).toBool(), true);
    }

    // The limit is stored as typed, but only when the text is a number within the die's main
    // flash. A refused text leaves the last good limit in the target, and the view asks for
    // validation in either case.
    void flashSizeLimitEdits()
    {
        const auto probe = plainProbe(Tolva64);
        const auto target = probe->getCurrentTarget();
        target->initDieFeatures("Tolva64B");
        // The limit comes from the die: initDieFeatures() sets it to 0x80000, and the editor then
        // starts with that text.
        QCOMPARE(target->getParam(TParam::FlashRestrictionSize).toString(), QStringLiteral("0x80000"));
        const auto view = makeView(window, probe, State::NotConnected);
        QSignalSpy validate(view.get(), &ProgramSettingsView::validateUserInput);
        auto* edit = editor<QLineEdit>(*view, "flashSizeLimitEdit");
        QCOMPARE(edit->text(), QStringLiteral("0x80000"));

        typeText(edit, "0x40000");
        QCOMPARE(target->getParam(TParam::FlashRestrictionSize).toString(), QStringLiteral("0x40000"));
        QVERIFY(target->modified);
        QVERIFY(validate.count() > 0);

        validate.clear();
        typeText(edit, "0x4000z");
        // "z" is no hexadecimal digit, so 0x40000 from the previous edit remains.
        QCOMPARE(target->getParam(TParam::FlashRestrictionSize).toString(), QStringLiteral("0x40000"));
        QVERIFY(validate.count() > 0);
        // Above the die's main flash (0x100000) is no limit either.
        typeText(edit, "0x100001");
        QCOMPARE(target->getParam(TParam::FlashRestrictionSize).toString(), QStringLiteral("0x40000"));
        // The upper bound is included: 0x100000 is the whole main flash and is accepted, while
        // 0x100001 just above was not.
        typeText(edit, "0x100000");
        QCOMPARE(target->getParam(TParam::FlashRestrictionSize).toString(), QStringLiteral("0x100000"));
    }

    // Both settings keep a list and an index in the target. "first" is the fixed entry at position
    // 0, which stands for no file of the user's own.
    void fileChoiceEdits_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("listParam");
        QTest::addColumn<int>("indexParam");
        QTest::addColumn<QString>("first");
        QTest::newRow("flash loader") << "Pindor" << "flashloaderSetting" << int(TParam::CustomFlashloaderList)
                                      << int(TParam::SelectedFlashloaderIdx) << "Default";
        QTest::newRow("debug certificate") << "Wrenlo" << "debugCertificateSetting" << int(TParam::DebugCertificate)
                                           << int(TParam::DebugCertificateIdx) << "None";
    }

    // Walks one chooser through its life: the fixed entry alone, a cancelled dialog, a first file,
    // a second file in its place, switching between the entries, and a rebuild. Index 0 is the
    // fixed entry and index 1 the user's file.
    void fileChoiceEdits()
    {
        QFETCH(QString, arch);
        QFETCH(QString, setting);
        QFETCH(int, listParam);
        QFETCH(int, indexParam);
        QFETCH(QString, first);
        QTemporaryDir dir;
        const QString a = dir.filePath("a.bin");
        const QString b = dir.filePath("b.bin");
        // Both files are really written, so that the chooser has no cause to treat them as
        // missing.
        QVERIFY(CfgFixture::writeFile(a, "a") && CfgFixture::writeFile(b, "b"));
        const auto probe = plainProbe(arch);
        const auto target = probe->getCurrentTarget();
        const auto view = makeView(window, probe, State::NotConnected);
        auto* chooser = view->findChild<SelectFileWithComboSetting*>(setting);
        QVERIFY(chooser);
        QComboBox* combo = chooser->comboBox();
        QPushButton* button = chooser->findChild<QPushButton*>("selectFileButton");

        // Picking the only entry stores the default and changes nothing else.
        chooseAt(combo, 0);
        QCOMPARE(target->getParam(TParam(indexParam)).toInt(), 0);

        // A cancelled dialog leaves target and list alone.
        target->modified = false;
        // The answer is arranged before the click, because the click is what opens the dialog.
        DialogDriver::cancelFileDialog();
        button->click();
        QCOMPARE(combo->count(), 1);
        QVERIFY(!target->modified);

        DialogDriver::chooseFile(a);
        button->click();
        // The new file is appended after the fixed entry and selected at once, so the list has two
        // entries and the index is 1.
        QCOMPARE(target->getParam(TParam(listParam)).toStringList(), (QStringList{first, a}));
        QCOMPARE(target->getParam(TParam(indexParam)).toInt(), 1);
        QVERIFY(target->modified);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), 1);

        // A second file replaces the first; the list keeps the default and one file.
        DialogDriver::chooseFile(b);
        button->click();
        // The list goes from {first, a} to {first, b}: it never grows past two, and the index of
        // the user's file stays 1.
        QCOMPARE(target->getParam(TParam(listParam)).toStringList(), (QStringList{first, b}));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(1), b);

        chooseAt(combo, 0);
        QCOMPARE(target->getParam(TParam(indexParam)).toInt(), 0);
        // Going back to entry 0 didn't drop the file, so it can be picked again without another
        // dialog.
        chooseAt(combo, 1);
        QCOMPARE(target->getParam(TParam(indexParam)).toInt(), 1);
        view->setProbe(probe);
        QCOMPARE(view->findChild<SelectFileWithComboSetting*>(setting)->comboBox()->currentIndex(), 1);
    }

    void missingStoredFiles_data()
    {
        QTest::addColumn<QString>("arch");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("listParam");
        QTest::addColumn<int>("indexParam");
        QTest::addColumn<QString>("message");
        QTest::newRow("flash loader") << "Pindor" << "flashloaderComboBox" << int(TParam::CustomFlashloaderList)
                                      << int(TParam::SelectedFlashloaderIdx) << "Flash loader file not found: '%1'.";
        QTest::newRow("debug certificate")
            << "Wrenlo" << "debugCertificateComboBox" << int(TParam::DebugCertificate)
            << int(TParam::DebugCertificateIdx) << "Debug certificate file not found: '%1'.";
    }

    // A stored file that has vanished is reported when the view is built and again whenever the
    // user picks it, and its entry carries the same message as a tool tip. The stored list and
    // index stay as they are.
    void missingStoredFiles()
    {
        QFETCH(QString, arch);
        QFETCH(QString, combo);
        QFETCH(int, listParam);
        QFETCH(int, indexParam);
        QFETCH(QString, message);
        const QString gone = QDir::tempPath() + "/gone/loader.flm";
        const auto probe = plainProbe(arch);
        const auto target = probe->getCurrentTarget();
        target->setParam(TParam(listParam), QStringList{"Default", gone});
        target->setParam(TParam(indexParam), 1);

        window.state = State::NotConnected;
        // Built by hand and not with makeView(), because the error is sent during setProbe() and
        // the spy has to be listening by then.
        ProgramSettingsView view;
        view.setParent(&window);
        QSignalSpy status(&view, &ProgramSettingsView::statusMessage);
        view.setProbe(probe);
        QCOMPARE(errors(status), QStringList{message.arg(gone)});
        auto* box = view.findChild<QComboBox*>(combo);
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(box->itemData(1, Qt::ToolTipRole).toString(), message.arg(gone));
        // The stored choice is shown as it is, not changed behind the user's back.
        QCOMPARE(target->getParam(TParam(indexParam)).toInt(), 1);
        QCOMPARE(target->getParam(TParam(listParam)).toStringList(), (QStringList{"Default", gone}));

        status.clear();
        chooseAt(box, 0);
        // The fixed entry refers to no file, so choosing it reports nothing, even with the missing
        // file still in the list.
        QVERIFY(errors(status).isEmpty());
        chooseAt(box, 1);
        QCOMPARE(errors(status), QStringList{message.arg(gone)});
    }

    // A rebuild makes the file choice's button and its missing-file mark
    // anew, with the icons the rows had before: new icons each time would
    // leave their pixmaps in Qt's pixmap cache at every state change.
    void rebuiltFileChoiceKeepsItsIconsAndStyle()
    {
        const auto probe = plainProbe("Pindor");
        const auto target = probe->getCurrentTarget();
        target->setParam(TParam::CustomFlashloaderList,
                         QStringList{"Default", QDir::tempPath() + "/gone/loader.flm"});
        target->setParam(TParam::SelectedFlashloaderIdx, 1);
        const auto view = makeView(window, probe, State::NotConnected);
        // Looks the widgets up on every call, as a rebuild replaces them. If a widget or an icon
        // is missing it returns two zeros, which the check after the first call turns into a
        // failure; otherwise two empty results would compare as equal.
        const auto icons = [&view] {
            auto* box = view->findChild<QComboBox*>(QStringLiteral("flashloaderComboBox"));
            auto* button = view->findChild<QPushButton*>(QStringLiteral("selectFileButton"));
            if (!box || !button || box->itemIcon(1).isNull() || button->icon().isNull())
                return QPair<qint64, qint64>();
            // Copies of one QIcon share a cache key, while a newly made icon gets another. Equal
            // keys therefore mean that the icon was reused, not just that it looks the same.
            return qMakePair(button->icon().cacheKey(), box->itemIcon(1).cacheKey());
        };
        const QPair<qint64, qint64> first = icons();
        QVERIFY2(first.first && first.second, "the file button and the mark of the missing loader");
        window.state = State::Connected;
        view->setProbe(probe);
        // Replaced widgets are deleted later, not at once. They must be gone before the next
        // lookup, or findChild() could return an old one and the comparison would prove nothing.
        flushDeletes();
        QCOMPARE(icons(), first);
        // Drawn by the application's own style: under Qt's style-sheet style,
        // which a style sheet on the tree brings, each rebuilt editor would
        // leave something behind.
        QCOMPARE(view->findChild<QComboBox*>(QStringLiteral("flashloaderComboBox"))->style(), QApplication::style());
    }

    // "menu" is the value expected from activateCustomChecksumMenu, true for the region list and
    // everything in it. A case with regionRow set has no label, because it takes a region from the
    // list by position.
    void selectionHints_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("regionRow");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("menu");
        const QString regionsHint = "Right click to add or reload regions and verify checksum. Click address to edit";
        QTest::newRow("flash size limit")
            << State::NotConnected << "Flash Size Limit" << false
            << "Limits the size of application flash available for programming operations" << false;
        QTest::newRow("access port") << State::NotConnected << "Target AP" << false
                                     << "Allows to select the Target Access Port that will be used for programming"
                                     << false;
        QTest::newRow("verify regions") << State::Connected << "Verify Regions" << false << regionsHint << true;
        QTest::newRow("region header") << State::Connected << "From" << false << regionsHint << true;
        QTest::newRow("region") << State::Connected << QString() << true << "Application flash region" << true;
        QTest::newRow("no hint, connected") << State::Connected << "Reset Chip" << false << QString() << false;
        QTest::newRow("no hint") << State::NotConnected << "External Memory" << false << QString() << false;
    }

    // Selecting a row sends one menu signal and then exactly one of two others: the row's hint as
    // a status message, or, for a row without a hint, a request to validate the input.
    void selectionHints()
    {
        QFETCH(State, state);
        QFETCH(QString, label);
        QFETCH(bool, regionRow);
        QFETCH(QString, hint);
        QFETCH(bool, menu);
        const auto probe = plainProbe(Tolva64);
        connectDevice(*probe, "Tolva64A", tolva6Banks());
        const auto view = makeView(window, probe, state);
        // The spies are attached after the view is built, so the signals of building don't enter
        // the counts.
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        QSignalSpy activate(view.get(), &ProgramSettingsView::activateCustomChecksumMenu);
        QSignalSpy validate(view.get(), &ProgramSettingsView::validateUserInput);

        // In the region list child 0 is the header row, which begins with "From", and the regions
        // start at child 1.
        QTreeWidgetItem* item = nullptr;
        if (regionRow)
            item = row(*view, "Verify Regions")->child(1);
        else if (label == "From")
            item = row(*view, "Verify Regions")->child(0);
        else
            item = row(*view, label);
        QVERIFY(item);
        view->setCurrentItem(item);

        QCOMPARE(activate.count(), 1);
        QCOMPARE(activate.first().first().toBool(), menu);
        if (hint.isEmpty()) {
            QCOMPARE(status.count(), 0);
            // Without a hint of its own the row leaves the status to the window's validation, so
            // an older hint doesn't have to stay.
            QCOMPARE(validate.count(), 1);
        } else {
            QCOMPARE(status.count(), 1);
            QCOMPARE(status.first().at(0).value<StatusType>(), StatusType::Normal);
            QCOMPARE(status.first().at(1).toString(), hint);
            QCOMPARE(validate.count(), 0);
        }
    }

    // A rebuild deletes the selected item and has to select its successor. For the header inside
    // the region list that is the "Verify Regions" row above it; a top-level row is found again as
    // itself.
    void headerRowReselectsVerifyRegions()
    {
        const auto probe = plainProbe(Tolva6);
        connectDevice(*probe, "Tolva62", tolva6Banks());
        const auto view = makeView(window, probe, State::Connected);
        view->setCurrentItem(row(*view, "Verify Regions")->child(0));
        view->rebuildTree();
        // The expected item is looked up after the rebuild, as the pointer from before it is no
        // longer valid.
        QCOMPARE(view->selectedItems(), QList<QTreeWidgetItem*>{row(*view, "Verify Regions")});
        view->setCurrentItem(row(*view, "Reset Chip"));
        view->rebuildTree();
        QCOMPARE(view->selectedItems(), QList<QTreeWidgetItem*>{row(*view, "Reset Chip")});
    }

    void noHintWhileTheOffsetIsInvalid()
    {
        const auto probe = plainProbe(Tolva64);
        connectDevice(*probe, "Tolva64A", tolva6Banks());
        const auto view = makeView(window, probe, State::NotConnected, "/images/fw.bin");
        // A prefix without digits is no number. It is typed before the spies are attached, because
        // typing itself asks for validation.
        typeText(editor<QLineEdit>(*view, "offsetEdit"), "0x");
        QSignalSpy status(view.get(), &ProgramSettingsView::statusMessage);
        QSignalSpy validate(view.get(), &ProgramSettingsView::validateUserInput);
        view->setCurrentItem(row(*view, "Flash Size Limit"));
        // This row has a hint when the offset is valid, as selectionHints() shows. Here neither
        // signal may come, so that selecting a row doesn't replace the message about the offset.
        QCOMPARE(status.count(), 0);
        QCOMPARE(validate.count(), 0);
    }

    void regionListInactiveOutsideConnected_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("banks");
        QTest::addColumn<QString>("protection");
        QTest::newRow("not connected") << State::NotConnected << true << "Open";
        QTest::newRow("operation") << State::OperationInProgress << true << "Open";
        QTest::newRow("connected, no banks") << State::Connected << false << "Open";
        QTest::newRow("connected, protected") << State::Connected << true << "Protected";
    }

    // Being connected is not enough: the device also needs flash banks and must not be protected.
    // In all four cases the row stays visible but can't be selected, has no children, and the view
    // reports no banks.
    void regionListInactiveOutsideConnected()
    {
        QFETCH(State, state);
        QFETCH(bool, banks);
        QFETCH(QString, protection);
        const auto probe = plainProbe(Tolva6);
        connectDevice(*probe, "Tolva62", banks ? tolva6Banks() : QList<FlashBank>{}, protection);
        window.state = state;
        // Built by hand so that the spy catches the menu signal sent while setProbe() builds the
        // tree.
        ProgramSettingsView view;
        view.setParent(&window);
        QSignalSpy activate(&view, &ProgramSettingsView::activateCustomChecksumMenu);
        view.setProbe(probe);
        QTreeWidgetItem* regions = row(view, "Verify Regions");
        QVERIFY(regions);
        QVERIFY(!(regions->flags() & Qt::ItemIsEnabled));
        QVERIFY(!(regions->flags() & Qt::ItemIsSelectable));
        QCOMPARE(regions->childCount(), 0);
        // Building sends the signal once, with false, so the window doesn't offer the menu for an
        // empty list.
        QCOMPARE(activate.count(), 1);
        QCOMPARE(activate.first().first().toBool(), false);
        QVERIFY(view.getFlashBanks().isEmpty());
    }

    void fileLabelOpensOnlyWhenNotConnected_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("opens");
        QTest::newRow("not connected") << State::NotConnected << true;
        QTest::newRow("connected") << State::Connected << false;
        QTest::newRow("no probes") << State::NoProbesDetected << false;
    }

    // The window answers openFile with a new file, which rebuilds the tree
    // from inside the label's own release handler.
    void fileLabelOpensOnlyWhenNotConnected()
    {
        QFETCH(State, state);
        QFETCH(bool, opens);
        const auto view = makeView(window, plainProbe("Tolva 4"), state);
        view->resize(400, 200);
        view->show();
        int opened = 0;
        // Stands in for the main window: setFile() replaces the label while the label is still
        // handling the mouse release that led here.
        connect(view.get(), &ProgramSettingsView::openFile, view.get(), [&] {
            ++opened;
            view->setFile("/images/chosen.bin");
        });
        // A QPointer turns null when its object is destroyed, so it shows exactly when the old
        // label goes.
        QPointer<FileSettingLabel> label = editor<FileSettingLabel>(*view, "fileLabel");
        QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 10, 5));
        QCOMPARE(opened, opens ? 1 : 0);
        if (!opens)
            return;
        // The label must still exist after the release: had the rebuild deleted it at once, its
        // handler would have returned into a destroyed object.
        QVERIFY(label);
        flushDeletes();
        // The deferred deletion does take place, so replaced labels don't pile up behind the tree.
        QVERIFY(!label);
        QCOMPARE(view->getFile(), QStringLiteral("/images/chosen.bin"));
        QCOMPARE(editor<FileSettingLabel>(*view, "fileLabel")->text(), QStringLiteral("/images/chosen.bin"));
    }

    // Editors whose own signal leads to a rebuild outlive their handler.
    void editorsRebuiltFromTheirOwnHandler()
    {
        const auto probe = plainProbe("Pindor");
        const auto view = makeView(window, probe, State::NotConnected);
        // With this connection a request to validate rebuilds the tree as well, so an editor can
        // be replaced more than once during one edit.
        connect(view.get(), &ProgramSettingsView::validateUserInput, view.get(), [&] { view->rebuildTree(); });
        int rebuilt = 0;
        for (const char* name : {"externalMemoryCheckBox", "securityDataCheckBox"}) {
            QPointer<QCheckBox> box = editor<QCheckBox>(*view, name);
            // The test's own rebuild comes from the very signal that the click sends, so the box
            // is replaced while click() is still running.
            connect(box, &QCheckBox::stateChanged, view.get(), [&] {
                view->rebuildTree();
                ++rebuilt;
            });
            box->click();
            // Replaced but not yet deleted: the box has to last until its handler has returned,
            // and flushDeletes() then removes it.
            QVERIFY(box);
            flushDeletes();
            QVERIFY(!box);
        }
        QPointer<QComboBox> ecc = editor<QComboBox>(*view, "eccConfigComboBox");
        connect(ecc, &QComboBox::textActivated, view.get(), [&] {
            view->rebuildTree();
            ++rebuilt;
        });
        chooseAt(ecc, 1);
        flushDeletes();
        QVERIFY(!ecc);
        // Two check boxes and one combo box, each with one rebuild of its own; another number
        // would mean that a rebuild had triggered the signal again or that it never came.
        QCOMPARE(rebuilt, 3);
        // The rebuild in the middle of the edit must not lose the choice.
        QCOMPARE(probe->getCurrentTarget()->getParam(TParam::EccConfig).toString(), QStringLiteral("ECC On"));
    }

    // The dock is fitted around both trees: each gets the height of its
    // visible rows, and no scroll bar is needed.
    void dockFitsBothTrees()
    {
        const auto probe = plainProbe("Pindor");
        connectDevice(*probe, "Pindor1", tolva6Banks());
        window.state = State::Connected;
        QDockWidget dock;
        auto* contents = new QWidget;
        auto* layout = new QVBoxLayout(contents);
        layout->setSpacing(0);
        layout->setContentsMargins(4, 0, 4, 2);
        auto* view = new ProgramSettingsView(contents);
        auto* sibling = new QTreeWidget(contents);
        new QTreeWidgetItem(sibling, QStringList{"Interface", "SWD"});
        layout->addWidget(view);
        layout->addWidget(sibling);
        dock.setWidget(contents);
        view->setParent(&window);
        // The view has to know the other tree, because the dock's height is worked out from both
        // together.
        view->setSibling(sibling);
        view->setProbe(probe);
        dock.show();

        // The dock's height is fixed, with minimum and maximum equal. Both layouts are activated
        // by hand so that the heights are final before they are compared with the hints. A failed
        // QCOMPARE leaves only this lambda, so the test goes on, but it is still recorded as
        // failed.
        const auto fitted = [&] {
            QCOMPARE(dock.minimumHeight(), dock.maximumHeight());
            dock.resize(400, dock.minimumHeight());
            dock.layout()->activate();
            layout->activate();
            QCOMPARE(view->height(), view->sizeHint().height());
            QCOMPARE(sibling->height(), sibling->sizeHint().height());
            // The tree updates its scroll bars in a posted layout pass.
            QCoreApplication::processEvents();
            QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        };
        fitted();
        // The height with the region list closed, which the dock must return to exactly once the
        // list is closed again.
        const int collapsed = dock.minimumHeight();

        row(*view, "Verify Regions")->setExpanded(true);
        // Checked right after expanding, with no event loop in between, so the dock must be
        // refitted directly by the expansion.
        QVERIFY(dock.minimumHeight() > collapsed);
        fitted();
        const int expanded = dock.minimumHeight();

        // A rebuild keeps the list expanded.
        view->rebuildTree();
        // The row is a new item after the rebuild and would start closed, so its expansion has to
        // be carried over.
        QVERIFY(row(*view, "Verify Regions")->isExpanded());
        QCOMPARE(dock.minimumHeight(), expanded);

        row(*view, "Verify Regions")->setExpanded(false);
        QCOMPARE(dock.minimumHeight(), collapsed);
        view->rebuildTree();
        // The closed state is kept too; a rebuild doesn't simply open the list.
        QVERIFY(!row(*view, "Verify Regions")->isExpanded());
    }

    // Rows with a combo box are taller than text rows; the hint counts them as laid out.
    void sizeHintCountsVisibleRows()
    {
        // Rudix has two combo box rows, the programming mode and the ECC choice, beside its
        // plainer ones, so row heights can differ.
        const auto view = makeView(window, plainProbe("Rudix"), State::NotConnected);
        view->resize(400, 400);
        // Shown first, so that the rows are laid out and visualItemRect() gives their real
        // heights.
        view->show();
        int sum = 0;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            sum += view->visualItemRect(view->topLevelItem(i)).height();
        // The hint is the sum of the row heights, the header, the frame at top and bottom, and a
        // fixed 8 pixels. A hint computed as row count times one height would miss this when the
        // rows differ.
        QCOMPARE(view->sizeHint().height(), sum + view->header()->height() + 2 * view->frameWidth() + 8);
        // The two are equal, so a layout can't squeeze the view below the height of its rows.
        QCOMPARE(view->minimumSizeHint(), view->sizeHint());
    }

    void labelsAreNeverCut()
    {
        const auto view = makeView(window, plainProbe("Pindor"), State::NotConnected);
        // The constant is a lower bound, not the width itself: the column may grow when the font
        // makes a label wider.
        QVERIFY(view->header()->sectionSize(0) >= ProgramSettingsView::LabelColumnWidth);
        const int label = view->fontMetrics().horizontalAdvance(QStringLiteral("Program Security Data"));
        // A tree indents its top-level rows, so the column needs the text's width plus one
        // indentation. The text is measured in the view's own font, so the check holds at any font
        // size.
        QVERIFY(view->header()->sectionSize(0) >= label + view->indentation());
    }
};

// Generates main() for this test program; initTestCase() then prepares the rest once, before the
// first test.
QTEST_MAIN(TstProgramSettingsRows)
#include "tst_programsettingsrows.moc"
