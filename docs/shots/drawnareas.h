#pragma once

// Where the window draws: the boxes around the icons, texts and controls a
// picture of it shows, so that the guide's markers can be put beside them
// and never on them.

#include <QImage>
#include <QList>
#include <QRect>

namespace GuideShots {

// The boxes, in the window's coordinates, around what the picture of the
// window shows inside `region` (a rectangle in the same coordinates) apart
// from the region's background, the colour most of it shows. A line that
// runs across most of the region (a frame, a rule, a divider) counts as
// background, and so does a gradient or a shade of the palette. What lies
// close together (the letters of a text, the strokes of an icon) comes in
// one box: the region is cut at its empty rows and at the gaps between its
// columns wider than a space between words, and each piece again, until
// none can be cut. Specks of a pixel or two are left out.
QList<QRect> drawnAreas(const QImage& window, const QRect& region);

} // namespace GuideShots
