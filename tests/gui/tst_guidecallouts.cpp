// The numbered markers on the guide's picture of the window: each goes
// beside the part it names, at every device pixel ratio the pictures are
// taken at, and hides nothing the window shows, neither its own part's icon
// nor any other part; a marker for a part at the lower edge goes into a strip
// below the picture.
#include "windowfixture.h"

#include "docs/shots/callouts.h"
#include "docs/shots/drawnareas.h"
#include "docs/shots/windowlegend.h"
#include "gui/settings/probesettingsview.h"
#include "gui/settings/programsettingsview.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QtTest>

using namespace WindowFixture;
using GuideShots::Callouts;

namespace {

const QColor MarkerFill(0x0d, 0x3c, 0x8c);
// How far from its part a marker may be and still be read as its part's:
// its own width and a little.
const int Beside = 2 * Callouts::Radius + 8;
// What a marker leaves, in pixels of the window, between itself and what it
// must not hide, so that it reads as beside it and not on it.
const int Clearance = 2;
// As the guide's picture: wide enough for the connected toolbar.
const QSize ShotSize(1000, 720);

// Within the rounding of antialiased edges.
bool near(QRgb pixel, const QColor& expected)
{
    const QColor c(pixel);
    return qAbs(c.red() - expected.red()) <= 8 && qAbs(c.green() - expected.green()) <= 8 &&
           qAbs(c.blue() - expected.blue()) <= 8;
}

QString describe(QRgb pixel)
{
    return QColor(pixel).name();
}

qreal distance(const QPoint& point, const QRect& box)
{
    const int dx = qMax(qMax(box.left() - point.x(), 0), point.x() - box.right());
    const int dy = qMax(qMax(box.top() - point.y(), 0), point.y() - box.bottom());
    return qSqrt(qreal(dx * dx + dy * dy));
}

// Something the markers must leave in view, in the window's coordinates:
// what `region` draws, or with `whole` all of it (a box such as a selector,
// whose blank inside is part of what it shows).
struct Shown
{
    QString name;
    QRect region;
    bool whole;
};

bool differ(QRgb a, QRgb b)
{
    const int by = 24;
    return qAbs(qRed(a) - qRed(b)) > by || qAbs(qGreen(a) - qGreen(b)) > by || qAbs(qBlue(a) - qBlue(b)) > by;
}

// The colour most of `area` of the picture (its pixels) shows.
QRgb background(const QImage& picture, const QRect& area)
{
    QHash<QRgb, int> counts;
    QRgb ground = picture.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (++counts[picture.pixel(x, y)] > counts.value(ground))
                ground = picture.pixel(x, y);
        }
    }
    return ground;
}

// The pixels that `after` shows otherwise than `before` in what `what`
// draws (what differs from its background) and the clearance round that,
// or anywhere in it with `whole`.
int hiddenPixels(const QImage& before, const QImage& after, const Shown& what)
{
    const qreal ratio = before.devicePixelRatio();
    const QRect area = QRect(what.region.topLeft() * ratio, what.region.size() * ratio) & before.rect();
    if (what.whole) {
        int hidden = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                hidden += differ(after.pixel(x, y), before.pixel(x, y)) ? 1 : 0;
        }
        return hidden;
    }
    const QRgb ground = background(before, area);
    const int margin = qCeil(Clearance * ratio);
    const auto drawnNear = [&](int x, int y) {
        const QRect round = QRect(x - margin, y - margin, 2 * margin + 1, 2 * margin + 1) & area;
        for (int v = round.top(); v <= round.bottom(); ++v) {
            for (int u = round.left(); u <= round.right(); ++u) {
                if (differ(before.pixel(u, v), ground))
                    return true;
            }
        }
        return false;
    };
    const QRect reach = area.adjusted(-margin, -margin, margin, margin) & before.rect();
    int hidden = 0;
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        for (int x = reach.left(); x <= reach.right(); ++x) {
            if (differ(after.pixel(x, y), before.pixel(x, y)) && drawnNear(x, y))
                ++hidden;
        }
    }
    return hidden;
}

QString hiddenParts(const QImage& before, const QImage& after, const QList<Shown>& shown)
{
    QStringList out;
    for (const Shown& what : shown) {
        const int hidden = hiddenPixels(before, after, what);
        if (hidden > 0)
            out << QStringLiteral("%1 (%2 pixels)").arg(what.name).arg(hidden);
    }
    return out.join(QStringLiteral(", "));
}

QRect inWindow(const MainWindow& window, const QWidget* widget, const QRect& rect)
{
    return rect.translated(widget->mapTo(&window, QPoint(0, 0)));
}

QRect inWindow(const MainWindow& window, const QWidget* widget)
{
    return inWindow(window, widget, widget->rect());
}

// The legend's parts (section 3 of the guide) in its order, each by the
// region its marker must be beside.
QList<Shown> legendParts(const MainWindow& window)
{
    QList<Shown> parts;
    QRect titles;
    for (QAction* title : window.menuBar()->actions())
        titles |= window.menuBar()->actionGeometry(title);
    parts << Shown{QStringLiteral("the menu bar's titles"), inWindow(window, window.menuBar(), titles), false};
    const auto button = [&](QAction* action, const QString& name) {
        parts << Shown{name, inWindow(window, window.getToolbar()->widgetForAction(action)), false};
    };
    button(window.actionOpen(), QStringLiteral("Open"));
    for (const char* name : {"m_probe_combo_p", "m_platform_combo_p"}) {
        const QWidget* combo = window.findChild<QWidget*>(QLatin1String(name));
        parts << Shown{QLatin1String(name), inWindow(window, combo), true};
    }
    button(window.actionTogglePower(), QStringLiteral("Power"));
    button(window.actionConnect(), QStringLiteral("Connect"));
    button(window.actionErase(), QStringLiteral("Erase"));
    button(window.actionProgram(), QStringLiteral("Program"));
    button(window.actionRead(), QStringLiteral("Read"));
    button(window.actionVerify(), QStringLiteral("Verify"));
    // The headers' first sections, inside their borders.
    for (const QTreeView* view : {static_cast<const QTreeView*>(window.programSettingsView()),
                                  static_cast<const QTreeView*>(window.probeSettingsView())}) {
        const QHeaderView* header = view->header();
        const QRect section(header->sectionViewportPosition(0), 0, header->sectionSize(0), header->height());
        parts << Shown{view->objectName() + QStringLiteral("'s header"),
                       inWindow(window, header, section.adjusted(2, 2, -2, -2)), false};
    }
    const auto* log = window.findChild<QDockWidget*>(QStringLiteral("logDockWidget"));
    parts << Shown{QStringLiteral("the log's title"),
                   inWindow(window, log, QRect(0, 0, log->width(), log->widget()->y()).adjusted(0, 1, 0, -1)), false};
    for (const char* name : {"VxStatusLabel", "VxPowerStatusLabel", "ConnectedStatusLabel"})
        parts << Shown{QLatin1String(name), inWindow(window, window.findChild<QWidget*>(QLatin1String(name))), true};
    return parts;
}

// What else the window shows that no marker may hide: the labels beside the
// selectors and the settings' and log's contents.
QList<Shown> contents(const MainWindow& window)
{
    QList<Shown> out;
    for (const char* name : {"m_probe_label_p", "m_platform_label_p"})
        out << Shown{QLatin1String(name), inWindow(window, window.findChild<QWidget*>(QLatin1String(name))), false};
    for (const QAbstractScrollArea* view :
         {static_cast<const QAbstractScrollArea*>(window.programSettingsView()),
          static_cast<const QAbstractScrollArea*>(window.probeSettingsView()),
          static_cast<const QAbstractScrollArea*>(window.logTextView())})
        out << Shown{view->objectName() + QStringLiteral("'s rows"), inWindow(window, view->viewport()), false};
    return out;
}

// The window laid out as for the guide's picture: every toolbar action in
// view, the Settings panel above the log.
bool laidOutForThePicture(MainWindow& window)
{
    QToolBar* toolbar = window.getToolbar();
    window.resize(ShotSize);
    if (!waitFor([&] { return window.size() == ShotSize; }, "the window at the picture's size"))
        return false;
    const int needed = toolbar->sizeHint().width() + (window.width() - toolbar->width());
    window.resize(qMax(ShotSize.width(), needed), ShotSize.height());
    const QWidget* settings = window.findChild<QDockWidget*>(QStringLiteral("settingsDockWidget"));
    return waitFor([toolbar] { return toolbar->width() >= toolbar->sizeHint().width(); },
                   "the toolbar to show every action") &&
           waitFor([&] { return settings->geometry().bottom() < window.centralWidget()->geometry().top(); },
                   "the Settings panel above the log");
}

} // namespace

class TstGuideCallouts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(prepareInstallation());
        GuideShots::usePictureLook();
    }

    void init() { QVERIFY(freshStart()); }

    void markersGoBesideTheirParts_data();
    void markersGoBesideTheirParts();
    void markerFindsRoomOrSaysSo_data();
    void markerFindsRoomOrSaysSo();
    void legendHidesNothingOfTheWindow_data();
    void legendHidesNothingOfTheWindow();
};

void TstGuideCallouts::markersGoBesideTheirParts_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("a picture at the window's pixels") << qreal(1);
    QTest::newRow("a picture at twice the window's pixels") << qreal(2);
}

void TstGuideCallouts::markersGoBesideTheirParts()
{
    QFETCH(qreal, ratio);
    // A 200 x 100 window, white, with a black part and a grey one along its
    // lower edge.
    const QSize window(200, 100);
    QImage picture(window * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    const QRect part(40, 30, 20, 20);
    const QRect lowerPart(100, 80, 40, 20);
    {
        QPainter painter(&picture);
        painter.fillRect(part, Qt::black);
        painter.fillRect(lowerPart, Qt::gray);
    }

    Callouts callouts(window);
    callouts.keepClear(GuideShots::drawnAreas(picture, QRect(QPoint(0, 0), window)));
    QVERIFY(callouts.addBeside(1, part));
    callouts.addBelow(2, lowerPart);
    const QImage out = callouts.drawOnto(picture, Qt::lightGray);

    QCOMPARE(out.width(), picture.width());
    QVERIFY2(out.height() > picture.height(), "a strip below the picture for the lower part's marker");
    // The part in view, its marker beside it: left of the marker's number,
    // inside its disc, the marker's colour.
    QCOMPARE(hiddenPixels(picture, out, Shown{QStringLiteral("the part"), part, true}), 0);
    const QPoint centre = callouts.centreOf(1);
    QVERIFY2(distance(centre, part) <= Beside, qPrintable(QStringLiteral("%1 px away").arg(distance(centre, part))));
    const int inside = Callouts::Radius - 4;
    const QPoint onMarker = (centre - QPoint(inside, 0)) * ratio;
    QVERIFY2(near(out.pixel(onMarker), MarkerFill),
             qPrintable(QStringLiteral("the marker beside its part: %1").arg(describe(out.pixel(onMarker)))));
    const int stripMiddle = (out.height() + picture.height()) / 2;
    const QPoint belowMarker(qRound((lowerPart.center().x() - inside) * ratio), stripMiddle);
    QVERIFY2(near(out.pixel(belowMarker), MarkerFill),
             qPrintable(QStringLiteral("the marker in the strip under its part: %1")
                            .arg(describe(out.pixel(belowMarker)))));
    // The window itself stays as it was away from the markers.
    const QPoint away = QPoint(180, 10) * ratio;
    QVERIFY2(near(out.pixel(away), Qt::white), qPrintable(describe(out.pixel(away))));
}

void TstGuideCallouts::markerFindsRoomOrSaysSo_data()
{
    QTest::addColumn<QRect>("part");
    QTest::addColumn<QRect>("other");
    QTest::addColumn<bool>("room");
    const QRect part(40, 40, 20, 20);
    QTest::newRow("something else at its right") << part << QRect(62, 20, 60, 60) << true;
    QTest::newRow("something else all round but above") << part << QRect(10, 42, 150, 58) << true;
    QTest::newRow("at the picture's right edge") << QRect(180, 40, 20, 20) << QRect() << true;
    QTest::newRow("at the picture's top left corner") << QRect(0, 0, 20, 20) << QRect() << true;
    QTest::newRow("no room left") << QRect(10, 10, 180, 80) << QRect() << false;
}

// A marker covers neither its part nor anything else drawn, lies wholly
// inside the picture, and is refused where there is no room.
void TstGuideCallouts::markerFindsRoomOrSaysSo()
{
    QFETCH(QRect, part);
    QFETCH(QRect, other);
    QFETCH(bool, room);
    const QSize window(200, 100);
    QImage picture(window, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.fillRect(part, Qt::black);
        if (!other.isNull())
            painter.fillRect(other, Qt::darkGray);
    }

    Callouts callouts(window);
    callouts.keepClear(GuideShots::drawnAreas(picture, QRect(QPoint(0, 0), window)));
    QCOMPARE(callouts.addBeside(1, part), room);
    if (!room)
        return;
    const QImage out = callouts.drawOnto(picture, Qt::lightGray);
    QCOMPARE(hiddenPixels(picture, out, Shown{QStringLiteral("the part"), part, true}), 0);
    if (!other.isNull())
        QCOMPARE(hiddenPixels(picture, out, Shown{QStringLiteral("the other part"), other, true}), 0);
    const QPoint centre = callouts.centreOf(1);
    QVERIFY2(distance(centre, part) <= Beside, qPrintable(QStringLiteral("%1 px away").arg(distance(centre, part))));
    const QRect disc(centre - QPoint(Callouts::Radius, Callouts::Radius), QSize(2, 2) * Callouts::Radius);
    QVERIFY2(QRect(QPoint(0, 0), window).contains(disc), "the marker inside the picture");
}

void TstGuideCallouts::legendHidesNothingOfTheWindow_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected, as the guide pictures the window") << true;
    QTest::newRow("not connected") << false;
}

// The legend's markers on the real window, laid out as the guide's picture
// takes it: every marker beside its part, and every part, its icon and its
// text, and what else the window shows still in view with the markers drawn.
void TstGuideCallouts::legendHidesNothingOfTheWindow()
{
    QFETCH(bool, connected);
    Harness h;
    QVERIFY(h.notConnectedWith(QStringLiteral("Tarrik3-1")));
    if (connected)
        QVERIFY(h.connectTarget());
    MainWindow& window = *h.window;
    QVERIFY(laidOutForThePicture(window));

    const QImage before = window.grab().toImage();
    Callouts callouts(window.size());
    const QString failure = GuideShots::numberParts(window, before, callouts);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QImage after = callouts.drawOnto(before, window.palette().color(QPalette::Window));

    const QList<Shown> parts = legendParts(window);
    QCOMPARE(parts.size(), 16);
    const QString hidden = hiddenParts(before, after, parts + contents(window));
    QVERIFY2(hidden.isEmpty(), qPrintable(QStringLiteral("the markers hide ") + hidden));
    for (int number = 1; number <= parts.size(); ++number) {
        const QPoint centre = callouts.centreOf(number);
        const QRect& region = parts.at(number - 1).region;
        QVERIFY2(!centre.isNull() && distance(centre, region) <= Beside,
                 qPrintable(QStringLiteral("marker %1 is %2 px from %3")
                                .arg(number)
                                .arg(distance(centre, region))
                                .arg(parts.at(number - 1).name)));
    }
}

QTEST_MAIN(TstGuideCallouts)
#include "tst_guidecallouts.moc"
