// A device configuration that is missing or malformed: the window opens all
// the same, in NoProbesDetected, with the failure in the status bar and the
// log; once the file is right, the next window starts normally. The cases
// run in this order, since the process keeps the first configuration that
// loads.

#include "windowfixture.h"

#include <QtTest>

using namespace WindowFixture;

class TstWindowConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initIdentity();
        QFile::remove(appFile("scripts/vxpconfig.cfg"));
    }

    void init() { QVERIFY(freshStart()); }

    void cleanup() { m_h.reset(); }

    void badConfiguration_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing") << QByteArray() << "Error: VxpGui Configuration file not found!";
        QTest::newRow("not JSON") << QByteArray("{ \"Probes\": [ ") << "Error: Could not get Device configuration";
    }

    void badConfiguration()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);
        if (!content.isEmpty())
            QVERIFY(writeFile(appFile("scripts/vxpconfig.cfg"), content));
        m_h.reset(new Harness);
        QCOMPARE(m_h->state(), State::NoProbesDetected);
        QCOMPARE(m_h->statusText(), QStringLiteral("Could not initialize VxpGUI"));
        QVERIFY2(m_h->logText().contains(logged), qPrintable(m_h->logText()));
        QVERIFY(m_h->window->isVisible());
        // The window still takes its probes.
        QVERIFY(m_h->plugAndWait("Tarrik3-A"));
        QCOMPARE(m_h->state(), State::NotConnected);
    }

    void goodConfigurationAfterwards()
    {
        QVERIFY(installShippedFiles());
        m_h.reset(new Harness);
        QCOMPARE(m_h->statusText(), QStringLiteral("Please attach USB probe device to proceed"));
        QVERIFY(!m_h->logText().contains("Error"));
    }

private:
    std::unique_ptr<Harness> m_h;
};

QTEST_MAIN(TstWindowConfig)
#include "tst_windowconfig.moc"
