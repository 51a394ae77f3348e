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

// In milliseconds, for one run of the child from start to exit.
const int Deadline = 60000;

// A missing file reads as empty. The tests that look for absent text therefore also demand a line
// that must be there.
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

// An exit code of -1 means the child didn't start or overran the deadline, and -2 that it crashed.
// Either fails a comparison with 0.
struct Run
{
    int exitCode = -1;
    QByteArray err;
};

// Without QT_LOGGING_RULES unless `rules` names some.
Run runProgram(const QStringList& arguments, const QString& rules = QString())
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Rules set in the tester's own shell would otherwise decide which debug lines the child
    // prints.
    env.remove("QT_LOGGING_RULES");
    if (!rules.isEmpty())
        env.insert("QT_LOGGING_RULES", rules);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VXP_EXIT_AFTER_START", "1");
    env.insert("VXBRIDGE_SIM_CONFIG", VXP_EMPTY_BUS);
    child.setProcessEnvironment(env);
    child.start(VXP_PROGRAM, arguments);
    Run run;
    if (!child.waitForFinished(Deadline)) {
        // A killed child still has to be waited for before its QProcess is destroyed.
        child.kill();
        child.waitForFinished();
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    run.err = child.readAllStandardError();
    return run;
}

// A fixed name in the temporary directory, the same for every run, which is why init() removes the
// file.
QString defaultLog()
{
    return QDir::tempPath() + "/vxp3_0_log.txt";
}

// The generic location contains neither organisation nor application name, so both are spelled
// out. The file name must match the application name that identity() checks, "Vexmor Programmer
// 4.2".
QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Vexmor/Vexmor Programmer 4.2.conf";
}

// Settings whose verify regions are of another version: the program warns
// of them at every start.
const QByteArray RegionsOfAnotherVersion = "[ProgramSettings]\nflash_banks=x\nflash_banks_version=999\n";
const QByteArray RegionsWarning = "Stored verify regions have version";

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts without a log and without settings, so what it finds afterwards comes from
    // its own run. Removing a symbolic link takes away the link, not the file it points to.
    void init()
    {
        QFile::remove(defaultLog());
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Vexmor").removeRecursively();
    }

    // The option counts only as the exact word and only as the first argument.
    void withoutRedirection_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no argument") << QStringList();
        QTest::newRow("a longer word") << QStringList{"--redirect-logsx"};
        QTest::newRow("the option in second place") << QStringList{"-x", "--redirect-logs"};
    }

    // With its debug lines asked for, the program shows them on the console.
    void withoutRedirection()
    {
        QFETCH(QStringList, arguments);
        const Run run = runProgram(arguments, "default.debug=true");
        QCOMPARE(run.exitCode, 0);
        QVERIFY(!QFileInfo::exists(defaultLog()));
        QVERIFY(run.err.contains(">> main()"));
        QVERIFY(run.err.contains("main(): MainWindow object created"));
        QVERIFY(run.err.contains("<< main()"));
    }

    // Empty rules leave QT_LOGGING_RULES unset, which is the default case.
    void debugLinesOnTheConsole_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("debug");
        QTest::newRow("by default") << QString() << false;
        QTest::newRow("asked for by default.debug=true") << "default.debug=true" << true;
        QTest::newRow("asked for by *.debug=true") << "*.debug=true" << true;
        QTest::newRow("asked for among other rules") << "qt.qpa.*=false;default.debug=true" << true;
    }

    // Debug lines stay off the console unless the user asks for them through
    // Qt's logging rules; a warning shows either way.
    void debugLinesOnTheConsole()
    {
        QFETCH(QString, rules);
        QFETCH(bool, debug);
        // init() has removed this folder, and opening a file for writing doesn't create one.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QVERIFY(writeFile(settingsFile(), RegionsOfAnotherVersion));
        const Run run = runProgram({}, rules);
        QCOMPARE(run.exitCode, 0);
        // The warning shows that the console output did arrive, so a missing debug line below was
        // really held back.
        QVERIFY2(run.err.contains(RegionsWarning), run.err.right(2000).constData());
        QCOMPARE(run.err.contains(">> main()"), debug);
        QCOMPARE(run.err.contains("main(): MainWindow object created"), debug);
    }

    // The log file keeps every level, the debug lines too, while none of
    // them reaches the console.
    void logFileKeepsEveryLevel()
    {
        QVERIFY(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QVERIFY(writeFile(settingsFile(), RegionsOfAnotherVersion));
        QTemporaryDir dir;
        const QString path = dir.path() + "/log.txt";
        const Run run = runProgram({"--redirect-logs", path});
        QCOMPARE(run.exitCode, 0);
        const QByteArray log = readFile(path);
        // With a newline on both sides the message must fill a whole line, and not the first one.
        QVERIFY(log.contains("\nDebug: main(): MainWindow object created\n"));
        const int warning = log.indexOf(RegionsWarning);
        QVERIFY(warning > 0);
        // Both searches go back from the warning's text. They meet only if the nearest newline is
        // directly followed by "Warning: ", so the prefix has to be on the same line. With the
        // prefix on an earlier line the two positions would differ.
        QVERIFY2(log.lastIndexOf("\nWarning: ", warning) == log.lastIndexOf('\n', warning), log.constData());
        QVERIFY2(!run.err.contains(RegionsWarning), run.err.constData());
        QVERIFY2(!run.err.contains(">> main()"), run.err.constData());
    }

    void defaultLogFile()
    {
        // Something to be replaced: the new run must not append to it.
        QVERIFY(writeFile(defaultLog(), "Debug: a line of an earlier run\n"));
        const Run run = runProgram({"--redirect-logs"});
        QCOMPARE(run.exitCode, 0);
        const QByteArray log = readFile(defaultLog());
        QVERIFY(!log.contains("an earlier run"));
        QVERIFY(log.contains("\nDebug: main(): MainWindow object created\n"));
        QVERIFY(log.contains("\nDebug: << main()\n"));
        // Where the log goes is said on the console.
        const QString redirecting = QStringLiteral("main(): Redirecting logs to the file: \"%1\"").arg(defaultLog());
        QVERIFY(run.err.contains(redirecting.toUtf8()));
        QVERIFY(!run.err.contains("MainWindow object created"));
        // In the shared temporary directory the log is the user's alone.
        struct stat st;
        // lstat() reports on the name itself, so a symbolic link would not pass as a regular file.
        QCOMPARE(::lstat(QFile::encodeName(defaultLog()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        // Only the permission bits are compared: reading and writing for the owner, nothing for
        // group and others. The file from before the run was made with default permissions, so the
        // program can't just have kept them.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // Every line is one message behind its level's prefix.
        for (const QByteArray& line : log.split('\n')) {
            if (line.isEmpty())
                continue;
            // The last condition admits further lines of a message that spans several, which carry
            // no prefix. Such a line may not contain ": ", though.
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
        // The argument after the file name must change nothing.
        const Run run = runProgram({"--redirect-logs", path, "ignored"});
        QCOMPARE(run.exitCode, 0);
        const QByteArray log = readFile(path);
        QVERIFY(!log.contains("replaced"));
        QVERIFY(log.contains("Debug: main(): MainWindow object created\n"));
        // A given name takes the place of the default file, so that one must not appear as well.
        QVERIFY(!QFileInfo::exists(defaultLog()));
    }

    void logInAMissingFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/no/such/folder/log.txt";
        const Run run = runProgram({"--redirect-logs", path});
        // A log that can't be opened is no reason to stop: the run ends normally and only the
        // console tells of it.
        QCOMPARE(run.exitCode, 0); // the program runs on
        QVERIFY(!QFileInfo::exists(path));
        const QString refused = QStringLiteral("vxpMessageHandler(): Could not open log file: \"%1\"").arg(path);
        QVERIFY(run.err.contains(refused.toUtf8()));
    }

    // The default log name is already taken by a link to another file. The log must replace the
    // link and not be written through it.
    void plantedLinkIsNotFollowed()
    {
        QTemporaryDir dir;
        const QString victim = dir.path() + "/victim.txt";
        QVERIFY(writeFile(victim, "keep\n"));
        QVERIFY(QFile::link(victim, defaultLog()));
        const Run run = runProgram({"--redirect-logs"});
        QCOMPARE(run.exitCode, 0);
        // The target keeps its content, so it was neither truncated nor written to.
        QCOMPARE(readFile(victim), QByteArray("keep\n"));
        struct stat st;
        // The name now belongs to a regular file, and the next check finds the run's log in it.
        QCOMPARE(::lstat(QFile::encodeName(defaultLog()).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QVERIFY(readFile(defaultLog()).contains("MainWindow object created"));
    }

    // No settings exist at the start, so the program must have written the file itself, under the
    // name that carries its version.
    void settingsFileOfThisVersion()
    {
        const Run run = runProgram({});
        QCOMPARE(run.exitCode, 0);
        const QString file = settingsFile();
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QVERIFY(readFile(file).contains("[MainWindow]"));
    }

    // Runs in the test's own process. The application name holds only the first two numbers, while
    // the version has all four: 4, 2, 0 and 999 give "4.2" and "4.2.0 build 999". Since the
    // settings file is named after the application, builds that differ only in the last two
    // numbers share their settings.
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
