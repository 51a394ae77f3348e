// Probe firmware upgrades: the queue itself, and the window serving it in the
// three upgrade modes, with the pop-up and the Upgrade Firmware action.

#include "windowfixture.h"

#include "gui/upgradequeue.h"

#include <QPushButton>
#include <QtTest>

using namespace WindowFixture;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::VxpGui::UpgradeQueue;

namespace {

const QString ProbeA = QStringLiteral("Tarrik3-A");

// The probes the library was asked to upgrade, in order.
QStringList upgraded()
{
    QStringList out;
    const QStringList calls = journal();
    for (int i = 0; i < calls.size(); ++i) {
        if (!calls.at(i).startsWith("upgradeFirmware("))
            continue;
        // The device opened last before the write is the one upgraded.
        for (int j = i - 1; j >= 0; --j) {
            if (calls.at(j).startsWith("openDevice(\"")) {
                out << calls.at(j).mid(12).chopped(2);
                break;
            }
        }
    }
    return out;
}

// Every pop-up shown, answered by pressing OK or Upgrade Firmware.
class PopupAnswers : public QObject
{
public:
    explicit PopupAnswers(bool upgrade)
        : m_upgrade(upgrade)
        , m_modal([this](QMessageBox* box) { answer(box); },
                  [](QMessageBox* box) { return box->objectName() == QLatin1String("m_upgrade_popup_p"); },
                  ModalAnswer<QMessageBox>::Every)
    {
    }

    QStringList devices;
    QList<bool> buttonEnabled;

private:
    void answer(QMessageBox* box)
    {
        devices << box->property("devname").toString();
        auto* button = box->findChild<QPushButton*>("m_upgrade_button_p");
        buttonEnabled << (button && button->isEnabled());
        if (m_upgrade && button && button->isEnabled())
            button->click();
        else
            box->button(QMessageBox::Ok)->click();
    }

    bool m_upgrade;
    ModalAnswer<QMessageBox> m_modal;
};

} // namespace

class TstUpgradeQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
    }

    void init()
    {
        QVERIFY(freshStart());
    }

    void cleanup() { m_h.reset(); }

    void queueIsFirstInFirstOut()
    {
        UpgradeQueue queue;
        QVERIFY(queue.isEmpty());
        QVERIFY(queue.dequeue().isNull());
        for (const char* name : {"P", "Q", "P", "R"})
            queue.enqueue(QSharedPointer<UpgradeQueue::Command>::create(QSharedPointer<VxBridgeModel>(), name));
        queue.removeDevice("P"); // the older of the two
        queue.removeDevice("nobody");
        QCOMPARE(queue.deviceNames(), (QStringList{"Q", "P", "R"}));
        QCOMPARE(queue.dequeue()->getDeviceName(), QStringLiteral("Q"));
        QCOMPARE(queue.size(), 2);
    }

    void ignoreDropsEveryUpgrade_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Ignore") << ProgrammerOptionsModel::UpgradeFwModeIgnoreOption;
        QTest::newRow("a text of no mode") << QStringLiteral("Sometimes");
    }

    void ignoreDropsEveryUpgrade()
    {
        QFETCH(QString, mode);
        start(mode);
        for (const char* name : {"Tarrik3-B", "Tarrik3-C", "Tarrik3-D"})
            QVERIFY(m_h->plugAndWait(name, outdated()));
        QVERIFY(m_h->logText().contains("Recommended to upgrade Firmware of 'Tarrik3-B'"));
        QVERIFY(m_h->settle());
        // Later requests find nothing left to serve.
        setMode(ProgrammerOptionsModel::UpgradeFwModeAuto);
        QVERIFY(m_h->select("Tarrik3-B"));
        QVERIFY(m_h->settle());
        QVERIFY(upgraded().isEmpty());
        QCOMPARE(m_h->state(), State::NotConnected);
    }

    void automaticUpgradesOneAtATime()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeAuto);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(plug(probeJson("Tarrik3-B", outdated())));
        QVERIFY(plug(probeJson("Tarrik3-C", outdated())));
        QTRY_COMPARE_WITH_TIMEOUT(upgraded(), (QStringList{"Tarrik3-B", "Tarrik3-C"}), Deadline);
        // Both come back with the new firmware and the window is usable again.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NotConnected, Deadline);
        QVERIFY(m_h->settle());
        QCOMPARE(upgraded().size(), 2);
    }

    void automaticUpgradeWaitsForTheSession()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeAuto);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        QVERIFY(m_h->plugAndWait("Tarrik3-B", outdated()));
        QVERIFY(m_h->settle());
        QVERIFY(upgraded().isEmpty());
        QCOMPARE(m_h->state(), State::Connected);
        m_h->action("m_action_connect_p")->trigger();
        emit m_h->backend->backendDisconnected();
        QTRY_COMPARE_WITH_TIMEOUT(upgraded(), QStringList{"Tarrik3-B"}, Deadline);
    }

    void popupUpgrades()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeShowPopup);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QString text;
        PopupAnswers answers(true);
        QVERIFY(plug(probeJson("Tarrik3-B", outdated())));
        QTRY_COMPARE_WITH_TIMEOUT(upgraded(), QStringList{"Tarrik3-B"}, Deadline);
        QCOMPARE(answers.devices, QStringList{"Tarrik3-B"});
        QCOMPARE(answers.buttonEnabled, QList<bool>{true});
    }

    void popupTextAndButtons()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeShowPopup);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QString text;
        QStringList buttons;
        ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(plug(probeJson("Tarrik3-B", outdated())));
        QTRY_VERIFY2_WITH_TIMEOUT(answer.answered(), qPrintable(answer.failure()), Deadline);
        QCOMPARE(text, QStringLiteral("<p>The firmware of the programming device 'Tarrik3-B' is out of date.<p>To "
                                      "update the firmware, press 'Upgrade Firmware' button or navigate to the "
                                      "Options menu and choose the 'Upgrade Firmware' option"));
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"OK", "Upgrade Firmware"}));
        QVERIFY(m_h->settle());
        QVERIFY(upgraded().isEmpty());
    }

    void decliningOffersTheNext()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeShowPopup);
        QVERIFY(m_h->plugAndWait(ProbeA));
        // No request while the application is inactive (as the platform reports it).
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        PopupAnswers answers(false);
        for (const char* name : {"Tarrik3-B", "Tarrik3-C", "Tarrik3-D"})
            QVERIFY(m_h->plugAndWait(name, outdated()));
        QVERIFY(m_h->settle());
        QVERIFY(answers.devices.isEmpty());
        // Becoming active in NotConnected offers the queue, one after another.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE_WITH_TIMEOUT(answers.devices, (QStringList{"Tarrik3-B", "Tarrik3-C", "Tarrik3-D"}), Deadline);
        QVERIFY(m_h->settle());
        QVERIFY(upgraded().isEmpty());
    }

    void popupButtonIsOffDuringASession()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeShowPopup);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        PopupAnswers answers(true);
        QVERIFY(plug(probeJson("Tarrik3-B", outdated())));
        QTRY_COMPARE_WITH_TIMEOUT(answers.devices, QStringList{"Tarrik3-B"}, Deadline);
        QCOMPARE(answers.buttonEnabled, QList<bool>{false});
        QVERIFY(m_h->settle());
        QVERIFY(upgraded().isEmpty());
        QCOMPARE(m_h->state(), State::Connected);
    }

    void removalClosesItsPopup()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeShowPopup);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QPointer<QMessageBox> shown;
        QStringList offered;
        // The first box is closed by its owner, not by the answer: given
        // again while it stays open, the answer leaves a box it saw alone.
        ModalAnswer<QMessageBox> watch(
            [&](QMessageBox* box) {
                if (box == shown)
                    return;
                shown = box;
                offered << box->property("devname").toString();
                if (offered.size() == 1) {
                    QVERIFY(plug(probeJson("Tarrik3-C", outdated()))); // waits in the queue meanwhile
                    QVERIFY(pull("Tarrik3-B")); // closes the box under its modal run
                } else {
                    box->button(QMessageBox::Ok)->click();
                }
            },
            nullptr, ModalAnswer<QMessageBox>::Every);
        QVERIFY(plug(probeJson("Tarrik3-B", outdated())));
        QTRY_COMPARE_WITH_TIMEOUT(offered, (QStringList{"Tarrik3-B", "Tarrik3-C"}), Deadline);
        QTRY_VERIFY_WITH_TIMEOUT(m_h->probeCombo()->findText("Tarrik3-B") < 0, Deadline);
        QVERIFY(m_h->settle());
        QVERIFY(upgraded().isEmpty());
    }

    void actionUpgradesTheCurrentProbe()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeShowPopup);
        PopupAnswers answers(false);
        QVERIFY(m_h->plugAndWait(ProbeA, outdated()));
        QTRY_COMPARE_WITH_TIMEOUT(answers.devices, QStringList{ProbeA}, Deadline);
        QVERIFY(m_h->select(ProbeA));
        QVERIFY(m_h->enabled("m_action_upgrade_firmware_p"));
        QList<OperationStatus> statuses;
        QObject::connect(m_h->bridge.data(), &VxBridgeModel::status, m_h->window.get(),
                         [&statuses](OperationStatus s) { statuses << s; });
        m_h->action("m_action_upgrade_firmware_p")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(upgraded(), QStringList{ProbeA}, Deadline);
        QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(OperationStatus::UpgradeFinished), Deadline);
        QVERIFY(statuses.contains(OperationStatus::UpgradeStarted));
        // The probe leaves, comes back up to date, and the window goes on.
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NotConnected, Deadline);
    }

    void failedUpgradeFreesTheWindow()
    {
        start(ProgrammerOptionsModel::UpgradeFwModeAuto);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(plug(probeJson("Tarrik3-B", outdated() + R"(, "fail": { "upgradeFirmware": -8 })")));
        QTRY_VERIFY_WITH_TIMEOUT(m_h->statusText().startsWith("Error: Cannot upgrade firmware"), Deadline);
        QTRY_COMPARE_WITH_TIMEOUT(m_h->state(), State::NotConnected, Deadline);
        QVERIFY(m_h->logText().contains("Cannot upgrade firmware of device 'Tarrik3-B'"));
    }

private:
    void start(const QString& mode)
    {
        m_h.reset(new Harness);
        setMode(mode);
    }

    void setMode(const QString& mode)
    {
        m_h->options.options.insert(ProgrammerOptionsModel::UpgradeModeOption, mode);
    }

    std::unique_ptr<Harness> m_h;
};

QTEST_MAIN(TstUpgradeQueue)
#include "tst_upgradequeue.moc"
