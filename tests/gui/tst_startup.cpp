// The program started as a user starts it, in a child process without a
// display: its log redirection, its identity and where its settings go. The
// child closes its window as soon as its event loop runs.

#include "gui/vxapplicationutils.h"
#include "gui/vxlogredirection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const int Deadline = 60000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

struct Run
{
    int exitCode = -1;
    QByteArray err;
};

Run runProgram(const QStringList& arguments)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VXP_EXIT_AFTER_START", "1");
    env.insert("VXBRIDGE_SIM_CONFIG", VXP_EMPTY_BUS);
    child.setProcessEnvironment(env);
    child.start(VXP_PROGRAM, arguments);
    Run run;
    if (!child.waitForFinished(Deadline)) {
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    run.err = child.readAllStandardError();
    return run;
}

QString defaultLog()
{
    return QDir::tempPath() + "/vxp3_0_log.txt";
}

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QFile::remove(defaultLog());
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Vexmor").removeRecursively();
    }

    void withoutRedirection_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no argument") << QStringList();
        QTest::newRow("a longer word") << QStringList{"--redirect-logsx"};
        QTest::newRow("the option in second place") << QStringList{"-x", "--redirect-logs"};
    }

    void withoutRedirection()
    {
        QFETCH(QStringList, arguments);
        const Run run = runProgram(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(defaultLog()));
        QVERIFY(run.err.contains(">> main()"));
        QVERIFY(run.err.contains("main(): MainWindow object created"));
        QVERIFY(run.err.contains("<< main()"));
    }

    void defaultLogFile()
    {
        QVERIFY(writeFile(defaultLog(), "Debug: a line of an earlier run\n"));
        const Run run = runProgram({"--redirect-logs"});
        QCOMPARE(run.exitCode, 0);
        const QByteArray log = readFile(defaultLog());
        QVERIFY(!log.contains("an earlier run"));
        QVERIFY(log.contains("\nDebug: main(): MainWindow object created\n"));
        QVERIFY(log.contains("\nDebug: << main()\n"));
        // What came before the redirection stayed on the console.
        QVERIFY(!log.contains(">> main()"));
        QVERIFY(run.err.contains(">> main()"));
        const QString redirecting = QStringLiteral("main(): Redirecting logs to the file: \"%1\"").arg(defaultLog());
        QVERIFY(run.err.contains(redirecting.toUtf8()));
        QVERIFY(!run.err.contains("MainWindow object created"));
        // In the shared temporary directory the log is the user's alone.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(defaultLog()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Every line is one message behind its level's prefix.
        for (const QByteArray& line : log.split('\n')) {
            if (line.isEmpty())
                continue;
            QVERIFY2(line.startsWith("Debug: ") || line.startsWith("Info: ") || line.startsWith("Warning: ") ||
                         line.startsWith("Critical: ") || line.startsWith("Fatal: ") || !line.contains(": "),
                     line.constData());
        }
    }

    void namedLogFile()
    {
        QTemporaryDir dir;
        // The name reaches the program as the platform encodes file names.
        const QString path = dir.path() + QStringLiteral("/l\u00f6g-\u00f1.txt");
        QVERIFY(writeFile(path, "replaced\n"));
        const Run run = runProgram({"--redirect-logs", path, "ignored"});
        QCOMPARE(run.exitCode, 0);
        const QByteArray log = readFile(path);
        QVERIFY(!log.contains("replaced"));
        QVERIFY(log.contains("Debug: main(): MainWindow object created\n"));
        QVERIFY(!QFileInfo::exists(defaultLog()));
    }

    void logInAMissingFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/no/such/folder/log.txt";
        const Run run = runProgram({"--redirect-logs", path});
        QCOMPARE(run.exitCode, 0); // the program runs on
        QVERIFY(!QFileInfo::exists(path));
        const QString refused = QStringLiteral("vxpMessageHandler(): Could not open log file: \"%1\"").arg(path);
        QVERIFY(run.err.contains(refused.toUtf8()));
    }

    void plantedLinkIsNotFollowed()
    {
        QTemporaryDir dir;
        const QString victim = dir.path() + "/victim.txt";
        QVERIFY(writeFile(victim, "keep\n"));
        QVERIFY(QFile::link(victim, defaultLog()));
        const Run run = runProgram({"--redirect-logs"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(readFile(victim), QByteArray("keep\n"));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(defaultLog()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QVERIFY(readFile(defaultLog()).contains("MainWindow object created"));
    }

    void settingsFileOfThisVersion()
    {
        const Run run = runProgram({});
        QCOMPARE(run.exitCode, 0);
        const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             "/Vexmor/Vexmor Programmer 4.2.conf";
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QVERIFY(readFile(file).contains("[MainWindow]"));
    }

    void identity()
    {
        Vexmor::VxpGui::VxApplicationUtils::initApplicationInfo("Vexmor Programmer", 4, 2, 0, 999);
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Vexmor Programmer"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Vexmor Programmer 4.2"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("4.2.0 build 999"));
        QVERIFY(!QCoreApplication::organizationName().isEmpty());
        QVERIFY(!QCoreApplication::organizationDomain().isEmpty());
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
