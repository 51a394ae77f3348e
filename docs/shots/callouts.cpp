#include "docs/shots/callouts.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace GuideShots {

namespace {

// The guide's heading colour, with a white rim that keeps the marker
// readable on the blue selection and on the green status.
const QColor Fill(0x0d, 0x3c, 0x8c);
const QColor Rim(Qt::white);
const int StripHeight = 2 * Callouts::Radius + 6;

} // namespace

void Callouts::add(int number, const QPoint& centre)
{
    m_markers.append(Marker{number, centre, false});
}

void Callouts::addBelow(int number, const QRect& part)
{
    m_markers.append(Marker{number, QPoint(part.center().x(), part.bottom()), true});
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
            painter.drawLine(QPoint(centre.x(), marker.centre.y() - 2), centre);
        }
        const int x = qBound(Radius + 1, centre.x(), width - Radius - 2);
        const int y = qBound(Radius + 1, centre.y(), height + (strip ? StripHeight : 0) - Radius - 2);
        const QRect circle(x - Radius, y - Radius, 2 * Radius + 1, 2 * Radius + 1);
        painter.setPen(QPen(Rim, 2));
        painter.setBrush(Fill);
        painter.drawEllipse(circle);
        painter.setPen(Rim);
        painter.drawText(circle, Qt::AlignCenter, QString::number(marker.number));
    }
    painter.end();
    return out.convertToFormat(QImage::Format_RGB32);
}

} // namespace GuideShots
