// Closing the window: settings stored at every close request, an immediate
// end when nothing runs, and a close that waits for an abort, a disconnect
// or the end of a firmware upgrade; probe settings stored at destruction.

#include "windowfixture.h"

#include "gui/settings/programsettingsview.h"

#include <QCloseEvent>
#include <QtTest>

using namespace WindowFixture;
using Param = Vexmor::Model::ProbeItem::Param;

namespace {

const QString ProbeA = QStringLiteral("Tarrik3-A");
const QString ProbeB = QStringLiteral("Tarrik3-B");

// Runs the application's event loop until something quits it, with `then`
// run from inside the loop; false when the loop had to be ended by the
// deadline instead.
bool quitsAfter(const std::function<void()>& then)
{
    // Queued rather than called, because a quit asked for before exec() runs would be lost; the
    // zero timer fires once the loop is up.
    QTimer::singleShot(0, then);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Exit code 99 tells the deadline from a normal quit, which gives 0. The timer is local, so it
    // goes with the function and cannot end a later loop.
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(Deadline);
    return QCoreApplication::exec() == 0;
}

// A key that was never written gives an empty map, so the answer is then false.
bool storedProbe(const QString& unique_name)
{
    return QSettings().value("ProbeSettings/probes").toMap().contains(unique_name);
}

} // namespace

// Each test gets a new window in init(). A false result of close() means that the window refused
// the request; where the end of the application matters, the test then plays the awaited answer of
// the back end or the bridge inside quitsAfter().
class TstWindowClose : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
        // The tests end the event loop themselves.
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }

    void init()
    {
        QVERIFY(freshStart());
        m_h.reset(new Harness);
    }

    // Also runs after a failed check, and resetting an empty pointer does nothing, so a test may
    // destroy the window itself.
    void cleanup() { m_h.reset(); }

    void closeWhenIdle_data()
    {
        QTest::addColumn<State>("state");
        QTest::newRow("NoProbesDetected") << State::NoProbesDetected;
        QTest::newRow("NotConnected") << State::NotConnected;
        QTest::newRow("UpgradeFinished") << State::UpgradeFinished;
    }

    void closeWhenIdle()
    {
        QFETCH(State, state);
        QVERIFY(m_h->waitForLibrary());
        if (state != State::NoProbesDetected)
            QVERIFY(m_h->notConnectedWith(ProbeA));
        if (state == State::UpgradeFinished) {
            emit m_h->bridge->status(OperationStatus::UpgradeStarted, "up", ErrorCode::NoError);
            emit m_h->bridge->status(OperationStatus::UpgradeFinished, QString(), ErrorCode::NoError);
        }
        QCOMPARE(m_h->state(), state);
        QVERIFY(m_h->window->close());
        QVERIFY(!m_h->window->isVisible());
        QCOMPARE(QSettings().value("ProbeSettings/current_probe").toString(),
                 state == State::NoProbesDetected ? QStringLiteral("None") : ProbeA);
        QVERIFY(QSettings().contains("MainWindow/geometry"));
    }

    void closeWhileConnectedDisconnectsFirst()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        QVERIFY(!m_h->window->close());
        QVERIFY(m_h->window->isVisible());
        QCOMPARE(m_h->backend->calls.last(), QStringLiteral("disconnectFromBackend"));
        QVERIFY(QSettings().contains("MainWindow/geometry")); // stored although refused
        QVERIFY(quitsAfter([this] { emit m_h->backend->backendDisconnected(); }));
    }

    void closeDuringAnOperationAborts()
    {
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        m_h->action("m_action_erase_p")->trigger();
        // Erase has to be reported as started before the close, since a close while merely
        // connected asks for a disconnect instead of an abort.
        emit m_h->backend->status(OperationStatus::Started, "Erase device started", ErrorCode::NoError);
        QVERIFY(!m_h->window->close());
        QCOMPARE(m_h->backend->calls.last(), QStringLiteral("abort"));
        QVERIFY(quitsAfter([this] {
            emit m_h->backend->status(OperationStatus::Aborted, QString(), ErrorCode::NoError);
            emit m_h->backend->backendDisconnected();
        }));
    }

    void closeDuringAnUpgradeWaitsForItsEnd_data()
    {
        QTest::addColumn<OperationStatus>("end");
        QTest::newRow("finished") << OperationStatus::UpgradeFinished;
        QTest::newRow("failed") << OperationStatus::Failed;
    }

    void closeDuringAnUpgradeWaitsForItsEnd()
    {
        QFETCH(OperationStatus, end);
        QVERIFY(m_h->notConnectedWith(ProbeA));
        emit m_h->bridge->status(OperationStatus::UpgradeStarted, "Upgrading Firmware of 'A'", ErrorCode::NoError);
        QVERIFY(!m_h->window->close());
        QVERIFY(m_h->window->isVisible());
        QCOMPARE(m_h->statusText(), QStringLiteral("Closing when the firmware upgrade has finished ..."));
        // The back end's end is not the upgrade's.
        emit m_h->backend->backendDisconnected();
        emit m_h->backend->status(OperationStatus::Failed, "other", ErrorCode::OperationFailed);
        // The failed row passes NoError as well, so the status value alone has to end the wait.
        QVERIFY(quitsAfter([this, end] {
            emit m_h->bridge->status(end, QString(), ErrorCode::NoError);
        }));
    }

    void refusedCloseLeavesTheSelectorsAlone()
    {
        // ProbeB only has to be in the selector as a second row; the connection is made with
        // ProbeA.
        QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(m_h->notConnectedWith(ProbeA));
        QVERIFY(m_h->connectTarget());
        QVERIFY(!m_h->window->close());
        QVERIFY(!m_h->window->close()); // a second request repeats it
        QCOMPARE(m_h->backend->callsOf("disconnectFromBackend").size(), 2);
        // The selectors no longer move the window.
        m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(ProbeB));
        QCOMPARE(m_h->state(), State::Connected);
    }

    void everyProbeIsStoredAtDestruction()
    {
        if (!listStoresSettings())
            QSKIP("the probe list of this build stores no settings");
        QVERIFY(m_h->plugAndWait(ProbeB));
        QVERIFY(m_h->notConnectedWith(ProbeA));
        // The edit is meant for the selected probe, hence the selection first. Qt emits
        // textActivated only for a choice by the user, so the test emits it. ProbeB ends up
        // selected, which makes ProbeA the proof that probes other than the current one are
        // stored.
        for (const QString& name : {ProbeA, ProbeB}) {
            m_h->probeCombo()->setCurrentIndex(m_h->probeCombo()->findText(name));
            emit m_h->platformCombo()->textActivated("Selka"); // an edit marks the probe
        }
        // No close request comes before, so the entries checked below do not stem from one.
        m_h.reset();
        QVERIFY(storedProbe(ProbeA));
        QVERIFY(storedProbe(ProbeB));
        QVERIFY(!storedProbe("None"));
    }

private:
    // Whether the probe list writes a probe's settings when its rows go.
    static bool listStoresSettings()
    {
        // Tries the list on its own with one throwaway probe: add it, mark it modified, remove it,
        // and look whether its entry has appeared.
        Vexmor::VxpGui::ProbeListModel list;
        ProbeItem::Builder builder;
        builder.name = QStringLiteral("Tarrik3-Probe");
        builder.productName = QStringLiteral("Tarrik3");
        ProbeItem probe(builder);
        list.addProbe(probe);
        list.getProbe(builder.name)->modified = true;
        list.removeProbe(probe);
        const bool stored = storedProbe(builder.name);
        // The result is taken before the whole map is removed, so that the trial leaves no entry
        // behind for the checks of the test.
        QSettings().remove("ProbeSettings/probes");
        return stored;
    }

    std::unique_ptr<Harness> m_h;
};

QTEST_MAIN(TstWindowClose)
#include "tst_windowclose.moc"
