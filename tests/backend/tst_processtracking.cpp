// Process tracking: what the operating system is asked about processes, the
// tracking file shared by program instances, and the recovery that kills the
// OpenOCD an instance left behind. The "OpenOCD" processes here are harmless
// stand-ins the test starts itself (a copy of sleep named openocd).

#include "workerfixture.h"

#include "backend/vxpidtracker.h"
#include "backend/vxprocesshelper_posix.h"
#include "model/vxmodelexception.h"
#include "model/vxpdeviceconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTest>

#include <memory>
#include <unistd.h>
#include <vector>

using namespace WorkerTest;
using Vexmor::Model::Exception;
using Vexmor::Model::ProgrammerOptionsModel;
using Vexmor::Model::VxpDeviceConfig;
using Vexmor::Util::VxPidTracker;
using Vexmor::Util::VxProcessHelper;

namespace {

// A process the test owns, ended when it goes out of scope.
class Child
{
public:
    // The argument makes a sleep program run for 300 seconds, so the program must be sleep or a
    // copy of it. Waiting for the start makes the process id valid as soon as the object exists.
    explicit Child(const QString& program)
    {
        m_process.start(program, {QStringLiteral("300")});
        m_process.waitForStarted();
    }
    // Waiting after the kill also collects the process, so none is left behind as a zombie. A
    // child that QProcess already knows to have ended is skipped.
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    qint64 pid() const { return m_process.processId(); }
    // Asks the system anew on each call, so it must be used while the child still runs; for an
    // ended process the text is empty.
    QString created() const { return VxProcessHelper::getCreationTime(pid()); }

private:
    QProcess m_process;
};

// The id of a process that has ended.
qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0")});
    p.waitForStarted();
    // The id is read before the wait, since QProcess reports 0 once the process has ended. The
    // result names no process as long as the system does not hand the number out again.
    const qint64 pid = p.processId();
    p.waitForFinished();
    return pid;
}

QString harmlessOpenOcd()
{
    const QString dir = QDir::tempPath() + QStringLiteral("/bin");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/openocd");
    if (!QFile::exists(path))
        QFile::copy(QStringLiteral("/bin/sleep"), path);
    return path;
}

QString ownName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString ownCreated()
{
    return VxProcessHelper::getCreationTime(QCoreApplication::applicationPid());
}

// A missing file and an empty one both read as empty text, so tests that care about the difference
// check for the file itself.
QString trackingText()
{
    QFile f(VxPidTracker::trackingFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Writes the file directly, past the tracker, so tests can set up contents the tracker would not
// produce. Success is tested as >= 0 because writing an empty text returns 0. The owner-only mode
// keeps the mode out of tests that are about contents.
bool writeTracking(const QString& text)
{
    QFile f(VxPidTracker::trackingFilePath());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0 &&
           f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Builds one entry as the file holds it, the OpenOCD line first and the line of the program
// instance second. For ids 12 and 10 the lines start with openocd=12, and vxpgui=10, each followed
// by its creation time.
QString entry(qint64 oocd, const QString& oocd_time, qint64 gui, const QString& gui_time)
{
    return QStringLiteral("openocd=%1,created:%2\nvxpgui=%3,created:%4\n").arg(oocd).arg(oocd_time).arg(gui).arg(gui_time);
}

// Runs f and returns the message of the exception it throws, or an empty text when it throws none.
// Other exception types are not caught and end the test.
template <typename F>
QString thrown(F f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.message;
    }
    return QString();
}

} // namespace

// The tests share one tracking file and one configuration object, so init clears the file before
// each test and each data row, and a test that changes the configuration must restore it.
class TestProcessTracking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void creationTime();
    void isRunning_data();
    void isRunning();
    void killRefuses_data();
    void killRefuses();
    void killEndsOwnProcess();

    void addAndRemove();
    void removeKeepsOtherEntries();
    void unsafeFileIsRefused_data();
    void unsafeFileIsRefused();
    void looseModeIsTightened();
    void lockTakenWithTimeLimit();
    void snapshotPairsLines();
    void recoverModeOff();

    void recoveryKillsOnlyOrphans();

private:
    QString m_oocd;
};

void TestProcessTracking::initTestCase()
{
    initEnvironment();
    // With recover mode off the tracker neither writes nor reads entries, as recoverModeOff shows,
    // so the other tests depend on it being on.
    QVERIFY(VxpDeviceConfig::instance()->recoverMode);
    m_oocd = harmlessOpenOcd();
    QVERIFY(QFileInfo(m_oocd).isExecutable());
}

void TestProcessTracking::init()
{
    QFile::remove(VxPidTracker::trackingFilePath());
    // A link whose target is gone does not count as existing, so the check asks for the link
    // itself.
    QVERIFY(!QFileInfo(VxPidTracker::trackingFilePath()).isSymLink());
}

void TestProcessTracking::creationTime()
{
    // Month name, day of one or two digits, then hour, minute and second, as in Dec-7-09-44-34.
    // The text holds no year.
    static const QRegularExpression form(QStringLiteral("^[A-Z][a-z]{2}-\\d{1,2}-\\d\\d-\\d\\d-\\d\\d$"));
    const QString own = ownCreated();
    QVERIFY2(form.match(own).hasMatch(), qPrintable(own));
    // The same text every time it is asked.
    QCOMPARE(ownCreated(), own);
    // An id without a process, or outside the valid range, gives an empty text and not an error.
    QCOMPARE(VxProcessHelper::getCreationTime(endedPid()), QString());
    QCOMPARE(VxProcessHelper::getCreationTime(0), QString());
    QCOMPARE(VxProcessHelper::getCreationTime(-5), QString());
    QCOMPARE(VxProcessHelper::getCreationTime(VxProcessHelper::maxPid() + 1), QString());
}

void TestProcessTracking::isRunning_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("time");  // "own" for the process's own
    QTest::addColumn<QString>("name");  // "own" for the executable's own
    QTest::addColumn<bool>("running");

    // This test's executable name is longer than the kernel's 15-character
    // process name: it must still be recognised.
    QTest::newRow("this instance") << "self" << "own" << "own" << true;
    // Ids are handed out again, so an id alone does not identify a process; the creation time has
    // to match too.
    QTest::newRow("reused id: other creation time") << "self" << "Jan-1-00-00-00" << "own" << false;
    QTest::newRow("other program") << "self" << "own" << "vexmor-programmer" << false;
    // The name given is the first 15 characters of tst_processtracking, which is as much as the
    // kernel keeps.
    QTest::newRow("kernel's short name is not the name") << "self" << "own" << "tst_processtrac" << false;
    QTest::newRow("OpenOCD stand-in") << "openocd" << "own" << "openocd" << true;
    QTest::newRow("ended process") << "ended" << "Jan-1-00-00-00" << "openocd" << false;
    // An entry that lost its time must not match whatever process now has the id.
    QTest::newRow("no time given") << "self" << "" << "own" << false;
}

void TestProcessTracking::isRunning()
{
    QFETCH(QString, who);
    QFETCH(QString, time);
    QFETCH(QString, name);
    QFETCH(bool, running);

    // Declared out here so that the child outlives the block that starts it and still runs at the
    // comparison.
    std::unique_ptr<Child> child;
    qint64 pid = QCoreApplication::applicationPid();
    if (who == "openocd") {
        child = std::make_unique<Child>(m_oocd);
        pid = child->pid();
    } else if (who == "ended") {
        pid = endedPid();
    }
    // Resolved only after pid is settled, because the time wanted is that of the chosen process
    // and not of this test.
    if (time == "own")
        time = VxProcessHelper::getCreationTime(pid);
    if (name == "own")
        name = ownName();
    QCOMPARE(VxProcessHelper::isRunning(pid, time, name), running);
}

void TestProcessTracking::killRefuses_data()
{
    QTest::addColumn<qint64>("pid");
    // To the system call, zero and negative ids mean whole groups or every process that can be
    // reached, so they have to be refused before the call.
    QTest::newRow("zero, the process group") << qint64(0);
    QTest::newRow("minus one, every process") << qint64(-1);
    QTest::newRow("negative, a group") << qint64(-1234);
    QTest::newRow("init") << qint64(1);
    QTest::newRow("beyond the largest id") << VxProcessHelper::maxPid() + 1;
    QTest::newRow("itself") << qint64(QCoreApplication::applicationPid());
    // The process has already ended when the table is filled, well before the row runs.
    QTest::newRow("ended") << endedPid();
}

// For several of these ids a signal that did go out would hit the test itself, so the run would
// break off instead of reporting a failed check.
void TestProcessTracking::killRefuses()
{
    QFETCH(qint64, pid);
    QVERIFY(!VxProcessHelper::kill(pid));
}

void TestProcessTracking::killEndsOwnProcess()
{
    Child child(m_oocd);
    QVERIFY(processExists(child.pid()));
    QVERIFY(VxProcessHelper::kill(child.pid()));
    // The retry runs the event loop, which lets QProcess collect the ended child; until then its
    // id stays taken.
    QTRY_VERIFY(!processExists(child.pid()));
}

void TestProcessTracking::addAndRemove()
{
    Child a(m_oocd), b(m_oocd), c(m_oocd), d(m_oocd);
    VxPidTracker::addEntry(a.pid(), b.pid());
    VxPidTracker::addEntry(c.pid(), d.pid());
    // The second entry must follow the first, with the times the system reports for each process.
    QCOMPARE(trackingText(), entry(a.pid(), a.created(), b.pid(), b.created()) +
                                 entry(c.pid(), c.created(), d.pid(), d.created()));
    // Created owner-only.
    QCOMPARE(QFile::permissions(VxPidTracker::trackingFilePath()) & 0x0077, QFileDevice::Permissions());

    VxPidTracker::removeEntry(a.pid(), b.pid());
    QCOMPARE(trackingText(), entry(c.pid(), c.created(), d.pid(), d.created()));
    VxPidTracker::removeEntry(c.pid(), d.pid());
    // Removing the last entry removes the file too, instead of leaving an empty one.
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));

    // A process that does not run adds nothing.
    QVERIFY(!thrown([] { VxPidTracker::addEntry(endedPid(), QCoreApplication::applicationPid()); }).isEmpty());
    // The refused entry must not leave a newly created file behind.
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));
}

// Ids are matched whole, and an entry goes as a whole: the other entries,
// also of the same program instance, keep both their lines.
void TestProcessTracking::removeKeepsOtherEntries()
{
    // The ids are chosen to trip a match on part of a number: 12 begins 123 and 10 begins 100. The
    // third entry shares instance 10 with the first, so its line must survive when the first entry
    // goes. None of these processes has to run, since removing goes by the ids in the text.
    const QString first = entry(12, "Dec-7-09-44-34", 10, "Dec-7-09-40-00");
    const QString second = entry(123, "Dec-7-09-44-35", 100, "Dec-7-09-41-00");
    const QString same_instance = entry(55, "Dec-7-09-44-36", 10, "Dec-7-09-40-00");
    QVERIFY(writeTracking(first + second + same_instance));
    VxPidTracker::removeEntry(12, 10);
    QCOMPARE(trackingText(), second + same_instance);
    VxPidTracker::removeEntry(123, 100);
    QCOMPARE(trackingText(), same_instance);

    // Lines that lost their partner go when they are the entry's.
    QVERIFY(writeTracking(QStringLiteral("vxpgui=10,created:Dec-7-09-40-00\n") + second +
                          QStringLiteral("openocd=12,created:Dec-7-09-44-34\n")));
    // The two lines of this entry are now apart, the instance's at the top and OpenOCD's at the
    // end; both must go while the pair between them stays.
    VxPidTracker::removeEntry(12, 10);
    QCOMPARE(trackingText(), second);
}

void TestProcessTracking::unsafeFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << "symlink";
    QTest::newRow("second name of another file") << "hardlink";
    QTest::newRow("directory") << "directory";
}

void TestProcessTracking::unsafeFileIsRefused()
{
    QFETCH(QString, kind);
    const QString victim = QDir::tempPath() + QStringLiteral("/victim.txt");
    // The victim of the previous row is removed first, so each row starts with a new file that has
    // one name only.
    QFile::remove(victim);
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    // The system call takes a path as bytes in the file system's encoding, which encodeName
    // supplies.
    const QByteArray path = QFile::encodeName(VxPidTracker::trackingFilePath());
    if (kind == "symlink")
        QVERIFY(QFile::link(victim, VxPidTracker::trackingFilePath()));
    else if (kind == "hardlink")
        QCOMPARE(::link(QFile::encodeName(victim).constData(), path.constData()), 0);
    else
        QVERIFY(QDir().mkpath(VxPidTracker::trackingFilePath()));

    const qint64 self = QCoreApplication::applicationPid();
    // Both ids name this running test, so a refusal can only come from the file and not from a
    // missing process.
    QVERIFY(!thrown([self] { VxPidTracker::addEntry(self, self); }).isEmpty());
    // Reading is refused as well: constructing the tracker is enough to throw.
    QVERIFY(!thrown([] { VxPidTracker tracker; }).isEmpty());
    QVERIFY(!thrown([self] { VxPidTracker::removeEntry(self, self); }).isEmpty());

    // A tracker that followed the link, or wrote through the second name, would have changed this
    // text.
    QFile f(victim);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious\n"));
    // A directory needs a call of its own, because the QFile::remove in init does not delete
    // directories and the next test would find it still there.
    if (kind == "directory")
        QDir().rmdir(VxPidTracker::trackingFilePath());
    else
        QFile::remove(VxPidTracker::trackingFilePath());
}

void TestProcessTracking::looseModeIsTightened()
{
    QVERIFY(writeTracking(QString()));
    // Read and write for owner, user, group and others. The file exists before the entry is added,
    // so this covers the mode of a found file and not of a created one.
    QVERIFY(QFile::setPermissions(VxPidTracker::trackingFilePath(), QFileDevice::Permissions(0x6666)));
    Child a(m_oocd);
    VxPidTracker::addEntry(a.pid(), QCoreApplication::applicationPid());
    // The mask 0x0077 picks the bits for group and others, none of which may be left.
    QCOMPARE(QFile::permissions(VxPidTracker::trackingFilePath()) & 0x0077, QFileDevice::Permissions());
}

void TestProcessTracking::lockTakenWithTimeLimit()
{
    QLockFile held(VxPidTracker::lockFilePath());
    // The lock is held by this same process; a second lock object on the same file still has to
    // wait, so no other program is needed.
    QVERIFY(held.lock());
    Child a(m_oocd);
    const QString message = thrown([&a] { VxPidTracker::addEntry(a.pid(), QCoreApplication::applicationPid()); });
    QCOMPARE(message, QStringLiteral("Could not lock file %1").arg(VxPidTracker::lockFilePath()));
    // Without the lock nothing may be written, not even an empty file.
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));
    held.unlock();
    // The same call succeeds once the lock is free, which shows that the lock alone had stopped
    // it.
    VxPidTracker::addEntry(a.pid(), QCoreApplication::applicationPid());
    QVERIFY(trackingText().startsWith(QStringLiteral("openocd=%1,").arg(a.pid())));
}

void TestProcessTracking::snapshotPairsLines()
{
    // Reads with a tracker of its own each time, because the text must be in the file before the
    // tracker is constructed.
    const auto read = [] {
        VxPidTracker tracker;
        QList<VxPidTracker::Entry> entries;
        while (tracker.hasNextEntry())
            entries << tracker.getNextEntry();
        return entries;
    };
    // One entry, then the empty read that the recovery skips.
    QVERIFY(writeTracking(entry(12, "Dec-7-09-44-34", 10, "Dec-7-09-40-00")));
    // After the last pair the tracker still reports one more entry, made of zeros and empty texts,
    // so a caller has to skip OpenOCD id 0.
    QCOMPARE(read(), QList<VxPidTracker::Entry>({{12, "Dec-7-09-44-34", 10, "Dec-7-09-40-00"}, {0, "", 0, ""}}));

    // An entry that lost its OpenOCD line misaligns the rest: every later
    // pair reads as OpenOCD id 0; an OpenOCD line without a time does too.
    QVERIFY(writeTracking(entry(12, "Dec-7-09-44-34", 10, "Dec-7-09-40-00") +
                          QStringLiteral("vxpgui=20,created:Dec-7-09-40-01\n") +
                          entry(30, "Dec-7-09-44-36", 31, "Dec-7-09-40-02") +
                          QStringLiteral("openocd=40,created:\nvxpgui=41,created:Dec-7-09-40-03\n")));
    // Lines are taken two at a time. After the first pair come vxpgui=20 with openocd=30, then
    // vxpgui=31 with openocd=40, then vxpgui=41 with nothing. Each of these starts with a line
    // that is not OpenOCD's, so its id reads as 0.
    const QList<VxPidTracker::Entry> entries = read();
    QCOMPARE(entries.first(), VxPidTracker::Entry(12, "Dec-7-09-44-34", 10, "Dec-7-09-40-00"));
    // Id 0 matters because it names no process to kill: ids that have slipped out of their pair
    // are never acted on.
    for (int i = 1; i < entries.size(); ++i)
        QCOMPARE(std::get<0>(entries[i]), qint64(0));
}

void TestProcessTracking::recoverModeOff()
{
    // This switches the configuration object that all tests share, so it is set back at the end;
    // the recovery test after this one needs it on.
    VxpDeviceConfig::instance()->recoverMode = false;
    Child a(m_oocd);
    VxPidTracker::addEntry(a.pid(), QCoreApplication::applicationPid());
    QVERIFY(!QFile::exists(VxPidTracker::trackingFilePath()));
    const QString kept = entry(12, "Dec-7-09-44-34", 10, "Dec-7-09-40-00");
    QVERIFY(writeTracking(kept));
    // Removing must leave the file alone as well, although the ids match an entry in it.
    VxPidTracker::removeEntry(12, 10);
    QCOMPARE(trackingText(), kept);
    // The file still holds an entry, but the tracker offers none, so a recovery would find nothing
    // to do.
    QVERIFY(!VxPidTracker().hasNextEntry());
    VxpDeviceConfig::instance()->recoverMode = true;
}

void TestProcessTracking::recoveryKillsOnlyOrphans()
{
    Child orphan(m_oocd);         // its instance is gone: killed
    Child kept(m_oocd);           // its instance (this one) runs: left alone
    Child not_openocd("/bin/sleep"); // recorded as OpenOCD but is not: left alone
    const qint64 gone_gui = endedPid();
    const qint64 gone_oocd = endedPid();
    const qint64 self = QCoreApplication::applicationPid();
    const QString kept_entry = entry(kept.pid(), kept.created(), self, ownCreated());
    // Four cases in one file: an orphan, a pair that runs, an ended OpenOCD whose instance runs,
    // and an id that belongs to another program. The kept entry stands in the middle, so entries
    // on both sides of it have to be dropped.
    QVERIFY(writeTracking(entry(orphan.pid(), orphan.created(), gone_gui, "Jan-1-00-00-00") + kept_entry +
                          entry(gone_oocd, "Jan-1-00-00-01", self, ownCreated()) +
                          entry(not_openocd.pid(), not_openocd.created(), gone_gui, "Jan-1-00-00-00")));

    ProgrammerOptionsModel options;
    Front front(options);
    // Recovery is not called directly; it is part of what this message sets off, and the reply
    // shows that initializing is done.
    emit front.initializeMsg();
    QVERIFY(front.waitFor("initialized") >= 0);

    QTRY_VERIFY(!processExists(orphan.pid()));
    // Checked after the orphan is gone, so the recovery has already acted when the other two are
    // found alive.
    QVERIFY(processExists(kept.pid()));
    QVERIFY(processExists(not_openocd.pid()));
    // Only the running pair stays on file. The entry of the process that is not OpenOCD is dropped
    // although the process itself is spared.
    QCOMPARE(trackingText(), kept_entry);
}

// The tests need an application object for their own id and path and for QProcess, but no display.
QTEST_GUILESS_MAIN(TestProcessTracking)
#include "tst_processtracking.moc"
