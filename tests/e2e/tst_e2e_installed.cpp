// The installed program itself, started as a user starts it from the
// installation tree on the simulated probe library's own bus, driven from
// outside with xdotool on the same display: its probe is listed, the window
// becomes the active one and offers the firmware upgrade the bus's kit
// probe needs, the offer is declined, and Exit's shortcut ends the program
// cleanly.

#include "e2efixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// Gives `window` the focus and presses `key` until `done` holds, within the
// bound. A key the display delivers before the window has the focus goes to
// another one, and the press is then repeated; `why` says what stayed.
bool pressUntil(const QString& window, const QString& what, const QString& key, const std::function<bool()>& done,
                QString* why)
{
    QElapsedTimer clock;
    clock.start();
    int presses = 0;
    while (!done() && clock.elapsed() < Deadline) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        if (xdotool({QStringLiteral("getwindowfocus")}) != window)
            continue;
        xdotool({QStringLiteral("key"), key});
        ++presses;
        // Each press has a share of the bound to take effect before the next.
        if (QTest::qWaitFor(done, Deadline / 6))
            break;
    }
    if (done())
        return true;
    *why = QStringLiteral("%1 (window %2) stays after %3 press(es) of %4").arg(what, window).arg(presses).arg(key);
    return false;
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
        QVERIFY2(vxp.waitForStarted(Deadline), qPrintable(vxp.errorString()));
        const auto logged = [&err](const QByteArray& text) {
            return QTest::qWaitFor([&err, text] { return err.contains(text); }, Deadline);
        };

        // The kit probe is listed (its two kits' rows) in a window nobody has activated yet.
        QVERIFY2(logged("Device connected(): " + KitProbe.toUtf8()), err.right(2000).constData());
        QVERIFY2(logged("probe list size: 3"), "both kits' rows and the placeholder listed");
        QString window;
        QVERIFY2(QTest::qWaitFor(
                     [&window] { return !(window = visibleWindow(QStringLiteral("^Vexmor Programmer$"))).isEmpty(); },
                     Deadline),
                 "the program's window shown");
        const QRect area = geometryOf(window);
        QVERIFY2(area.isValid(), qPrintable(QStringLiteral("the geometry of window %1").arg(window)));
        screenshot(area, QStringLiteral("probe-listed"));

        // Focused, as a click on it does: the program offers the kit probe's firmware upgrade.
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QVERIFY2(logged("showing upgrade FW dialog for probe: " + KitProbe.toUtf8()),
                 "the upgrade offer once the window has the focus");
        QString popup;
        QVERIFY2(QTest::qWaitFor([&popup] { return !(popup = visibleWindow(QStringLiteral("^Warning"))).isEmpty(); },
                                 Deadline),
                 "the upgrade offer's 'Warning' window shown");
        screenshot(area.united(geometryOf(popup)), QStringLiteral("upgrade-offered"));
        // Return presses the offer's default button, OK, which declines it.
        QString why;
        QVERIFY2(pressUntil(popup, QStringLiteral("the upgrade offer"), QStringLiteral("Return"),
                            [] { return visibleWindow(QStringLiteral("^Warning")).isEmpty(); }, &why),
                 qPrintable(why));
        QVERIFY2(!err.contains("upgradeFirmware() of device"), "the offer declined, no upgrade started");
        screenshot(area, QStringLiteral("offer-declined"));

        // Exit's shortcut; nothing is connected, so the program ends at once.
        QVERIFY2(pressUntil(window, QStringLiteral("the program's window"), QStringLiteral("alt+F4"),
                            [&vxp] { return vxp.state() == QProcess::NotRunning; }, &why),
                 qPrintable(why));
        err += vxp.readAllStandardError();
        QCOMPARE(vxp.exitStatus(), QProcess::NormalExit);
        QCOMPARE(vxp.exitCode(), 0);
        QVERIFY2(err.contains("<< main()"), err.right(2000).constData());
    }
};

QTEST_MAIN(TstE2eInstalled)
#include "tst_e2e_installed.moc"
