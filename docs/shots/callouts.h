#pragma once

// Numbered markers drawn onto a picture of the window, one per part that the
// guide's legend names under the same number.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace GuideShots {

class Callouts
{
public:
    // The marker's radius in pixels of the window (the picture has more
    // at a device pixel ratio above 1).
    static constexpr int Radius = 10;

    // Markers for a picture of a window of `window` pixels.
    explicit Callouts(const QSize& window);

    // What a marker must not cover: the boxes around what the window draws
    // (drawnAreas()).
    void keepClear(const QList<QRect>& areas);
    // A marker beside `part`, just clear of it, at the first spot that lies
    // inside the picture and covers no box kept clear and no other marker:
    // at its right (level with its middle, its top, its bottom), above its
    // right end or corner or its middle, the same on its left, below it; a
    // little further out when none is free. False when there is none.
    bool addBeside(int number, const QRect& part);
    // A marker in a strip added below the picture, under the middle of
    // `part`, for parts at the picture's lower edge that have no room beside
    // them.
    void addBelow(int number, const QRect& part);

    // Where the marker `number` went: its centre in the window's
    // coordinates, its part's bottom for one in the strip; null when there
    // is none.
    QPoint centreOf(int number) const;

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

    bool clear(const QPoint& centre) const;

    QSize m_window;
    QList<QRect> m_kept_clear;
    QList<Marker> m_markers;
};

} // namespace GuideShots
