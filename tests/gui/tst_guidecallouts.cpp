// The numbered markers on the guide's pictures of the window: each lands on
// the part it names, at every device pixel ratio the pictures are taken at,
// and a marker for a part at the lower edge goes into a strip below it.
#include "docs/shots/callouts.h"

#include <QtTest>

using GuideShots::Callouts;

namespace {

const QColor MarkerFill(0x0d, 0x3c, 0x8c);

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

} // namespace

class TstGuideCallouts : public QObject
{
    Q_OBJECT

private slots:
    void markersLandOnTheirParts_data();
    void markersLandOnTheirParts();
};

void TstGuideCallouts::markersLandOnTheirParts_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("a picture at the window's pixels") << qreal(1);
    QTest::newRow("a picture at twice the window's pixels") << qreal(2);
}

void TstGuideCallouts::markersLandOnTheirParts()
{
    QFETCH(qreal, ratio);
    // A 200 x 100 window, white, with a part along its lower edge.
    const QSize window(200, 100);
    QImage picture(window * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    const QPoint on(50, 40);
    const QRect lowerPart(100, 80, 40, 20);

    Callouts callouts;
    callouts.add(1, on);
    callouts.addBelow(2, lowerPart);
    const QImage out = callouts.drawOnto(picture, Qt::lightGray);

    QCOMPARE(out.width(), picture.width());
    QVERIFY2(out.height() > picture.height(), "a strip below the picture for the lower part's marker");
    // Left of the marker's number, inside its disc: the marker's colour.
    const int inside = Callouts::Radius - 4;
    const QPoint onMarker = (on - QPoint(inside, 0)) * ratio;
    QVERIFY2(near(out.pixel(onMarker), MarkerFill),
             qPrintable(QStringLiteral("the marker on its part: %1").arg(describe(out.pixel(onMarker)))));
    const int stripMiddle = (out.height() + picture.height()) / 2;
    const QPoint belowMarker(qRound((lowerPart.center().x() - inside) * ratio), stripMiddle);
    QVERIFY2(near(out.pixel(belowMarker), MarkerFill),
             qPrintable(QStringLiteral("the marker in the strip under its part: %1")
                            .arg(describe(out.pixel(belowMarker)))));
    // The window itself stays as it was away from the markers.
    const QPoint away = QPoint(180, 10) * ratio;
    QVERIFY2(near(out.pixel(away), Qt::white), qPrintable(describe(out.pixel(away))));
}

QTEST_MAIN(TstGuideCallouts)
#include "tst_guidecallouts.moc"
