// Probes in the window: arrival, kits, removal and selection, the platform,
// the settings views' reports, the verify-regions menu and the voltage that
// the window applies on its own.

#include "windowfixture.h"

#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"
#include "model/kititem.h"

#include <QMenu>
#include <QMenuBar>
#include <QtTest>

using namespace WindowFixture;
using Param = Vexmor::Model::ProbeItem::Param;

namespace {

const QString ProbeA = QStringLiteral("Tarrik3-A");

// Returns the labels in display order, so one list comparison checks the number of rows, their
// order and that none is doubled.
QStringList rows(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Keeps just the voltage calls, in the order they were made. Other calls in between do not disturb
// an exact comparison, while a second voltage call does.
QStringList setVoltages()
{
    QStringList out;
    for (const QString& call : journal()) {
        if (call.startsWith("setVoltage("))
            out << call;
    }
    return out;
}

// The titles come in bar order, so a comparison also pins where a menu was inserted.
QStringList menuTitles(const QMenuBar* bar)
{
    QStringList out;
    for (QAction* a : bar->actions())
        out << a->text();
    return out;
}

} // namespace

// Each test gets its own window: init() builds it and cleanup() destroys it, so no test relies on
// probes or selections of the one before.
class TstWindowProbes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
        // A queued signal looks its argument type up by the name written in its signature, so the
        // type is registered under the fully qualified spelling and not the short one used here.
        qRegisterMetaType<QSharedPointer<ProbeItem>>("QSharedPointer<Vexmor::Model::ProbeItem>");
    }

    void init()
    {
        QVERIFY(freshStart());
        m_h.reset(new Harness);
    }

    // Destroys the window before the next init(). Without it, freshStart() would run with the old
    // window alive, and the new Harness would be built before reset() deletes the old one.
    void cleanup() { m_h.reset(); }

    void probeReportedTwiceTakesOneRow()
    {
        QVERIFY(m_h->plugAndWait(ProbeA));
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(ProbeA));
        // getCurrentProbe() yields the plugged probe only because the row was selected just
        // before. The same probe is then announced again, and so is the dummy behind "None";
        // neither may add a row.
        emit m_h->bridge->deviceConnected(*m_h->window->getCurrentProbe());
        emit m_h->bridge->deviceConnected(*ProbeItem::getDummyDevice()); // as after a library restart
        QCOMPARE(rows(m_h->probeCombo()), (QStringList{"None", ProbeA}));
    }

    void kitProbeTakesARowPerKit()
    {
        // The extra JSON makes the simulated probe a kit board. With hw_id 1 it stands for two
        // kits, so one plugged probe gives two rows after "None".
        QVERIFY(m_h->plugAndWait(ProbeA, R"("pid": "0x0110", "hw_id": 1)"));
        QCOMPARE(rows(m_h->probeCombo()),
                 (QStringList{"None", "Selka-Pioneer-Kit-" + ProbeA, "Tolva6-Pioneer-Kit-" + ProbeA}));
        QVERIFY(m_h->select("Tolva6-Pioneer-Kit-" + ProbeA));
        QCOMPARE(m_h->window->getCurrentProbe()->uniqueName(), "Tolva6-Pioneer-Kit-" + ProbeA);
        QCOMPARE(m_h->platformCombo()->currentText(), QStringLiteral("Tolva 61/62/63"));
        // One removal takes all the kit's rows.
        QVERIFY(pull(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(rows(m_h->probeCombo()), QStringList{"None"}, Deadline);
        QCOMPARE(m_h->state(), State::NoProbesDetected);
    }

    void savedKitIsSelectedAgain()
    {
        // The stored name is that of the second kit row, so the test fails if the window merely
        // picks the first row of the probe or matches on the bare probe name.
        QSettings().setValue("ProbeSettings/current_probe", "Tolva6-Pioneer-Kit-" + ProbeA);
        QVERIFY(m_h->plugAndWait(ProbeA, R"("pid": "0x0110", "hw_id": 1)"));
        QCOMPARE(m_h->probeCombo()->currentText(), "Tolva6-Pioneer-Kit-" + ProbeA);
        QCOMPARE(m_h->state(), State::NotConnected);
    }

    void selectionMessages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::newRow("a plain probe") << "Tarrik3-B" << "Press F1 for help";
        QTest::newRow("a probe in DAPLink mode")
            << "Tarrik3-DAPLink-7"
            << "Please switch device to CMSIS BULK mode by pressing 'MODE SELECT' button to proceed";
        // Pins that the mode is recognised by the exact capitals in the name: "Tarrik3-daplink-7"
        // is treated as a plain probe.
        QTest::newRow("the letters in another case") << "Tarrik3-daplink-7" << "Press F1 for help";
    }

    void selectionMessages()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QVERIFY(m_h->plugAndWait(name));
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(name));
        QCOMPARE(m_h->statusText(), status);
        QVERIFY(m_h->logText().contains("Selected Device: " + name));
        // Compares two booleans, so the warning must be in the log for the DAPLink row and must be
        // absent for the other two.
        QCOMPARE(m_h->logText().contains("Warn : Please switch device"), status.startsWith("Please switch"));
    }

    void selectingWarnsOfAnUpgradeAndAFileFormat()
    {
        QVERIFY(m_h->plugAndWait(ProbeA));
        const QString file = QDir::tempPath() + "/notes.txt";
        QVERIFY(writeFile(file, "text"));
        // The file is set before the probe is selected, because it is the selection that compares
        // the file's suffix with what the device takes.
        m_h->window->programSettingsView()->setFile(file);
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(ProbeA));
        QVERIFY(m_h->logText().contains("Warn : 'txt' files not supported by device: Tarrik3"));
        QCOMPARE(m_h->statusText(), QStringLiteral("Press F1 for help")); // the log only
    }

    // Activating the selected entry again refreshes it only when it was also
    // the entry activated the time before.
    void activation()
    {
        QVERIFY(m_h->plugAndWait(ProbeA));
        QVERIFY(m_h->plugAndWait("Tarrik3-B"));
        // Counts over the whole log, which is not cleared in between, so the expected numbers add
        // up: 1 after the selection, still 1 after the first activation, 2 after the second.
        const auto selections = [this] { return m_h->logText().count("Selected Device: " + ProbeA); };
        // setCurrentIndex() changes the selection without emitting textActivated, so the window
        // has not yet seen an activation of this entry.
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(ProbeA)); // by the saved probe, say
        QCOMPARE(selections(), 1);
        emit m_h->probeCombo()->textActivated(ProbeA);
        QCOMPARE(selections(), 1);
        emit m_h->probeCombo()->textActivated(ProbeA);
        QCOMPARE(selections(), 2);
        QCOMPARE(QSettings().value("ProbeSettings/current_probe").toString(), ProbeA);
    }

    void platformChoiceIsWrittenIntoTheProbe()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        QVERIFY(!probe->modified);
        // The signal is emitted by hand because Qt sends textActivated only for a user's choice,
        // not for a change made in code.
        emit m_h->platformCombo()->textActivated("Jorun");
        QCOMPARE(probe->getCurrentTargetArch(), QStringLiteral("Jorun"));
        QVERIFY(probe->modified);
    }

    void interfaceChangeToJtagScans()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        // The parameter is written first since the signal only reports a change already made in
        // the probe.
        probe->setParam(Param::CurrentInterface, "JTAG");
        emit m_h->window->probeSettingsView()->interfaceChanged(probe, "JTAG");
        QTRY_COMPARE_WITH_TIMEOUT(m_h->backend->callsOf("scanJtagChain"), QStringList{"scanJtagChain " + ProbeA},
                                  Deadline);
        // Comparing shared pointers compares addresses, so a copy with equal contents would fail
        // here.
        QCOMPARE(m_h->backend->scanned_probe, probe); // the very object of the row
        QVERIFY(!m_h->enabled("m_action_connect_p"));
        // The error text comes before the scan's end, and the end must not wipe it from the status
        // bar. Connect comes back only after a while, hence the waiting check below.
        emit m_h->backend->status(OperationStatus::Failed, "no chain", ErrorCode::OperationFailed);
        emit m_h->backend->jtagChainDetected(ProbeA, OperationStatus::Failed);
        QCOMPARE(m_h->statusText(), QStringLiteral("Error: no chain"));
        QTRY_VERIFY_WITH_TIMEOUT(m_h->enabled("m_action_connect_p"), Deadline);
    }

    void interfaceChangeToSwdShowsThePlatform()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        probe->setCurrentTargetArch("Rudix");
        emit m_h->window->probeSettingsView()->interfaceChanged(probe, "SWD");
        // One turn of the event loop delivers the queued report; without it the combo would still
        // show the old platform.
        QTest::qWait(0); // queued
        QCOMPARE(m_h->platformCombo()->currentText(), QStringLiteral("Rudix"));
        QVERIFY(m_h->platformCombo()->isEnabled());
        probe->setCurrentTargetArch("Pindor");
        emit m_h->window->probeSettingsView()->jtagChainConfigured(probe);
        QTest::qWait(0);
        QCOMPARE(m_h->platformCombo()->currentText(), QStringLiteral("Pindor"));
        // Another probe's report changes nothing.
        auto other = QSharedPointer<ProbeItem>::create(*probe);
        // The copy carries another name, and its platform differs from the one on display, so a
        // report taken without matching the probe would show up as "Selka".
        other->name = "Tarrik3-Z";
        other->setCurrentTargetArch("Selka");
        emit m_h->window->probeSettingsView()->jtagChainConfigured(other);
        QTest::qWait(0);
        QCOMPARE(m_h->platformCombo()->currentText(), QStringLiteral("Pindor"));
    }

    void verifyRegionsMenu()
    {
        auto* bar = m_h->child<QMenuBar>("menuBar");
        QMenu* menu = m_h->window->programSettingsView()->getVerifyRegionsMenu();
        emit m_h->window->programSettingsView()->activateCustomChecksumMenu(true);
        // The second activation is deliberate: the menu must still appear once, and a single
        // deactivation must remove it.
        emit m_h->window->programSettingsView()->activateCustomChecksumMenu(true);
        QCOMPARE(menuTitles(bar), (QStringList{"&File", "&View", "&Options", menu->title(), "&Help"}));
        emit m_h->window->programSettingsView()->activateCustomChecksumMenu(false);
        QCOMPARE(menuTitles(bar), (QStringList{"&File", "&View", "&Options", "&Help"}));
    }

    // A stored voltage above the platform's maximum is never applied
    // without the user's word; refused, the highest safe one is.
    void voltageAboveThePlatformsMaximum_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("applied");
        QTest::newRow("confirmed") << true << "setVoltage(5000, 0)";
        // Of the steps 1800, 2500, 3300 and 5000, the highest that does not exceed 3600 is 3300.
        QTest::newRow("refused") << false << "setVoltage(3300, 0)";
    }

    void voltageAboveThePlatformsMaximum()
    {
        QFETCH(bool, confirm);
        QFETCH(QString, applied);
        // The guard is probed at run time, and the test is skipped where the view would allow 5000
        // mV anyway.
        if (!guardsVoltages())
            QSKIP("the probe settings view of this build does not guard voltages");
        // The probe was last set to 5000 mV; its first platform, Tolva 4, takes 3600 at most.
        QVERIFY(m_h->plugAndWait(ProbeA, R"("power_control": { "voltage_control": true, "continuous": false,
                    "min_mv": 1800, "max_mv": 5000, "discrete_mv": [1800, 2500, 3300, 5000], "last_set_mv": 5000 })"));
        // Cleared after the probe's arrival, so that only voltage calls caused by the selection
        // are compared.
        vxbsim_clearJournal();
        int questions = 0;
        // Installed before the selection that raises the question. Every keeps it answering, so a
        // surplus box is counted instead of blocking the test.
        ModalAnswer<QMessageBox> answer(
            [&](QMessageBox* box) {
                ++questions;
                if (confirm && box->button(QMessageBox::Ok))
                    box->button(QMessageBox::Ok)->click();
                else
                    box->reject();
            },
            nullptr, ModalAnswer<QMessageBox>::Every);
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(ProbeA));
        QTRY_COMPARE_WITH_TIMEOUT(setVoltages(), QStringList{applied}, Deadline);
        QCOMPARE(questions, 1);
        const QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        QCOMPARE(probe->getParam(Param::CurrentVoltage).toUInt(), confirm ? 5000u : 3300u);
        // Confirming keeps the stored 5000 mV and leaves the probe unmodified; refusing replaces
        // it with 3300 mV, which marks the probe as modified and logs a warning.
        QCOMPARE(probe->modified, !confirm);
        QCOMPARE(m_h->logText().contains("Warn : "), !confirm);
        // A platform that takes it does not ask; one that does not, asks again.
        questions = 0;
        emit m_h->platformCombo()->textActivated("Jorun");
        QVERIFY(m_h->settle());
        QCOMPARE(questions, 0);
        // Only the confirmed case still holds 5000 mV, so only there does a change to a second
        // platform say anything about the limit.
        if (confirm) {
            emit m_h->platformCombo()->textActivated("Ostrel"); // takes 5000 too
            QVERIFY(m_h->settle());
            QCOMPARE(questions, 0);
        }
    }

    void platformChangeAsksForAVoltageOverItsMaximum()
    {
        if (!guardsVoltages())
            QSKIP("the probe settings view of this build does not guard voltages");
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        emit m_h->platformCombo()->textActivated("Jorun");
        probe->setParam(Param::CurrentVoltage, 5000u); // chosen while Jorun (5000 mV at most) was set
        vxbsim_clearJournal();
        ModalAnswer<QMessageBox> refuse([](QMessageBox* box) { box->reject(); });
        emit m_h->platformCombo()->textActivated("Tolva 4");
        // The box must have been answered before the journal is read, as the lower voltage is
        // applied only after the refusal.
        QTRY_VERIFY2_WITH_TIMEOUT(refuse.answered(), qPrintable(refuse.failure()), Deadline);
        QTRY_COMPARE_WITH_TIMEOUT(setVoltages(), QStringList{"setVoltage(3300, 0)"}, Deadline);
        QCOMPARE(probe->getParam(Param::CurrentVoltage).toUInt(), 3300u);
    }

    void powerToggleAsksForAnOverVoltage()
    {
        if (!guardsVoltages())
            QSKIP("the probe settings view of this build does not guard voltages");
        QVERIFY(m_h->notConnectedWith(ProbeA));
        const QSharedPointer<ProbeItem> probe = m_h->window->getCurrentProbe();
        probe->setParam(Param::CurrentVoltage, 5000u); // over Tolva 4's 3600 mV
        vxbsim_clearJournal();
        ModalAnswer<QMessageBox> refuse([](QMessageBox* box) { box->reject(); });
        m_h->action("m_action_power_p")->trigger();
        // Checked without waiting: the question is asked and answered inside trigger(), before the
        // power is switched.
        QVERIFY2(refuse.answered(), qPrintable(refuse.failure()));
        QTRY_VERIFY_WITH_TIMEOUT(journal().contains("setPower(true, 0)"), Deadline);
        // Refusing the voltage does not cancel the toggle. Power still goes on, but 5000 mV is
        // never sent and the probe is left at 3300 mV.
        QVERIFY(!setVoltages().contains("setVoltage(5000, 0)"));
        QCOMPARE(probe->getParam(Param::CurrentVoltage).toUInt(), 3300u);
    }

private:
    // Asks the view about a scratch probe on Tolva 4 that lists 5000 mV among its steps. A refusal
    // means the guard is there. It needs the window of m_h, so it can be called only between
    // init() and cleanup().
    bool guardsVoltages() const
    {
        ProbeItem::Builder builder;
        builder.name = QStringLiteral("Tarrik3-Guard");
        builder.productName = QStringLiteral("Tarrik3");
        ProbeItem probe(builder);
        probe.setCurrentTargetArch(QStringLiteral("Tolva 4"));
        probe.setParam(Param::DiscreteVoltages, QVariant::fromValue(QList<uint>{1800, 3300, 5000}));
        return !m_h->window->probeSettingsView()->isVoltageAllowed(probe, 5000);
    }

    std::unique_ptr<Harness> m_h;
};

QTEST_MAIN(TstWindowProbes)
#include "tst_windowprobes.moc"
