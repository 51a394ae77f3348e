#include "docs/shots/callouts.h"

#include <QFont>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QtMath>

#include <algorithm>

namespace GuideShots {

namespace {

// The guide's heading colour, with a white rim that keeps the marker
// readable on the blue selection and on the green status.
const QColor Fill(0x0d, 0x3c, 0x8c);
const QColor Rim(Qt::white);
const int RimWidth = 2;
const int StripHeight = 2 * Callouts::Radius + 6;
// How far the marker reaches from its centre, its rim included, and the
// space it leaves to what it must not cover.
const int Reach = Callouts::Radius + RimWidth;
const int Space = 2;
// Rings of spots around a part, each this much further out than the last:
// a marker that finds no room next to its part goes a little further.
const int RingStep = 4;
const int Rings = 4;

qreal distance(const QPoint& point, const QRect& box)
{
    const int dx = qMax(qMax(box.left() - point.x(), 0), point.x() - box.right());
    const int dy = qMax(qMax(box.top() - point.y(), 0), point.y() - box.bottom());
    return qSqrt(qreal(dx * dx + dy * dy));
}

// Where a marker may go beside `part` at `gap` from it, in the order it is
// tried: its right side first, at its middle, its top and its bottom, then
// above its right end, at the corner and above its middle; its left side
// likewise, and last below it.
QList<QPoint> spotsAround(const QRect& part, int gap)
{
    const int diagonal = qCeil(gap / M_SQRT2);
    const QPoint middle = part.center();
    const int right = part.right() + gap;
    const int left = part.left() - gap;
    const int above = part.top() - gap;
    const int below = part.bottom() + gap;
    return {
        QPoint(right, middle.y()),
        QPoint(right, part.top()),
        QPoint(right, part.bottom()),
        QPoint(part.right(), above),
        QPoint(part.right() + diagonal, part.top() - diagonal),
        QPoint(middle.x(), above),
        QPoint(left, middle.y()),
        QPoint(left, part.top()),
        QPoint(left, part.bottom()),
        QPoint(part.left(), above),
        QPoint(part.left() - diagonal, part.top() - diagonal),
        QPoint(part.right() + diagonal, part.bottom() + diagonal),
        QPoint(part.right(), below),
        QPoint(middle.x(), below),
        QPoint(part.left(), below),
        QPoint(part.left() - diagonal, part.bottom() + diagonal),
    };
}

} // namespace

Callouts::Callouts(const QSize& window)
    : m_window(window)
{
}

void Callouts::keepClear(const QList<QRect>& areas)
{
    m_kept_clear.append(areas);
}

bool Callouts::clear(const QPoint& centre) const
{
    if (centre.x() < Reach || centre.y() < Reach || centre.x() > m_window.width() - 1 - Reach ||
        centre.y() > m_window.height() - 1 - Reach)
        return false;
    for (const QRect& box : m_kept_clear) {
        if (distance(centre, box) < Reach + Space)
            return false;
    }
    for (const Marker& other : m_markers) {
        if (!other.below && QLineF(centre, other.centre).length() < 2 * Reach + Space)
            return false;
    }
    return true;
}

bool Callouts::addBeside(int number, const QRect& part)
{
    for (int ring = 0; ring < Rings; ++ring) {
        for (QPoint spot : spotsAround(part, Reach + Space + 1 + ring * RingStep)) {
            // A spot beyond the picture's edge moves in along it, as long as
            // it stays clear of the part.
            spot.setX(qBound(Reach, spot.x(), m_window.width() - 1 - Reach));
            spot.setY(qBound(Reach, spot.y(), m_window.height() - 1 - Reach));
            if (distance(spot, part) >= Reach + Space && clear(spot)) {
                m_markers.append(Marker{number, spot, false});
                return true;
            }
        }
    }
    return false;
}

void Callouts::addBelow(int number, const QRect& part)
{
    m_markers.append(Marker{number, QPoint(part.center().x(), part.bottom()), true});
}

QPoint Callouts::centreOf(int number) const
{
    for (const Marker& marker : m_markers) {
        if (marker.number == number)
            return marker.centre;
    }
    return QPoint();
}

QImage Callouts::drawOnto(const QImage& picture, const QColor& background) const
{
    // The markers are placed in the window's coordinates; a picture taken
    // at more pixels than those has them at its device pixel ratio.
    const qreal ratio = picture.devicePixelRatio();
    const int width = qRound(picture.width() / ratio);
    const int height = qRound(picture.height() / ratio);
    const bool strip = std::any_of(m_markers.begin(), m_markers.end(), [](const Marker& m) { return m.below; });
    QImage out(picture.width(), picture.height() + (strip ? qRound(StripHeight * ratio) : 0),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(background);
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(Radius + 2);
    font.setBold(true);
    painter.setFont(font);
    for (const Marker& marker : m_markers) {
        QPoint centre = marker.centre;
        if (marker.below) {
            centre.setY(height + StripHeight / 2);
            painter.setPen(QPen(Fill, 2));
            // From just below the part, which it leaves in view.
            painter.drawLine(QPoint(centre.x(), marker.centre.y() + 2), centre);
        }
        const int x = qBound(Radius + 1, centre.x(), width - Radius - 2);
        const int y = qBound(Radius + 1, centre.y(), height + (strip ? StripHeight : 0) - Radius - 2);
        const QRect circle(x - Radius, y - Radius, 2 * Radius + 1, 2 * Radius + 1);
        painter.setPen(QPen(Rim, RimWidth));
        painter.setBrush(Fill);
        painter.drawEllipse(circle);
        painter.setPen(Rim);
        painter.drawText(circle, Qt::AlignCenter, QString::number(marker.number));
    }
    painter.end();
    return out.convertToFormat(QImage::Format_RGB32);
}

} // namespace GuideShots
