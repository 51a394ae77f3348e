#include "docs/shots/drawnareas.h"

#include <QColor>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QtMath>

namespace GuideShots {

namespace {

// What differs from the background by more than this in a colour channel is
// drawn: the grey of a disabled text and the rim of an antialiased stroke
// are, a gradient and the palette's shades are not.
const int InkContrast = 24;
// A row or column drawn over more than this share of the region, alone or
// with at most as many next to it as a line of this many pixels of the
// window is thick, is a line.
const double LineShare = 0.6;
const int LineWidth = 2;
// Columns further apart than this, in pixels of the window, are two things:
// wider than the space between two words, narrower than the one between a
// label and the box beside it.
const int ColumnGap = 6;
// Boxes no larger than this each way are specks: a frame's rounded corner.
const int Speck = 2;

using Run = QPair<int, int>; // [first, second)

// The drawn pixels of a region of the picture, in the picture's pixels.
class Ink
{
public:
    Ink(const QImage& picture, const QRect& region, int line_width)
        : m_width(region.width())
        , m_height(region.height())
        , m_drawn(m_width * m_height, false)
    {
        const QRgb ground = background(picture, region);
        QVector<int> in_row(m_height, 0);
        QVector<int> in_column(m_width, 0);
        for (int y = 0; y < m_height; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(region.top() + y)) + region.left();
            for (int x = 0; x < m_width; ++x) {
                if (differs(row[x], ground)) {
                    m_drawn[index(x, y)] = true;
                    ++in_row[y];
                    ++in_column[x];
                }
            }
        }
        const QVector<bool> line_rows = lines(in_row, LineShare * m_width, line_width);
        const QVector<bool> line_columns = lines(in_column, LineShare * m_height, line_width);
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                if (line_rows[y] || line_columns[x])
                    m_drawn[index(x, y)] = false;
            }
        }
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    bool inRow(int y, const Run& columns) const
    {
        for (int x = columns.first; x < columns.second; ++x) {
            if (m_drawn[index(x, y)])
                return true;
        }
        return false;
    }

    bool inColumn(int x, const Run& rows) const
    {
        for (int y = rows.first; y < rows.second; ++y) {
            if (m_drawn[index(x, y)])
                return true;
        }
        return false;
    }

private:
    static QRgb background(const QImage& picture, const QRect& region)
    {
        QHash<QRgb, int> counts;
        QRgb most = 0;
        int most_count = 0;
        for (int y = region.top(); y <= region.bottom(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            for (int x = region.left(); x <= region.right(); ++x) {
                const int count = ++counts[row[x]];
                if (count > most_count) {
                    most = row[x];
                    most_count = count;
                }
            }
        }
        return most;
    }

    static bool differs(QRgb pixel, QRgb ground)
    {
        return qAbs(qRed(pixel) - qRed(ground)) > InkContrast || qAbs(qGreen(pixel) - qGreen(ground)) > InkContrast ||
               qAbs(qBlue(pixel) - qBlue(ground)) > InkContrast;
    }

    // The rows (or columns) that are drawn over more than `long_enough` and
    // have no more than `thin` such next to them.
    static QVector<bool> lines(const QVector<int>& drawn, double long_enough, int thin)
    {
        QVector<bool> out(drawn.size(), false);
        for (int i = 0; i < drawn.size();) {
            int end = i;
            while (end < drawn.size() && drawn[end] > long_enough)
                ++end;
            if (end - i <= thin) {
                for (int j = i; j < end; ++j)
                    out[j] = true;
            }
            i = qMax(end, i + 1);
        }
        return out;
    }

    int index(int x, int y) const { return y * m_width + x; }

    int m_width;
    int m_height;
    QVector<bool> m_drawn;
};

// The runs of `span` where `drawn` holds, one ending where more than `gap`
// places in a row do not.
template <typename Drawn>
QList<Run> runs(const Run& span, int gap, Drawn drawn)
{
    QList<Run> out;
    int last = -1;
    for (int i = span.first; i < span.second; ++i) {
        if (!drawn(i))
            continue;
        if (out.isEmpty() || i - last > gap + 1)
            out.append({i, i + 1});
        out.last().second = i + 1;
        last = i;
    }
    return out;
}

// Cuts the piece at its empty rows, or else at its wide column gaps, and
// each part again; a piece that cannot be cut is one box.
void cut(const Ink& ink, const Run& columns, const Run& rows, int gap, QList<QRect>& boxes)
{
    const QList<Run> bands = runs(rows, 0, [&](int y) { return ink.inRow(y, columns); });
    if (bands.isEmpty())
        return;
    if (bands.size() > 1) {
        for (const Run& band : bands)
            cut(ink, columns, band, gap, boxes);
        return;
    }
    const QList<Run> stacks = runs(columns, gap, [&](int x) { return ink.inColumn(x, bands.first()); });
    if (stacks.size() > 1) {
        for (const Run& stack : stacks)
            cut(ink, stack, bands.first(), gap, boxes);
        return;
    }
    const Run& x = stacks.first();
    const Run& y = bands.first();
    boxes.append(QRect(x.first, y.first, x.second - x.first, y.second - y.first));
}

} // namespace

QList<QRect> drawnAreas(const QImage& window, const QRect& region)
{
    const qreal ratio = window.devicePixelRatio();
    const QImage picture = window.convertToFormat(QImage::Format_RGB32);
    // In the picture's pixels, which are more than the window's at a device
    // pixel ratio above 1.
    const QRect area = QRect(QPoint(qFloor(region.left() * ratio), qFloor(region.top() * ratio)),
                             QPoint(qCeil((region.right() + 1) * ratio) - 1, qCeil((region.bottom() + 1) * ratio) - 1))
                           .intersected(picture.rect());
    QList<QRect> out;
    if (area.isEmpty())
        return out;
    // A line of the window's pixels is more of the picture's, and its
    // antialiased edge one more.
    const Ink ink(picture, area, qCeil(LineWidth * ratio) + 1);
    QList<QRect> boxes;
    cut(ink, Run(0, ink.width()), Run(0, ink.height()), qRound(ColumnGap * ratio), boxes);
    for (const QRect& box : boxes) {
        // Back in the window's pixels, rounded outwards.
        const QRect in_picture = box.translated(area.topLeft());
        const QRect in_window(QPoint(qFloor(in_picture.left() / ratio), qFloor(in_picture.top() / ratio)),
                              QPoint(qCeil((in_picture.right() + 1) / ratio) - 1,
                                     qCeil((in_picture.bottom() + 1) / ratio) - 1));
        if (in_window.width() > Speck || in_window.height() > Speck)
            out.append(in_window);
    }
    return out;
}

} // namespace GuideShots
