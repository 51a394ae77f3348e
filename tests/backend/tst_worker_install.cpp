// A connect with an installation whose OpenOCD is missing or cannot be
// run: each attempt fails with one clear status and leaves the worker ready.
// The test has a directory of its own, whose vxpdirs.xml names an OpenOCD
// directory that the test fills.

#include "workerfixture.h"

#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QTest>

using namespace WorkerTest;
using Vexmor::Model::ProgrammerOptionsModel;

namespace {

// The worker's installation directory in this test is the directory of the test program, so files
// written here take the place of installed ones.
QString appFile(const QString& relative)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + relative;
}

// Removes an existing file first, so that one left without write permission cannot stop the open.
// The result of mkpath needs no check of its own, because the open fails when the folder is
// missing.
bool writeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.setPermissions(permissions);
}

} // namespace

class TestWorkerInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openOcdCannotRun_data();
    void openOcdCannotRun();
    void versionFileMissing();

private:
    QScopedPointer<ProgrammerOptionsModel> m_options;
    QScopedPointer<Front> m_front;
};

void TestWorkerInstall::initTestCase()
{
    QFile shipped(VXP_SHIPPED_CONFIG);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QFileDevice::Permissions rw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QVERIFY(writeFile(appFile("scripts/vxpconfig.cfg"), shipped.readAll(), rw));
    QVERIFY(writeFile(appFile("vxpdirs.xml"),
                      "<?xml version=\"1.0\"?>\n<vxpdirs><oocdpath>./broken</oocdpath></vxpdirs>\n", rw));
    // An openocd left by an earlier run would undo the "missing" row, so the directory named in
    // vxpdirs.xml starts out absent.
    QDir(appFile("broken")).removeRecursively();

    initEnvironment();
    m_options.reset(new ProgrammerOptionsModel);
    m_options->options[ProgrammerOptionsModel::TelnetPortOption] = uint(freePortPair());
    // Saved before the Front is built from these options, so that both the object and the stored
    // settings hold the free port.
    m_options->writeSettings();
    m_front.reset(new Front(*m_options));
    QVERIFY(m_front->initializeAndWait());
}

void TestWorkerInstall::openOcdCannotRun_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("missing") << false;
    QTest::newRow("not executable") << true;
}

void TestWorkerInstall::openOcdCannotRun()
{
    QFETCH(bool, present);
    const QString program = appFile("broken/bin/openocd");
    // Both rows use this path, so each starts from no file and does not depend on the order of the
    // rows.
    QFile::remove(program);
    if (present)
        QVERIFY(writeFile(program, "#!/bin/sh\nexit 0\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // Twice: the first failure leaves the worker ready for the next request.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Taken anew for each attempt, so the second cannot pass on the status or the log line of
        // the first.
        const int from = m_front->mark();
        QVERIFY(!m_front->connectAndWait(makeProbe()));
        QCOMPARE(m_front->statuses(from),
                 QStringList{"Failed: Could not connect to device: Tarrik3 (OpenOcdStartFailed)"});
        QVERIFY(!m_front->logLines(from).filter("Error: Could not start OpenOCD. ").isEmpty());
        // No session came about, so none may be reported as ended.
        QCOMPARE(m_front->count("disconnected", from), 0);
    }
}

void TestWorkerInstall::versionFileMissing()
{
    const int from = m_front->mark();
    emit m_front->getVersionMsg();
    const int at = m_front->waitFor("version", from);
    QVERIFY(at >= 0);
    // The request is still answered, with an empty text, instead of leaving the caller waiting.
    QCOMPARE(m_front->events[at].args.value(0).toString(), QString());
}

QTEST_GUILESS_MAIN(TestWorkerInstall)
#include "tst_worker_install.moc"
