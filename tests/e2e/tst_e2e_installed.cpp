// The installed program itself, started as a user starts it from the
// installation tree on the simulated probe library's own bus, driven from
// outside with xdotool on the same display: its probe is listed, the window
// becomes the active one and offers the firmware upgrade the bus's kit
// probe needs, the offer is declined, and Exit's shortcut ends the program
// cleanly.

#include "e2efixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QtTest>

using namespace E2e;

namespace {

// The bus's kit probe, present from the start (platform/vxbridge/vxbridge-sim.json).
const QString KitProbe = QStringLiteral("Tarrik3-05A3110B01221400");

QString xdotool(const QStringList& args)
{
    QString out;
    return runTool(QStringLiteral("xdotool"), args, &out) ? out.trimmed() : QString();
}

// The first visible window whose name matches the pattern.
QString visibleWindow(const QString& namePattern)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), namePattern})
        .section(QLatin1Char('\n'), 0, 0);
}

QRect geometryOf(const QString& window)
{
    QRect r;
    for (const QString& line : xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                   .split(QLatin1Char('\n'))) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (key == QLatin1String("X"))
            r.moveLeft(value);
        else if (key == QLatin1String("Y"))
            r.moveTop(value);
        else if (key == QLatin1String("WIDTH"))
            r.setWidth(value);
        else if (key == QLatin1String("HEIGHT"))
            r.setHeight(value);
    }
    return r;
}

// What the display shows of the window (and of a dialog over it).
void screenshot(const QRect& area, const QString& name)
{
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(nextShotPath(name));
}

} // namespace

class TstE2eInstalled : public QObject
{
    Q_OBJECT

private slots:
    void startListCloseOnTheDemoBus()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs on a display of its own (cmake/run-xvfb.sh)");
        QDir(shotFolder()).removeRecursively();
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/vexmor-programmer");
        QVERIFY(QFileInfo(program).isExecutable());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The library's own bus beside it, and every line the program logs
        // (its debug lines only when asked for).
        env.remove(QStringLiteral("VXBRIDGE_SIM_CONFIG"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
        QProcess vxp;
        vxp.setProcessEnvironment(env);
        QByteArray err;
        QObject::connect(&vxp, &QProcess::readyReadStandardError, [&] { err += vxp.readAllStandardError(); });
        vxp.start(program, QStringList());
        QVERIFY(vxp.waitForStarted(Deadline));
        const auto logged = [&err](const QByteArray& text) {
            return QTest::qWaitFor([&err, text] { return err.contains(text); }, Deadline);
        };

        // The kit probe is listed (its two kits' rows) in a window nobody has activated yet.
        QVERIFY2(logged("Device connected(): " + KitProbe.toUtf8()), err.right(2000).constData());
        QVERIFY(logged("probe list size: 3"));
        QString window;
        QVERIFY(QTest::qWaitFor([&window] { return !(window = visibleWindow(QStringLiteral("^Vexmor Programmer$"))).isEmpty(); },
                                Deadline));
        const QRect area = geometryOf(window);
        QVERIFY(area.isValid());
        screenshot(area, QStringLiteral("probe-listed"));

        // Focused, as a click on it does: the program offers the kit probe's firmware upgrade.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QVERIFY(logged("showing upgrade FW dialog for probe: " + KitProbe.toUtf8()));
        QString popup;
        QVERIFY(QTest::qWaitFor([&popup] { return !(popup = visibleWindow(QStringLiteral("^Warning"))).isEmpty(); },
                                Deadline));
        screenshot(area.united(geometryOf(popup)), QStringLiteral("upgrade-offered"));
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), popup});
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(QTest::qWaitFor([] { return visibleWindow(QStringLiteral("^Warning")).isEmpty(); }, Deadline));
        QVERIFY(!err.contains("upgradeFirmware() of device"));
        screenshot(area, QStringLiteral("offer-declined"));

        // Exit's shortcut; nothing is connected, so the program ends at once.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        QVERIFY(vxp.waitForFinished(Deadline));
        err += vxp.readAllStandardError();
        QCOMPARE(vxp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vxp.exitCode(), 0);
        QVERIFY(err.contains("<< main()"));
    }
};

QTEST_MAIN(TstE2eInstalled)
#include "tst_e2e_installed.moc"
