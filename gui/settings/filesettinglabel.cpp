#include "gui/settings/filesettinglabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace Vexmor {
namespace VxpGui {

const QString FileSettingLabel::EllipsisIconResource = QStringLiteral(":/icons3/ellipsis.png");

namespace {

// The "..." image: 25 by 18 pixels, one pixel in from the right edge.
constexpr int EllipsisLeftFromRight = 26;
constexpr int EllipsisWidth = 25;
constexpr int EllipsisHeight = 18;
// The hit area is a little more forgiving than the image: up to two pixels
// from the right edge and down to y 24.
constexpr int HitRightMargin = 2;
constexpr int HitBottom = 24;

} // namespace

FileSettingLabel::FileSettingLabel(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    // A long path stops short of the "..." image instead of running under it.
    setContentsMargins(0, 0, EllipsisLeftFromRight, 0);
}

FileSettingLabel::~FileSettingLabel() = default;

QRectF FileSettingLabel::ellipsisRect() const
{
    return QRectF(width() - EllipsisLeftFromRight, 0, EllipsisWidth, EllipsisHeight);
}

bool FileSettingLabel::hitsEllipsis(int x, int y) const
{
    return x >= width() - EllipsisLeftFromRight && x <= width() - HitRightMargin && y >= 0 && y <= HitBottom;
}

void FileSettingLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // The label's own release handling is left out on purpose: a release
    // elsewhere does nothing. The receiver may rebuild the settings tree and
    // retire this label, so nothing here touches the label after the signal.
    if (hitsEllipsis(qRound(event->localPos().x()), qRound(event->localPos().y())))
        emit openFileDialog();
}

void FileSettingLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPixmap ellipsis(EllipsisIconResource);
    painter.drawPixmap(ellipsisRect(), ellipsis, QRectF(ellipsis.rect()));
}

} // namespace VxpGui
} // namespace Vexmor
