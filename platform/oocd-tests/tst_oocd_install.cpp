// The OpenOCD of the installation: the wrapper, its version file, and the
// scripts the device configuration names.

#include "oocdharness.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace OocdTest;

// Checks an installed OpenOCD tree from the outside, by starting it as a child process and judging
// exit codes, printed text and the simulation's journal. The paths hang off appDir(), and the
// slots share no state, so they can run singly or in any order. The wrapper test goes through a
// full Session because it needs a live process and a journal, the two that want version text use a
// bare QProcess, and the script test runs OpenOCD to its end once for each target script. The last
// slot starts nothing and compares the JSON device configuration with the files on disk.
class TestOocdInstall : public QObject
{
    Q_OBJECT

private slots:
    void wrapperDropsOptionAndKeepsProcess();
    void wrapperSkipsItselfOnPath();
    void versionFileStatesTheVersionRun();
    void everyTargetScriptConnects();
    void configuredScriptsExist();
};

// "-g" goes, every other argument stays in its order, and the process the
// tool started is OpenOCD itself, under its own name.
void TestOocdInstall::wrapperDropsOptionAndKeepsProcess()
{
    Sim sim;
    Session s(sim);
    // The "-g" stands between two complete "-c" pairs, so dropping one argument too many or too
    // few would tear a pair apart and the start would fail.
    CommandLine line;
    // A later "set" wins only when the arguments keep their order.
    line.strategy = QStringList{QStringLiteral("-c"), QStringLiteral("set RESETTYPE soft"), QStringLiteral("-g"),
                                QStringLiteral("-c"), QStringLiteral("set RESETTYPE xres")};
    QVERIFY(s.start(line));

    // The kernel keeps this name per process and sets it anew on exec, so it tells what the
    // started pid runs now. It has to be read before the shutdown, since the /proc entry goes with
    // the process.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(s.oocd.pid()));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    QCOMPARE(comm.readAll().trimmed(), QByteArray("openocd"));
    QVERIFY(s.shutdown());
    QCOMPARE(sim.journalVar(QStringLiteral("RESETTYPE")), QStringLiteral("xres"));
    QVERIFY(!s.oocd.output().contains(QLatin1String("invalid option")));
}

// With its own directory first on PATH the wrapper still finds the real
// OpenOCD instead of starting itself again.
void TestOocdInstall::wrapperSkipsItselfOnPath()
{
    QProcess oocd;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The wrapper's directory is listed in two spellings, plain and with "/./", so comparing
    // directory names as text would miss one of them. The old PATH follows, which keeps the
    // system's OpenOCD reachable.
    env.insert(QStringLiteral("PATH"), appDir() + QStringLiteral("/openocd/bin:")
                                           + appDir() + QStringLiteral("/./openocd/bin:")
                                           + env.value(QStringLiteral("PATH")));
    oocd.setProcessEnvironment(env);
    oocd.setProcessChannelMode(QProcess::MergedChannels);
    oocd.start(wrapperPath(), {QStringLiteral("-g"), QStringLiteral("--version")});
    // A wrapper that kept starting itself would not finish, and the wait would then fail after
    // WaitMs.
    QVERIFY(oocd.waitForFinished(WaitMs));
    QCOMPARE(oocd.exitCode(), 0);
    QVERIFY(oocd.readAll().startsWith("Open On-Chip Debugger"));
}

void TestOocdInstall::versionFileStatesTheVersionRun()
{
    QFile xml(appDir() + QStringLiteral("/./openocd/version.xml"));
    QVERIFY(xml.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(\\d+\\.\\d+\\.\\d+\\.\\d+)")).match(QString::fromUtf8(xml.readAll()));
    QVERIFY(m.hasMatch());

    QProcess oocd;
    oocd.setProcessChannelMode(QProcess::MergedChannels);
    oocd.start(wrapperPath(), {QStringLiteral("--version")});
    QVERIFY(oocd.waitForFinished(WaitMs));
    const QRegularExpressionMatch v = QRegularExpression(QStringLiteral("Open On-Chip Debugger (\\d+\\.\\d+\\.\\d+)"))
                                          .match(QString::fromUtf8(oocd.readAll()));
    QVERIFY(v.hasMatch());
    QVERIFY2(m.captured(1).startsWith(v.captured(1) + QLatin1Char('.')), qPrintable(m.captured(1)));
}

// Every per-die script loads and its device answers the connect.
void TestOocdInstall::everyTargetScriptConnects()
{
    QDirIterator it(appDir() + QStringLiteral("/scripts/target"), {QStringLiteral("*.cfg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Detection scripts are run with other command lines, not named as the TARGET_CONFIG of a
        // connect.
        if (path.endsWith(QLatin1String("/detect_die.cfg")))
            continue;
        const QString rel = QDir(appDir() + QStringLiteral("/scripts")).relativeFilePath(path);
        Sim sim;
        OocdProcess oocd(sim);
        // OpenOCD carries out "-c" and "-f" in the order given, so the paths and TARGET_CONFIG are
        // set before the script that follows them. The closing "shutdown" ends the run without a
        // telnet client.
        QStringList args{QStringLiteral("-s"), appDir() + QStringLiteral("/./scripts"),
                         QStringLiteral("-c"), QStringLiteral("set APP_PATH \"%1\"").arg(tclQuote(appDir())),
                         QStringLiteral("-c"), QStringLiteral("set OOCD_REL_PATH \"./openocd\""),
                         QStringLiteral("-f"), QStringLiteral("vxp_dirs.cfg"),
                         QStringLiteral("-c"), QStringLiteral("set TARGET_CONFIG \"%1\"").arg(rel),
                         QStringLiteral("-f"), QStringLiteral("interface/vxp_tarrik3.cfg"),
                         QStringLiteral("-c"), QStringLiteral("init_target"),
                         QStringLiteral("-c"), QStringLiteral("shutdown")};
        QVERIFY(oocd.start(args));
        QVERIFY(oocd.waitForExit());
        QVERIFY2(oocd.exitCode() == 0 && oocd.output().contains(QLatin1String("\nvxp status: OK")),
                 qPrintable(rel + QLatin1Char('\n') + oocd.output()));
        ++checked;
    }
    // Without this a missing or empty target folder would pass, as the loop body would not run at
    // all.
    QVERIFY(checked > 0);
}

// Every script that the installation's device configuration names is there.
void TestOocdInstall::configuredScriptsExist()
{
    QFile cfg(appDir() + QStringLiteral("/scripts/vxpconfig.cfg"));
    if (!cfg.exists())
        QSKIP("the installation has no vxpconfig.cfg");
    QVERIFY(cfg.open(QIODevice::ReadOnly));
    QJsonParseError err;
    const QJsonObject root = QJsonDocument::fromJson(cfg.readAll(), &err).object();
    // Broken JSON yields an empty object, which looks like a configuration without entries, so the
    // parse error is compared first.
    QCOMPARE(err.error, QJsonParseError::NoError);

    QStringList named;
    for (const QJsonValue& p : root.value(QStringLiteral("Probes")).toArray())
        named << p.toObject().value(QStringLiteral("Cfg")).toString();
    for (const QJsonValue& a : root.value(QStringLiteral("TargetArchs")).toArray())
        named << a.toObject().value(QStringLiteral("DetectTargetCfg")).toString();
    for (const QJsonValue& d : root.value(QStringLiteral("TargetDies")).toArray()) {
        named << d.toObject().value(QStringLiteral("Cfg")).toString();
        named << d.toObject().value(QStringLiteral("ExtMemCfg")).toString();
    }
    // A key that is absent reads as an empty string, as for a die without ExtMemCfg, and this
    // takes those entries out before the files are looked up.
    named.removeAll(QString());
    named.removeDuplicates();
    QVERIFY(!named.isEmpty());
    // A bare Tolva 6 die script is found beside the Tolva 6 base configuration,
    // where the external-memory detection names it with its folder.
    QStringList missing;
    for (const QString& script : named) {
        const QString scripts = appDir() + QStringLiteral("/scripts/");
        if (!QFile::exists(scripts + script) && !QFile::exists(scripts + QStringLiteral("Tolva6/") + script))
            missing << script;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
}

// The main function made here sets up a QCoreApplication, so no display is needed. The moc include
// below has to stay because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestOocdInstall)
#include "tst_oocd_install.moc"
