#pragma once

// Numbered markers drawn onto a picture of the window, one per part that the
// guide's legend names under the same number.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

namespace GuideShots {

class Callouts
{
public:
    // The marker's radius in pixels of the window (the picture has more
    // at a device pixel ratio above 1).
    static constexpr int Radius = 10;

    // A marker centred at `centre`, kept inside the picture.
    void add(int number, const QPoint& centre);
    // A marker in a strip added below the picture, under the middle of
    // `part`, for parts at the picture's lower edge that a marker on them
    // would hide.
    void addBelow(int number, const QRect& part);

    // A copy of `picture` with every marker drawn onto it; the strip, when
    // there is one, has the colour `background`.
    QImage drawOnto(const QImage& picture, const QColor& background) const;

private:
    struct Marker
    {
        int number;
        QPoint centre;
        bool below;
    };
    QList<Marker> m_markers;
};

} // namespace GuideShots
